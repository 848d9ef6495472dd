// audiocheck on the ALSA driver with the devices real hardware gives and no
// fixture makes friendly: one that takes 48000 Hz, S16_LE, stereo only (none
// of the standard formats), and one that another program holds.
#include <alsa/asoundlib.h>

#include <nlohmann/json.hpp>

#include "audiocheck_fixture.h"
#include "file_bytes.h"
#include "wave/wave_troubles.h"

namespace {

using audiocheck::testing::AudiocheckRun;
using nlohmann::json;

std::string TestConfig() { return std::string(snd_config_topdir()) + "/alsa.conf:" + TP_ALSA_TEST_PCMS; }

struct AlsaCase {
    const char* what;
    std::vector<std::string> args;
    int exitCode;
    std::vector<std::string> said;  // in the table, in this order
};

class AlsaDevice : public AudiocheckRun, public ::testing::WithParamInterface<AlsaCase> {};

// Looks for the row's texts in standard output one after the other, so a row fixes their order but
// not what stands between them. Standard error is only shown when something does not match.
TEST_P(AlsaDevice, IsReportedAsTheHardwareHasIt) {
    const AlsaCase& c = GetParam();
    const auto run = RunOnAlsa(c.args, TestConfig());
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    std::size_t at = 0;
    for (const std::string& text : c.said) {
        const std::size_t found = run.out.find(text, at);
        EXPECT_NE(found, std::string::npos) << "\"" << text << "\" not in:\n" << run.out.substr(at) << run.err;
        // Moving past the text found makes the next one match only behind it. A missing text
        // leaves the position alone, so the remaining ones are still looked for and get failures
        // of their own.
        if (found != std::string::npos) at = found + text.size();
    }
}

// No name generator is given, so the rows are numbered 0 to 6 in this order, and a row put in
// between renumbers those after it. The speaker check passes on tp_usb48 when it may choose the
// format; --format exact or a --rate turns the same device into a failure with status 1.
INSTANTIATE_TEST_SUITE_P(
    OnTestPcms, AlsaDevice,
    ::testing::Values(
        AlsaCase{"list: the native space beside the standard formats",
                 {"--device", "tp_usb48", "list"}, 0,
                 {"list        PASS    1 output device", "output 0 takes no standard format (native: 48000 Hz, S16_LE, 2 channels)",
                  "output 0: \"tp_usb48\" 0x000 (no standard format); native: 48000 Hz, S16_LE, 2 channels"}},
        AlsaCase{"formats: no bare pass of 0 of 0, the native format is streamed",
                 {"--device", "tp_usb48", "formats"}, 0,
                 {"0 of 0 claimed formats open and stream; output 0 claims no standard format, and at 48000 Hz "
                  "16-bit stereo it opens and streams"}},
        AlsaCase{"speaker, --format auto: at the nearest format, said so",
                 {"--device", "tp_usb48", "speaker"}, 0,
                 {"speaker     PASS", "at 48000 Hz 16-bit stereo, the nearest format output 0 takes (output 0 does "
                                      "not take 44100 Hz 16-bit stereo)"}},
        AlsaCase{"speaker, --format exact: what the device takes",
                 {"--device", "tp_usb48", "--format", "exact", "speaker"}, 1,
                 {"speaker     FAIL    output 0 does not take 44100 Hz 16-bit stereo (waveOutOpen failed. "
                  "mr=00000020): it takes no standard format (native: 48000 Hz, S16_LE, 2 channels); --format auto "
                  "runs at the nearest format it takes"}},
        AlsaCase{"a --rate asks for exactly that rate",
                 {"--device", "tp_usb48", "--rate", "22050", "speaker"}, 1,
                 {"output 0 does not take 22050 Hz 16-bit stereo"}},
        AlsaCase{"busy: listed, said, and how to find who holds it",
                 {"--device", "tp_held", "list", "speaker"}, 1,
                 {"output 0: \"tp_held\" 0x000 (no standard format); busy: another program holds it (fuser -v "
                  "/dev/snd/* shows which)",
                  "speaker     FAIL    the test sound was not played: output device 0 (tp_held) is busy: another "
                  "program holds it (fuser -v /dev/snd/* shows which) (waveOutOpen failed. mr=00000004)"}},
        AlsaCase{"a busy device under test fails formats",
                 {"--device", "tp_held", "formats"}, 1,
                 {"formats     FAIL    0 of 0 claimed formats open and stream; output 0 is busy"}}));

// The speaker's latency is how long the device holds a frame written: on a
// device paced as a card, the buffer kept full, less half a write. Where the
// first frame played would read two periods at most, whatever the buffer.
TEST_F(AudiocheckRun, SpeakerLatencyIsTheDevicesDelayAndFollowsItsBuffer) {
    // low and high are half the buffer and the whole of it. If a write is one period, a full
    // buffer less half a write gives 100 - 12.5 = 87.5 ms and 400 - 25 = 375 ms, both inside. Two
    // periods would be 50 and 100 ms: the first row still admits 50, but the second asks for at
    // least 200 and so tells the two apart.
    struct {
        const char* periodMs;
        const char* bufferMs;
        double low, high;
    } cases[] = {{"25", "100", 50, 100}, {"50", "400", 200, 400}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("buffer ") + c.bufferMs + " ms");
        const auto run = RunOnAlsa({"--device", "tp_usb48", "--period-ms", c.periodMs, "--buffer-ms", c.bufferMs,
                                    "--allow-xruns", "--json", Path("report.json"), "speaker"},
                                   TestConfig());
        // Stops before the report is read: a failed run may have left none, and json::parse throws
        // on text that is not JSON.
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
        const json details = json::parse(tp::testing::ReadFileBytes(Path("report.json")))["checks"][0]["details"];
        EXPECT_EQ(details["streams"]["playback"]["buffer_ms"].get<double>(), std::stod(c.bufferMs)) << details;
        // get<double> throws on a value that is not a number, such as null, so the type is settled
        // before the bounds.
        ASSERT_TRUE(details["latency_ms"].is_number()) << details;
        EXPECT_GE(details["latency_ms"].get<double>(), c.low) << details;
        EXPECT_LE(details["latency_ms"].get<double>(), c.high) << details;
    }
}

TEST_F(AudiocheckRun, NamedDeviceThatDoesNotOpenIsNamedWithItsErrorAndNotReplaced) {
    const auto run = RunOnAlsa({"--device", "tp_no_such_pcm", "list"}, TestConfig());
    EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
    EXPECT_EQ(run.out, "");
    // The whole of standard error is compared. The ALSA library prints its own messages there by
    // default, so this also shows that none gets through.
    EXPECT_EQ(run.err, "audiocheck: --device tp_no_such_pcm: " + tp::wave::NoSuchPcmTrouble("tp_no_such_pcm") +
                           " (ALSA: No such file or directory)\n");
}

// Both runs name the same device: list passes with 0 input devices, while microphone, which needs
// one, ends with 2.
TEST_F(AudiocheckRun, DeviceThatOnlyPlaysIsListedAndRefusesTheMicrophoneInItsOwnWords) {
    const auto list = RunOnAlsa({"--device", "tp_playback_only", "list"}, TestConfig());
    EXPECT_EQ(list.exitCode, 0) << list.out << list.err;
    EXPECT_NE(list.out.find("1 output device, 0 input devices"), std::string::npos) << list.out;
    EXPECT_EQ(list.err, "") << "no notice about an input the check does not need";
    const auto microphone = RunOnAlsa({"--device", "tp_playback_only", "microphone"}, TestConfig());
    EXPECT_EQ(microphone.exitCode, 2) << microphone.out << microphone.err;
    EXPECT_EQ(microphone.err, "audiocheck: --device tp_playback_only: it does not record (ALSA: Invalid argument)\n");
}

}  // namespace
