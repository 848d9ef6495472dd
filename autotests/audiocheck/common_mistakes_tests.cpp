// The mistakes a new user makes first, each walked through both programs:
// each gets one line that names the thing and its likely cause, with the
// code kept, and the program's usual exit status. The panel's own texts stay
// as they are; its cause line comes beside them on standard error.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "audiocheck_fixture.h"
#include "small_disk.h"
#include "wave/wave_troubles.h"

namespace {

using audiocheck::testing::AudiocheckRun;

// Where the programs run: a folder as it comes, read-only, or full.
enum class Disk { Plain, ReadOnly, Full };

// One row drives two runs in the same folder, the panel first and then audiocheck. An empty pcm
// chooses the virtual driver for both, and only then is card used. checkExit is 1 in the rows with
// a busy device and 2 in the others.
struct Mistake {
    const char* name;
    std::string card;    // TESTPANEL_VIRTUAL; empty with the ALSA driver
    std::string pcm;     // TESTPANEL_ALSA_DEVICE / --device, for the ALSA driver
    Disk disk;
    std::string panelScript;  // lines for the headless panel
    std::string panelLine;    // on its standard error or output ("DIR" the folder)
    std::vector<std::string> checkArgs;
    std::string checkLine;    // in audiocheck's output ("DIR" the folder)
    int checkExit;
};

std::string Replaced(std::string text, const std::string& folder) {
    for (std::size_t at = text.find("DIR"); at != std::string::npos; at = text.find("DIR", at + folder.size())) {
        text.replace(at, 3, folder);
    }
    return text;
}

class CommonMistake : public AudiocheckRun, public ::testing::WithParamInterface<Mistake> {
protected:
    // Runs `program` in the test's folder, as a user runs it from a shell there.
    tp::testing::ProgramOutcome RunInFolder(const std::vector<std::string>& command, const Mistake& m,
                                            const std::string& input) {
        std::vector<std::string> env = {"PATH=/usr/bin:/bin", "TESTPANEL_CLOCK_SPEED=20", "TESTPANEL_UI=headless"};
        if (m.pcm.empty()) {
            env.push_back("TESTPANEL_AUDIO=virtual");
            env.push_back("TESTPANEL_VIRTUAL=" + m.card);
        } else {
            env.push_back("TESTPANEL_AUDIO=alsa");
            env.push_back("TESTPANEL_ALSA_DEVICE=" + m.pcm);
        }
        // The shell changes the folder so that relative names such as the panel's wavrec.wav land
        // in it. With && a failed cd starts nothing, and exec puts the program in the shell's
        // place. Single quotes keep blanks and $ in a word as they are; neither the words nor the
        // folder may hold a single quote themselves.
        std::string line = "cd '" + folder_.string() + "' && exec";
        for (const std::string& word : tp::testing::TargetCommand(command.front(), {command.begin() + 1, command.end()})) {
            line += " '" + word + "'";
        }
        return tp::testing::RunProgram("/bin/sh", {"-c", line}, env, input, 60);
    }
};

TEST_P(CommonMistake, GetsItsLineInBothPrograms) {
    const Mistake& m = GetParam();
    // The row expects the message for a missing /dev/snd, which a machine with sound devices
    // cannot give.
    if (m.pcm == "null" && access("/dev/snd", F_OK) == 0) GTEST_SKIP() << "this machine has sound devices";
    std::string why;
    if (m.disk != Disk::Plain) {
        // The small disk is mounted over the test's own folder, so both programs meet it there.
        // Where mounting fails, the row is skipped with the reason.
        if (!tp::testing::MountSmallDisk(folder_.string(), 64 * 1024, &why)) GTEST_SKIP() << why;
        if (m.disk == Disk::Full) {
            // Writes as many bytes as the disk was asked to hold, to leave no room for wavrec.wav
            // or the report. The stream is a temporary, so it is closed before the programs start.
            std::ofstream(Path("filler"), std::ios::binary) << std::string(64 * 1024, 'x');
        } else if (!tp::testing::MakeDiskReadOnly(folder_.string(), &why)) {
            GTEST_SKIP() << why;
        }
    }
    const std::string folder = folder_.string();
    // The closing line is added to each script, so a row with an empty one still starts the panel,
    // lets it print its cause and ends it. The status is 0 even when the panel's own test failed.
    const auto panel = RunInFolder({TESTPANEL_PROGRAM}, m, m.panelScript + "close IDOK\n");
    EXPECT_EQ(panel.exitCode, 0) << panel.err;
    EXPECT_NE((panel.err + panel.out).find(Replaced(m.panelLine, folder)), std::string::npos)
        << "testpanel, " << m.name << ":\n" << panel.err << panel.out;

    std::vector<std::string> args = {AUDIOCHECK_PROGRAM, "--driver", m.pcm.empty() ? "virtual" : "alsa"};
    if (!m.pcm.empty()) args.insert(args.end(), {"--device", m.pcm});
    args.insert(args.end(), m.checkArgs.begin(), m.checkArgs.end());
    for (std::string& a : args) a = Replaced(a, folder);
    const auto check = RunInFolder(args, m, "");
    EXPECT_EQ(check.exitCode, m.checkExit) << check.out << check.err;
    EXPECT_NE((check.out + check.err).find(Replaced(m.checkLine, folder)), std::string::npos)
        << "audiocheck, " << m.name << ":\n" << check.out << check.err;
    // A folder with a disk mounted on it cannot be removed, so this has to come before TearDown.
    // The checks on the two runs are EXPECTs, so a mismatch still gets here.
    if (m.disk != Disk::Plain) tp::testing::UnmountSmallDisk(folder);
}

// Spelled out here and not taken from tp::wave, so the wording itself is tested. The rows put the
// device in front and the failed call with its code behind.
const std::string kBusy = "is busy: another program holds it (fuser -v /dev/snd/* shows which)";
const std::string kNoSuch =
    "there is no ALSA device \"nosuch\": aplay -L lists the names there are (hw:0,0 is card 0, device 0; "
    "aplay -l lists the cards) (ALSA: No such file or directory)";

// waveOutOpen:4 makes the virtual card refuse the open with 4, which the lines repeat as
// mr=00000004. The two disk rows reach the trouble by different writes: the panel through the
// microphone test's wavrec.wav, audiocheck through its --json report. In the box rows, answer IDOK
// comes before the closing line, and the line breaks are expected as escapes, a backslash and a
// letter.
INSTANTIATE_TEST_SUITE_P(
    FirstHour, CommonMistake,
    ::testing::Values(
        Mistake{"busy output", "fail=waveOutOpen:4", "", Disk::Plain,
                "click 1000\nwait 1010 \"FAILED: Speaker Test\" 10000\n",
                "testpanel: output device 0 (Virtual Sound Card) " + kBusy + " (waveOutOpen failed. mr=00000004)",
                {"speaker"},
                "speaker     FAIL    the test sound was not played: output device 0 (Virtual Sound Card) " + kBusy +
                    " (waveOutOpen failed. mr=00000004)",
                1},
        Mistake{"busy input", "fail=waveInOpen:4", "", Disk::Plain,
                "click 1002\nwait 1010 \"Failed: Microphone Test\" 10000\n",
                "testpanel: input device 0 (Virtual Sound Card) " + kBusy + " (waveInOpen failed. mr=00000004)",
                {"microphone"},
                "the recording failed: input device 0 (Virtual Sound Card) " + kBusy + " (waveInOpen failed. mr=00000004)",
                1},
        Mistake{"read-only folder", "", "", Disk::ReadOnly,
                "click 1002\nwait 1010 \"Failed: Microphone Test\" 10000\n",
                "testpanel: cannot write wavrec.wav: the folder DIR is read-only (its disk is mounted read-only) "
                "(Error code = 0x00000013)",
                {"list", "--json", "DIR/report.json"},
                "audiocheck: --json: cannot write DIR/report.json: the folder DIR is read-only (its disk is mounted read-only)\n",
                2},
        Mistake{"full folder", "", "", Disk::Full,
                "click 1002\nwait 1010 \"Failed: Microphone Test\" 10000\n",
                "testpanel: cannot write wavrec.wav: the disk that holds DIR is full (df -h DIR shows how full) "
                "(Error code = 0x00000070)",
                {"list", "--json", "DIR/report.json"},
                "audiocheck: --json: cannot write DIR/report.json: the disk that holds DIR is full (df -h DIR shows how full)\n",
                2},
        Mistake{"named device missing, list", "", "nosuch", Disk::Plain, "",
                "testpanel: TESTPANEL_ALSA_DEVICE=nosuch: " + kNoSuch, {"list"},
                "audiocheck: --device nosuch: " + kNoSuch + "\n", 2},
        Mistake{"named device missing, speaker", "", "nosuch", Disk::Plain, "",
                "testpanel: TESTPANEL_ALSA_DEVICE=nosuch: " + kNoSuch, {"speaker"},
                "audiocheck: --device nosuch: " + kNoSuch + "\n", 2},
        // The panel's own box says it; its text is the panel's.
        Mistake{"no input", "inputs=0", "", Disk::Plain, "click 1002\nanswer IDOK\n",
                "box ownerless \"ERROR\" \"totalWaveInDev = 0\\r\\nLoad Other Image which Support Audio Driver"
                "\\r\\nTest Exit!!!\" 0x10",
                {"microphone"},
                "audiocheck: there is no input device 0: the virtual driver has no input device\n", 2},
        Mistake{"no output", "outputs=0", "", Disk::Plain, "click 1000\nanswer IDOK\n",
                "box ownerless \"ERROR\" \"totalWaveOutDev = 0\\r\\nLoad Other Image which Support Audio Driver"
                "\\r\\nTest Exit!!!\" 0x10",
                {"speaker"},
                "audiocheck: there is no output device 0: the virtual driver has no output device\n", 2},
        // ALSA's null PCM is no device: a machine with no card at all.
        Mistake{"no sound card", "", "null", Disk::Plain, "",
                "testpanel: no ALSA sound device found: there is no /dev/snd: no sound card driver is loaded",
                {"list"}, "audiocheck: the alsa driver has no sound device: there is no /dev/snd: no sound card driver", 2}),
    [](const auto& param) {
        // GoogleTest takes only letters, digits and underscores here, and the names must still
        // differ afterwards: "busy output" becomes busy_output. SetUp puts the test's name into
        // the folder's path, so this also keeps blanks and quotes from the name out of
        // RunInFolder's command. The cast is there because isalnum is undefined for negative char
        // values.
        std::string name = param.param.name;
        for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

// Denied the kernel's sound devices, a user is told so and what to do; with
// none there, that no driver made them.
TEST(SoundDevicesTrouble, SaysWhetherTheDevicesAreMissingOrDenied) {
    EXPECT_NE(tp::wave::SoundDevicesTrouble("/nonexistent/snd").find("there is no /nonexistent/snd: no sound card driver"),
              std::string::npos);
    char folder[] = "/tmp/tp-snd-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string control = std::string(folder) + "/controlC0";
    std::ofstream(control).put('\0');
    chmod(control.c_str(), 0600);
    // mkdtemp makes the folder 0700. Opening it to others lets the child look inside, so that the
    // file's 0600 is what denies it.
    chmod(folder, 0755);
    // Another user's view: a child that gives up root, where it has it.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Root passes over permission bits, so the child gives up all three user ids; 3 tells the
        // parent that it could not. Without root the child stays the file's owner.
        if (geteuid() == 0 && setresuid(65534, 65534, 65534) != 0) _exit(3);
        if (geteuid() == 0) _exit(3);
        const std::string trouble = tp::wave::SoundDevicesTrouble(folder);
        const bool denied = trouble.find("permission denied on " + control) == 0 &&
                            trouble.find("sudo usermod -aG audio $USER") != std::string::npos;
        // 0 means the denial was reported, 1 that it was due and missing, 2 that there was none to
        // report, because an ordinary user owns the file and may write to it. _exit skips the exit
        // handlers and output buffers inherited from the test program.
        _exit(denied ? 0 : (getuid() == 65534 || access(control.c_str(), W_OK) != 0) ? 1 : 2);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // Cleaned up before the checks below, which can leave the function. The file goes first, since
    // rmdir takes only an empty folder.
    unlink(control.c_str());
    rmdir(folder);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "this user may open a file it does not own: no other user to try";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
