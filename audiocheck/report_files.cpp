#include "report_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "kernel/fault_countdown.h"
#include "kernel/folder_troubles.h"

namespace audiocheck {
namespace {

// Marks a temporary as ours, with the process that made it: one whose
// process is gone was left by a killed run.
constexpr const char* kTemporaryMark = ".audiocheck-";
constexpr int kMostLinks = 40;

std::mutex g_writes;  // held while temporaries exist
bool g_stopped = false;
bool g_written = false;

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a report replaces: a symlink's target, followed to its end, so
// that the link stays and its target is replaced whole.
bool FollowLinks(const std::string& path, std::string* target, std::string* why) {
    std::string at = path;
    for (int hops = 0; hops < kMostLinks; ++hops) {
        struct stat st{};
        if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *target = at;
            return true;
        }
        char link[PATH_MAX];
        const ssize_t n = readlink(at.c_str(), link, sizeof link - 1);
        if (n < 0) {
            *why = std::string("its link cannot be read: ") + std::strerror(errno);
            return false;
        }
        link[n] = '\0';
        at = link[0] == '/' ? std::string(link) : FolderOf(at) + "/" + link;
    }
    *why = "its links go round in a loop";
    return false;
}

// Why a file there cannot be replaced by a report; empty when it can.
std::string KindRefusal(const std::string& target) {
    struct stat st{};
    if (stat(target.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return {};
    const char* kind = S_ISDIR(st.st_mode)                        ? "a folder"
                       : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device node"
                       : S_ISFIFO(st.st_mode)                       ? "a FIFO"
                       : S_ISSOCK(st.st_mode)                       ? "a socket"
                                                                    : "a special file";
    return std::string("it is ") + kind + "; a report replaces only a regular file";
}

// The same file for two paths: their folders resolved, their names equal.
std::string Identity(const std::string& target) {
    char folder[PATH_MAX];
    if (realpath(FolderOf(target).c_str(), folder) == nullptr) return target;
    return std::string(folder) + "/" + NameOf(target);
}

// The fault countdown's failure of a report's system call, as a failing
// disk gives it: a plain input/output error.
bool CountdownFails(tp::kernel::FaultPoint point, const char* call, const std::string& path) {
    if (!tp::kernel::CountdownFails(point, call, NameOf(path))) return false;
    errno = EIO;
    return true;
}

// A new, empty file beside `target`, or -1.
int MakeTemporary(const std::string& target, std::string* temporary) {
    if (CountdownFails(tp::kernel::FaultPoint::FileOpen, "mkstemp", target)) return -1;
    std::string name = FolderOf(target) + "/." + NameOf(target) + kTemporaryMark +
                       std::to_string(getpid()) + ".XXXXXX";
    const int fd = mkstemp(name.data());
    if (fd >= 0) *temporary = name;
    return fd;
}

// Removes the temporaries in `folder` whose run is gone.
void RemoveLeftTemporaries(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        const std::size_t mark = name.rfind(kTemporaryMark);
        if (name[0] != '.' || mark == std::string::npos) continue;
        char* end = nullptr;
        const long pid = std::strtol(name.c_str() + mark + std::strlen(kTemporaryMark), &end, 10);
        // The name ends with the pid, a dot and mkstemp's six characters.
        if (pid <= 0 || *end != '.' || std::strlen(end) != 7 || pid == getpid()) continue;
        if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        const std::string path = folder + "/" + name;
        struct stat st{};
        if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid()) {
            unlink(path.c_str());
        }
    }
    closedir(dir);
}

bool WriteAll(int fd, const std::string& text, const std::string& target) {
    if (CountdownFails(tp::kernel::FaultPoint::FileWrite, "write", target)) return false;
    std::size_t at = 0;
    while (at < text.size()) {
        const ssize_t n = write(fd, text.data() + at, text.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += static_cast<std::size_t>(n);
    }
    return true;
}

// "--json: cannot write PATH: WHY", the option named first.
std::string CannotWrite(const ReportFile& file, const std::string& why) {
    return file.option + ": cannot write " + file.path + ": " + why;
}

// The folder's own trouble (read-only, full) in the words the program's
// file layer uses, else the call that failed.
std::string Failed(const ReportFile& file, const char* what) {
    const int error = errno;
    const std::string cause = tp::kernel::FolderTrouble(file.path, error);
    return CannotWrite(file, !cause.empty() ? cause : std::string(what) + ": " + std::strerror(error));
}

// A report written to its temporary, on its way to its target.
struct Pending {
    std::string temporary, target;
    enum class Placed { Not, Exchanged, New } placed = Placed::Not;
};

// Puts every temporary in its target's place, all or none. An existing
// target is exchanged with its temporary, so that until the last is in place
// each earlier report can be put back; a file system that cannot exchange
// gets a plain rename. The temporaries are left for the caller to remove
// (those exchanged hold the earlier reports).
bool PutInPlace(std::vector<Pending>* pending, std::string* error) {
    bool ok = true;
    for (Pending& p : *pending) {
        const char* from = p.temporary.c_str();
        const char* to = p.target.c_str();
        if (CountdownFails(tp::kernel::FaultPoint::FileRename, "rename", p.target)) {
            ok = false;
        } else if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE) == 0) {
            p.placed = Pending::Placed::Exchanged;
        } else if (errno == ENOENT && renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
            p.placed = Pending::Placed::New;
        } else if (errno == EINVAL && std::rename(from, to) == 0) {
            // Nothing to put back: the earlier file is gone.
        } else {
            ok = false;
        }
        if (!ok) {
            *error = "cannot rename a report over " + p.target + ": " + std::strerror(errno);
            break;
        }
    }
    if (ok) return true;
    for (Pending& p : *pending) {
        if (p.placed == Pending::Placed::Exchanged) {
            renameat2(AT_FDCWD, p.temporary.c_str(), AT_FDCWD, p.target.c_str(), RENAME_EXCHANGE);
        } else if (p.placed == Pending::Placed::New) {
            std::rename(p.target.c_str(), p.temporary.c_str());
        }
    }
    return false;
}

// What CheckReportFiles asks, with g_writes held.
bool CheckLocked(const std::vector<ReportFile>& files, std::string* error) {
    const ReportFile* onStandardOutput = nullptr;
    std::set<std::string> seen;
    for (const ReportFile& file : files) {
        if (file.path == "-") {
            if (onStandardOutput != nullptr) {
                *error = onStandardOutput->option + " - and " + file.option + " - cannot both take standard output";
                return false;
            }
            onStandardOutput = &file;
            continue;
        }
        std::string target, why;
        if (!FollowLinks(file.path, &target, &why)) {
            *error = CannotWrite(file, why);
            return false;
        }
        if (const std::string refusal = KindRefusal(target); !refusal.empty()) {
            *error = CannotWrite(file, refusal);
            return false;
        }
        const std::string identity = Identity(target);
        for (const ReportFile& other : files) {
            if (&other == &file) break;
            std::string otherTarget;
            if (other.path != "-" && FollowLinks(other.path, &otherTarget, &why) && Identity(otherTarget) == identity) {
                *error = other.option + " and " + file.option + " name the same file, " + file.path;
                return false;
            }
        }
        std::string temporary;
        const int fd = MakeTemporary(target, &temporary);
        if (fd < 0) {
            *error = Failed(file, "no new file can be made in its folder");
            return false;
        }
        close(fd);
        unlink(temporary.c_str());
    }
    return true;
}

}  // namespace

bool CheckReportFiles(const std::vector<ReportFile>& files, std::string* error) {
    std::lock_guard lock(g_writes);
    return CheckLocked(files, error);
}

bool WriteReportFiles(const std::vector<ReportFile>& files, std::string* error) {
    std::lock_guard lock(g_writes);
    if (g_stopped) return false;
    // The files may have changed since the start of the run.
    if (!CheckLocked(files, error)) return false;

    std::vector<Pending> pending;
    const ReportFile* onStandardOutput = nullptr;
    bool ok = true;
    const mode_t mask = umask(0);
    umask(mask);
    for (const ReportFile& file : files) {
        if (file.path == "-") {
            onStandardOutput = &file;
            continue;
        }
        std::string target, why;
        FollowLinks(file.path, &target, &why);
        RemoveLeftTemporaries(FolderOf(target));
        Pending p{"", target};
        const int fd = MakeTemporary(target, &p.temporary);
        if (fd < 0) {
            *error = Failed(file, "no new file can be made in its folder");
            ok = false;
            break;
        }
        pending.push_back(p);
        // The file gets the mode a plain create would give it.
        fchmod(fd, 0666 & ~mask);
        if (!WriteAll(fd, file.text, target)) {
            *error = Failed(file, "write");
            ok = false;
        } else if (CountdownFails(tp::kernel::FaultPoint::FileSync, "fsync", target) || fsync(fd) != 0) {
            *error = Failed(file, "flush");
            ok = false;
        }
        if (close(fd) != 0 && ok) {
            *error = Failed(file, "close");
            ok = false;
        }
        if (!ok) break;
    }
    if (ok && onStandardOutput != nullptr) {
        const std::string& text = onStandardOutput->text;
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
            *error = std::string("standard output: write: ") + std::strerror(errno);
            ok = false;
        }
    }
    if (ok) ok = PutInPlace(&pending, error);
    for (const Pending& p : pending) unlink(p.temporary.c_str());
    g_written = ok;
    return ok;
}

bool StopReportWrites() {
    std::lock_guard lock(g_writes);
    g_stopped = true;
    return g_written;
}

}  // namespace audiocheck
