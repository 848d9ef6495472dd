// Message boxes and the front-end slot.
#include <algorithm>

#include "window/box_kinds.h"
#include "window/window_system.h"

namespace tp::window {

namespace {

// The caller holds the model's lock. `box` must not refer to an element of m.boxes, since the
// erase below shifts or destroys that element; both callers pass a pointer of their own.
void CloseLocked(Model& m, Notes* notes, const std::shared_ptr<OpenBox>& box, int result) {
    box->answered = true;
    box->result = result;
    // A dialog that has gone meanwhile has no count left to lower.
    if (Window* d = Find(m, box->ownerDialog)) {
        if (d->ownedBoxes > 0) --d->ownedBoxes;
    }
    m.boxes.erase(std::remove(m.boxes.begin(), m.boxes.end(), box), m.boxes.end());
    if (notes != nullptr) {
        Note n;
        n.type = Note::Type::BoxClosed;
        n.box = box->info;
        n.result = result;
        notes->push_back(std::move(n));
    }
}

}  // namespace

void SetFrontend(Frontend* frontend) {
    std::lock_guard<std::mutex> notifying(NotifyLock());
    FrontendSlot() = frontend;
    if (frontend != nullptr) return;
    // Nobody is left to answer: the boxes give up, nothing waits forever.
    Model& m = TheModel();
    {
        std::lock_guard<std::mutex> locked(m.lock);
        // A copy, because CloseLocked erases from m.boxes while the loop runs. The result 0 is
        // what each waiting MessageBoxW then returns.
        std::vector<std::shared_ptr<OpenBox>> open = m.boxes;
        for (const auto& box : open) CloseLocked(m, nullptr, box, 0);
    }
    m.changed.notify_all();
}

Frontend* CurrentFrontend() {
    std::lock_guard<std::mutex> notifying(NotifyLock());
    return FrontendSlot();
}

std::vector<BoxInfo> OpenBoxes() {
    Model& m = TheModel();
    std::lock_guard<std::mutex> locked(m.lock);
    std::vector<BoxInfo> boxes;
    for (const auto& box : m.boxes) boxes.push_back(box->info);
    return boxes;
}

namespace input {

// False for an id that is not open, which includes a box already answered. A result that is none
// of the buttons, such as IDCANCEL for a Yes/No box, leaves the box open and its caller waiting.
bool AnswerBox(int boxId, int result) {
    return Mutate([&](Model& m, Notes& notes) -> bool {
        for (const auto& box : m.boxes) {
            if (box->info.boxId != boxId) continue;
            if (!BoxOffers(box->info.type, result)) return false;
            std::shared_ptr<OpenBox> keep = box;
            CloseLocked(m, &notes, keep, result);
            return true;
        }
        return false;
    });
}

}  // namespace input

}  // namespace tp::window

using namespace tp::window;

// Blocks the calling thread until AnswerBox or the removal of the front-end settles the box. 0
// means that no button was pressed: the box could not be opened or was given up.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    std::shared_ptr<OpenBox> box = Mutate([&](Model& m, Notes& notes) -> std::shared_ptr<OpenBox> {
        Window* w = nullptr;
        if (owner != nullptr) {
            w = Find(m, owner);
            if (w == nullptr) return nullptr;  // an owner that is no window
        }
        if (FrontendSlot() == nullptr) return nullptr;  // nobody could answer
        auto b = std::make_shared<OpenBox>();
        b->info.boxId = m.nextBoxId++;
        b->info.owner = owner;
        b->info.caption = caption == nullptr ? u"Error" : caption;
        b->info.text = text == nullptr ? u"" : text;
        b->info.type = type;
        if (Window* d = DialogOf(m, w)) {
            b->ownerDialog = d->handle;
            // Balanced by CloseLocked. While the count is above zero, Queue refuses input for the
            // dialog.
            ++d->ownedBoxes;
        }
        m.boxes.push_back(b);
        Note n;
        n.type = Note::Type::BoxOpened;
        n.box = b->info;
        notes.push_back(std::move(n));
        return b;
    });
    if (!box) return 0;
    Model& m = TheModel();
    std::unique_lock<std::mutex> locked(m.lock);
    // The flag is tested under the lock before any sleep, so an answer that came between the
    // change above and this wait is not missed. The local pointer keeps the box alive after its
    // removal from m.boxes.
    m.changed.wait(locked, [&] { return box->answered; });
    return box->result;
}
