// Where audiocheck's reports go: only a regular file is replaced, a link's
// target is replaced whole, and a run stopped by a signal or killed leaves
// every report all new or all as it was, with no temporary behind.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "audiocheck_fixture.h"
#include "file_bytes.h"

namespace {

using audiocheck::testing::AudiocheckRun;
using tp::testing::ReadFileBytes;

std::vector<std::string> Entries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(AudiocheckRun, AFifoIsRefusedBeforeAnyCheckAndStaysAFifo) {
    const std::string fifo = Path("report.json");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const auto run = Run({"microphone", "--json", fifo});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "audiocheck: --json: cannot write " + fifo + ": it is a FIFO; a report replaces only a regular file\n");
    struct stat st{};
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(AudiocheckRun, ALinkKeepsPointingAtItsTargetWhichIsReplacedWhole) {
    const std::string target = Path("target.json");
    const std::string link = Path("link.json");
    const std::string dangling = Path("dangling.xml");
    std::ofstream(target) << "earlier report\n";
    std::filesystem::create_symlink("target.json", link);
    std::filesystem::create_symlink("new.xml", dangling);
    const auto run = Run({"list", "--json", link, "--junit", dangling});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_TRUE(std::filesystem::is_symlink(dangling));
    EXPECT_EQ(ReadFileBytes(target).rfind("{\n  \"schema\": \"audiocheck-report\"", 0), 0u);
    EXPECT_EQ(ReadFileBytes(Path("new.xml")).rfind("<?xml", 0), 0u);
    EXPECT_EQ(Entries(folder_), (std::vector<std::string>{"dangling.xml", "link.json", "new.xml", "target.json"}));

    // The same file through a link is one file for two reports.
    const auto twice = Run({"list", "--json", target, "--junit", link});
    EXPECT_EQ(twice.exitCode, 2);
    EXPECT_EQ(twice.err, "audiocheck: --json and --junit name the same file, " + link + "\n");
}

// A killed run's temporary is removed by the next run that writes beside
// it; one of a run still going is left alone.
TEST_F(AudiocheckRun, ATemporaryOfAKilledRunIsRemovedByTheNextRun) {
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    const std::string left = ".report.json.audiocheck-" + std::to_string(gone) + ".Ab12Cd";
    const std::string running = ".report.json.audiocheck-" + std::to_string(getpid()) + ".Ef34Gh";
    std::ofstream(Path(left)) << "{\n  \"schema\"";
    std::ofstream(Path(running)) << "{\n";
    const auto run = Run({"list", "--json", Path("report.json")});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Entries(folder_), (std::vector<std::string>{running, "report.json"}));
}

// The checks cut short: no report is written, the earlier ones stay whole.
// The signal comes well into the 4 s recording: a signal before the program
// has set up its handling (a slow start, behind the cross-build's emulator on
// a busy machine) ends it as the default action does, with no word.
TEST_F(AudiocheckRun, StoppedBySignalDuringTheChecksItWritesNoReport) {
    for (const auto& [signal, name] : {std::pair{SIGTERM, "SIGTERM"}, std::pair{SIGINT, "SIGINT"},
                                       std::pair{SIGHUP, "SIGHUP"}}) {
        std::ofstream(Path("report.json")) << "earlier\n";
        std::ofstream(Path("report.xml")) << "earlier\n";
        const auto run = Run({"microphone", "--duration", "4000", "--json", Path("report.json"), "--junit",
                              Path("report.xml")},
                             "", 1, {signal, 1500});
        EXPECT_EQ(run.signal, signal) << name << ": " << run.exitCode << " " << run.err;
        EXPECT_EQ(run.err, std::string("audiocheck: stopped by ") + name + "; no report written\n");
        EXPECT_EQ(ReadFileBytes(Path("report.json")), "earlier\n");
        EXPECT_EQ(ReadFileBytes(Path("report.xml")), "earlier\n");
        EXPECT_EQ(Entries(folder_), (std::vector<std::string>{"report.json", "report.xml"}));
    }
}

// Stopped at any moment, also while it writes: both reports new or both as
// they were, and nothing else in the folder.
TEST_F(AudiocheckRun, StoppedAtAnyMomentTheReportsAreAllNewOrAllAsTheyWere) {
    unsigned finished = 0, stopped = 0;
    for (int afterMs = 0; afterMs < 40; ++afterMs) {
        std::ofstream(Path("report.json")) << "earlier\n";
        std::ofstream(Path("report.xml")) << "earlier\n";
        const auto run = Run({"list", "--json", Path("report.json"), "--junit", Path("report.xml")}, "",
                             AUDIOCHECK_CLOCK_SPEED, {SIGTERM, afterMs});
        const bool jsonNew = ReadFileBytes(Path("report.json")) != "earlier\n";
        const bool junitNew = ReadFileBytes(Path("report.xml")) != "earlier\n";
        EXPECT_EQ(jsonNew, junitNew) << "stopped after " << afterMs << " ms";
        EXPECT_EQ(Entries(folder_), (std::vector<std::string>{"report.json", "report.xml"})) << afterMs << " ms";
        if (run.exitCode == 0) {
            EXPECT_TRUE(jsonNew);
            ++finished;
        } else {
            EXPECT_EQ(run.signal, SIGTERM) << run.exitCode << " " << run.err;
            ++stopped;
        }
    }
    std::printf("of 40 runs, %u finished and %u were stopped\n", finished, stopped);
}

}  // namespace
