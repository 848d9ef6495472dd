// audiocheck as a rig runs it: the checks on the virtual card with the exit
// code, the table and the reports; each fault of the card failing the check
// that must catch it; usage and environment errors refused in one line.
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <fstream>
#include <regex>

#include "audiocheck_fixture.h"
#include "file_bytes.h"

namespace {

using audiocheck::testing::AudiocheckRun;
using audiocheck::testing::Lines;
using nlohmann::json;
using tp::testing::ReadFileBytes;

// Runs the program once with no check named, so all eight run in their fixed order, and then reads
// that one run three ways: the table on standard output, the JSON report and the JUnit report. The
// later blocks depend on the earlier ones having found the files and counts they index into.
TEST_F(AudiocheckRun, AllChecksPassOnTheDefaultCardWithTableJsonAndJunit) {
    const auto run = Run({"--json", Path("report.json"), "--junit", Path("report.xml")}, "", kTimingSpeed);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    // A passing run must leave standard error empty. The progress line is drawn there only on a
    // terminal, so it cannot show up in this captured run.
    EXPECT_EQ(run.err, "");

    // The first and last lines are taken by position, so an empty table has to stop the test
    // before front() and back() are called, which are undefined on an empty vector.
    const std::vector<std::string> table = Lines(run.out);
    ASSERT_FALSE(table.empty());
    EXPECT_EQ(table.front(), "CHECK       RESULT  DETAILS");
    for (const char* check : {"list", "mixer", "formats", "speaker", "microphone", "duplex", "channels", "response"}) {
        // Pads the name with twelve blanks and cuts it to twelve columns, the width of the CHECK
        // column in the header. So "list" gets eight blanks and "microphone" two before PASS. A
        // check name of twelve letters or more would leave no gap and need a wider column here and
        // in the header.
        const std::string head = (std::string(check) + "            ").substr(0, 12) + "PASS";
        // The leading newline ties the match to the start of a line. It works for the first check
        // as well, because the header line stands above it.
        EXPECT_NE(run.out.find("\n" + head), std::string::npos) << check << "\n" << run.out;
    }
    EXPECT_EQ(table.back(), "all 8 checks passed");

    // A report that is missing or cut short makes the parser throw, which the test framework turns
    // into a failure of this test.
    const json report = json::parse(ReadFileBytes(Path("report.json")));
    EXPECT_EQ(report["schema"], "audiocheck-report");
    EXPECT_EQ(report["schema_version"], 2);
    // A braced list of pairs that each begin with a string becomes a JSON object, not an array.
    // Objects compare by key and value, so the order of the fields in the report does not matter.
    const json format = {{"rate", 44100}, {"bits", 16}, {"channels", 2}};
    EXPECT_EQ(report["format"], format);
    EXPECT_EQ(report["program_version"], "1.1.0");
    EXPECT_EQ(report["driver"], "virtual");
    EXPECT_EQ(report["passed"], true);
    // This has to stop the test on a mismatch: the report is const, and indexing a const JSON
    // array past its end is undefined. The positions used below follow the run order: 1 is mixer,
    // 2 formats, 3 speaker, 4 microphone and 5 duplex. A check put in between shifts them.
    ASSERT_EQ(report["checks"].size(), 8u);
    // The virtual card has no mixer that could hold it silent.
    EXPECT_EQ(report["checks"][1]["message"], "no mixer to read");
    const json& formats = report["checks"][2];
    EXPECT_EQ(formats["details"]["formats"].size(), 24u);
    // Each format has to be claimed by the device, open, and carry a stream. The dump names the
    // entry at fault, since the loop itself has no label for it.
    for (const json& f : formats["details"]["formats"]) {
        EXPECT_TRUE(f["format"].is_object()) << f.dump();
        EXPECT_EQ(f["claimed"], true);
        EXPECT_EQ(f["opens"], true);
        EXPECT_EQ(f["streams"], true) << f.dump();
    }
    const json& duplex = report["checks"][5];
    EXPECT_EQ(duplex["name"], "duplex");
    EXPECT_EQ(duplex["details"]["sound"]["found"], true);
    // The loopback hears output 0 at once: the round trip is the card's pacing only.
    EXPECT_LT(std::abs(duplex["details"]["sound"]["latency_ms"].get<double>()), 50.0) << duplex.dump();
    EXPECT_EQ(duplex["details"]["sound"]["dropouts"].size(), 0u);
    // One shape for a format, and every documented field there, empty or not.
    for (int check : {3, 4, 5}) EXPECT_EQ(report["checks"][check]["details"]["format"], format);
    for (int check : {4, 5}) {
        // The presence of the field is asserted before it is read, because looking up a missing
        // key in a const object is undefined. It also keeps two cases apart: a field left out,
        // which fails here, and a field that is there with the value null, which is what a run
        // without a play error has to give.
        ASSERT_TRUE(report["checks"][check]["details"].contains("play_error"));
        EXPECT_TRUE(report["checks"][check]["details"]["play_error"].is_null());
    }

    const std::string junit = ReadFileBytes(Path("report.xml"));
    // The match ends after the failures attribute, so whatever attributes follow, such as the time
    // stamp and host checked below, may come in any order.
    EXPECT_NE(junit.find("<testsuite name=\"audiocheck\" tests=\"8\" failures=\"0\""), std::string::npos) << junit;
    for (const char* check : {"list", "mixer", "formats", "speaker", "microphone", "duplex", "channels", "response"}) {
        EXPECT_NE(junit.find("<testcase classname=\"audiocheck\" name=\"" + std::string(check) + "\""),
                  std::string::npos) << check;
    }
    EXPECT_EQ(junit.find("<failure"), std::string::npos);
    // The [^>]* keeps the search inside the opening tag of the suite. The closing quote straight
    // after the seconds means that neither a fraction nor a time zone may follow.
    EXPECT_TRUE(std::regex_search(junit, std::regex(R"(<testsuite [^>]* timestamp="\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d")")))
        << junit;
    // The array starts out all zero and one byte is held back from the call, because gethostname
    // need not end a name that it had to cut. The last byte therefore stays the terminator.
    char host[256] = "";
    gethostname(host, sizeof host - 1);
    EXPECT_NE(junit.find(" hostname=\"" + std::string(host) + "\""), std::string::npos) << junit;
    // The first three properties are matched with their values. Latency and level are matched only
    // up to the opening quote, since their figures are measured and differ from run to run.
    for (const char* property : {"<property name=\"driver\" value=\"virtual\"/>",
                                 "<property name=\"format\" value=\"44100 Hz 16-bit stereo\"/>",
                                 "<property name=\"program_version\" value=\"1.1.0\"/>",
                                 "<property name=\"latency\" value=\"", "<property name=\"level\" value=\""}) {
        EXPECT_NE(junit.find(property), std::string::npos) << property;
    }
    // A case's output is its lines of the table; the suite's, the whole table.
    EXPECT_NE(junit.find("<system-out>speaker     PASS    played "), std::string::npos) << junit;
    EXPECT_NE(junit.find("all 8 checks passed&#10;</system-out>"), std::string::npos) << junit;
    // The skip leaves the test at this point, after all the checks above have been made. Without
    // xmllint only the validation against the schema is lost, though the test is then listed as
    // skipped.
    if (access("/usr/bin/xmllint", X_OK) != 0) GTEST_SKIP() << "xmllint (libxml2-utils) is not installed";
    const auto valid = tp::testing::RunProgram(
        "/usr/bin/xmllint", {"--noout", "--schema", std::string(TP_SOURCE_DIR) + "/autotests/audiocheck/junit.xsd",
                             Path("report.xml")}, {"PATH=/usr/bin:/bin"}, "");
    EXPECT_EQ(valid.exitCode, 0) << valid.err;
}

// One fault and the verdict it must bring about. The reason is a part of the message, not the
// whole, so a case can stop short of digits that vary, as "input level -77." does. Options left
// out default to none, which lets most cases be written with three values.
struct FaultCase {
    const char* card;     // TESTPANEL_VIRTUAL
    const char* check;
    const char* because;  // in the check's message
    std::vector<std::string> options = {};
};

// The fixture already is a test class, so the parameter comes in through WithParamInterface.
// Deriving from TestWithParam instead would bring in a second test base.
class CardFault : public AudiocheckRun, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(CardFault, FailsTheCheckThatMustCatchItWithItsReason) {
    const FaultCase& c = GetParam();
    std::vector<std::string> args = {c.check, "--json", Path("report.json"), "--junit", Path("report.xml")};
    // The options of the case go after the check and the report paths, so a case can tighten a
    // limit or shorten the recording without repeating the common arguments.
    args.insert(args.end(), c.options.begin(), c.options.end());
    // The cases of the formats check run at kTimingSpeed, as do the other tests in which that
    // check runs. All the others use AUDIOCHECK_CLOCK_SPEED.
    const auto run = Run(args, c.card,
                         std::string(c.check) == "formats" ? kTimingSpeed : AUDIOCHECK_CLOCK_SPEED);
    ASSERT_FALSE(run.timedOut);
    // Exit code 1 says that a check ran and failed. It is distinct from 2, which the refusal tests
    // expect when no run could be made, so a mistyped card setting cannot pass for a caught fault.
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_NE(run.out.find(std::string(c.check)), std::string::npos);
    EXPECT_NE(run.out.find("FAIL"), std::string::npos) << run.out;
    const json report = json::parse(ReadFileBytes(Path("report.json")));
    // Just the named check may have run. The assertion also guards the index 0 used for the
    // message.
    ASSERT_EQ(report["checks"].size(), 1u);
    EXPECT_EQ(report["passed"], false);
    const std::string message = report["checks"][0]["message"];
    EXPECT_NE(message.find(c.because), std::string::npos) << message;
    // The reason reaches the farm's report too, escaped as XML wants it.
    const std::string junit = ReadFileBytes(Path("report.xml"));
    EXPECT_NE(junit.find("<failure message=\""), std::string::npos) << junit;
}

// In a volume the low word is the left channel and the high word the right: 0x0000FFFF mutes the
// right, and 0xC000FFFF sets it to three quarters, 20*log10(0.75) = -2.5 dB, which fails against
// the limit of 2 given with it. Some cases fail only through their option: an isolation of 30.0 dB
// is above the 20.0 dB limit of the case before, but below the 40 asked for. With a duration of
// 2500 ms the tones cannot fit, as 100 + 2850 = 2950 ms are needed.
INSTANTIATE_TEST_SUITE_P(
    VirtualCard, CardFault,
    ::testing::Values(
        FaultCase{"fail=waveOutGetDevCaps:1", "list", "output 0: waveOutGetDevCaps failed. mr=00000001"},
        FaultCase{"formats=0x801;fail=waveInOpen:32", "formats", "input 0 claims 1M08 (11025 Hz 8-bit mono) but it does not open: waveInOpen failed. mr=00000020"},
        FaultCase{"fail=waveOutOpen:4", "speaker", "the test sound was not played: output device 0 (Virtual Sound Card) is busy: another program holds it (fuser -v /dev/snd/* shows which) (waveOutOpen failed. mr=00000004)"},
        FaultCase{"fail=waveOutOpen:32", "speaker", "output 0 does not take 44100 Hz 16-bit stereo (waveOutOpen failed. mr=00000020): it takes 1M08 1S08"},
        FaultCase{"fail=waveInOpen:32;in0.formats=0", "duplex", "input 0 does not take 44100 Hz 16-bit stereo (waveInOpen failed. mr=00000020): it takes no standard format, and nothing near it opens"},
        FaultCase{"fail=waveInOpen:32;in0.formats=0", "formats", "input 0 claims no standard format, and input 0 does not take 44100 Hz 16-bit stereo"},
        FaultCase{"fail=waveOutOpen:6", "speaker", "the test sound was not played: output device 0 (Virtual Sound Card) has gone"},
        FaultCase{"never-done=out", "speaker", "the device did not give its blocks back in time"},
        FaultCase{"fail=waveInStart:1", "microphone", "the recording failed: waveInStart failed. mr=00000001"},
        FaultCase{"fail=waveOutWrite:1", "microphone", "is not above the floor of silence"},
        FaultCase{"never-done=in", "duplex", "the recording failed: the device did not give its blocks back"},
        FaultCase{"fail=waveOutPrepareHeader:7", "duplex", "the test sound was not played: waveOutPrepareHeader failed. mr=00000007"},
        // What the loopback brings back, as the analysis hears it.
        FaultCase{"gain=-60", "microphone", "input level -77."},
        FaultCase{"noise=-20", "microphone", "dB above the noise floor"},
        FaultCase{"delay=1200", "duplex", "is above the limit of 1000 ms"},
        FaultCase{"delay=1600", "duplex", "before the test sound did"},
        FaultCase{"clip=12", "duplex", "clipped samples"},
        FaultCase{"dropout=800:100", "duplex", "1 dropout, the first at 800 ms (100 ms of zeros)"},
        // Each channel, and the quality of the loop.
        FaultCase{"volume=0x0000FFFF", "channels", "output right is not heard on any input channel (correlation 0.00)"},
        FaultCase{"volume=0x0000FFFF", "microphone", "left and right differ by 18"},
        FaultCase{"volume=0x0000FFFF", "duplex", "left and right differ by 18"},
        FaultCase{"volume=0xC000FFFF", "duplex", "left and right differ by 2.5 dB", {"--max-imbalance", "2"}},
        FaultCase{"map=RL", "channels", "left and right are swapped: output left is heard on input right, output right on input left"},
        FaultCase{"map=RR", "channels", "output left is not heard on any input channel"},
        FaultCase{"invert=right", "channels", "output right comes back inverted on input right (polarity turned over)"},
        FaultCase{"crosstalk=-12", "channels", "output left leaks into input right: isolation 12.0 dB, below 20.0 dB"},
        FaultCase{"crosstalk=-30", "channels", "isolation 30.0 dB, below 40.0 dB", {"--min-isolation", "40"}},
        FaultCase{"hum=50:-50", "response", " dB on the left channel, below 60.0 dB (noise -50."},
        // The noise is measured over 200 ms of it: to a tenth of a dB.
        FaultCase{"noise=-60", "response", ", below 60.0 dB (noise -"},
        FaultCase{"gain=-60", "response", "the 1 kHz tone comes back at -69.1 dBFS on the left channel, not above the floor"},
        FaultCase{"clip=12", "response", "THD+N at 1 kHz is -12."},
        FaultCase{"", "response", "THD+N at 1 kHz is -92.0 dB on the left channel, above -95.0 dB", {"--max-thdn", "-95"}},
        FaultCase{"", "response", "a recording of 2500 ms cannot hold the tones (2850 ms, played 100 ms after it starts)",
                  {"--duration", "2500"}}));

// How much of the sound was played tells a stream that never ran from one
// that ran too slow to be given back in time.
TEST_F(AudiocheckRun, SpeakerSaysHowMuchOfTheSoundWasPlayed) {
    // Every call writes the same report path and parses it at once, so a result has to be taken
    // before the next call. The details are returned as a copy, made before the parsed document
    // they belong to is destroyed. The exit code is left unchecked because one of the cards makes
    // the check fail.
    const auto played = [&](const std::string& card) {
        const auto run = Run({"speaker", "--json", Path("report.json")}, card);
        EXPECT_FALSE(run.timedOut);
        return json::parse(ReadFileBytes(Path("report.json")))["checks"][0]["details"];
    };
    const json whole = played("");
    EXPECT_EQ(whole["played"], true);
    // Half a millisecond of slack allows for rounding, while a block missing at the end of the
    // sound would be far larger than that at any usual block size.
    EXPECT_NEAR(whole["played_ms"].get<double>(), whole["sound_ms"].get<double>(), 0.5);
    const json never = played("never-done=out");
    EXPECT_EQ(never["played"], false);
    // The card never hands a block back, so the count stays at exactly zero and needs no
    // tolerance. A slow stream would show a figure between zero and the length of the sound.
    EXPECT_EQ(never["played_ms"], 0);
}

// The response's figures move with the card's faults as they should: a gain
// lowers every tone alike and lifts THD+N above the format's rounding by as
// much, noise sets the signal to noise, overdrive into clipping lifts THD+N.
TEST_F(AudiocheckRun, ResponseFiguresFollowTheCardsGainNoiseAndClipping) {
    // Gives the figures of the first channel, the left. Exit code 1 is accepted, because overdrive
    // makes the check fail while its figures are still reported; only 2, a run that was not made,
    // counts as an error here.
    auto left = [&](const std::string& card) {
        const auto run = Run({"response", "--json", Path("report.json")}, card);
        EXPECT_FALSE(run.timedOut);
        EXPECT_NE(run.exitCode, 2) << run.err;
        return json::parse(ReadFileBytes(Path("report.json")))["checks"][0]["details"]["channels"][0];
    };
    auto at1k = [](const json& channel) {
        for (const json& tone : channel["tones"]) {
            if (tone["frequency_hz"] == 1000) return tone["level_dbfs"].get<double>();
        }
        // Reached when no tone of 1000 Hz is reported. Zero is far from the -9.03 expected of the
        // clean card, so a missing tone fails the comparison below and does not slip through.
        return 0.0;
    };
    const json clean = left(""), quieter = left("gain=-20"), noisy = left("noise=-70"), clipped = left("clip=9");
    // The RMS level of a sine lies 3.01 dB under its peak, so a peak of half of full scale, -6.02
    // dBFS, reads as -9.03.
    EXPECT_NEAR(at1k(clean), -9.03, 0.05);  // tones of -6 dBFS peak
    EXPECT_LT(clean["thdn_db"].get<double>(), -85);
    EXPECT_NEAR(at1k(quieter), at1k(clean) - 20, 0.05);
    // A plain gain shifts all tones by the same amount, so the level of each relative to the
    // others has to stay at zero although the absolute levels fell by 20 dB.
    for (const json& tone : quieter["tones"]) EXPECT_NEAR(tone["relative_db"].get<double>(), 0, 0.05) << tone.dump();
    // The rounding of the 16-bit format stays where it is while the tone sinks by 20 dB, so the
    // ratio between them rises by the same 20 dB: from about -92 dB to about -72 dB.
    EXPECT_NEAR(quieter["thdn_db"].get<double>(), clean["thdn_db"].get<double>() + 20, 1.0);
    EXPECT_NEAR(noisy["noise_dbfs"].get<double>(), -70, 0.5);
    // The signal is the tone at -9.03 dBFS and the noise lies at -70, which leaves 60.97 dB
    // between them.
    EXPECT_NEAR(noisy["snr_db"].get<double>(), 70 - 9.03, 0.5);
    EXPECT_GT(clipped["thdn_db"].get<double>(), -40);
}

// With two channels this same card fails both checks, because left and right differ too much. With
// one channel there is nothing to balance, so both must pass and say "mono" in place of a figure.
TEST_F(AudiocheckRun, AMonoInputIsJudgedAsMono) {
    // The right side is silent, which a mono stream does not use.
    const auto run = Run({"--channels", "1", "microphone", "duplex", "--json", Path("report.json")}, "volume=0x0000FFFF");
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    const json report = json::parse(ReadFileBytes(Path("report.json")));
    for (const json& check : report["checks"]) EXPECT_EQ(check["details"]["balance"], "mono") << check.dump();
}

// A soak: the checks round after round, counted, with the failures and the
// spread of the latency; a check named twice runs twice.
TEST_F(AudiocheckRun, RepeatedRunsReportTheirCountFailuresAndLatency) {
    // Twenty recordings of 3000 ms are a minute of the card's time, so this run goes at two and a
    // half times the common clock speed. The options stand on both sides of the check name, which
    // the program has to accept.
    const auto run = Run({"--repeat", "20", "duplex", "--duration", "3000", "--json", Path("report.json")}, "",
                         2.5 * AUDIOCHECK_CLOCK_SPEED);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("\nduplex      PASS    20 runs, 0 failed, latency min "), std::string::npos) << run.out;
    // The closing line counts runs, not names: one check repeated twenty times is twenty checks.
    EXPECT_EQ(Lines(run.out).back(), "all 20 checks passed");
    const json report = json::parse(ReadFileBytes(Path("report.json")));
    ASSERT_EQ(report["checks"].size(), 20u);
    // Runs are numbered from 1, so the entry at index 19 is run 20.
    EXPECT_EQ(report["checks"][19]["run"], 20);
    const json& series = report["series"][0];
    EXPECT_EQ(series["runs"], 20);
    EXPECT_EQ(series["failures"], 0);
    // Latency varies between runs, so only the order of the three figures is held to, not their
    // values.
    EXPECT_LE(series["latency_ms"]["min"].get<double>(), series["latency_ms"]["median"].get<double>());
    EXPECT_LE(series["latency_ms"]["median"].get<double>(), series["latency_ms"]["max"].get<double>());

    // Stopped at the first failure, with what ran reported.
    const auto failFast = Run({"--fail-fast", "--repeat", "3", "channels", "list", "--junit", Path("report.xml")}, "map=RL");
    EXPECT_EQ(failFast.exitCode, 1);
    // Three rounds of two checks would make six. The swapped channels fail the very first one, and
    // the total counts what ran, so it reads 1 of 1.
    EXPECT_EQ(Lines(failFast.out).back(), "1 of 1 checks failed") << failFast.out;
    // The list check came after the failure and never ran, so the report must not mention it,
    // neither as passed nor as skipped.
    EXPECT_EQ(ReadFileBytes(Path("report.xml")).find("name=\"list\""), std::string::npos);

    // Named twice, and every failed run under the series' line; one JUnit case for the series.
    const auto twice = Run({"channels", "channels", "list", "--junit", Path("report.xml")}, "invert=left");
    EXPECT_EQ(twice.exitCode, 1);
    EXPECT_NE(twice.out.find("channels    FAIL    2 runs, 2 failed, latency min "), std::string::npos) << twice.out;
    EXPECT_NE(twice.out.find("channels    FAIL    output left comes back inverted"), std::string::npos);
    // The table counts each run: two failed ones of channels and one of list that passed, three in
    // all.
    EXPECT_EQ(Lines(twice.out).back(), "2 of 3 checks failed");
    const std::string junit = ReadFileBytes(Path("report.xml"));
    // JUnit counts the series instead: channels is one case however often it ran, and list is the
    // other. Hence two tests and one failure here, against two of three in the table.
    EXPECT_NE(junit.find("tests=\"2\" failures=\"1\""), std::string::npos) << junit;
    EXPECT_NE(junit.find("<failure message=\"2 of 2 runs failed, the first: run 1 of 2: output left"), std::string::npos);
    EXPECT_NE(junit.find("<property name=\"runs\" value=\"2\"/>"), std::string::npos);

    // No new round once the time is up: the speaker's 2.4 s outlast a second.
    const auto timed = Run({"--for", "1s", "speaker", "--json", Path("report.json")});
    // The speaker check runs past the given second, and that is no failure: the time limits only
    // the start of a further round, and a round under way is finished.
    EXPECT_EQ(timed.exitCode, 0) << timed.err;
    EXPECT_EQ(json::parse(ReadFileBytes(Path("report.json")))["series"][0]["runs"], 1);
}

// A device that claims none of the standard formats is tried at the nearest
// one it takes: "0 of 0" is never the whole verdict.
TEST_F(AudiocheckRun, FormatsTriesADeviceWithNoStandardFormatAtWhatItTakes) {
    const auto run = Run({"formats", "--json", "-"}, "formats=0", kTimingSpeed);
    ASSERT_FALSE(run.timedOut);
    // Claiming no standard format is not a fault by itself. The check passes because both devices
    // open and stream at the format tried in its place; in the fault cases above, where the input
    // does not open there either, the same check fails.
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    const json report = json::parse(run.out);
    EXPECT_EQ(report["checks"][0]["message"],
              "0 of 0 claimed formats open and stream; output 0 claims no standard format, and at 44100 Hz 16-bit "
              "stereo it opens and streams; input 0 claims no standard format, and at 44100 Hz 16-bit stereo it "
              "opens and streams");
}

// The expected line is written without the program's name in front and the newline at the end,
// which the test adds. Settings are further NAME=value pairs for the environment, for the cases in
// which a variable and not an argument is refused.
struct RefusalCase {
    std::vector<std::string> args;
    const char* card;
    const char* line;  // the one line on standard error
    std::vector<std::string> settings = {};
};

class Refusal : public AudiocheckRun, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusal, ExitsTwoWithOneLineAndNoTable) {
    const RefusalCase& c = GetParam();
    const auto run = Run(c.args, c.card, AUDIOCHECK_CLOCK_SPEED, {}, c.settings);
    EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
    EXPECT_EQ(run.out, "");
    // The whole of standard error is compared, not searched, so a second line or a stray warning
    // fails the case as surely as a wrong text does.
    EXPECT_EQ(run.err, std::string("audiocheck: ") + c.line + "\n");
}

// Text that is quoted back shows its control characters escaped, so a newline inside an argument
// appears as \x0a and the refusal stays on one line. Devices are numbered from 0, so with
// outputs=2 the number 2 is the first one that does not exist. The two report paths of the last
// case differ as text but lead to the same file, /tmp/same.json, so the program has to resolve
// them before it compares them.
INSTANTIATE_TEST_SUITE_P(
    UsageAndEnvironment, Refusal,
    ::testing::Values(
        RefusalCase{{"--loud"}, "", "unknown option --loud (see audiocheck --help)"},
        RefusalCase{{"list", "--loud=3"}, "", "unknown option --loud (see audiocheck --help)"},
        RefusalCase{{"-x"}, "", "unknown option -x (see audiocheck --help)"},
        RefusalCase{{"speakers"}, "", "unknown check \"speakers\" (checks: list, mixer, formats, speaker, microphone, duplex, channels, response)"},
        RefusalCase{{"--min-isolation", "loud"}, "", "--min-isolation takes a number of dB from 0 to 200, not \"loud\""},
        RefusalCase{{"--max-thdn", "3"}, "", "--max-thdn takes a number of dB from -200 to 0, not \"3\""},
        RefusalCase{{"--repeat", "0"}, "", "--repeat takes a number from 1 to 10000, not \"0\""},
        RefusalCase{{"--for", "10x"}, "", "--for takes a time such as 90s, 30m or 12h (one second to a week), not \"10x\""},
        RefusalCase{{"--rate", "96000"}, "", "--rate takes a number from 8000 to 48000, not \"96000\""},
        // A check before the option: the option is still the one named.
        RefusalCase{{"list", "--rate", "5"}, "", "--rate takes a number from 8000 to 48000, not \"5\""},
        RefusalCase{{"list", "--rate=5"}, "", "--rate takes a number from 8000 to 48000, not \"5\""},
        // Control characters in what is quoted stay escaped, in one line.
        RefusalCase{{"--rate", "4\n4"}, "", "--rate takes a number from 8000 to 48000, not \"4\\x0a4\""},
        RefusalCase{{"--bad\r\nline"}, "", "unknown option --bad\\x0d\\x0aline (see audiocheck --help)"},
        RefusalCase{{"--device", "hw:0\n0"}, "", "--device takes an ALSA PCM name of 1 to 255 printable ASCII characters, not \"hw:0\\x0a0\""},
        RefusalCase{{"--bits", "12"}, "", "--bits takes 8 or 16, not \"12\""},
        RefusalCase{{"--duration"}, "", "--duration needs a value"},
        RefusalCase{{"list", "--max-latency"}, "", "--max-latency needs a value"},
        RefusalCase{{"--driver", "oss"}, "", "--driver takes alsa or virtual, not \"oss\""},
        RefusalCase{{"list"}, "inputs=0;outputs=0", "the virtual driver has no sound device"},
        RefusalCase{{"speaker", "--output", "1"}, "", "there is no output device 1: the virtual driver has only output device 0"},
        RefusalCase{{"speaker", "--output", "2"}, "outputs=2", "there is no output device 2: the virtual driver has output devices 0 to 1"},
        RefusalCase{{"duplex"}, "inputs=0", "there is no input device 0: the virtual driver has no input device"},
        // Settings are refused by the same rule.
        RefusalCase{{"list"}, "inputs=x", "TESTPANEL_VIRTUAL: bad pair \"inputs=x\": expected a device count from 0 to 64"},
        RefusalCase{{"list"}, "name=a\nb;inputs=-1", "TESTPANEL_VIRTUAL: bad pair \"inputs=-1\": expected a device count from 0 to 64"},
        RefusalCase{{"list"}, "", "TESTPANEL_ALSA_DEVICE must be an ALSA PCM name of 1 to 255 printable ASCII characters (such as default or hw:0,0)",
                    {"TESTPANEL_ALSA_DEVICE=hw:0\n0"}},
        RefusalCase{{"list"}, "", "TESTPANEL_FAULT_AT (a test setting) must be a number from 1 to 100000000, the call to fail, not \"0\"",
                    {"TESTPANEL_FAULT_AT=0"}},
        // Report paths, before any check runs.
        RefusalCase{{"list", "--plot", "/tmp/x.svg"}, "", "--plot draws the microphone or duplex recording: run one of those checks"},
        RefusalCase{{"duplex", "--plot", "p.png"}, "", "--plot writes an SVG picture: give it a name that ends in .svg, not \"p.png\""},
        RefusalCase{{"list", "--json", "/nonexistent-folder/report.json"}, "",
                    "--json: cannot write /nonexistent-folder/report.json: no new file can be made in its folder: No such file or directory"},
        RefusalCase{{"list", "--json", ""}, "", "--json takes a file name (or - for standard output), not an empty one"},
        RefusalCase{{"list", "--json", "-", "--junit", "-"}, "", "--json - and --junit - cannot both take standard output"},
        RefusalCase{{"list", "--json", "/dev/null"}, "", "--json: cannot write /dev/null: it is a device node; a report replaces only a regular file"},
        RefusalCase{{"list", "--junit", "/"}, "", "--junit: cannot write /: it is a folder; a report replaces only a regular file"},
        RefusalCase{{"list", "--json", "/tmp/../tmp/same.json", "--junit", "/tmp/same.json"}, "",
                    "--json and --junit name the same file, /tmp/same.json"}));

TEST_F(AudiocheckRun, ReportsReplaceTheEarlierOnesWholeAndARefusedRunLeavesThem) {
    const std::string report = Path("report.json");
    // Plants a text that is not JSON. If it survives a refused run, nothing was written; and once
    // the good run below has replaced it, any remainder of it would make the parser throw.
    std::ofstream(report) << "earlier report\n";
    // The report path is fine and the rate is not, so the refusal has to come before the report
    // file is touched.
    const auto refused = Run({"list", "--json", report, "--rate", "1"});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(ReadFileBytes(report), "earlier report\n");

    const auto folderRefused = Run({"list", "--json", folder_.string()});
    EXPECT_EQ(folderRefused.exitCode, 2);
    EXPECT_EQ(folderRefused.err,
              "audiocheck: --json: cannot write " + folder_.string() + ": it is a folder; a report replaces only a regular file\n");

    const auto run = Run({"list", "--json", report});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(json::parse(ReadFileBytes(report))["checks"][0]["name"], "list");
    // Nothing of the write is left beside the report.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder_)) ++entries;
    // The folder may hold the report and nothing else, which shows that a temporary file of the
    // write was renamed or removed. The count also covers this test itself: anything more it puts
    // into the folder has to be added here.
    EXPECT_EQ(entries, 1u);
}

// The clock's setting is refused as every other reason a run cannot be made,
// and only once the arguments are answered.
TEST_F(AudiocheckRun, AClockSpeedOutOfRangeIsRefusedButHelpAndVersionAnswer) {
    const auto refused = Run({"list"}, "", 5000);
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.out, "");
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix. What follows the range in the message is left open.
    EXPECT_EQ(refused.err.rfind("audiocheck: TESTPANEL_CLOCK_SPEED must be a number from 0.01 to 1000", 0), 0u)
        << refused.err;
    // The first newline has to be the last character, which makes it exactly one line. Empty
    // output is ruled out by the prefix check above.
    EXPECT_EQ(refused.err.find('\n'), refused.err.size() - 1) << "one line: " << refused.err;
    // The same speed of 5000 that was just refused is given again: these two arguments are
    // answered before the setting is looked at.
    for (const char* argument : {"--version", "--help"}) {
        const auto answered = Run({argument}, "", 5000);
        EXPECT_EQ(answered.exitCode, 0) << argument << ": " << answered.err;
    }
}

TEST_F(AudiocheckRun, JsonOnStandardOutputIsTheWholeOutput) {
    const auto run = Run({"list", "speaker", "--json", "-"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const json report = json::parse(run.out);  // throws, and fails, on any table line
    EXPECT_EQ(report["checks"].size(), 2u);
}

// Both checks make a recording that could be drawn, but the picture is a single file. With both in
// the run it is the duplex one that must be in it, as the title shows.
TEST_F(AudiocheckRun, PlotShowsTheDuplexRecordingAlignedAtItsLatency) {
    const auto run = Run({"microphone", "duplex", "--quiet", "--plot", Path("duplex.svg")});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "");  // --quiet
    const std::string svg = ReadFileBytes(Path("duplex.svg"));
    EXPECT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0u) << svg.substr(0, 100);
    EXPECT_NE(svg.find("audiocheck duplex: PASS: test sound found, latency "), std::string::npos);
    EXPECT_NE(svg.find("virtual card, input 0, output 0, 44100 Hz 16-bit stereo: test sound found at"),
              std::string::npos);
    EXPECT_NE(svg.find("correlation against lag"), std::string::npos);
    // The last seven characters are the closing tag and its newline, so the picture was written to
    // its end.
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
    // A lane for each channel, on an axis in dBFS; nothing clipped.
    EXPECT_NE(svg.find(">recorded, left<"), std::string::npos);
    EXPECT_NE(svg.find(">recorded, right<"), std::string::npos);
    EXPECT_NE(svg.find(">dBFS<"), std::string::npos);
    // The angle brackets make this the whole text of a label, so that a longer figure such as -60
    // does not match.
    EXPECT_NE(svg.find(">-6<"), std::string::npos);
    EXPECT_EQ(svg.find("class=\"clipped\""), std::string::npos);

    // A failed, clipped recording says so in its title and marks where it clipped.
    const auto clipped = Run({"duplex", "--quiet", "--plot", Path("clipped.svg")}, "clip=12");
    // The check fails and the picture has to be there all the same, since it is for a failed
    // recording that it is most needed.
    EXPECT_EQ(clipped.exitCode, 1);
    const std::string marked = ReadFileBytes(Path("clipped.svg"));
    EXPECT_NE(marked.find("audiocheck duplex: FAIL: "), std::string::npos);
    EXPECT_NE(marked.find(" clipped samples (marked red)"), std::string::npos);
    EXPECT_NE(marked.find("class=\"clipped\""), std::string::npos);
}

TEST_F(AudiocheckRun, HelpAndVersion) {
    const auto version = Run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "audiocheck 1.1.0\n");
    const auto help = Run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("Usage: audiocheck [OPTION]... [CHECK]...\n", 0), 0u);
    EXPECT_NE(help.out.find("--junit FILE"), std::string::npos);
}

}  // namespace

namespace {

// Through script(1), so that standard error is a terminal as a person has it.
TEST_F(AudiocheckRun, ProgressLineOnATerminalOnlyWhileACheckRunsLongerThanASecond) {
    if (access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "script(1) (bsdutils) is not installed";
    // Does not go through Run, because the program has to be a child of script(1), which gives it
    // a terminal. The arguments are one string that a shell splits at blanks. The -e option hands
    // on the exit code of the program, and the typescript goes to /dev/null. Standard output and
    // standard error share that terminal, so both arrive mixed in run.out.
    auto onTerminal = [&](const std::string& args, const std::string& card = "") {
        return tp::testing::RunProgram(
            "/usr/bin/script", {"-qec", std::string(TP_TARGET_EMULATOR " " AUDIOCHECK_PROGRAM) + " --driver virtual " + args, "/dev/null"},
            {"PATH=/usr/bin:/bin", "TERM=dumb", "TESTPANEL_CLOCK_SPEED=" + std::to_string(kTimingSpeed),
             "TESTPANEL_VIRTUAL=" + card}, "");
    };
    // A recording of three seconds lasts beyond the one second after which the progress line
    // appears.
    const auto run = onTerminal("duplex --duration 3000");
    EXPECT_EQ(run.exitCode, 0) << run.out;
    // The carriage return takes the cursor back to the start of the line, so each update
    // overwrites the one before. The erase sequence \033[K at its end, looked for below, clears
    // what is left of a longer one.
    EXPECT_NE(run.out.find("\rduplex: recording and playing at once, "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(" s of 3.0 s, input "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(" dBFS\033[K"), std::string::npos);
    // The line is taken away before the check's line of the table.
    EXPECT_NE(run.out.find("\r\033[Kduplex      PASS"), std::string::npos) << run.out;
    // Silence is said as such, not as a figure.
    const auto silent = onTerminal("microphone --duration 3000", "fail=waveOutWrite:1");
    EXPECT_NE(silent.out.find(", input silent\033[K"), std::string::npos) << silent.out;
    EXPECT_EQ(silent.out.find("-200.0"), std::string::npos) << silent.out;

    // Even on a terminal, --quiet has to silence both the table and the progress line, which is
    // why the whole output is compared with nothing.
    const auto quiet = onTerminal("duplex --duration 3000 --quiet");
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.out, "");
    // A check done within a second shows none.
    const auto quick = onTerminal("list");
    // The erase sequence belongs to the progress line alone, so its absence shows that the line
    // was never drawn, while the table may be printed as usual.
    EXPECT_EQ(quick.out.find("\033[K"), std::string::npos) << quick.out;
}

}  // namespace
