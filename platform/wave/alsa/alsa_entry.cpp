// Placeholder until the ALSA driver exists: it is never available.
#include "wave/driver_table.h"

namespace tp::wave {
namespace {
InitResult Init(std::unique_ptr<Driver>*, std::string* error) {
    *error = "the ALSA driver is not built yet";
    return InitResult::Unavailable;
}
}  // namespace

const DriverEntry kAlsaDriverEntry = {"alsa", "real sound cards through ALSA", false, Init};

}  // namespace tp::wave
