/*
 * Keeps a copy of what the notifications tell about dialogs, controls and boxes, for other threads
 * to read or wait on. Each notification updates the copy, raises seq_ and calls the listener under
 * lock_, then wakes the waiters once the lock is free. Methods ending in Locked expect the caller
 * to hold that lock, which is not recursive. MarkInput remembers seq_, so that later texts can be
 * told from earlier ones.
 */
#include "window/headless/headless_core.h"

#include <chrono>

namespace tp::window {

namespace {
using Clock = std::chrono::steady_clock;
}

// The first mention creates the record, so changes that come before the opening have a place to
// go. Such a record has no dialog state yet, hence the handle set here.
HeadlessCore::Record& HeadlessCore::RecordFor(HWND dialog) {
    Record& r = records_[dialog];
    r.dialog.handle = dialog;
    return r;
}

// The listener hears an event under the lock that publishes it, so that
// lines a waiter or a reader writes next come after the event's own lines.
void HeadlessCore::EmitLocked(const Event& e) {
    // A core built without a listener holds an empty function, and calling that would throw.
    if (listener_) listener_(e);
}

void HeadlessCore::DialogOpened(const WindowState& dialog, const std::vector<WindowState>& controls) {
    Event e;
    e.type = Event::Type::Opened;
    e.dialog = dialog.handle;
    e.state = dialog;
    e.controls = controls;
    {
        std::lock_guard<std::mutex> locked(lock_);
        Record& r = RecordFor(dialog.handle);
        r.dialog = dialog;
        // Early changes listed controls in the order they changed; the opening gives the tab
        // order, and without the clear such a control would appear twice. Early texts stay in
        // r.texts.
        r.order.clear();
        for (const WindowState& c : controls) {
            r.order.push_back(c.handle);
            r.controls[c.handle] = c;
        }
        r.open = true;
        openOrder_.push_back(dialog.handle);
        ++opened_;
        ++seq_;
        EmitLocked(e);
    }
    changed_.notify_all();
}

void HeadlessCore::DialogClosed(HWND dialog) {
    Event e;
    e.type = Event::Type::Closed;
    e.dialog = dialog;
    {
        std::lock_guard<std::mutex> locked(lock_);
        auto it = records_.find(dialog);
        // The record itself stays, so the panel's last state can still be read after it closed.
        if (it != records_.end()) it->second.open = false;
        std::erase(openOrder_, dialog);
        lastClosed_ = dialog;
        ++closed_;
        ++seq_;
        EmitLocked(e);
    }
    changed_.notify_all();
}

void HeadlessCore::WindowChanged(const WindowState& window, Change what) {
    HWND dialog = window.kind == ControlKind::Dialog ? window.handle : window.parent;
    Event e;
    e.type = Event::Type::Changed;
    e.dialog = dialog;
    e.state = window;
    e.what = what;
    {
        std::lock_guard<std::mutex> locked(lock_);
        // Raised before the text is stored, so that its stamp lies beyond an earlier mark: with
        // the mark at 7 the text gets 8 and counts, whereas 7 would fail the > test in
        // ShowsLocked.
        ++seq_;
        Record& r = RecordFor(dialog);
        if (window.kind == ControlKind::Dialog) {
            r.dialog = window;
        } else {
            // Changes made while the dialog initialises come before its
            // opening: the controls are learnt from them.
            if (r.controls.find(window.handle) == r.controls.end()) r.order.push_back(window.handle);
            r.controls[window.handle] = window;
            if (what == Change::Text) r.texts[window.handle].emplace_back(seq_, window.text);
            if (what == Change::Enabled) enableChanges_.emplace_back(window.id, window.enabled);
        }
        EmitLocked(e);
    }
    changed_.notify_all();
}

void HeadlessCore::BoxOpened(const BoxInfo& box) {
    Event e;
    e.type = Event::Type::BoxOpened;
    e.box = box;
    {
        std::lock_guard<std::mutex> locked(lock_);
        boxes_.push_back(Box{box, true, 0});
        ++seq_;
        EmitLocked(e);
    }
    changed_.notify_all();
}

void HeadlessCore::BoxClosed(int boxId, int result) {
    Event e;
    e.type = Event::Type::BoxClosed;
    e.result = result;
    e.box.boxId = boxId;
    {
        std::lock_guard<std::mutex> locked(lock_);
        for (Box& b : boxes_) {
            if (b.info.boxId == boxId) {
                b.open = false;
                b.result = result;
            }
        }
        ++seq_;
        EmitLocked(e);
    }
    changed_.notify_all();
}

// With A and then B open this gives B; when B closes, A; when A closes too, still A, through
// lastClosed_. A dialog known only from early changes is not the panel.
const HeadlessCore::Record* HeadlessCore::PanelLocked() const {
    HWND h = !openOrder_.empty() ? openOrder_.back() : lastClosed_;
    auto it = records_.find(h);
    return it == records_.end() ? nullptr : &it->second;
}

// Of several controls with the same id, the first in tab order wins.
const WindowState* HeadlessCore::ControlLocked(const Record& r, int id) const {
    for (HWND h : r.order) {
        auto it = r.controls.find(h);
        if (it != r.controls.end() && it->second.id == id) return &it->second;
    }
    return nullptr;
}

HWND HeadlessCore::Panel() const {
    std::lock_guard<std::mutex> locked(lock_);
    const Record* r = PanelLocked();
    return r == nullptr ? nullptr : r->dialog.handle;
}

bool HeadlessCore::PanelOpen() const {
    std::lock_guard<std::mutex> locked(lock_);
    return !openOrder_.empty();
}

int HeadlessCore::OpenedCount() const {
    std::lock_guard<std::mutex> locked(lock_);
    return opened_;
}

int HeadlessCore::ClosedCount() const {
    std::lock_guard<std::mutex> locked(lock_);
    return closed_;
}

std::optional<WindowState> HeadlessCore::PanelState() const {
    std::lock_guard<std::mutex> locked(lock_);
    const Record* r = PanelLocked();
    if (r == nullptr) return std::nullopt;
    return r->dialog;
}

std::optional<WindowState> HeadlessCore::Control(int id) const {
    std::lock_guard<std::mutex> locked(lock_);
    const Record* r = PanelLocked();
    if (r == nullptr) return std::nullopt;
    const WindowState* c = ControlLocked(*r, id);
    if (c == nullptr) return std::nullopt;
    return *c;
}

std::vector<WindowState> HeadlessCore::ControlsLocked(const Record& r) const {
    std::vector<WindowState> all;
    // at() relies on each handle in order having its entry in controls; DialogOpened and
    // WindowChanged add both together.
    for (HWND h : r.order) all.push_back(r.controls.at(h));
    return all;
}

std::vector<WindowState> HeadlessCore::Controls() const {
    std::lock_guard<std::mutex> locked(lock_);
    const Record* r = PanelLocked();
    if (r == nullptr) return {};
    return ControlsLocked(*r);
}

bool HeadlessCore::ReadOpenPanel(
    const std::function<void(const WindowState& dialog, const std::vector<WindowState>& controls)>& read) const {
    std::lock_guard<std::mutex> locked(lock_);
    if (openOrder_.empty()) return false;
    const Record* r = PanelLocked();
    if (r == nullptr) return false;
    // Runs with lock_ held, so `read` must not call the core's public readers, which would lock
    // the same mutex again.
    read(r->dialog, ControlsLocked(*r));
    return true;
}

// Lists texts that came as changes, oldest first; the text given with the opening is not added.
std::vector<std::u16string> HeadlessCore::History(int id) const {
    std::lock_guard<std::mutex> locked(lock_);
    std::vector<std::u16string> texts;
    const Record* r = PanelLocked();
    if (r == nullptr) return texts;
    const WindowState* c = ControlLocked(*r, id);
    if (c == nullptr) return texts;
    auto it = r->texts.find(c->handle);
    if (it == r->texts.end()) return texts;
    for (const auto& entry : it->second) texts.push_back(entry.second);
    return texts;
}

std::vector<std::pair<int, bool>> HeadlessCore::EnableChanges() const {
    std::lock_guard<std::mutex> locked(lock_);
    return enableChanges_;
}

std::vector<HeadlessCore::Box> HeadlessCore::Boxes() const {
    std::lock_guard<std::mutex> locked(lock_);
    return boxes_;
}

std::vector<HeadlessCore::Box> HeadlessCore::OpenBoxes() const {
    std::lock_guard<std::mutex> locked(lock_);
    std::vector<Box> open;
    for (const Box& b : boxes_) {
        if (b.open) open.push_back(b);
    }
    return open;
}

void HeadlessCore::MarkInput() {
    std::lock_guard<std::mutex> locked(lock_);
    inputMark_ = seq_;
    // With Keep::Everything older texts stay for History, and their stamps alone keep them from
    // counting in ShowsLocked.
    if (keep_ != Keep::SinceInput) return;
    // The current text stays in the control's state; what came before the
    // mark can no longer count for Shows.
    for (auto& [dialog, record] : records_) {
        for (auto& [control, texts] : record.texts) texts.clear();
    }
    std::erase_if(boxes_, [](const Box& b) { return !b.open; });
    enableChanges_.clear();
}

bool HeadlessCore::ShowsLocked(int id, std::u16string_view text) const {
    const Record* r = PanelLocked();
    if (r == nullptr) return false;
    const WindowState* c = ControlLocked(*r, id);
    if (c == nullptr) return false;
    // The current text counts even when it was set before the mark; the stamps matter for texts
    // since replaced.
    if (c->text == text) return true;
    auto it = r->texts.find(c->handle);
    if (it == r->texts.end()) return false;
    for (const auto& entry : it->second) {
        if (entry.first > inputMark_ && entry.second == text) return true;
    }
    return false;
}

bool HeadlessCore::Shows(int id, std::u16string_view text) const {
    std::lock_guard<std::mutex> locked(lock_);
    return ShowsLocked(id, text);
}

bool HeadlessCore::WaitOpened(unsigned timeoutMs) const {
    std::unique_lock<std::mutex> locked(lock_);
    return changed_.wait_for(locked, std::chrono::milliseconds(timeoutMs),
                             [&] { return !openOrder_.empty(); });
}

// True at once when no dialog has opened yet, since the test is only that none is open.
bool HeadlessCore::WaitClosed(unsigned timeoutMs) const {
    std::unique_lock<std::mutex> locked(lock_);
    return changed_.wait_for(locked, std::chrono::milliseconds(timeoutMs),
                             [&] { return openOrder_.empty(); });
}

bool HeadlessCore::WaitText(int id, std::u16string_view text, unsigned timeoutMs) const {
    std::unique_lock<std::mutex> locked(lock_);
    return changed_.wait_for(locked, std::chrono::milliseconds(timeoutMs),
                             [&] { return ShowsLocked(id, text); });
}

std::optional<HeadlessCore::Box> HeadlessCore::WaitBox(unsigned timeoutMs) const {
    std::unique_lock<std::mutex> locked(lock_);
    // Set only when the test succeeds, and wait_for returns with the lock held, so the pointer
    // into boxes_ still holds when the box is copied.
    const Box* found = nullptr;
    changed_.wait_for(locked, std::chrono::milliseconds(timeoutMs), [&] {
        for (const Box& b : boxes_) {
            if (b.open) {
                found = &b;
                return true;
            }
        }
        return false;
    });
    if (found == nullptr) return std::nullopt;
    return *found;
}

bool HeadlessCore::WaitUntil(const std::function<bool()>& stop, unsigned timeoutMs) const {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> locked(lock_);
    for (;;) {
        // Read before the lock is let go, so that a change made while stop() runs is noticed: if
        // seen is 12 and seq_ is then 13, the loop asks again instead of sleeping past a notice
        // already given.
        std::uint64_t seen = seq_;
        // The condition may ask the window system: never with our lock held.
        locked.unlock();
        bool done = stop();
        locked.lock();
        if (done) return true;
        if (seq_ != seen) continue;
        // A time-out with nothing new still gives stop() a last try, as its answer may depend on
        // more than this copy, such as a clock.
        if (changed_.wait_until(locked, deadline) == std::cv_status::timeout && seq_ == seen) {
            locked.unlock();
            return stop();
        }
    }
}

void HeadlessCore::Wake() const {
    {
        std::lock_guard<std::mutex> locked(lock_);
        // A WaitUntil busy in stop() is not asleep yet and would miss the notice alone; the raised
        // number makes it ask again. Gaps in the stamps do no harm, as only their order is
        // compared.
        ++seq_;
    }
    changed_.notify_all();
}

}  // namespace tp::window
