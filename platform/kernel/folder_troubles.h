// Why a file could not be written, said for a person: the folder named with
// its likely cause (read-only, full, not this user's to write in). The file
// layer posts it as a notice beside the program's own lines; audiocheck
// words its report failures with the same cause.
#pragma once

#include <string>

namespace tp::kernel {

// The cause of errno `error` on writing `file`, its folder named; empty
// when the error is not the folder's (the program's own line tells it).
std::string FolderTrouble(const std::string& file, int error);

// Posts "PROGRAM: cannot write NAME: CAUSE (Error code = 0xCODE)"
// for a file of `path` that could not be made or written, when the cause is
// the folder's; `code` is the last error the caller was given.
void PostWriteTrouble(const std::string& path, int error, unsigned code);

}  // namespace tp::kernel
