// Files of the kernel beyond the device calls: the end of the process's
// writing, for the program's end.
#pragma once

namespace tp::kernel {

// Ends the process's writing to files: from now on every open that could
// write or truncate, and every delete, is refused with ERROR_ACCESS_DENIED,
// so no file is cut short by a process that ends while a worker starts to
// write. Then waits up to `wallMs` milliseconds of wall time (disks do not
// follow the platform clock) for the handles that are open for writing now to
// be closed. True when none is left.
bool WaitForFileWrites(unsigned wallMs);

// Takes the end of writing back (tests, which go on in one process).
void ResumeFileWrites();

}  // namespace tp::kernel
