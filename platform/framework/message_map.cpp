// Message maps: each class's table, searched from the most derived class to
// the root, the first matching entry wins.
#include "device/framework.h"

const tp::framework::MessageMap* CCmdTarget::GetThisMessageMap() {
    static const tp::framework::MessageMapEntry kEntries[] = {{0, 0, 0, nullptr}};
    static const tp::framework::MessageMap kMap = {nullptr, kEntries};
    return &kMap;
}

const tp::framework::MessageMap* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

BOOL CCmdTarget::OnCmdMsg(UINT id, UINT code) {
    for (const tp::framework::MessageMap* map = GetMessageMap(); map != nullptr;
         map = map->base != nullptr ? map->base() : nullptr) {
        for (const tp::framework::MessageMapEntry* entry = map->entries; entry->handler != nullptr;
             ++entry) {
            if (entry->message == WM_COMMAND && entry->code == code && entry->id == id) {
                entry->handler(this);
                return TRUE;
            }
        }
    }
    return FALSE;
}
