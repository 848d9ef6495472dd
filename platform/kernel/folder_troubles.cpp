/*
 * Turns the errno of a failed write into a sentence about the folder and posts it as a notice.
 * PostWriteTrouble asks FolderTrouble for the cause, which resolves the folder through
 * FullFolderOf. An empty cause means the folder is not to blame, and then nothing is posted.
 */
#include "kernel/folder_troubles.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "kernel/notices.h"

namespace tp::kernel {
namespace {

// The folder a file is in, as a full path.
std::string FullFolderOf(const std::string& file) {
    const std::filesystem::path path(file);
    std::error_code failed;
    // Normalising works on the text alone, so "/data/out/../a.wav" gives "/data". If no absolute
    // path can be made, the folder is returned as written, or "." for a bare name.
    const std::filesystem::path absolute = std::filesystem::absolute(path, failed).lexically_normal();
    if (!failed && absolute.has_parent_path()) return absolute.parent_path().string();
    return path.parent_path().empty() ? "." : path.parent_path().string();
}

}  // namespace

std::string FolderTrouble(const std::string& file, int error) {
    const std::string folder = FullFolderOf(file);
    switch (error) {
    case EROFS: return "the folder " + folder + " is read-only (its disk is mounted read-only)";
    case ENOSPC: return "the disk that holds " + folder + " is full (df -h " + folder + " shows how full)";
    case EDQUOT: return "this user's disk quota for " + folder + " is used up";
    case EACCES:
    case EPERM: return "this user may not write in " + folder + " (ls -ld " + folder + " shows whose it is)";
    default: return {};
    }
}

void PostWriteTrouble(const std::string& path, int error, unsigned code) {
    const std::string trouble = FolderTrouble(path, error);
    if (trouble.empty()) return;
    // The text takes at most 27 characters plus the terminator, as %08x prints eight digits for a
    // 32-bit code.
    char tail[48];
    std::snprintf(tail, sizeof tail, " (Error code = 0x%08x)\n", code);
    PostNotice(std::string(program_invocation_short_name) + ": cannot write " +
               std::filesystem::path(path).filename().string() + ": " + trouble + tail);
}

}  // namespace tp::kernel
