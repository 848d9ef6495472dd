// The ALSA driver's format mapping, volume and device list, on PCMs that
// need neither a card nor a sound server (test-pcms.conf).
#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "device/sound_devices.h"
#include "wave/alsa/alsa_driver.h"
#include "wave/alsa/alsa_format.h"
#include "wave/alsa/alsa_pcm.h"
#include "wave/wave_troubles.h"
#include "wave/driver_table.h"
#include "wave/pcm_format.h"

namespace {

using tp::wave::Direction;
using tp::wave::PcmWaveFormat;
using tp::wave::alsa::AlsaDriver;
using tp::wave::alsa::PcmFormat;

// An error handler that prints nothing. The notice tests compare captured stderr to the letter, so
// ALSA's own messages there would make them fail.
void Silent(const char*, int, const char*, int, const char*, ...) {}

// Points ALSA at the system configuration plus the test PCMs before its
// first use in this process.
class AlsaTest : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite. Tests that open or describe PCMs use this
    // fixture; the mapping and volume tests are plain TESTs because they need no configuration.
    static void SetUpTestSuite() {
        // ALSA takes a colon-separated list of files here. The system file comes first, so that
        // the standard definitions, such as the plug layer, are there beside the test PCMs.
        const std::string path = std::string(snd_config_topdir()) + "/alsa.conf:" + TP_ALSA_TEST_PCMS;
        setenv("ALSA_CONFIG_PATH", path.c_str(), 1);
        // Drops a configuration that was loaded earlier in the process, so the next use reads the
        // path set above.
        snd_config_update_free_global();
        snd_lib_error_set_handler(Silent);
    }
};

TEST(AlsaFormatMapping, TakesWaveSampleFormatsAndRefusesTheRest) {
    struct Case {
        const char* what;
        WAVEFORMATEX format;
        MMRESULT result;
        snd_pcm_format_t sample;
        unsigned frameBytes;
    };
    // The three formats built by hand each differ from a plain PCM format in one point: the tag,
    // the frame size (2 where 16-bit stereo needs 4), or the sample width.
    WAVEFORMATEX floatTag = PcmWaveFormat(44100, 16, 2);
    floatTag.wFormatTag = 3;
    WAVEFORMATEX wrongAlign = PcmWaveFormat(44100, 16, 2);
    wrongAlign.nBlockAlign = 2;
    WAVEFORMATEX twelve = PcmWaveFormat(44100, 12, 1);
    // Two whole bytes are what a 12-bit mono sample would fill.
    twelve.nBlockAlign = 2;
    const Case cases[] = {
        {"8-bit is unsigned", PcmWaveFormat(11025, 8, 1), MMSYSERR_NOERROR, SND_PCM_FORMAT_U8, 1},
        {"8-bit stereo", PcmWaveFormat(22050, 8, 2), MMSYSERR_NOERROR, SND_PCM_FORMAT_U8, 2},
        {"16-bit is signed LE", PcmWaveFormat(44100, 16, 1), MMSYSERR_NOERROR, SND_PCM_FORMAT_S16_LE, 2},
        {"16-bit stereo, odd rate", PcmWaveFormat(8000, 16, 2), MMSYSERR_NOERROR, SND_PCM_FORMAT_S16_LE, 4},
        {"12 bits", twelve, WAVERR_BADFORMAT, SND_PCM_FORMAT_UNKNOWN, 0},
        {"24 bits", PcmWaveFormat(44100, 24, 2), WAVERR_BADFORMAT, SND_PCM_FORMAT_UNKNOWN, 0},
        {"no channel", PcmWaveFormat(44100, 16, 0), WAVERR_BADFORMAT, SND_PCM_FORMAT_UNKNOWN, 0},
        {"three channels", PcmWaveFormat(44100, 16, 3), WAVERR_BADFORMAT, SND_PCM_FORMAT_UNKNOWN, 0},
        {"rate 0", PcmWaveFormat(0, 16, 2), WAVERR_BADFORMAT, SND_PCM_FORMAT_UNKNOWN, 0},
        {"not PCM", floatTag, WAVERR_BADFORMAT, SND_PCM_FORMAT_UNKNOWN, 0},
        {"block align disagrees", wrongAlign, WAVERR_BADFORMAT, SND_PCM_FORMAT_UNKNOWN, 0},
    };
    for (const Case& c : cases) {
        PcmFormat pcm;
        EXPECT_EQ(tp::wave::alsa::MapWaveFormat(c.format, &pcm), c.result) << c.what;
        // After a refusal the mapped format is not looked at, so the sample and frame size in
        // those rows are mere fillers.
        if (c.result != MMSYSERR_NOERROR) continue;
        EXPECT_EQ(pcm.sample, c.sample) << c.what;
        EXPECT_EQ(pcm.channels, c.format.nChannels) << c.what;
        EXPECT_EQ(pcm.rate, c.format.nSamplesPerSec) << c.what;
        EXPECT_EQ(pcm.frameBytes, c.frameBytes) << c.what;
    }
}

// Writes samples low byte first, whatever the byte order of the machine. The step through int16_t
// gives negative values their two's complement: -1234 is 0xFB2E and goes out as 2E FB.
std::vector<BYTE> Le16(std::initializer_list<int> samples) {
    std::vector<BYTE> out;
    for (int s : samples) {
        const auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(s));
        out.push_back(static_cast<BYTE>(u & 0xFF));
        out.push_back(static_cast<BYTE>(u >> 8));
    }
    return out;
}

// The low half of the volume word is the left level and the high half the right, so 0x0000FFFF
// silences the right channel. Samples of 8 bits scale around 128, not 0: at half level 0 is 128
// below the middle and ends 64 below it, at 64, while 255 is 127 above and ends at 191.
TEST(AlsaVolume, ScalesEachChannelByItsHalfOfTheWord) {
    // The formats come from the driver's own mapping. These are ASSERTs because the loop below
    // divides by `frameBytes`, which a failed mapping would not have filled in.
    PcmFormat stereo16;
    ASSERT_EQ(tp::wave::alsa::MapWaveFormat(PcmWaveFormat(44100, 16, 2), &stereo16),
              MMSYSERR_NOERROR);
    PcmFormat mono16;
    ASSERT_EQ(tp::wave::alsa::MapWaveFormat(PcmWaveFormat(44100, 16, 1), &mono16),
              MMSYSERR_NOERROR);
    PcmFormat stereo8;
    ASSERT_EQ(tp::wave::alsa::MapWaveFormat(PcmWaveFormat(44100, 8, 2), &stereo8),
              MMSYSERR_NOERROR);

    struct Case {
        const char* what;
        const PcmFormat* format;
        DWORD volume;
        std::vector<BYTE> in;
        std::vector<BYTE> out;
    };
    const Case cases[] = {
        {"full volume keeps every sample", &stereo16, 0xFFFFFFFF, Le16({-32768, 32767, 1, -1}),
         Le16({-32768, 32767, 1, -1})},
        {"left full, right silent", &stereo16, 0x0000FFFF, Le16({1000, 1000, -32768, 32767}),
         Le16({1000, 0, -32768, 0})},
        {"right full, left silent", &stereo16, 0xFFFF0000, Le16({1000, 1000}), Le16({0, 1000})},
        {"half level halves, sign kept", &stereo16, 0x80008000, Le16({-32768, 32766}),
         Le16({-16384, 16383})},
        {"mono follows the left level", &mono16, 0x0000FFFF, Le16({1234, -1234}),
         Le16({1234, -1234})},
        {"mono ignores the right level", &mono16, 0xFFFF0000, Le16({1234}), Le16({0})},
        {"8-bit silence is 128", &stereo8, 0x00000000, {0, 255}, {128, 128}},
        {"8-bit half around the middle", &stereo8, 0x80008000, {0, 255}, {64, 191}},
        {"8-bit left only", &stereo8, 0x0000FFFF, {0, 255, 200, 10}, {0, 128, 200, 128}},
    };
    for (const Case& c : cases) {
        // No expected output contains 0xAA, so a byte that ApplyVolume leaves unwritten shows up
        // as a difference.
        std::vector<BYTE> out(c.in.size(), 0xAA);
        // The count is in frames, not bytes or samples: 8 bytes of 16-bit stereo are 2 frames.
        tp::wave::alsa::ApplyVolume(c.in.data(), out.data(), c.in.size() / c.format->frameBytes,
                                    *c.format, c.volume);
        EXPECT_EQ(out, c.out) << c.what;
    }
}

// The bits come from what the PCM itself accepts. The same mono PCM offers the six mono formats
// when named directly and all twelve through the plug layer, while one that takes just mu-law is
// still described, with no formats and 0 channels.
TEST_F(AlsaTest, CapabilityBitsFollowWhatThePcmTakes) {
    constexpr DWORD kAll = 0xFFF;
    constexpr DWORD kMono = WAVE_FORMAT_1M08 | WAVE_FORMAT_1M16 | WAVE_FORMAT_2M08 |
                            WAVE_FORMAT_2M16 | WAVE_FORMAT_4M08 | WAVE_FORMAT_4M16;
    struct Case {
        const char* pcm;
        DWORD formats;
        WORD channels;
    };
    const Case cases[] = {
        {"tp_mono", kMono, 1},
        {"tp_mulaw_only", 0, 0},
        {"plug:tp_mono", kAll, 2},  // the plug layer converts everything
    };
    for (const Case& c : cases) {
        auto device = tp::wave::alsa::DescribePcm(c.pcm, false);
        ASSERT_TRUE(device.has_value()) << c.pcm;
        EXPECT_EQ(device->formats, c.formats) << c.pcm;
        EXPECT_EQ(device->channels, c.channels) << c.pcm;
        EXPECT_FALSE(device->name.empty()) << c.pcm;
        // The wave interface's name field has 32 characters, the last of them for the terminator.
        EXPECT_LE(device->name.size(), 31u) << c.pcm;
    }
}

// Keeps two answers apart: `native` holds the sample formats, channels and rates the PCM allows,
// and `formats` says which of the twelve standard formats fall among them. The mono PCM gives
// 0x555, which is every second bit from bit 0, the mono half of the table. A PCM fixed at 48000 Hz
// gives 0, since the standard rates are 11025, 22050 and 44100.
TEST_F(AlsaTest, NativeSpaceIsWhatTheHardwareParametersAllow) {
    const std::vector<unsigned> common = {8000, 11025, 16000, 22050, 32000, 44100,
                                          48000, 64000, 88200, 96000, 176400, 192000};
    struct Case {
        const char* pcm;
        std::vector<std::string> sampleFormats;  // empty: not compared
        unsigned minChannels, maxChannels;       // maxChannels 0: more than two
        std::vector<unsigned> rates;
        DWORD formats;                           // the standard ones among them
    };
    const Case cases[] = {
        {"tp_mono", {}, 1, 1, common, 0x555},
        {"tp_mulaw_only", {"MU_LAW"}, 1, 0, common, 0},
        {"tp_usb48", {"S16_LE"}, 2, 2, {48000}, 0},  // a USB headset: none of the standard formats
        {"plug:tp_mono", {}, 1, 0, common, 0xFFF},   // the plug layer's space, not the card's
    };
    for (const Case& c : cases) {
        auto device = tp::wave::alsa::DescribePcm(c.pcm, false);
        ASSERT_TRUE(device.has_value()) << c.pcm;
        const tp::devices::NativeSpace& native = device->native;
        EXPECT_TRUE(native.known) << c.pcm;
        // An empty list in a row means that its sample formats are not compared, not that none are
        // expected.
        if (!c.sampleFormats.empty()) {
            EXPECT_EQ(native.sampleFormats, c.sampleFormats) << c.pcm;
        }
        EXPECT_EQ(native.minChannels, c.minChannels) << c.pcm;
        // A 0 stands for "more than two", for PCMs whose upper limit is not pinned to a number
        // here.
        if (c.maxChannels == 0) {
            EXPECT_GT(native.maxChannels, 2u) << c.pcm;
        } else {
            EXPECT_EQ(native.maxChannels, c.maxChannels) << c.pcm;
        }
        EXPECT_EQ(native.rates, c.rates) << c.pcm;
        EXPECT_EQ(device->formats, c.formats) << c.pcm;
    }
}

// Another program holds the device: it is listed, what could be read of it
// is kept, its opens answer MMSYSERR_ALLOCATED, and the next count sees it
// free again. A named device that is held is not replaced either.
TEST_F(AlsaTest, HeldDeviceIsListedBusyRefusedAndSeenFreeAtTheNextCount) {
    const WAVEFORMATEX mono = PcmWaveFormat(44100, 16, 1);
    AlsaDriver driver("tp_mono");
    // Later steps use device 0, so the test stops here if the list is empty.
    ASSERT_GE(driver.DeviceCount(Direction::Output), 1u);
    tp::devices::DeviceDetails details;
    ASSERT_EQ(driver.GetDetails(Direction::Output, 0, &details), MMSYSERR_NOERROR);
    EXPECT_EQ(details.state, tp::devices::DeviceState::Ready);
    EXPECT_EQ(details.pcmName, "tp_mono");

    // From here the PCM counts as held by another program. The driver learns of it through the
    // Refresh that follows, which has to keep the capabilities read while the device was free.
    tp::wave::alsa::HoldPcmForTests("tp_mono", true);
    driver.Refresh(Direction::Output);
    ASSERT_EQ(driver.GetDetails(Direction::Output, 0, &details), MMSYSERR_NOERROR);
    EXPECT_EQ(details.state, tp::devices::DeviceState::Busy);
    EXPECT_TRUE(details.native.known) << "what was read while it was free is kept";
    tp::wave::DeviceInfo info;
    ASSERT_EQ(driver.GetDeviceInfo(Direction::Output, 0, &info), MMSYSERR_NOERROR);
    EXPECT_NE(info.formats, 0u);
    std::unique_ptr<tp::wave::Stream> stream;
    // Opening and querying must give the same answer, so a caller that asks first is not told
    // something else than one that opens.
    EXPECT_EQ(driver.Open(Direction::Output, 0, mono, nullptr, &stream), MMSYSERR_ALLOCATED);
    EXPECT_EQ(driver.QueryFormat(Direction::Output, 0, mono), MMSYSERR_ALLOCATED);

    // These drivers are made while the device is already held, so there is nothing from an earlier
    // reading to keep: the device is listed as busy and its native space is unknown. "hw:0,0"
    // needs no real card here, because the hold is set by name.
    for (const char* named : {"tp_mono", "hw:0,0"}) {
        tp::wave::alsa::HoldPcmForTests(named, true);
        AlsaDriver fresh(named);
        for (Direction d : {Direction::Output, Direction::Input}) {
            ASSERT_GE(fresh.DeviceCount(d), 1u) << named;
            ASSERT_EQ(fresh.GetDetails(d, 0, &details), MMSYSERR_NOERROR);
            EXPECT_EQ(details.pcmName, named);
            EXPECT_EQ(details.state, tp::devices::DeviceState::Busy) << named;
            EXPECT_FALSE(details.native.known) << named;
            EXPECT_EQ(fresh.Open(d, 0, mono, nullptr, &stream), MMSYSERR_ALLOCATED) << named;
        }
        // In the first round this also lifts the hold on tp_mono set before the loop. The final
        // part of the test, where the first driver finds its device ready again, depends on it.
        tp::wave::alsa::HoldPcmForTests(named, false);
    }

    driver.Refresh(Direction::Output);
    ASSERT_EQ(driver.GetDetails(Direction::Output, 0, &details), MMSYSERR_NOERROR);
    EXPECT_EQ(details.state, tp::devices::DeviceState::Ready);
    // Ready has to mean that the device can really be opened, so the state alone is not enough for
    // the test.
    ASSERT_EQ(driver.Open(Direction::Output, 0, mono, nullptr, &stream), MMSYSERR_NOERROR);
    EXPECT_EQ(stream->Close(), MMSYSERR_NOERROR);
}

TEST_F(AlsaTest, PcmsThatAreNoDeviceOrMissDirectionAreNotListed) {
    // The second argument picks the direction, true for recording: tp_playback_only is found with
    // false and not with true. A PCM is left out when it does not exist, is no real device, or
    // cannot work in the direction asked for.
    EXPECT_FALSE(tp::wave::alsa::DescribePcm("null", false).has_value());
    EXPECT_FALSE(tp::wave::alsa::DescribePcm("tp_nothing", true).has_value());
    EXPECT_FALSE(tp::wave::alsa::DescribePcm("tp_playback_only", true).has_value());
    EXPECT_FALSE(tp::wave::alsa::DescribePcm("no_such_pcm", false).has_value());
    EXPECT_TRUE(tp::wave::alsa::DescribePcm("tp_playback_only", false).has_value());

    AlsaDriver driver("tp_playback_only");
    ASSERT_GE(driver.DeviceCount(Direction::Output), 1u);
    EXPECT_EQ(driver.Devices(Direction::Output)[0].pcmName, "tp_playback_only");
    // The name itself must be missing from the input list; the loop makes no claim about how long
    // that list is.
    for (const auto& d : driver.Devices(Direction::Input)) EXPECT_NE(d.pcmName, "tp_playback_only");
}

// A named PCM that is missing in a direction leaves that direction empty,
// whatever cards the machine has: testing another device in its place would
// be a wrong verdict. The one notice says what is missing and why.
TEST_F(AlsaTest, NamedPcmThatIsNoDeviceLeavesItsDirectionEmptyAndTheNoticeSaysWhy) {
    const std::string alsa = " (ALSA: No such file or directory)";
    // The null plugin is no device: told as a machine without one.
    const std::string noCard = tp::wave::SoundDevicesTrouble();
    struct Case {
        const char* pcm;
        UINT outputs;
        UINT inputs;
        std::string notice;
    };
    // The rows go from a PCM missing in both directions, through two that just play, to one that
    // works both ways and must cause no notice. The reason in brackets is ALSA's own error text,
    // and it differs between the two playback-only PCMs.
    const Case cases[] = {
        {"tp_nothing", 0, 0,
         "testpanel: no ALSA sound device found" + (noCard.empty() ? "" : ": " + noCard) +
             " (TESTPANEL_ALSA_DEVICE names the PCM); TESTPANEL_AUDIO=virtual selects the virtual sound card\n"},
        {"no_such_pcm", 0, 0,
         "testpanel: TESTPANEL_ALSA_DEVICE=no_such_pcm: " + tp::wave::NoSuchPcmTrouble("no_such_pcm") + alsa + "\n"},
        {"tp_playback_only", 1, 0,
         "testpanel: TESTPANEL_ALSA_DEVICE=tp_playback_only: it does not record (ALSA: Invalid argument)\n"},
        {"tp_output_only_card", 1, 0,
         "testpanel: TESTPANEL_ALSA_DEVICE=tp_output_only_card: it does not record (ALSA: No such file or directory)\n"},
        {"tp_mono", 1, 1, ""},
    };
    for (const Case& c : cases) {
        // The notice is given once, so each row has to forget the one before it, or its own text
        // might not be printed.
        tp::wave::alsa::ResetNoDeviceNotice();
        ::testing::internal::CaptureStderr();
        // Made after the capture has begun, so that whatever it prints from its construction on is
        // caught.
        AlsaDriver driver(c.pcm);
        const UINT outputs = driver.DeviceCount(Direction::Output);
        const UINT inputs = driver.DeviceCount(Direction::Input);
        // Read again when a test starts: the same notice is not repeated.
        driver.Refresh(Direction::Input);
        driver.Refresh(Direction::Output);
        tp::wave::DeviceInfo info;
        // An empty direction must answer as one where device 0 does not exist, not with the
        // details of some other device.
        const MMRESULT caps = driver.GetDeviceInfo(Direction::Input, 0, &info);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(outputs, c.outputs) << c.pcm;
        EXPECT_EQ(inputs, c.inputs) << c.pcm;
        EXPECT_EQ(caps, c.inputs == 0 ? MMSYSERR_BADDEVICEID : MMSYSERR_NOERROR) << c.pcm;
        // Without an output there is no element 0 to look at.
        if (outputs > 0) {
            EXPECT_EQ(driver.Devices(Direction::Output)[0].pcmName, c.pcm);
        }
        // The whole text is compared, so a notice printed a second time by the two refreshes would
        // fail here as well.
        EXPECT_EQ(err, c.notice) << c.pcm;
        // The driver hands out the same text that it printed, for a program that wants to show it
        // in its own place.
        EXPECT_EQ(driver.NoDeviceNotice(), c.notice) << c.pcm;
    }
}

// With `postNotices` off nothing may reach stderr, while NoDeviceNotice still returns the full
// text. That text uses the program's name and its option, with a space before the PCM's name where
// the default wording has an equals sign.
TEST_F(AlsaTest, NoticeTakesTheProgramsOwnWordsAndCanBeLeftToIt) {
    tp::devices::ProgramTerms terms;
    terms.program = "audiocheck";
    terms.deviceSetting = "--device";
    terms.virtualChoice = "--driver virtual";
    terms.postNotices = false;
    tp::devices::SetProgramTerms(terms);
    tp::wave::alsa::ResetNoDeviceNotice();
    ::testing::internal::CaptureStderr();
    AlsaDriver driver("tp_playback_only");
    EXPECT_EQ(driver.DeviceCount(Direction::Input), 0u);
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string notice = driver.NoDeviceNotice();
    // The terms are shared by the whole process, so they are put back before the checks; the tests
    // that follow expect the default wording.
    tp::devices::SetProgramTerms({});
    EXPECT_EQ(err, "");
    EXPECT_EQ(notice, "audiocheck: --device tp_playback_only: it does not record (ALSA: Invalid argument)\n");
}

// The driver must not convert on its own to please the caller: stereo on a mono PCM is refused,
// though a plug layer could serve it. QueryFormat has to agree with Open on every row.
TEST_F(AlsaTest, OpenTakesOnlyWhatThePcmTakesExactly) {
    AlsaDriver driver("tp_mono");
    ASSERT_GE(driver.DeviceCount(Direction::Output), 1u);
    struct Case {
        const char* what;
        WAVEFORMATEX format;
        MMRESULT result;
    };
    WAVEFORMATEX twelve = PcmWaveFormat(44100, 12, 1);
    twelve.nBlockAlign = 2;
    const Case cases[] = {
        {"mono 16-bit", PcmWaveFormat(44100, 16, 1), MMSYSERR_NOERROR},
        {"mono 8-bit", PcmWaveFormat(11025, 8, 1), MMSYSERR_NOERROR},
        {"stereo is refused by a mono PCM", PcmWaveFormat(44100, 16, 2), WAVERR_BADFORMAT},
        {"12 bits", twelve, WAVERR_BADFORMAT},
    };
    for (const Case& c : cases) {
        std::unique_ptr<tp::wave::Stream> stream;
        EXPECT_EQ(driver.Open(Direction::Output, 0, c.format, nullptr, &stream), c.result) << c.what;
        // A stream is handed out exactly when the open succeeded.
        EXPECT_EQ(stream != nullptr, c.result == MMSYSERR_NOERROR) << c.what;
        if (stream) {
            // Closed before the next row opens the same PCM.
            EXPECT_EQ(stream->Close(), MMSYSERR_NOERROR) << c.what;
        }
        EXPECT_EQ(driver.QueryFormat(Direction::Output, 0, c.format), c.result) << c.what;
    }
    std::unique_ptr<tp::wave::Stream> stream;
    // A driver named tp_mono lists a single output, so 7 is well past the end.
    EXPECT_EQ(driver.Open(Direction::Output, 7, PcmWaveFormat(44100, 16, 1), nullptr, &stream),
              MMSYSERR_BADDEVICEID);
}

// Counts the blocks a stream reports done.
class CountingListener : public tp::wave::StreamListener {
public:
    // Count and bytes change under one lock, so whoever is woken by the count also finds the bytes
    // of that block added.
    void BlockDone(void*, DWORD bytes) override {
        std::lock_guard lock(mutex_);
        ++count_;
        bytes_ += bytes;
        changed_.notify_all();
    }
    // A limit against hangs only.
    bool WaitFor(unsigned count) {
        // The condition is checked before waiting, so a block that finished earlier is not missed.
        // The result is false when the time ran out with too few blocks done.
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return count_ >= count; });
    }
    DWORD Bytes() {
        std::lock_guard lock(mutex_);
        return bytes_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    unsigned count_ = 0;
    DWORD bytes_ = 0;
};

// The card takes float samples alone, yet all twelve standard formats are offered, so the driver
// has to convert in both directions. The test checks the granted setup for the float layout and
// then moves a real block through it.
TEST_F(AlsaTest, CardThatTakesOnlyFloatSamplesPlaysAndRecordsTheStandardFormats) {
    auto device = tp::wave::alsa::DescribePcm("tp_float_only", false);
    ASSERT_TRUE(device.has_value());
    EXPECT_EQ(device->formats, 0xFFFu);
    AlsaDriver driver("tp_float_only");
    ASSERT_GE(driver.DeviceCount(Direction::Input), 1u);
    for (const WAVEFORMATEX& format : {PcmWaveFormat(44100, 16, 2), PcmWaveFormat(11025, 8, 1)}) {
        // A tenth of a second: 17640 bytes for 44100 Hz 16-bit stereo, 1102 bytes for 11025 Hz
        // 8-bit mono.
        std::vector<BYTE> sound(format.nAvgBytesPerSec / 10, 0x55);
        for (const Direction direction : {Direction::Output, Direction::Input}) {
            // Declared before the stream, so it is destroyed after it and outlives any report the
            // stream makes, also when an ASSERT leaves the test early.
            CountingListener listener;
            std::unique_ptr<tp::wave::Stream> stream;
            ASSERT_EQ(driver.Open(direction, 0, format, &listener, &stream), MMSYSERR_NOERROR);
            const auto granted = tp::wave::alsa::LastGrantedStream(direction);
            EXPECT_TRUE(granted.opened);
            EXPECT_EQ(granted.setup.layout.sample, SND_PCM_FORMAT_FLOAT_LE);
            EXPECT_TRUE(granted.setup.layout.interleaved);
            // The granted buffer must hold at least three periods.
            EXPECT_GE(granted.setup.bufferFrames, 3 * granted.setup.periodFrames);
            ASSERT_EQ(stream->Submit(sound.data(), static_cast<DWORD>(sound.size()), nullptr),
                      MMSYSERR_NOERROR);
            // An output begins with the first block submitted; an input waits for Start, and
            // without it no block would ever come back.
            if (direction == Direction::Input) {
                ASSERT_EQ(stream->Start(), MMSYSERR_NOERROR);
            }
            EXPECT_TRUE(listener.WaitFor(1));
            // Bytes are counted in the caller's format, not in the wider float samples of the
            // card, so they must equal the size submitted.
            EXPECT_EQ(listener.Bytes(), sound.size());  // the null card's sound is no sound
            EXPECT_EQ(stream->Close(), MMSYSERR_NOERROR);
        }
    }
}

TEST_F(AlsaTest, VolumeWordStartsFullAndIsKeptPerDevice) {
    AlsaDriver driver("tp_mono");
    ASSERT_GE(driver.DeviceCount(Direction::Output), 1u);
    DWORD volume = 0;
    ASSERT_EQ(driver.GetVolume(0, &volume), MMSYSERR_NOERROR);
    EXPECT_EQ(volume, 0xFFFFFFFFu);
    // The two halves differ and neither is full or zero, so a swapped, merged or ignored half
    // would show when the word is read back.
    ASSERT_EQ(driver.SetVolume(0, 0x12345678), MMSYSERR_NOERROR);
    ASSERT_EQ(driver.GetVolume(0, &volume), MMSYSERR_NOERROR);
    EXPECT_EQ(volume, 0x12345678u);
    // The device count is the first number past the end, the nearest one that has to be refused.
    EXPECT_EQ(driver.SetVolume(driver.DeviceCount(Direction::Output), 0), MMSYSERR_BADDEVICEID);
}

// Goes through the entry of the driver table instead of building the driver directly, so it covers
// the way the device name travels from the environment into the driver.
TEST_F(AlsaTest, EntryNamesTheDeviceFromTheSetting) {
    setenv("TESTPANEL_ALSA_DEVICE", "tp_mono", 1);
    std::unique_ptr<tp::wave::Driver> driver;
    std::string error;
    ASSERT_EQ(tp::wave::kAlsaDriverEntry.init(&driver, &error), tp::wave::InitResult::Available) << error;
    // Cleared once init has run, so that later tests do not pick up the setting. The driver must
    // go on working with the name it took.
    unsetenv("TESTPANEL_ALSA_DEVICE");
    tp::wave::DeviceInfo info;
    ASSERT_EQ(driver->GetDeviceInfo(Direction::Output, 0, &info), MMSYSERR_NOERROR);
    // One channel shows that the named mono PCM was chosen and not some card of the machine.
    EXPECT_EQ(info.channels, 1);
    EXPECT_FALSE(tp::wave::kAlsaDriverEntry.byNameOnly);
    EXPECT_STREQ(tp::wave::kAlsaDriverEntry.name, "alsa");
}

}  // namespace
