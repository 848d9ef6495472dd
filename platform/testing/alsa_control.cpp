/*
 * Forwards the tests' ALSA controls to the driver's own functions and keeps no state here.
 */
#include "testing/alsa_control.h"

#include "wave/alsa/alsa_driver.h"
#include "wave/alsa/alsa_faults.h"
#include "wave/alsa/alsa_stream.h"

namespace tp::testing {

void StallNextAlsaPlaybackRound(unsigned ms) { wave::alsa::StallNextPlaybackRound(ms); }
void SuspendAlsaCards() { wave::alsa::SuspendCards(); }
void ResumeAlsaCards() { wave::alsa::ResumeCards(); }
unsigned AlsaSuspendsMet() { return wave::alsa::SuspendsMet(); }
void RemoveOpenAlsaCards() { wave::alsa::RemoveOpenCards(); }
void WatchAlsaPcmCalls(std::function<void(AlsaPcmCall)> watch) { wave::alsa::WatchPcmCalls(std::move(watch)); }
unsigned AlsaPcmCallsUnanswered() { return wave::alsa::PcmCallsUnanswered(); }
void ResetAlsaNoDeviceNotice() { wave::alsa::ResetNoDeviceNotice(); }
// A temporary driver reads the devices of both directions for `pcm`, so the text does not depend
// on the installed driver. That reading may also post the notice, if it differs from the last one.
std::string AlsaNoDeviceNotice(const std::string& pcm) { return wave::alsa::AlsaDriver(pcm).NoDeviceNotice(); }
void HoldAlsaPcm(const std::string& pcm, bool held) { wave::alsa::HoldPcmForTests(pcm, held); }

}  // namespace tp::testing
