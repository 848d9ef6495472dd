#include "window/headless/headless_frontend.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "kernel/clock.h"
#include "window/box_kinds.h"
#include "window/headless/headless_core.h"
#include "window/headless/protocol.h"

namespace tp::window {

namespace {

using protocol::Command;
using protocol::Verb;

// Slices of the waits that must notice Stop.
constexpr unsigned kSliceMs = 50;

// Output not yet taken by the reader of standard output, beyond which no
// more input is taken: an output nobody reads holds the input back, as the
// pipe's own back-pressure would, instead of filling memory.
constexpr std::size_t kMaxUntakenOutputBytes = 64 * 1024;

// The box's answers by name: "IDYES, IDNO or IDCANCEL".
std::string Buttons(UINT type) {
    const std::vector<BoxChoice> choices = BoxChoices(type);
    std::string names;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        if (i > 0) names += i + 1 == choices.size() ? " or " : ", ";
        names += protocol::ResultName(choices[i].result);
    }
    return names;
}

class LineFrontend : public Frontend {
public:
    LineFrontend(int inputFd, int outputFd)
        : in_(inputFd),
          out_(outputFd),
          core_([this](const HeadlessCore::Event& e) { OnEvent(e); }, HeadlessCore::Keep::SinceInput) {}

    ~LineFrontend() override { Stop(); }

    bool Start(std::string* error) override {
        if (started_) return true;
        if (pipe(wake_) != 0) {
            *error = "cannot make a pipe to stop the input reader";
            return false;
        }
        std::signal(SIGPIPE, SIG_IGN);
        started_ = true;
        writer_ = std::thread([this] { WriteLines(); });
        reader_ = std::thread([this] { ReadLines(); });
        return true;
    }

    void Stop() override {
        if (!started_ || stopped_) return;
        stopped_ = true;
        {
            std::lock_guard<std::mutex> locked(outLock_);
            stopping_ = true;
        }
        outTaken_.notify_all();
        char byte = 1;
        ssize_t ignored = write(wake_[1], &byte, 1);
        (void)ignored;
        core_.Wake();
        reader_.join();
        Push("end");
        {
            std::lock_guard<std::mutex> locked(outLock_);
            closing_ = true;
        }
        outChanged_.notify_all();
        writer_.join();
        close(wake_[0]);
        close(wake_[1]);
    }

    void DialogOpened(const WindowState& dialog, const std::vector<WindowState>& controls) override {
        core_.DialogOpened(dialog, controls);
    }
    void DialogClosed(HWND dialog) override { core_.DialogClosed(dialog); }
    void WindowChanged(const WindowState& window, Change what) override { core_.WindowChanged(window, what); }
    void BoxOpened(const BoxInfo& box) override { core_.BoxOpened(box); }
    void BoxClosed(int boxId, int result) override { core_.BoxClosed(boxId, result); }

private:
    // ---- output ---------------------------------------------------------
    void Push(std::string line) {
        {
            std::lock_guard<std::mutex> locked(outLock_);
            untakenBytes_ += line.size() + 1;
            lines_.push_back(std::move(line));
        }
        outChanged_.notify_all();
    }

    // Until the reader of the output has taken most of it, or Stop.
    void WaitForOutputTaken() {
        std::unique_lock<std::mutex> locked(outLock_);
        outTaken_.wait(locked, [&] { return untakenBytes_ <= kMaxUntakenOutputBytes || stopping_; });
    }

    // Called with the notification lock and the core's lock held: the lines
    // keep the order of the changes. A dialog's changes before it opened follow its window line.
    void OnEvent(const HeadlessCore::Event& e) {
        using Type = HeadlessCore::Event::Type;
        switch (e.type) {
        case Type::Opened: {
            shown_.insert(e.dialog);
            Push(protocol::WindowLine(e.state));
            auto it = early_.find(e.dialog);
            if (it != early_.end()) {
                for (std::string& line : it->second) Push(std::move(line));
                early_.erase(it);
            }
            break;
        }
        case Type::Closed:
            shown_.erase(e.dialog);
            early_.erase(e.dialog);
            break;
        case Type::Changed: {
            if (e.state.kind == ControlKind::Dialog) break;
            std::string line;
            if (e.what == Change::Text) {
                line = protocol::TextLine(e.state);
            } else if (e.what == Change::Enabled) {
                line = protocol::EnableLine(e.state);
            } else {
                break;
            }
            if (shown_.count(e.dialog) != 0) {
                Push(std::move(line));
            } else {
                early_[e.dialog].push_back(std::move(line));
            }
            break;
        }
        case Type::BoxOpened: Push(protocol::BoxLine(e.box)); break;
        case Type::BoxClosed: Push(protocol::AnsweredLine(e.result)); break;
        }
    }

    void WriteLines() {
        std::unique_lock<std::mutex> locked(outLock_);
        for (;;) {
            outChanged_.wait(locked, [&] { return !lines_.empty() || closing_; });
            if (lines_.empty()) return;
            std::deque<std::string> batch;
            batch.swap(lines_);
            locked.unlock();
            std::size_t written = 0;
            for (std::string& line : batch) {
                line.push_back('\n');
                WriteAll(line);
                written += line.size();
            }
            locked.lock();
            untakenBytes_ -= written;
            outTaken_.notify_all();
        }
    }

    void WriteAll(const std::string& text) {
        if (broken_) return;
        std::size_t done = 0;
        while (done < text.size()) {
            ssize_t n = write(out_, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                broken_ = true;  // nobody reads: the lines are dropped
                return;
            }
            done += static_cast<std::size_t>(n);
        }
    }

    // ---- input ----------------------------------------------------------
    // The bytes of a line that count against the limit: all but its line end.
    static std::size_t LineBytes(std::string_view line) {
        return !line.empty() && line.back() == '\r' ? line.size() - 1 : line.size();
    }

    void RefuseLongLine() {
        Push(protocol::ErrorLine("the line is longer than " + std::to_string(protocol::kMaxLineBytes) + " bytes"));
    }

    void ReadLines() {
        std::string pending;
        bool skipping = false;  // inside a line that was too long, already refused
        char chunk[4096];
        while (!stopping_) {
            WaitForOutputTaken();
            if (stopping_) return;
            pollfd fds[2] = {{in_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            int r = poll(fds, 2, -1);
            if (r < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if ((fds[1].revents & POLLIN) != 0) return;
            ssize_t n = read(in_, chunk, sizeof chunk);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) break;  // end of input: the panel stays as it is
            pending.append(chunk, static_cast<std::size_t>(n));
            std::size_t start = 0;
            for (std::size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1) {
                const std::string_view line = std::string_view(pending).substr(start, nl - start);
                WaitForOutputTaken();
                if (stopping_) return;
                if (skipping) {
                    skipping = false;
                } else if (LineBytes(line) > protocol::kMaxLineBytes) {
                    RefuseLongLine();
                } else {
                    Handle(line);
                }
                if (stopping_) return;
            }
            pending.erase(0, start);
            // A line still without its end that is too long already: refused
            // now, and its rest passed over, so that no more of it is kept.
            if (!skipping && LineBytes(pending) > protocol::kMaxLineBytes) {
                RefuseLongLine();
                skipping = true;
            }
            if (skipping) pending.clear();
        }
        if (!pending.empty() && !skipping && !stopping_) Handle(pending);
    }

    void Handle(std::string_view line) {
        Command c;
        std::string why;
        if (!protocol::Parse(line, &c, &why)) {
            Push(protocol::ErrorLine(why));
            return;
        }
        switch (c.verb) {
        case Verb::None: return;
        case Verb::Answer: Answer(c); return;
        case Verb::Wait: Wait(c); return;
        case Verb::Dump: Dump(); return;
        default: Give(c); return;
        }
    }

    // Until a panel is open and takes input; false when stopping.
    bool WaitTakingInput(HWND* dialog) {
        while (!stopping_) {
            HWND d = core_.PanelOpen() ? core_.Panel() : nullptr;
            if (d == nullptr) {
                core_.WaitUntil([&] { return stopping_ || core_.PanelOpen(); }, 1000);
                continue;
            }
            if (WaitUntilTakingInput(d, kSliceMs)) {
                *dialog = d;
                return true;
            }
        }
        return false;
    }

    // Why the control cannot take the command, or empty when it can: the
    // window system's own rule, in words.
    static std::string Refusal(const Command& c, const WindowState& w) {
        InputKind kind;
        switch (c.verb) {
        case Verb::Click: kind = InputKind::Click; break;
        case Verb::Type: kind = InputKind::Type; break;
        case Verb::Pick: kind = InputKind::Pick; break;
        case Verb::Slider: kind = InputKind::Slider; break;
        case Verb::Focus: kind = InputKind::Focus; break;
        default: return std::string();
        }
        std::string name = "control " + std::to_string(c.id);
        switch (FitOf(w, kind, c.number)) {
        case InputFit::Fits: break;
        case InputFit::NotButton: return name + " is no button";
        case InputFit::NoTyping: return name + " takes no typing";
        case InputFit::ReadOnly: return name + " is read-only";
        case InputFit::NotComboBox: return name + " is no combo box";
        case InputFit::NoSuchItem:
            return name + " has " + std::to_string(w.items.size()) + " items: no item " + std::to_string(c.number);
        case InputFit::NotSlider: return name + " is no slider";
        case InputFit::NoFocus: return name + " takes no focus";
        }
        return std::string();
    }

    bool Deliver(const Command& c, HWND dialog, HWND target) {
        switch (c.verb) {
        case Verb::Click: return input::Click(target);
        case Verb::Type: return input::TypeText(target, c.text);
        case Verb::Pick: return input::Pick(target, c.number);
        case Verb::Slider: return input::MoveSlider(target, c.number);
        case Verb::Focus: return input::Focus(target);
        case Verb::Close: return input::CloseDialog(dialog, c.number);
        default: return false;
        }
    }

    // A person's input: it waits until the panel takes input, as a person
    // waits for a busy panel, and is done once the panel's loop took it.
    void Give(const Command& c) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            HWND dialog = nullptr;
            if (!WaitTakingInput(&dialog)) return;
            HWND target = dialog;
            if (c.verb != Verb::Close) {
                std::optional<WindowState> w = core_.Control(c.id);
                if (!w) {
                    Push(protocol::ErrorLine("no control " + std::to_string(c.id) + " on the panel"));
                    return;
                }
                std::string refusal = Refusal(c, *w);
                if (!refusal.empty()) {
                    Push(protocol::ErrorLine(refusal));
                    return;
                }
                if (!w->enabled) {
                    Push(protocol::IgnoredLine("control " + std::to_string(c.id) + " is disabled"));
                    return;
                }
                target = w->handle;
            }
            core_.MarkInput();
            if (Deliver(c, dialog, target)) {
                while (!stopping_ && IsWindow(dialog) && !WaitUntilInputTaken(dialog, kSliceMs)) {
                }
                return;
            }
            // Refused after all: the panel changed between the look and the input.
        }
        Push(protocol::IgnoredLine("the panel did not take the input"));
    }

    void Answer(const Command& c) {
        while (!stopping_) {
            std::vector<HeadlessCore::Box> open = core_.OpenBoxes();
            if (open.empty()) {
                core_.WaitUntil([&] { return stopping_ || !core_.OpenBoxes().empty(); }, 1000);
                continue;
            }
            const HeadlessCore::Box& box = open.front();
            core_.MarkInput();
            if (input::AnswerBox(box.info.boxId, c.number)) return;
            bool stillOpen = false;
            for (const auto& b : core_.OpenBoxes()) stillOpen = stillOpen || b.info.boxId == box.info.boxId;
            if (stillOpen) {
                Push(protocol::ErrorLine("the box takes " + Buttons(box.info.type) + ", not " +
                                         protocol::ResultName(c.number)));
                return;
            }
        }
    }

    // The time-out runs on the platform clock, as the panel's own waits do.
    void Wait(const Command& c) {
        bool missing = false;
        auto done = [&] {
            if (stopping_) return true;
            if (core_.Panel() == nullptr) return false;
            if (!core_.Control(c.id)) {
                missing = true;
                return true;
            }
            return core_.Shows(c.id, c.text);
        };
        const double deadline = c.timeoutMs ? tp::kernel::PlatformNowMs() + *c.timeoutMs : tp::kernel::kNever;
        for (;;) {
            if (done()) break;
            const double left = deadline - tp::kernel::PlatformNowMs();
            if (left <= 0) {
                Push(protocol::TimeoutLine(c.id, c.text));
                return;
            }
            // In wall time, a little beyond the deadline so that the platform
            // clock has surely reached it when the slice ends.
            const double wallMs = left / tp::kernel::ClockSpeed() + 1;
            core_.WaitUntil(done, wallMs < 1000 ? static_cast<unsigned>(wallMs) : 1000);
        }
        if (missing && !stopping_) Push(protocol::ErrorLine("no control " + std::to_string(c.id) + " on the panel"));
    }

    // Waits for a panel as the other lines do, and reads it under the core's
    // lock: every text line written before the dump is in it.
    void Dump() {
        auto push = [&](const WindowState& dialog, const std::vector<WindowState>& controls) {
            for (std::string& line : protocol::DumpLines(dialog, controls)) Push(std::move(line));
        };
        while (!stopping_ && !core_.ReadOpenPanel(push)) {
            core_.WaitUntil([&] { return stopping_ || core_.PanelOpen(); }, 1000);
        }
    }

    const int in_;
    const int out_;
    HeadlessCore core_;
    int wake_[2] = {-1, -1};
    bool started_ = false;
    bool stopped_ = false;
    std::atomic<bool> stopping_{false};
    std::thread reader_;
    std::thread writer_;

    std::mutex outLock_;
    std::condition_variable outChanged_;
    std::condition_variable outTaken_;
    std::deque<std::string> lines_;
    std::size_t untakenBytes_ = 0;  // queued or being written
    bool closing_ = false;
    bool broken_ = false;  // writer thread only

    // Notification side only (the notification lock serialises it).
    std::set<HWND> shown_;
    std::map<HWND, std::vector<std::string>> early_;
};

}  // namespace

std::unique_ptr<Frontend> MakeHeadlessFrontend(int inputFd, int outputFd) {
    return std::make_unique<LineFrontend>(inputFd, outputFd);
}

}  // namespace tp::window
