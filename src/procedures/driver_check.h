// The driver check that begins every test, and the built-in test sound.
#pragma once

// 1 when at least one wave input device and one wave output device exist;
// otherwise 0, after an ownerless "ERROR" box that tells the technician to
// load another image (the input devices are asked about first).
int CheckAudioDriver();

// Runs the driver check, then plays resource IDR_TESTSOUND of type "WAVE"
// synchronously on output device 0. 1 when the platform played it; 0 when the
// check failed or the resource is missing (each after its box), or when the
// platform refused to play it (no box).
int PlayTestSound();
