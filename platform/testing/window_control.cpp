/*
 * Drives the program's dialogs from a test by way of a headless core, which it installs as the
 * window system's front-end. Queries read the state the core has recorded; inputs go through the
 * window system to the real window handles. Control inputs and Close share one path, Input, which
 * waits for the panel, acts, and waits until the input is taken. Message boxes have a path of
 * their own, because an open owned box keeps the panel from taking input.
 */
#include "testing/window_control.h"

#include "kernel/utf.h"
#include "window/headless/headless_core.h"

namespace tp::testing {

using tp::window::ControlKind;
using tp::window::HeadlessCore;
using tp::window::WindowState;

HeadlessPanel::HeadlessPanel() : core_(new HeadlessCore()) { tp::window::SetFrontend(core_); }

HeadlessPanel::~HeadlessPanel() {
    // Taken out before the delete, so that the window system is not left with a pointer to a freed
    // core.
    tp::window::SetFrontend(nullptr);
    delete core_;
}

bool HeadlessPanel::WaitOpened(unsigned timeoutMs) { return core_->WaitOpened(timeoutMs); }
bool HeadlessPanel::WaitClosed(unsigned timeoutMs) { return core_->WaitClosed(timeoutMs); }
bool HeadlessPanel::IsOpen() const { return core_->PanelOpen(); }
int HeadlessPanel::OpenedCount() const { return core_->OpenedCount(); }
int HeadlessPanel::ClosedCount() const { return core_->ClosedCount(); }
HWND HeadlessPanel::Dialog() const { return core_->Panel(); }

std::u16string HeadlessPanel::Caption() const {
    auto s = core_->PanelState();
    return s ? s->text : std::u16string();
}

std::u16string HeadlessPanel::ClassName() const {
    auto s = core_->PanelState();
    return s ? s->className : std::u16string();
}

HWND HeadlessPanel::ControlHandle(int id) const {
    // The core still describes controls after the close, so the open check is what keeps a handle
    // of a closed dialog from being used.
    if (!core_->PanelOpen()) return nullptr;
    auto c = core_->Control(id);
    return c ? c->handle : nullptr;
}

// An id of 0 aims at the dialog itself, which only Close uses; the control inputs refuse 0 first.
// Each of the two waits gets the full `timeoutMs`, so a call with 1000 may take about 2000 ms.
// False can also come from the second wait, when the input was already given.
template <typename Act>
bool HeadlessPanel::Input(int id, unsigned timeoutMs, Act act) {
    HWND dialog = core_->Panel();
    if (dialog == nullptr || !core_->PanelOpen()) return false;
    HWND target = dialog;
    if (id != 0) {
        target = ControlHandle(id);
        if (target == nullptr) return false;
    }
    if (!tp::window::WaitUntilTakingInput(dialog, timeoutMs)) return false;
    // Marked before acting, because WaitText accepts texts shown since the last mark: a text set
    // by a fast handler would otherwise fall before it and be missed.
    core_->MarkInput();
    if (!act(target)) return false;
    return tp::window::WaitUntilInputTaken(dialog, timeoutMs);
}

bool HeadlessPanel::Click(int id, unsigned timeoutMs) {
    if (id == 0) return false;
    return Input(id, timeoutMs, [](HWND h) { return tp::window::input::Click(h); });
}

bool HeadlessPanel::Type(int id, std::u16string_view text, unsigned timeoutMs) {
    if (id == 0) return false;
    std::u16string copy(text);
    // Capturing by reference is sound because Input calls the lambda before it returns, while
    // `copy` still lives.
    return Input(id, timeoutMs, [&](HWND h) { return tp::window::input::TypeText(h, copy); });
}

bool HeadlessPanel::Pick(int id, int index, unsigned timeoutMs) {
    if (id == 0) return false;
    return Input(id, timeoutMs, [&](HWND h) { return tp::window::input::Pick(h, index); });
}

bool HeadlessPanel::MoveSlider(int id, int position, unsigned timeoutMs) {
    if (id == 0) return false;
    return Input(id, timeoutMs, [&](HWND h) { return tp::window::input::MoveSlider(h, position); });
}

bool HeadlessPanel::Focus(int id, unsigned timeoutMs) {
    if (id == 0) return false;
    return Input(id, timeoutMs, [](HWND h) { return tp::window::input::Focus(h); });
}

bool HeadlessPanel::Close(int command, unsigned timeoutMs) {
    return Input(0, timeoutMs, [&](HWND h) { return tp::window::input::CloseDialog(h, command); });
}

// Unlike WaitOpened, this does not wait for a dialog to appear: without an open panel it gives
// false at once.
bool HeadlessPanel::WaitIdle(unsigned timeoutMs) {
    HWND dialog = core_->Panel();
    if (dialog == nullptr || !core_->PanelOpen()) return false;
    return tp::window::WaitUntilTakingInput(dialog, timeoutMs);
}

std::optional<WindowState> HeadlessPanel::Control(int id) const { return core_->Control(id); }
std::vector<WindowState> HeadlessPanel::Controls() const { return core_->Controls(); }

std::u16string HeadlessPanel::Text(int id) const {
    auto c = core_->Control(id);
    return c ? c->text : std::u16string();
}

std::vector<std::u16string> HeadlessPanel::History(int id) const { return core_->History(id); }

bool HeadlessPanel::WaitText(int id, std::u16string_view text, unsigned timeoutMs) {
    return core_->WaitText(id, text, timeoutMs);
}

bool HeadlessPanel::Enabled(int id) const {
    auto c = core_->Control(id);
    // False both for a disabled control and for an id that does not exist; Control tells the two
    // apart.
    return c && c->enabled;
}

std::vector<std::pair<int, bool>> HeadlessPanel::EnableChanges() const { return core_->EnableChanges(); }

std::vector<std::u16string> HeadlessPanel::Items(int id) const {
    auto c = core_->Control(id);
    return c ? c->items : std::vector<std::u16string>();
}

int HeadlessPanel::Selection(int id) const {
    auto c = core_->Control(id);
    // A missing control gives -1 too, the same as a list with nothing selected.
    return c ? c->selected : -1;
}

int HeadlessPanel::SliderPos(int id) const {
    auto c = core_->Control(id);
    return c ? c->position : 0;
}

std::pair<int, int> HeadlessPanel::SliderRange(int id) const {
    auto c = core_->Control(id);
    // A missing control gives (0, 0), and SliderPos gives 0 for it.
    return c ? std::make_pair(c->rangeMin, c->rangeMax) : std::make_pair(0, 0);
}

int HeadlessPanel::FocusId() const {
    for (const WindowState& c : core_->Controls()) {
        if (c.focused) return c.id;
    }
    return 0;
}

HICON HeadlessPanel::Icon(bool big) const {
    auto s = core_->PanelState();
    if (!s) return nullptr;
    return big ? s->iconBig : s->iconSmall;
}

namespace {

// Makes a snapshot: `open` and `result` do not follow the box afterwards, so a test must fetch it
// again to see the answer.
HeadlessPanel::Box ToBox(const HeadlessCore::Box& b) {
    HeadlessPanel::Box box;
    box.boxId = b.info.boxId;
    box.owned = b.info.owner != nullptr;
    box.owner = b.info.owner;
    box.caption = b.info.caption;
    box.text = b.info.text;
    box.type = b.info.type;
    box.open = b.open;
    box.result = b.result;
    return box;
}

std::vector<HeadlessPanel::Box> ToBoxes(const std::vector<HeadlessCore::Box>& boxes) {
    std::vector<HeadlessPanel::Box> out;
    for (const auto& b : boxes) out.push_back(ToBox(b));
    return out;
}

}  // namespace

std::vector<HeadlessPanel::Box> HeadlessPanel::OpenBoxes() const { return ToBoxes(core_->OpenBoxes()); }
std::vector<HeadlessPanel::Box> HeadlessPanel::AllBoxes() const { return ToBoxes(core_->Boxes()); }

std::optional<HeadlessPanel::Box> HeadlessPanel::WaitBox(unsigned timeoutMs) {
    auto b = core_->WaitBox(timeoutMs);
    if (!b) return std::nullopt;
    return ToBox(*b);
}

// The limit covers only the wait for a box. The answer then goes by the box's id, so another box
// opening in between cannot receive it.
bool HeadlessPanel::Answer(int result, unsigned timeoutMs) {
    auto b = core_->WaitBox(timeoutMs);
    if (!b) return false;
    return AnswerBox(b->info.boxId, result);
}

bool HeadlessPanel::AnswerBox(int boxId, int result) {
    // Marked before the answer for the same reason as in Input. Input itself would not do here: it
    // waits until no owned box is open, which is what this answer brings about.
    core_->MarkInput();
    return tp::window::input::AnswerBox(boxId, result);
}

std::string Utf8(std::u16string_view text) { return tp::kernel::ToUtf8(text); }
std::u16string Utf16(std::string_view text) { return tp::kernel::FromUtf8(text); }

}  // namespace tp::testing
