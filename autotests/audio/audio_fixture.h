// A virtual card on a sped-up clock, a temporary folder and the debug trail,
// for the playback and capture tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "audio/audio.h"
#include "device/kernel.h"
#include "testing/kernel_control.h"
#include "testing/wave_control.h"
#include "wavefile/riff_image.h"
#include "wavefile/wavefile.h"

namespace tp::test {

// Ten seconds of sound take one. The card does a block's work when it is due,
// in real time, so the 1000 ms margin of the waits must stay long in real
// time too (100 ms here) even on a loaded machine under the sanitizers.
constexpr double kClockSpeed = 10;

class AudioTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tp::testing::ResetKernelControls();
        tp::testing::SetClockSpeed(kClockSpeed);
        ASSERT_TRUE(tp::testing::UseVirtualCard(Card()));
        blocksBefore = tp::testing::LiveHeapBlocks();
    }
    void TearDown() override
    {
        // Every block and buffer of the calls went back to the heap.
        EXPECT_EQ(tp::testing::LiveHeapBlocks(), blocksBefore);
        tp::testing::ClearFaults();
        tp::testing::ResetKernelControls();
    }

    virtual tp::testing::VirtualCardConfig Card() const { return {}; }

    std::u16string Path(const std::string& name) const { return Wide(folder.File(name)); }

    // Writes a WAVE file of `n` sample bytes in `format` and returns its path.
    std::string PutWave(const std::string& name, const WAVEFORMATEX& format, const Bytes& samples)
    {
        const std::u16string path = Path(name);
        EXPECT_EQ(WriteWaveFile(path.c_str(), &format, static_cast<DWORD>(samples.size()),
                                samples.data()),
                  0u);
        return folder.File(name);
    }

    TempFolder folder;
    tp::testing::DebugCapture trail;
    std::size_t blocksBefore = 0;
};

inline std::string Failed(const char* call, MMRESULT code)
{
    char text[64];
    std::snprintf(text, sizeof text, "%s failed. mr=%08x\r\n", call, code);
    return text;
}

}  // namespace tp::test
