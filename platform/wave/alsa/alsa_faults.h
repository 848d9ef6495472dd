// Faults that only hardware gives, as the streams meet them: a machine that
// suspends its cards, and a card that is removed. Tests make them here
// (testing/alsa_control.h), since no test machine can be put to sleep; the
// streams' own calls below answer for them, and for the card otherwise.
#pragma once

#include <alsa/asoundlib.h>

namespace tp::wave::alsa {

// snd_pcm_avail_update, or -ESTRPIPE while the cards are suspended, or
// -ENODEV for a PCM whose card was removed (its state says so, or a test
// removed it).
snd_pcm_sframes_t AvailUpdate(snd_pcm_t* pcm);

// One try to wake a suspended PCM, without waiting: 1 when it resumed where
// it was, 0 when it had to be prepared afresh (its position starts again),
// -EAGAIN while the card still sleeps, or ALSA's error.
int TryResume(snd_pcm_t* pcm);

// A card that went away: ENODEV from a call, or the PCM's own state.
bool IsRemoval(snd_pcm_t* pcm, int error);

// Every PCM opened for a stream is known here until it is closed, so that a
// removal meets the ones open at the time.
void NoteOpened(snd_pcm_t* pcm);
void NoteClosed(snd_pcm_t* pcm);

// Tests only. Suspend: every PCM's next update answers -ESTRPIPE, and
// TryResume -EAGAIN, until ResumeCards. Removal: the PCMs open now answer
// -ENODEV until they are closed; PCMs opened later work (the card came back).
void SuspendCards();
void ResumeCards();
unsigned SuspendsMet();  // updates answered -ESTRPIPE since start
void RemoveOpenCards();

}  // namespace tp::wave::alsa
