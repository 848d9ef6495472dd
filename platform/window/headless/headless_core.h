// What both forms of the headless front-end share: a front-end that draws
// nothing and keeps a copy of everything it was told (every dialog's
// controls, each control's history of texts, enable changes, every box), so
// that a test or a script can read it and wait for it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "window/frontend.h"

namespace tp::window {

class HeadlessCore : public Frontend {
public:
    struct Box {
        BoxInfo info;
        bool open = true;
        int result = 0;
    };

    // One notification as the core heard it, handed to the listener.
    struct Event {
        enum class Type { Opened, Closed, Changed, BoxOpened, BoxClosed };
        Type type = Type::Changed;
        HWND dialog = nullptr;   // the dialog it belongs to (null for boxes)
        WindowState state;       // Opened: the dialog; Changed: the window
        std::vector<WindowState> controls;  // Opened
        Change what = Change::Text;
        BoxInfo box;             // BoxOpened; BoxClosed: boxId only
        int result = 0;          // BoxClosed
    };
    // Called for every notification, in order, with the copy already updated
    // and still locked: whoever waits for a change, or reads the copy, sees
    // it only together with what the listener made of it. The same rules as
    // for a front-end's notifications hold (no blocking, no calls into the
    // window system), and the listener must not call back into the core.
    using Listener = std::function<void(const Event&)>;

    // How much of the past is kept.
    enum class Keep {
        Everything,  // every text ever set, every box, every enable change (tests read them back)
        SinceInput,  // what a script needs: texts since the last MarkInput and the open boxes
    };

    HeadlessCore() = default;
    HeadlessCore(Listener listener, Keep keep) : listener_(std::move(listener)), keep_(keep) {}

    bool Start(std::string*) override { return true; }
    void Stop() override {}
    void DialogOpened(const WindowState& dialog, const std::vector<WindowState>& controls) override;
    void DialogClosed(HWND dialog) override;
    void WindowChanged(const WindowState& window, Change what) override;
    void BoxOpened(const BoxInfo& box) override;
    void BoxClosed(int boxId, int result) override;

    // ---- reading (any thread) ---------------------------------------------
    // The panel: the dialog opened last that is still open, else the one that
    // closed last; null before any opened.
    HWND Panel() const;
    bool PanelOpen() const;
    int OpenedCount() const;
    int ClosedCount() const;
    std::optional<WindowState> PanelState() const;
    // Calls `read` with the open panel and its controls in tab order, under
    // the same lock as the listener, so that nothing it is told has yet to
    // reach the copy; false (and no call) while no panel is open.
    bool ReadOpenPanel(
        const std::function<void(const WindowState& dialog, const std::vector<WindowState>& controls)>& read) const;
    std::optional<WindowState> Control(int id) const;
    std::vector<WindowState> Controls() const;
    std::vector<std::u16string> History(int id) const;
    std::vector<std::pair<int, bool>> EnableChanges() const;
    std::vector<Box> Boxes() const;      // all, in opening order
    std::vector<Box> OpenBoxes() const;  // oldest first

    // Texts shown after this mark count for WaitText; set when input is given.
    // With Keep::SinceInput what came before it is forgotten: the texts
    // shown, the closed boxes, the enable changes.
    void MarkInput();
    // True when the control shows `text` now or has shown it since the last
    // MarkInput.
    bool Shows(int id, std::u16string_view text) const;

    // ---- waiting (wall time) ----------------------------------------------
    bool WaitOpened(unsigned timeoutMs) const;
    bool WaitClosed(unsigned timeoutMs) const;
    bool WaitText(int id, std::u16string_view text, unsigned timeoutMs) const;
    std::optional<Box> WaitBox(unsigned timeoutMs) const;
    // Until `stop()` (checked at every notification and on Wake) or time-out.
    bool WaitUntil(const std::function<bool()>& stop, unsigned timeoutMs) const;
    // Wakes every waiter so that it looks at its condition again.
    void Wake() const;

private:
    struct Record {
        WindowState dialog;
        std::vector<HWND> order;                 // controls in tab order
        std::map<HWND, WindowState> controls;
        std::map<HWND, std::vector<std::pair<std::uint64_t, std::u16string>>> texts;
        bool open = false;
    };
    const Record* PanelLocked() const;
    const WindowState* ControlLocked(const Record& r, int id) const;
    bool ShowsLocked(int id, std::u16string_view text) const;
    Record& RecordFor(HWND dialog);
    void EmitLocked(const Event& e);
    std::vector<WindowState> ControlsLocked(const Record& r) const;

    Listener listener_;
    Keep keep_ = Keep::Everything;
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::map<HWND, Record> records_;
    std::vector<HWND> openOrder_;  // open dialogs, in the order they opened
    HWND lastClosed_ = nullptr;
    int opened_ = 0, closed_ = 0;
    mutable std::uint64_t seq_ = 0;
    std::uint64_t inputMark_ = 0;
    std::vector<std::pair<int, bool>> enableChanges_;
    std::vector<Box> boxes_;
};

}  // namespace tp::window
