// NKDbgPrintfW: exactly the caller's text, nothing of the layer's own. Each
// call is one write (or one append to a capture), so that the lines of threads
// never interleave.
#include "kernel/debug_output.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "device/kernel.h"
#include "kernel/utf.h"
#include "kernel/wide_format.h"

namespace tp::kernel {
namespace {

struct DebugOutput {
    std::mutex mutex;
    int captures = 0;
    std::string captured;
};

DebugOutput& TheOutput() {
    static DebugOutput* output = new DebugOutput;
    return *output;
}

}  // namespace

void DebugCaptureBegin() {
    DebugOutput& output = TheOutput();
    std::lock_guard lock(output.mutex);
    if (output.captures++ == 0) {
        output.captured.clear();
    }
}

void DebugCaptureEnd() {
    DebugOutput& output = TheOutput();
    std::lock_guard lock(output.mutex);
    if (output.captures > 0 && --output.captures == 0) {
        output.captured.clear();
        output.captured.shrink_to_fit();
    }
}

std::string DebugCapturedText() {
    DebugOutput& output = TheOutput();
    std::lock_guard lock(output.mutex);
    return output.captured;
}

void DebugCaptureClear() {
    DebugOutput& output = TheOutput();
    std::lock_guard lock(output.mutex);
    output.captured.clear();
}

void DebugWrite(const std::string& text) {
    DebugOutput& output = TheOutput();
    std::lock_guard lock(output.mutex);
    if (output.captures > 0) {
        output.captured += text;
        return;
    }
    // The lock keeps a piece that the system splits (a full pipe) whole.
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t written = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;  // nowhere to report it: the debug output is the report
        }
        done += static_cast<std::size_t>(written);
    }
}

}  // namespace tp::kernel

void NKDbgPrintfW(LPCWSTR format, ...) {
    // The caller's last error survives its own diagnostic line.
    DWORD lastError = GetLastError();
    std::u16string text;
    bool formatted = true;
    va_list args;
    va_start(args, format);
    try {
        tp::kernel::FormatWide(text, format, args);
    } catch (...) {
        formatted = false;  // out of memory: the line is lost, the program goes on
    }
    va_end(args);
    if (formatted) {
        try {
            tp::kernel::DebugWrite(tp::kernel::ToUtf8(text));
        } catch (...) {
        }
    }
    SetLastError(lastError);
}
