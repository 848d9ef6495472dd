// The list check on a driver whose devices come and go while it is asked,
// as a sound server's do when the server dies during the run.
#include <gtest/gtest.h>

#include "checks.h"
#include "device_setup.h"
#include "wave/wave_driver.h"

namespace {

// One output and one input; the input is gone after `inputCountsLeft` counts.
class VanishingInput final : public tp::wave::Driver {
public:
    explicit VanishingInput(int inputCountsLeft) : inputCountsLeft_(inputCountsLeft) {}
    UINT DeviceCount(tp::wave::Direction d) override {
        if (d == tp::wave::Direction::Output) return 1;
        return inputCountsLeft_-- > 0 ? 1 : 0;
    }
    MMRESULT GetDeviceInfo(tp::wave::Direction, UINT, tp::wave::DeviceInfo* info) override {
        info->name = u"Card";
        info->formats = WAVE_FORMAT_4S16;
        return MMSYSERR_NOERROR;
    }
    MMRESULT GetVolume(UINT, DWORD*) override { return MMSYSERR_NOTSUPPORTED; }
    MMRESULT SetVolume(UINT, DWORD) override { return MMSYSERR_NOTSUPPORTED; }
    MMRESULT Open(tp::wave::Direction, UINT, const WAVEFORMATEX&, tp::wave::StreamListener*,
                  std::unique_ptr<tp::wave::Stream>*) override {
        return MMSYSERR_NOTSUPPORTED;
    }

private:
    int inputCountsLeft_;
};

struct Vanishing {
    int inputCountsLeft;
    bool passes;
    const char* message;
};

class ListWhileDevicesChange : public ::testing::TestWithParam<Vanishing> {
protected:
    void TearDown() override { tp::wave::InstallDriver(nullptr); }
};

TEST_P(ListWhileDevicesChange, FailsWithTheCountThatChanged) {
    const Vanishing& c = GetParam();
    tp::wave::InstallDriver(std::make_unique<VanishingInput>(c.inputCountsLeft));
    audiocheck::Options options;
    options.driver = "virtual";
    options.checks = {"list"};
    std::string driver, error;
    ASSERT_TRUE(audiocheck::SetUpDevices(options, &driver, &error)) << error;
    audiocheck::Progress progress(false);
    audiocheck::CheckRun run{options, progress, std::nullopt, {}, {}};
    const audiocheck::CheckResult result = audiocheck::ListCheck(run);
    EXPECT_EQ(result.passed, c.passes);
    EXPECT_EQ(result.message, c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Driver, ListWhileDevicesChange,
    ::testing::Values(Vanishing{1000, true, "1 output device, 1 input device"},
                      // Gone after the run counted it, before the list reads it.
                      Vanishing{1, false, "the number of input devices changed from 1 to 0 while they were listed"},
                      // Gone while the list reads it.
                      Vanishing{2, false, "the number of input devices changed from 1 to 0 while they were listed"}));

}  // namespace
