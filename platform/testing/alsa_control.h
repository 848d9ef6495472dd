// Controls of the ALSA driver for tests only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "wave/alsa/bounded_pcm.h"

namespace tp::testing {

// The next ALSA playback thread to feed its PCM then sleeps `ms`, as on a
// starved host, so that the card underruns.
void StallNextAlsaPlaybackRound(unsigned ms);

// Faults only hardware gives. Suspend: the machine suspends every card (each
// PCM's next transfer fails with ESTRPIPE) until ResumeAlsaCards; the count
// says how often a stream or an open met the suspend. Removal: the cards of
// the PCMs open now go away (ENODEV); PCMs opened later work, as after a
// replug.
void SuspendAlsaCards();
void ResumeAlsaCards();
unsigned AlsaSuspendsMet();
void RemoveOpenAlsaCards();

// A frozen sound server: `watch` is told just before each ALSA call that
// waits on the server (open, write, read, drop, close), on the caller's
// thread, so that a test can stop the server at that moment. Null: none.
// The count says how many calls got no answer since the start.
using AlsaPcmCall = wave::alsa::PcmCall;
void WatchAlsaPcmCalls(std::function<void(AlsaPcmCall)> watch);
unsigned AlsaPcmCallsUnanswered();

// Lets the "no ALSA sound device" line on standard error be printed again.
void ResetAlsaNoDeviceNotice();

// The text of that line, with its line end, for TESTPANEL_ALSA_DEVICE=`pcm`
// on this machine.
std::string AlsaNoDeviceNotice(const std::string& pcm);

// While held, every open of the ALSA PCM `pcm` fails as when another program
// has the device (EBUSY).
void HoldAlsaPcm(const std::string& pcm, bool held);

}  // namespace tp::testing
