// Files over POSIX descriptors. Share modes are kept here, among all open
// handles of the process, keyed by the file's device and inode: Linux itself
// knows no share modes. Every open is decided before anything is touched, so
// a refused open never destroys a file.
//
// A file that CREATE_ALWAYS or TRUNCATE_EXISTING opens is replaced whole or
// not at all: the new contents go to a file of their own in the same folder,
// unnamed where the file system can (O_TMPFILE), and take the name only at
// the close, once they are on the disk. A write that fails, or a process that
// ends first, leaves the earlier file as it was. An unnamed file needs no
// clean-up after a kill; a named one (file systems without unnamed files, or
// the instant between its naming and the rename) is removed by the next
// replacing open of that name once its process is gone.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/kernel.h"
#include "kernel/errno_map.h"
#include "kernel/fault_countdown.h"
#include "kernel/files.h"
#include "kernel/handle_table.h"
#include "kernel/utf.h"
#include "kernel/folder_troubles.h"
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

// What a replacing open still has to do at its close.
struct Replacement {
    std::string target;     // the file to replace, links followed
    std::string namedTemp;  // the temporary's name; empty while it has none
    bool incomplete = false;  // a write stored less than asked: nothing is stored
};

bool Commit(int fd, Replacement* replacement);

class FileObject : public KernelObject {
public:
    FileObject(int fd, DWORD access, std::optional<Replacement> replacement)
        : KernelObject(ObjectKind::File), fd_(fd), access_(access), replacement_(std::move(replacement)) {}
    ~FileObject() override { ::close(fd_); }

    bool HandleClosed() override {
        bool stored = true;
        if (replacement_) {
            std::lock_guard io(io_);
            stored = Commit(fd_, &*replacement_);
        }
        const DWORD error = GetLastError();
        FileTable& files = TheFiles();
        {
            std::lock_guard lock(files.mutex);
            std::erase_if(files.open, [this](const OpenEntry& entry) { return entry.owner == this; });
        }
        files.closed.notify_all();
        SetLastError(error);
        return stored;
    }

    int Fd() const { return fd_; }
    DWORD Access() const { return access_; }
    // The file a replacing open writes; empty for others.
    std::string Target() const { return replacement_ ? replacement_->target : std::string(); }
    std::mutex& Io() { return io_; }
    // Called with Io() held.
    void WriteFellShort() {
        if (replacement_) {
            replacement_->incomplete = true;
        }
    }

private:
    int fd_;
    DWORD access_;
    std::optional<Replacement> replacement_;
    std::mutex io_;  // one transfer or move at a time on this handle
};

// The key of a file that has no inode yet, or whose inode cannot be had.
FileKey PathKey(const std::string& path) {
    FileKey key;
    key.byInode = false;
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    key.path = (error ? std::filesystem::path(path) : absolute).lexically_normal().string();
    return key;
}

FileKey InodeKey(const struct stat& info) {
    FileKey key;
    key.device = info.st_dev;
    key.inode = info.st_ino;
    return key;
}

FileKey KeyFor(int fd, const std::string& path) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 ? InodeKey(info) : PathKey(path);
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

// The folder a name is in ("." for a bare name).
std::string FolderOf(const std::string& path) {
    std::string::size_type slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// ENOENT of a name: a missing file, or a missing folder on its way.
DWORD MissingError(const std::string& path) {
    struct stat info {};
    if (path.find('/') != std::string::npos &&
        (::stat(FolderOf(path).c_str(), &info) != 0 || !S_ISDIR(info.st_mode))) {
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

std::string LeafOf(const std::string& path) {
    std::string::size_type slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A temporary's name beside `target`: ".NAME.PID.N.tmp", so that the next
// replacing open can tell whose it was.
std::string TemporaryName(const std::string& target) {
    static std::atomic<unsigned> counter{0};
    return FolderOf(target) + "/." + LeafOf(target) + "." + std::to_string(::getpid()) + "." +
           std::to_string(++counter) + ".tmp";
}

bool ProcessIsGone(std::string_view digits) {
    pid_t pid = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (error != std::errc() || end != digits.data() + digits.size() || pid <= 0 || pid == ::getpid()) {
        return false;
    }
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Removes the temporaries of `target` that a killed process left behind.
void RemoveStaleTemporaries(const std::string& target) {
    DIR* folder = ::opendir(FolderOf(target).c_str());
    if (folder == nullptr) {
        return;
    }
    std::string prefix(1, '.');
    prefix += LeafOf(target);
    prefix += '.';
    constexpr std::string_view kSuffix = ".tmp";
    while (const dirent* entry = ::readdir(folder)) {
        std::string_view name = entry->d_name;
        if (name.size() <= prefix.size() + kSuffix.size() || !name.starts_with(prefix) ||
            !name.ends_with(kSuffix)) {
            continue;
        }
        std::string_view middle = name.substr(prefix.size(), name.size() - prefix.size() - kSuffix.size());
        std::string_view::size_type dot = middle.find('.');
        if (dot != std::string_view::npos && ProcessIsGone(middle.substr(0, dot))) {
            ::unlinkat(::dirfd(folder), entry->d_name, 0);
        }
    }
    ::closedir(folder);
}

// Best effort: the rename is done and the file whole, so a folder that will
// not sync (some file systems refuse) changes nothing the caller could act on.
void SyncFolder(const std::string& folder) {
    int fd = OpenRetrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool Commit(int fd, Replacement* replacement) {
    auto fail = [&](DWORD error) {
        if (!replacement->namedTemp.empty()) {
            ::unlink(replacement->namedTemp.c_str());
        }
        SetLastError(error);
        return false;
    };
    if (replacement->incomplete) {
        // The failed write was reported; the earlier file stays.
        fail(ERROR_SUCCESS);
        return true;
    }
    const DWORD injected = NextCloseVerdict();
    if (injected != ERROR_SUCCESS) {
        return fail(injected);
    }
    if (CountdownFails(FaultPoint::FileSync, "fsync", LeafOf(replacement->target))) {
        return fail(ERROR_WRITE_FAULT);
    }
    int synced;
    do {
        synced = ::fsync(fd);
    } while (synced != 0 && errno == EINTR);
    if (synced != 0) {
        return fail(ErrorFromErrno(errno, IoDirection::Write));
    }
    if (replacement->namedTemp.empty()) {
        const std::string name = TemporaryName(replacement->target);
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            return fail(OpenError(errno, replacement->target));
        }
        replacement->namedTemp = name;
    }
    if (CountdownFails(FaultPoint::FileRename, "rename", LeafOf(replacement->target))) {
        return fail(ERROR_GEN_FAILURE);
    }
    if (::rename(replacement->namedTemp.c_str(), replacement->target.c_str()) != 0) {
        return fail(OpenError(errno, replacement->target));
    }
    SyncFolder(FolderOf(replacement->target));
    return true;
}

// Only regular files are opened, anything else as a folder is: a FIFO or a
// device would block the open or never end a read, and neither can be
// replaced.
constexpr DWORD kNotAFileError = ERROR_ACCESS_DENIED;

// A handle for `fd`, which it then owns; `checkedAccess` is what the share
// modes count it as. `undo` takes back what the open made when no handle
// results.
HANDLE InsertFile(FileTable& files, int fd, DWORD access, DWORD checkedAccess, DWORD share,
                  const FileKey& key, std::optional<Replacement> replacement, DWORD success,
                  const std::function<void()>& undo) {
    std::shared_ptr<FileObject> file;
    try {
        file = std::make_shared<FileObject>(fd, access, std::move(replacement));
    } catch (...) {
        ::close(fd);
        undo();
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    // From here on the object owns the descriptor.
    try {
        files.open.push_back({file.get(), key, checkedAccess, share});
    } catch (...) {
        undo();
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = InsertObject(file);
    if (handle == nullptr) {
        std::erase_if(files.open, [&](const OpenEntry& entry) { return entry.owner == file.get(); });
        undo();
        SetLastError(ERROR_TOO_MANY_OPEN_FILES);
        return INVALID_HANDLE_VALUE;
    }
    SetLastError(success);
    return handle;
}

// CREATE_ALWAYS and TRUNCATE_EXISTING: a new file beside the target, which
// takes its place at the close. `existing` is the target's state, null when
// there is none.
HANDLE OpenReplacement(FileTable& files, const std::string& path, const struct stat* existing,
                       DWORD access, DWORD share, DWORD disposition) {
    // A link keeps pointing where it did: the file it names is replaced. The
    // name is made absolute, so the close finds the folder the open meant.
    std::error_code error;
    std::filesystem::path resolved = existing != nullptr ? std::filesystem::canonical(path, error)
                                                         : std::filesystem::absolute(path, error);
    const std::string target = error ? path : resolved.string();
    const FileKey key = existing != nullptr ? InodeKey(*existing) : PathKey(target);
    // The earlier file's holders lose it: they must share writing.
    const DWORD checkedAccess = access | GENERIC_WRITE;
    if (!Shareable(files, key, checkedAccess, share)) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
    }
    RemoveStaleTemporaries(target);

    const int flags = O_CLOEXEC | ((access & GENERIC_READ) != 0 ? O_RDWR : O_WRONLY);
    constexpr mode_t kMode = 0666;  // less the umask
    Replacement replacement;
    replacement.target = target;
    int fd = OpenRetrying(FolderOf(target).c_str(), flags | O_TMPFILE, kMode);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // No unnamed files on this file system.
        replacement.namedTemp = TemporaryName(target);
        fd = OpenRetrying(replacement.namedTemp.c_str(), flags | O_CREAT | O_EXCL, kMode);
    }
    if (fd < 0) {
        const int cause = errno;
        SetLastError(OpenError(cause, path));
        PostWriteTrouble(path, cause, GetLastError());
        return INVALID_HANDLE_VALUE;
    }
    if (existing != nullptr) {
        ::fchmod(fd, existing->st_mode & 07777);  // as the earlier file was
    }
    const std::string named = replacement.namedTemp;
    auto undo = [named] {
        if (!named.empty()) {
            ::unlink(named.c_str());
        }
    };
    const bool reportExisting = existing != nullptr && disposition == CREATE_ALWAYS;
    return InsertFile(files, fd, access, checkedAccess, share, key, std::move(replacement),
                      reportExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS, undo);
}

HANDLE OpenFile(const std::string& path, DWORD access, DWORD share, DWORD disposition) {
    const bool replaces = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
    const bool writes = (access & GENERIC_WRITE) != 0 || replaces;
    const bool reads = (access & GENERIC_READ) != 0;

    FileTable& files = TheFiles();
    std::lock_guard lock(files.mutex);
    if (files.writesEnded && writes) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }

    struct stat before {};
    const bool existed = ::stat(path.c_str(), &before) == 0;
    if (!existed && errno != ENOENT) {
        SetLastError(OpenError(errno, path));
        return INVALID_HANDLE_VALUE;
    }
    if (existed && !S_ISREG(before.st_mode)) {
        SetLastError(kNotAFileError);
        return INVALID_HANDLE_VALUE;
    }
    if (replaces) {
        if (!existed && disposition == TRUNCATE_EXISTING) {
            SetLastError(OpenError(ENOENT, path));
            return INVALID_HANDLE_VALUE;
        }
        return OpenReplacement(files, path, existed ? &before : nullptr, access, share, disposition);
    }

    // Non-blocking, in case the name became a FIFO since the look above.
    const int flags = O_CLOEXEC | O_NONBLOCK | (writes ? (reads ? O_RDWR : O_WRONLY) : O_RDONLY);
    constexpr mode_t kMode = 0666;  // less the umask
    bool created = false;
    int fd = -1;
    if (disposition == CREATE_NEW) {
        fd = OpenRetrying(path.c_str(), flags | O_CREAT | O_EXCL, kMode);
        created = true;
    } else if (disposition == OPEN_EXISTING) {
        fd = OpenRetrying(path.c_str(), flags);
    } else {
        // Open first, create only when missing.
        for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
            fd = OpenRetrying(path.c_str(), flags);
            created = false;
            if (fd < 0 && errno == ENOENT) {
                fd = OpenRetrying(path.c_str(), flags | O_CREAT | O_EXCL, kMode);
                created = true;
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
    auto undo = [created, path] {
        if (created) {
            ::unlink(path.c_str());
        }
    };
    auto refuse = [&](DWORD error) {
        ::close(fd);
        undo();
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    };
    struct stat info {};
    if (::fstat(fd, &info) == 0 && !S_ISREG(info.st_mode)) {
        return refuse(kNotAFileError);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const FileKey key = KeyFor(fd, path);
    if (!Shareable(files, key, access, share)) {
        return refuse(ERROR_SHARING_VIOLATION);
    }
    const bool reportExisting = !created && disposition == OPEN_ALWAYS;
    return InsertFile(files, fd, access, access, share, key, std::nullopt,
                      reportExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS, undo);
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
    if (tp::kernel::CountdownFails(tp::kernel::FaultPoint::FileOpen, "CreateFileW", tp::kernel::LeafOf(path))) {
        SetLastError(ERROR_GEN_FAILURE);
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
    if (tp::kernel::CountdownFails(tp::kernel::FaultPoint::FileWrite, "WriteFile",
                                   tp::kernel::LeafOf(object->Target()))) {
        verdict = {tp::kernel::WriteFault::Fail, ERROR_WRITE_FAULT};
    }
    std::lock_guard lock(object->Io());
    if (verdict.fault == tp::kernel::WriteFault::Fail) {
        object->WriteFellShort();
        SetLastError(verdict.value);
        return FALSE;
    }
    DWORD toStore = bytesToWrite;
    if (verdict.fault == tp::kernel::WriteFault::Short && verdict.value < toStore) {
        toStore = verdict.value;
    }
    const auto* bytes = static_cast<const BYTE*>(buffer);
    const BOOL written = tp::kernel::TransferAll(toStore, bytesWritten, IoDirection::Write,
                                                 [&](DWORD offset, std::size_t ask) {
                                                     return ::write(object->Fd(), bytes + offset, ask);
                                                 });
    if (!written || *bytesWritten < bytesToWrite) {
        object->WriteFellShort();
    }
    if (!written && !object->Target().empty()) {
        tp::kernel::PostWriteTrouble(object->Target(), errno, GetLastError());
    }
    return written;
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
