// Controls of the ALSA driver for tests only.
#pragma once

#include <string>
#include <vector>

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

// Lets the "no ALSA sound device" line on standard error be printed again.
void ResetAlsaNoDeviceNotice();

// The text of that line, with its line end, for TESTPANEL_ALSA_DEVICE=`pcm`
// on this machine.
std::string AlsaNoDeviceNotice(const std::string& pcm);

// While held, every open of the ALSA PCM `pcm` fails as when another program
// has the device (EBUSY).
void HoldAlsaPcm(const std::string& pcm, bool held);

}  // namespace tp::testing
