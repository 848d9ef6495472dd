// The built-in test sound: a complete RIFF WAVE image made at build time by
// tools/test_sound, registered as resource IDR_TESTSOUND of type "WAVE".
#pragma once

#include "device/types.h"

extern const BYTE kTestSoundImage[];
extern const DWORD kTestSoundImageSize;
