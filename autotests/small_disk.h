// A real small or read-only disk for a test folder: a tmpfs mounted over the
// folder in a mount namespace of the test process's own, so that nothing
// outside sees it and it goes with the process. Programs the test starts
// afterwards run in that namespace and see the same disk. Works as root, and
// as another user where user namespaces are allowed.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace tp::testing {

namespace small_disk_detail {

inline bool WriteProcFile(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return written;
}

// False with the reason when the process cannot have mounts of its own.
inline bool EnterOwnMountNamespace(std::string* why) {
    static bool entered = false;
    if (entered) return true;
    if (::unshare(CLONE_NEWNS) != 0) {
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            *why = std::string("no mount namespace of its own can be made here: ") + std::strerror(errno);
            return false;
        }
        WriteProcFile("/proc/self/setgroups", "deny");
        if (!WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
            !WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n")) {
            *why = "the user namespace's ids cannot be mapped";
            return false;
        }
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        *why = std::string("the mounts cannot be made private: ") + std::strerror(errno);
        return false;
    }
    entered = true;
    return true;
}

}  // namespace small_disk_detail

// Mounts a tmpfs of `bytes` over `folder`; false with the reason otherwise.
inline bool MountSmallDisk(const std::string& folder, std::size_t bytes, std::string* why) {
    if (!small_disk_detail::EnterOwnMountNamespace(why)) return false;
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        *why = std::string("a tmpfs cannot be mounted: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// Makes the disk of MountSmallDisk read-only, keeping what is on it.
inline bool MakeDiskReadOnly(const std::string& folder, std::string* why) {
    if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        *why = std::string("the tmpfs cannot be made read-only: ") + std::strerror(errno);
        return false;
    }
    return true;
}

inline void UnmountSmallDisk(const std::string& folder) { ::umount2(folder.c_str(), MNT_DETACH); }

}  // namespace tp::testing
