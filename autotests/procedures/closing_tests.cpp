// Ending the built program on the headless line protocol while a recording
// is made, by closing the panel or by a signal: it ends at once without a
// crash, prints `end`, and the recording file is either the earlier one,
// untouched, or a complete new one, never one cut short; a recording that
// cannot be written (a full or read-only disk, a FIFO in its place) leaves
// the earlier one, and the program still ends.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>
#include "file_bytes.h"
#include "program_command.h"
#include "small_disk.h"

extern char** environ;

namespace {

constexpr int kGuardMs = 60000;  // against hangs only

// A small complete recording of an earlier run: 8000 Hz, mono, 8 bit.
std::string EarlierRecording() {
    std::string data(1000, '\x5A');
    std::string file = "RIFF";
    auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) file.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    auto put16 = [&](std::uint32_t v) {
        for (int i = 0; i < 2; ++i) file.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    put32(static_cast<std::uint32_t>(38 + data.size()));
    file += "WAVEfmt ";
    put32(18);
    put16(1);
    put16(1);
    put32(8000);
    put32(8000);
    put16(1);
    put16(8);
    put16(0);
    file += "data";
    put32(static_cast<std::uint32_t>(data.size()));
    return file + data;
}

// The program on its line protocol, in a folder of its own.
class Program {
public:
    // Runs in `workIn` (default: `folder`); standard error goes to folder/stderr.txt.
    Program(const std::string& folder, const std::string& clockSpeed, const std::string& virtualCard,
            const std::string& workIn = "") {
        int in[2];
        int out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::strncmp(*e, "TESTPANEL_", 10) != 0) env.emplace_back(*e);
        }
        env.push_back("TESTPANEL_UI=headless");
        env.push_back("TESTPANEL_AUDIO=virtual");
        env.push_back("TESTPANEL_CLOCK_SPEED=" + clockSpeed);
        if (!virtualCard.empty()) env.push_back("TESTPANEL_VIRTUAL=" + virtualCard);
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        const std::string errors = folder + "/stderr.txt";
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addchdir_np(&actions, (workIn.empty() ? folder : workIn).c_str());
        std::vector<std::string> command = tp::testing::ProgramCommand();
        const std::vector<char*> argv = tp::testing::ArgvOf(command);
        if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        in_ = in[1];
        out_ = out[0];
    }
    ~Program() {
        if (in_ >= 0) ::close(in_);
        if (out_ >= 0) ::close(out_);
        if (pid_ > 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool Started() const { return pid_ > 0; }
    bool Signal(int signal) const { return ::kill(pid_, signal) == 0; }
    pid_t Pid() const { return pid_; }

    bool Send(const std::string& line) {
        const std::string text = line + "\n";
        return ::write(in_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

    // Reads output lines until one equals `line`; false at the end of the
    // output or after the guard.
    bool WaitLine(const std::string& line) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGuardMs);
        for (;;) {
            for (std::size_t nl; (nl = pending_.find('\n')) != std::string::npos;) {
                std::string got = pending_.substr(0, nl);
                pending_.erase(0, nl + 1);
                output_ += got + "\n";
                if (got == line) return true;
            }
            if (!ReadSome(end)) return false;
        }
    }

    // Waits for the process to end (reading what is left); its wait status,
    // or -1 when it did not end within the guard.
    int WaitEnd() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGuardMs);
        while (ReadSome(end)) {
        }
        output_ += pending_;
        pending_.clear();
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                ended_ = true;
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return -1;
    }

    const std::string& Output() const { return output_; }

private:
    bool ReadSome(std::chrono::steady_clock::time_point end) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd fd = {out_, POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) return false;
        char chunk[4096];
        const ssize_t n = ::read(out_, chunk, sizeof chunk);
        if (n <= 0) return false;
        pending_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    bool ended_ = false;
    std::string pending_;
    std::string output_;
};

class ClosingMidRun : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/technician-close-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override {
        std::string command = "rm -rf '" + folder_ + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    std::string folder_;
};

// The last line of the program's output.
std::string LastLine(std::string output) {
    if (!output.empty() && output.back() == '\n') output.pop_back();
    const std::size_t newline = output.rfind('\n');
    return newline == std::string::npos ? output : output.substr(newline + 1);
}

TEST_F(ClosingMidRun, EndsAtOnceAndNeverLeavesAHalfWrittenRecording) {
    if (!tp::testing::ProgramIsBuilt()) GTEST_SKIP() << "the program is not built in this configuration";
    struct Case {
        const char* what;
        const char* clockSpeed;
        const char* card;
        const char* waitFor;  // the result text after which the program is ended
        int delayMs;          // wall time between that text and the end
        int signal;           // 0: the panel is closed (`close IDOK`); else this signal ends it
        bool replaced;        // the recording must be the new one; else either
    };
    // With the clock at 20, the 5 s recording ends about 250 ms of wall time
    // after its text: the ends around that moment fall before, into or after
    // the writing of the file, as the machine's speed has it.
    const Case cases[] = {
        {"closed while a capture that never ends runs", "1", "never-done=in", "Recording while playing sound...", 0, 0, false},
        {"closed once the recording is written", "20", "", "REC DONE and Playing Back...", 0, 0, true},
        {"closed around the writing, early", "20", "", "Recording while playing sound...", 230, 0, false},
        {"closed around the writing", "20", "", "Recording while playing sound...", 250, 0, false},
        {"closed around the writing, late", "20", "", "Recording while playing sound...", 270, 0, false},
        {"SIGTERM while a capture that never ends runs", "1", "never-done=in", "Recording while playing sound...", 0, SIGTERM, false},
        {"SIGTERM once the recording is written", "20", "", "REC DONE and Playing Back...", 0, SIGTERM, true},
        {"SIGTERM around the writing, early", "20", "", "Recording while playing sound...", 230, SIGTERM, false},
        {"SIGTERM around the writing", "20", "", "Recording while playing sound...", 250, SIGTERM, false},
        {"SIGTERM around the writing, late", "20", "", "Recording while playing sound...", 270, SIGTERM, false},
        {"SIGINT around the writing", "20", "", "Recording while playing sound...", 250, SIGINT, false},
        {"SIGHUP around the writing", "20", "", "Recording while playing sound...", 250, SIGHUP, false},
        {"SIGTERM while the question waits", "20", "", "Play Back Recorded Sound Done", 0, SIGTERM, true},
    };
    const std::string earlier = EarlierRecording();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string recording = folder_ + "/wavrec.wav";
        std::ofstream(recording, std::ios::binary) << earlier;

        Program program(folder_, c.clockSpeed, c.card);
        ASSERT_TRUE(program.Started());
        ASSERT_TRUE(program.Send("click 1009"));
        ASSERT_TRUE(program.WaitLine(std::string("text 1010 \"") + c.waitFor + "\"")) << program.Output();
        if (c.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(c.delayMs));
        if (c.signal == 0) {
            ASSERT_TRUE(program.Send("close IDOK"));
        } else {
            ASSERT_TRUE(program.Signal(c.signal));
        }
        const int status = program.WaitEnd();
        ASSERT_NE(status, -1) << "the program did not end";
        EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
        EXPECT_EQ(LastLine(program.Output()), "end");

        const std::string file = tp::testing::ReadFileBytes(recording);
        const bool complete = file.size() == 220546 && file.compare(0, 4, "RIFF") == 0 &&
                              tp::testing::Le32(file, 4) == 220538 && file.compare(38, 4, "data") == 0 &&
                              tp::testing::Le32(file, 42) == 220500;
        if (c.replaced) {
            EXPECT_TRUE(complete) << file.size() << " bytes";
        } else {
            EXPECT_TRUE(file == earlier || complete) << file.size() << " bytes";
        }
        EXPECT_EQ(tp::testing::NamesIn(folder_), (std::vector<std::string>{"stderr.txt", "wavrec.wav"}));
    }
}

// SIGKILL cannot be handled: wherever it falls in the writing, the earlier
// recording stays or the new one is complete. A kill while the new file has
// its temporary name (the whole write where the file system has no unnamed
// files, else the instant before the rename) leaves that name behind; the
// next start's recording removes it.
TEST_F(ClosingMidRun, AKillMidWriteLeavesAWholeFileAndTheNextRecordingSweepsItsTemporary) {
    if (!tp::testing::ProgramIsBuilt()) GTEST_SKIP() << "the program is not built in this configuration";
    const std::string earlier = EarlierRecording();
    const std::string recording = folder_ + "/wavrec.wav";
    const std::vector<std::string> clean{"stderr.txt", "wavrec.wav"};
    for (int delayMs : {200, 230, 250, 270, 300}) {
        SCOPED_TRACE(delayMs);
        std::ofstream(recording, std::ios::binary) << earlier;
        Program program(folder_, "20", "");
        ASSERT_TRUE(program.Started());
        const std::string temporaryPrefix = ".wavrec.wav." + std::to_string(program.Pid()) + ".";
        ASSERT_TRUE(program.Send("click 1009"));
        ASSERT_TRUE(program.WaitLine("text 1010 \"Recording while playing sound...\"")) << program.Output();
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        ASSERT_TRUE(program.Signal(SIGKILL));
        const int status = program.WaitEnd();
        ASSERT_TRUE(WIFSIGNALED(status));
        const std::string file = tp::testing::ReadFileBytes(recording);
        EXPECT_TRUE(file == earlier || (file.size() == 220546 && tp::testing::Le32(file, 42) == 220500))
            << file.size() << " bytes";
        std::vector<std::string> left = tp::testing::NamesIn(folder_);
        std::erase_if(left, [&](const std::string& name) {
            return name.starts_with(temporaryPrefix) && name.ends_with(".tmp");
        });
        EXPECT_EQ(left, clean) << "only the killed program's temporary may be left";
    }

    Program next(folder_, "20", "");
    ASSERT_TRUE(next.Started());
    ASSERT_TRUE(next.Send("click 1009"));
    ASSERT_TRUE(next.WaitLine("text 1010 \"REC DONE and Playing Back...\"")) << next.Output();
    ASSERT_TRUE(next.Send("close IDOK"));
    ASSERT_NE(next.WaitEnd(), -1) << "the program did not end";
    EXPECT_EQ(tp::testing::NamesIn(folder_), clean);
}

// The microphone test where its recording cannot be written: on a disk too
// small for it, on a read-only disk, and with a FIFO in the file's place. The
// earlier recording stays byte for byte, and the program ends after `close`.
TEST_F(ClosingMidRun, ARecordingThatCannotBeWrittenLeavesTheEarlierOne) {
    if (!tp::testing::ProgramIsBuilt()) GTEST_SKIP() << "the program is not built in this configuration";
    enum class Place { SmallDisk, ReadOnlyDisk, Fifo };
    struct Case {
        const char* what;
        Place place;
        const char* line;  // in the trail
    };
    const Case cases[] = {
        {"a full disk", Place::SmallDisk, "Error writing PCM data\r\nWriteWaveFile failed. mr=00000001\r\n"},
        {"a read-only disk", Place::ReadOnlyDisk,
         "Error opening wavrec.wav. Error code = 0x00000013\nWriteWaveFile failed. mr=00000001\r\n"},
        {"a FIFO named wavrec.wav", Place::Fifo,
         "Error opening wavrec.wav. Error code = 0x00000005\nWriteWaveFile failed. mr=00000001\r\n"},
    };
    const std::string earlier = EarlierRecording();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string disk = folder_ + "/disk";
        ASSERT_EQ(::mkdir(disk.c_str(), 0777), 0);
        const std::string recording = disk + "/wavrec.wav";
        if (c.place == Place::Fifo) {
            ASSERT_EQ(::mkfifo(recording.c_str(), 0666), 0);
        } else {
            std::string why;
            // Room for the earlier recording, not for the 220,546 bytes of the new one.
            if (!tp::testing::MountSmallDisk(disk, 64 * 1024, &why)) GTEST_SKIP() << why;
            std::ofstream(recording, std::ios::binary) << earlier;
            if (c.place == Place::ReadOnlyDisk) {
                ASSERT_TRUE(tp::testing::MakeDiskReadOnly(disk, &why)) << why;
            }
        }

        {
            Program program(folder_, "20", "", disk);
            ASSERT_TRUE(program.Started());
            // A recording that was not written is failed at once: no question.
            for (const char* line : {"click 1002", "wait 1010 \"Failed: Microphone Test\"", "close IDOK"}) {
                ASSERT_TRUE(program.Send(line));
            }
            const int status = program.WaitEnd();
            ASSERT_NE(status, -1) << "the program did not end";
            EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
            EXPECT_EQ(LastLine(program.Output()), "end");
        }
        const std::string trail = tp::testing::ReadFileBytes(folder_ + "/stderr.txt");
        EXPECT_NE(trail.find(c.line), std::string::npos) << trail;
        if (c.place == Place::Fifo) {
            struct stat info {};
            EXPECT_TRUE(::stat(recording.c_str(), &info) == 0 && S_ISFIFO(info.st_mode));
        } else {
            EXPECT_EQ(tp::testing::ReadFileBytes(recording), earlier);
            EXPECT_EQ(tp::testing::NamesIn(disk), std::vector<std::string>{"wavrec.wav"});
            tp::testing::UnmountSmallDisk(disk);
        }
        std::filesystem::remove_all(disk);
    }
}

}  // namespace
