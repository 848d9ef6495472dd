// Files over POSIX descriptors. Share modes are kept here, among all open
// handles of the process, keyed by the file's device and inode: Linux itself
// knows no share modes. Every open is decided before anything is truncated,
// so a refused open never destroys a file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "device/kernel.h"
#include "kernel/errno_map.h"
#include "kernel/files.h"
#include "kernel/handle_table.h"
#include "kernel/utf.h"
#include "kernel/write_failures.h"

namespace tp::kernel {
namespace {

constexpr DWORD kAccessBits = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD kShareBits = FILE_SHARE_READ | FILE_SHARE_WRITE;
// The most one read or write system call is asked for.
constexpr std::size_t kLargestTransfer = std::size_t{1} << 30;

// Identifies a file: by device and inode, or by its normalised absolute path
// when the system cannot say.
struct FileKey {
    bool byInode = true;
    dev_t device = 0;
    ino_t inode = 0;
    std::string path;

    bool operator==(const FileKey& other) const {
        return byInode == other.byInode &&
               (byInode ? device == other.device && inode == other.inode : path == other.path);
    }
};

class FileObject;

struct OpenEntry {
    const FileObject* owner;
    FileKey key;
    DWORD access;
    DWORD share;
};

struct FileTable {
    std::mutex mutex;  // held across each open, close and delete
    std::vector<OpenEntry> open;
    std::condition_variable closed;  // told at every close
    bool writesEnded = false;        // WaitForFileWrites has been called
};

FileTable& TheFiles() {
    static FileTable* files = new FileTable;
    return *files;
}

class FileObject : public KernelObject {
public:
    FileObject(int fd, DWORD access) : KernelObject(ObjectKind::File), fd_(fd), access_(access) {}
    ~FileObject() override { ::close(fd_); }

    void HandleClosed() override {
        FileTable& files = TheFiles();
        std::lock_guard lock(files.mutex);
        std::erase_if(files.open, [this](const OpenEntry& entry) { return entry.owner == this; });
        files.closed.notify_all();
    }

    int Fd() const { return fd_; }
    DWORD Access() const { return access_; }
    std::mutex& Io() { return io_; }

private:
    int fd_;
    DWORD access_;
    std::mutex io_;  // one transfer or move at a time on this handle
};

FileKey KeyFor(int fd, const std::string& path) {
    FileKey key;
    struct stat info {};
    if (::fstat(fd, &info) == 0) {
        key.device = info.st_dev;
        key.inode = info.st_ino;
        return key;
    }
    key.byInode = false;
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    key.path = (error ? std::filesystem::path(path) : absolute).lexically_normal().string();
    return key;
}

// Whether a new opener and an existing one can hold the file together: each
// must share what the other does with it.
bool Compatible(DWORD newAccess, DWORD newShare, const OpenEntry& held) {
    auto conflicts = [](DWORD access, DWORD otherShare) {
        return ((access & GENERIC_READ) != 0 && (otherShare & FILE_SHARE_READ) == 0) ||
               ((access & GENERIC_WRITE) != 0 && (otherShare & FILE_SHARE_WRITE) == 0);
    };
    return !conflicts(newAccess, held.share) && !conflicts(held.access, newShare);
}

bool Shareable(const FileTable& files, const FileKey& key, DWORD access, DWORD share) {
    for (const OpenEntry& entry : files.open) {
        if (entry.key == key && !Compatible(access, share, entry)) {
            return false;
        }
    }
    return true;
}

bool InUse(const FileTable& files, const FileKey& key) {
    for (const OpenEntry& entry : files.open) {
        if (entry.key == key) {
            return true;
        }
    }
    return false;
}

// ENOENT of a name: a missing file, or a missing folder on its way.
DWORD MissingError(const std::string& path) {
    std::string::size_type slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ERROR_FILE_NOT_FOUND;
    }
    std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return ERROR_PATH_NOT_FOUND;
    }
    return ERROR_FILE_NOT_FOUND;
}

DWORD OpenError(int error, const std::string& path) {
    return error == ENOENT ? MissingError(path) : ErrorFromErrno(error);
}

// The file system's form of a name; false with the last error set.
bool FileSystemName(LPCWSTR name, std::string* path) {
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (*name == u'\0') {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    try {
        if (!TryToUtf8(name, path)) {
            SetLastError(ERROR_INVALID_NAME);
            return false;
        }
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    return true;
}

int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

HANDLE OpenFile(const std::string& path, DWORD access, DWORD share, DWORD disposition) {
    bool truncates = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
    // Truncating needs a writable descriptor even when the caller only reads.
    bool writes = (access & GENERIC_WRITE) != 0 || truncates;
    bool reads = (access & GENERIC_READ) != 0;
    int flags = O_CLOEXEC | (writes ? (reads ? O_RDWR : O_WRONLY) : O_RDONLY);
    constexpr mode_t kMode = 0666;  // less the umask

    FileTable& files = TheFiles();
    std::lock_guard lock(files.mutex);
    if (files.writesEnded && writes) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }

    bool existed = true;
    int fd = -1;
    if (disposition == CREATE_NEW) {
        fd = OpenRetrying(path.c_str(), flags | O_CREAT | O_EXCL, kMode);
        existed = false;
    } else if (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING) {
        fd = OpenRetrying(path.c_str(), flags);
    } else {
        // Open first, create only when missing: an existing file is not touched
        // until the share modes have been checked.
        for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
            fd = OpenRetrying(path.c_str(), flags);
            existed = fd >= 0;
            if (fd < 0 && errno == ENOENT) {
                fd = OpenRetrying(path.c_str(), flags | O_CREAT | O_EXCL, kMode);
                if (fd < 0 && errno == EEXIST) {
                    continue;  // made by somebody else meanwhile: open it as existing
                }
            }
            break;
        }
    }
    if (fd < 0) {
        SetLastError(OpenError(errno, path));
        return INVALID_HANDLE_VALUE;
    }
    auto refuse = [&](DWORD error) {
        ::close(fd);
        if (!existed) {
            ::unlink(path.c_str());
        }
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    };

    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        return refuse(ERROR_ACCESS_DENIED);
    }
    FileKey key = KeyFor(fd, path);
    // Truncating destroys what other holders read or write: they must share writing.
    DWORD checkedAccess = access | (truncates ? GENERIC_WRITE : 0);
    if (!Shareable(files, key, checkedAccess, share)) {
        return refuse(ERROR_SHARING_VIOLATION);
    }
    if (truncates && existed) {
        int result;
        do {
            result = ::ftruncate(fd, 0);
        } while (result != 0 && errno == EINTR);
        if (result != 0) {
            return refuse(ErrorFromErrno(errno, IoDirection::Write));
        }
    }

    std::shared_ptr<FileObject> file;
    try {
        file = std::make_shared<FileObject>(fd, access);
    } catch (...) {
        return refuse(ERROR_NOT_ENOUGH_MEMORY);
    }
    // From here on the object owns the descriptor.
    try {
        files.open.push_back({file.get(), key, checkedAccess, share});
    } catch (...) {
        if (!existed) {
            ::unlink(path.c_str());
        }
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = InsertObject(file);
    if (handle == nullptr) {
        std::erase_if(files.open, [&](const OpenEntry& entry) { return entry.owner == file.get(); });
        if (!existed) {
            ::unlink(path.c_str());
        }
        SetLastError(ERROR_TOO_MANY_OPEN_FILES);
        return INVALID_HANDLE_VALUE;
    }
    bool reportExisting = existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS);
    SetLastError(reportExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

std::shared_ptr<FileObject> LookupFile(HANDLE handle) {
    return LookupAs<FileObject>(handle, ObjectKind::File);
}

// The file a read or a write goes to, once the call may go on: the count
// is zeroed first, then the handle, the arguments and the file's access
// (`access`) are checked in that order. Null, the error set, when one fails.
std::shared_ptr<FileObject> TransferTarget(HANDLE file, LPCVOID buffer, DWORD bytes, LPDWORD done,
                                           LPOVERLAPPED overlapped, DWORD access) {
    if (done != nullptr) {
        *done = 0;
    }
    std::shared_ptr<FileObject> object = LookupFile(file);
    if (object == nullptr) {
        return nullptr;
    }
    if (overlapped != nullptr || done == nullptr || (buffer == nullptr && bytes != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if ((object->Access() & access) == 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return object;
}

// Moves `count` bytes through `call` (a read or a write of `offset`, `ask`
// bytes on the descriptor) in pieces the system takes, going on after an
// interruption. A call that moves nothing is the end of the file for a read,
// a fault for a write. `moved` holds the bytes done either way.
template <class Call>
BOOL TransferAll(DWORD count, LPDWORD moved, IoDirection direction, Call call) {
    DWORD done = 0;
    while (done < count) {
        std::size_t ask = std::min<std::size_t>(count - done, kLargestTransfer);
        ssize_t got = call(done, ask);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got == 0 && direction == IoDirection::Read) {
            break;  // success with fewer bytes
        }
        if (got <= 0) {
            *moved = done;
            SetLastError(got < 0 ? ErrorFromErrno(errno, direction) : ERROR_WRITE_FAULT);
            return FALSE;
        }
        done += static_cast<DWORD>(got);
    }
    *moved = done;
    return TRUE;
}

}  // namespace

bool WaitForFileWrites(unsigned wallMs) {
    FileTable& files = TheFiles();
    std::unique_lock lock(files.mutex);
    files.writesEnded = true;
    auto noWriter = [&files] {
        for (const OpenEntry& entry : files.open) {
            if ((entry.access & GENERIC_WRITE) != 0) {
                return false;
            }
        }
        return true;
    };
    return files.closed.wait_for(lock, std::chrono::milliseconds(wallMs), noWriter);
}

void ResumeFileWrites() {
    FileTable& files = TheFiles();
    std::lock_guard lock(files.mutex);
    files.writesEnded = false;
}

}  // namespace tp::kernel

using tp::kernel::FileObject;
using tp::kernel::IoDirection;

HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES attributes, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE templateFile) {
    (void)attributes;
    (void)flagsAndAttributes;
    (void)templateFile;
    std::string path;
    if (!tp::kernel::FileSystemName(fileName, &path)) {
        return INVALID_HANDLE_VALUE;
    }
    bool badDisposition = creationDisposition < CREATE_NEW || creationDisposition > TRUNCATE_EXISTING;
    if ((desiredAccess & ~tp::kernel::kAccessBits) != 0 ||
        (shareMode & ~tp::kernel::kShareBits) != 0 || badDisposition ||
        (creationDisposition == TRUNCATE_EXISTING && (desiredAccess & GENERIC_WRITE) == 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    return tp::kernel::OpenFile(path, desiredAccess, shareMode, creationDisposition);
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead,
              LPOVERLAPPED overlapped) {
    std::shared_ptr<FileObject> object =
        tp::kernel::TransferTarget(file, buffer, bytesToRead, bytesRead, overlapped, GENERIC_READ);
    if (object == nullptr) {
        return FALSE;
    }
    std::lock_guard lock(object->Io());
    auto* bytes = static_cast<BYTE*>(buffer);
    return tp::kernel::TransferAll(bytesToRead, bytesRead, IoDirection::Read,
                                   [&](DWORD offset, std::size_t ask) {
                                       return ::read(object->Fd(), bytes + offset, ask);
                                   });
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
               LPOVERLAPPED overlapped) {
    std::shared_ptr<FileObject> object =
        tp::kernel::TransferTarget(file, buffer, bytesToWrite, bytesWritten, overlapped, GENERIC_WRITE);
    if (object == nullptr) {
        return FALSE;
    }
    tp::kernel::WriteVerdict verdict = tp::kernel::NextWriteVerdict();
    if (verdict.fault == tp::kernel::WriteFault::Fail) {
        SetLastError(verdict.value);
        return FALSE;
    }
    DWORD toStore = bytesToWrite;
    if (verdict.fault == tp::kernel::WriteFault::Short && verdict.value < toStore) {
        toStore = verdict.value;
    }
    std::lock_guard lock(object->Io());
    const auto* bytes = static_cast<const BYTE*>(buffer);
    return tp::kernel::TransferAll(toStore, bytesWritten, IoDirection::Write,
                                   [&](DWORD offset, std::size_t ask) {
                                       return ::write(object->Fd(), bytes + offset, ask);
                                   });
}

DWORD SetFilePointer(HANDLE file, LONG distanceToMove, PLONG distanceToMoveHigh,
                     DWORD moveMethod) {
    std::shared_ptr<FileObject> object = tp::kernel::LookupFile(file);
    if (object == nullptr) {
        return INVALID_SET_FILE_POINTER;
    }
    // Without a high part the distance is a signed 32-bit value; with one, the
    // two parts make one signed 64-bit distance.
    std::int64_t distance = distanceToMove;
    if (distanceToMoveHigh != nullptr) {
        auto high = static_cast<std::uint64_t>(static_cast<std::uint32_t>(*distanceToMoveHigh));
        auto low = static_cast<std::uint64_t>(static_cast<std::uint32_t>(distanceToMove));
        distance = static_cast<std::int64_t>((high << 32) | low);
    }
    std::lock_guard lock(object->Io());
    std::int64_t base = 0;
    if (moveMethod == FILE_CURRENT) {
        off_t current = ::lseek(object->Fd(), 0, SEEK_CUR);
        if (current < 0) {
            SetLastError(tp::kernel::ErrorFromErrno(errno));
            return INVALID_SET_FILE_POINTER;
        }
        base = current;
    } else if (moveMethod == FILE_END) {
        struct stat info {};
        if (::fstat(object->Fd(), &info) != 0) {
            SetLastError(tp::kernel::ErrorFromErrno(errno));
            return INVALID_SET_FILE_POINTER;
        }
        base = info.st_size;
    } else if (moveMethod != FILE_BEGIN) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    std::int64_t target = 0;
    if (__builtin_add_overflow(base, distance, &target)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (target < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceToMoveHigh == nullptr && target > 0xFFFFFFFFLL) {
        // The caller could not be told where the pointer went.
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (::lseek(object->Fd(), static_cast<off_t>(target), SEEK_SET) < 0) {
        SetLastError(tp::kernel::ErrorFromErrno(errno));
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceToMoveHigh != nullptr) {
        *distanceToMoveHigh = static_cast<LONG>(static_cast<std::uint64_t>(target) >> 32);
    }
    // A position whose low part is 0xFFFFFFFF is told from a failure by this.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(static_cast<std::uint64_t>(target) & 0xFFFFFFFFu);
}

DWORD GetFileSize(HANDLE file, LPDWORD fileSizeHigh) {
    std::shared_ptr<FileObject> object = tp::kernel::LookupFile(file);
    if (object == nullptr) {
        return INVALID_FILE_SIZE;
    }
    struct stat info {};
    if (::fstat(object->Fd(), &info) != 0) {
        SetLastError(tp::kernel::ErrorFromErrno(errno));
        return INVALID_FILE_SIZE;
    }
    auto size = static_cast<std::uint64_t>(info.st_size);
    if (fileSizeHigh != nullptr) {
        *fileSizeHigh = static_cast<DWORD>(size >> 32);
    }
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size & 0xFFFFFFFFu);
}

BOOL DeleteFileW(LPCWSTR fileName) {
    std::string path;
    if (!tp::kernel::FileSystemName(fileName, &path)) {
        return FALSE;
    }
    tp::kernel::FileTable& files = tp::kernel::TheFiles();
    std::lock_guard lock(files.mutex);
    if (files.writesEnded) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        SetLastError(tp::kernel::OpenError(errno, path));
        return FALSE;
    }
    if (S_ISDIR(info.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    tp::kernel::FileKey key;
    key.device = info.st_dev;
    key.inode = info.st_ino;
    // No handle offers to share deletion, so an open file stays.
    if (tp::kernel::InUse(files, key)) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    if (::unlink(path.c_str()) != 0) {
        SetLastError(tp::kernel::OpenError(errno, path));
        return FALSE;
    }
    return TRUE;
}
