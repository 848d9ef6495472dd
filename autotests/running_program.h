// A built program kept running while a test talks to it: lines go to its
// standard input as the test chooses, its standard output is read only when
// the test asks (so a test can leave it unread), and a signal can be sent at
// a moment the output tells.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "program_command.h"

namespace tp::testing {

class RunningProgram {
public:
    // Started in `folder` when one is given, else in the test's own.
    RunningProgram(const std::vector<std::string>& args, const std::vector<std::string>& env,
                   const std::string& folder = "") {
        int in[2], toOut[2], toErr[2];
        // Kept from every other program a test starts meanwhile: a pipe end
        // inherited there would hold this program's output open.
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(toOut, O_CLOEXEC) != 0 || pipe2(toErr, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, toOut[1], 1);
        posix_spawn_file_actions_adddup2(&actions, toErr[1], 2);
        for (int fd : {in[0], in[1], toOut[0], toOut[1], toErr[0], toErr[1]}) {
            posix_spawn_file_actions_addclose(&actions, fd);
        }
        if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        std::vector<std::string> command = args;
        std::vector<char*> argv = ArgvOf(command);
        std::vector<std::string> environment = env;
        std::vector<char*> envp = ArgvOf(environment);
        if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(toOut[1]);
        close(toErr[1]);
        in_ = in[1];
        out_ = toOut[0];
        err_ = toErr[0];
        fcntl(in_, F_SETFL, fcntl(in_, F_GETFL) | O_NONBLOCK);
        signal(SIGPIPE, SIG_IGN);
    }

    ~RunningProgram() {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        for (int fd : {in_, out_, err_}) {
            if (fd >= 0) close(fd);
        }
    }

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }

    // Writes what the program's input takes now without waiting; the bytes taken.
    std::size_t Offer(const std::string& text) {
        const ssize_t n = write(in_, text.data(), text.size());
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }

    // Writes all of `text`, waiting for the program to take it, at most
    // `limitSeconds`; `reading`: its output is read meanwhile.
    bool Send(const std::string& text, int limitSeconds = 60, bool reading = false) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
        for (std::size_t at = 0; at < text.size();) {
            const ssize_t n = write(in_, text.data() + at, text.size() - at);
            if (n < 0 && errno != EAGAIN && errno != EINTR) return false;  // the program is gone
            if (n > 0) at += static_cast<std::size_t>(n);
            if (at == text.size()) break;
            if (std::chrono::steady_clock::now() > limit) return false;
            if (reading) {
                ReadSome(10);
            } else {
                pollfd fd{in_, POLLOUT, 0};
                poll(&fd, 1, 100);
            }
        }
        return true;
    }

    void CloseInput() {
        close(in_);
        in_ = -1;
    }

    // Reads standard output until it holds `text`, at most `limitSeconds`.
    bool ReadUntil(const std::string& text, int limitSeconds = 60) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
        while (out.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > limit || !ReadSome(500)) return false;
        }
        return true;
    }

    // Reads the outputs until `ms` of wall time since the start have passed.
    void ReadUntilMs(int ms) {
        const auto until = started_ + std::chrono::milliseconds(ms);
        for (auto now = std::chrono::steady_clock::now(); now < until; now = std::chrono::steady_clock::now()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
            ReadSome(static_cast<int>(left) + 1);
        }
    }

    // Reads what either output gives within `waitMs`; false once standard
    // output has ended.
    bool ReadMore(int waitMs) { return ReadSome(waitMs); }

    void Signal(int signal) const { kill(pid_, signal); }

    // Reads both outputs to their end and waits for the program, at most
    // `limitSeconds` (then it is killed): its exit code, -1 when killed.
    int Finish(int limitSeconds = 60) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
        while (out_ >= 0 || err_ >= 0) {
            if (std::chrono::steady_clock::now() > limit) {
                timedOut = true;
                kill(pid_, SIGKILL);
                break;
            }
            ReadSome(500);
        }
        int status = 0;
        waitpid(pid_, &status, 0);
        ended_ = true;
        endSignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string out;
    std::string err;
    bool timedOut = false;
    int endSignal = 0;  // the signal that ended it, 0 when it exited

private:
    // False once standard output has ended.
    bool ReadSome(int waitMs) {
        pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        if (poll(fds, 2, waitMs) > 0) {
            int* ends[2] = {&out_, &err_};
            std::string* sinks[2] = {&out, &err};
            for (int i = 0; i < 2; ++i) {
                if (fds[i].fd < 0 || fds[i].revents == 0) continue;
                char chunk[65536];
                const ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
                if (n > 0) {
                    sinks[i]->append(chunk, static_cast<std::size_t>(n));
                } else {
                    close(*ends[i]);
                    *ends[i] = -1;
                }
            }
        }
        return out_ >= 0;
    }

    const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
    bool ended_ = false;
};

}  // namespace tp::testing
