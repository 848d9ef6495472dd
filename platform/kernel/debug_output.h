// The kernel debug output's internals that the test controls reach.
#pragma once

#include <string>

namespace tp::kernel {

// While at least one capture is on, the output is kept instead of written.
void DebugCaptureBegin();
void DebugCaptureEnd();
std::string DebugCapturedText();
void DebugCaptureClear();

// Writes UTF-8 text to the debug output as one piece.
void DebugWrite(const std::string& text);

}  // namespace tp::kernel
