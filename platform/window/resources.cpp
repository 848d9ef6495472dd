// The program's resources: the tables its module registers, lookup by id or
// name, string table, icons.
#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "device/module.h"
#include "window/window_system.h"

namespace {

using tp::module::IconGroup;
using tp::module::IconImage;
using tp::module::ResourceEntry;

// Points at the registered array without copying it, so the entries must stay in place until
// UnregisterResources.
struct Table {
    const ResourceEntry* entries;
    std::size_t count;
};

// `lock` guards all the other members, and the functions named ...Locked expect their caller to
// hold it. `icons` leads from a group's entry to its handle and `images` from that handle to the
// pictures; both are filled and emptied together.
struct Registry {
    std::mutex lock;
    std::vector<Table> tables;  // registration order; searched from the back
    std::map<const ResourceEntry*, HICON> icons;
    std::map<HICON, std::vector<const IconImage*>> images;
    std::uintptr_t nextIcon = 0x2000;
};

// Built on first use: tables register during static initialisation.
Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

// A fixed number that serves as a handle: it is compared and handed out here, never read through.
HMODULE ProgramModule() { return reinterpret_cast<HMODULE>(static_cast<std::uintptr_t>(0x00010000)); }

bool OurModule(HMODULE module) { return module == nullptr || module == ProgramModule(); }

// Folds ASCII letters alone; other characters have to match exactly.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool SameName(LPCWSTR a, LPCWSTR b) {
    if (a == nullptr || b == nullptr) return false;
    bool ia = IS_INTRESOURCE(a);
    bool ib = IS_INTRESOURCE(b);
    // A name may be a small number in place of a pointer. A number equals only the same number,
    // never a string, and returning here keeps the loop below from reading through it: id 5 and
    // the text "5" are different names.
    if (ia || ib) return ia && ib && a == b;
    for (;; ++a, ++b) {
        if (Lower(*a) != Lower(*b)) return false;
        if (*a == u'\0') return true;
    }
}

// Goes through the tables newest first, so a later table hides an entry of the same type and name
// in an earlier one. Within one table the first match wins.
const ResourceEntry* FindLocked(Registry& r, LPCWSTR name, LPCWSTR type) {
    for (auto t = r.tables.rbegin(); t != r.tables.rend(); ++t) {
        for (std::size_t i = 0; i < t->count; ++i) {
            const ResourceEntry& e = t->entries[i];
            if (SameName(e.type, type) && SameName(e.name, name)) return &e;
        }
    }
    return nullptr;
}

// A handle is only trusted when it is an entry of a table registered now.
const ResourceEntry* CheckLocked(Registry& r, HRSRC resource) {
    auto* e = reinterpret_cast<const ResourceEntry*>(resource);
    for (const Table& t : r.tables) {
        // Compares addresses and does not read through `e`, so a handle into a table that has gone
        // is simply not found.
        if (e >= t.entries && e < t.entries + t.count) return e;
    }
    return nullptr;
}

bool ValidImage(const ResourceEntry* e) {
    // The size has to match exactly before the data is read as an IconImage.
    if (e == nullptr || e->data == nullptr || e->size != sizeof(IconImage)) return false;
    const auto* image = static_cast<const IconImage*>(e->data);
    return image->width > 0 && image->height > 0 && image->pixels != nullptr;
}

}  // namespace

namespace tp::module {

void RegisterResources(const ResourceEntry* entries, std::size_t count) {
    if (entries == nullptr || count == 0) return;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> locked(r.lock);
    r.tables.push_back(Table{entries, count});
}

void UnregisterResources(const ResourceEntry* entries) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> locked(r.lock);
    // Removes each registration of this array, so a table registered twice goes with one call.
    r.tables.erase(std::remove_if(r.tables.begin(), r.tables.end(),
                                  [&](const Table& t) { return t.entries == entries; }),
                   r.tables.end());
    // Icons made from the table's groups stay valid handles with their images
    // only while the table is there: forget them.
    for (auto it = r.icons.begin(); it != r.icons.end();) {
        // Runs after the table has left the list, so a key that lies in no remaining table
        // belonged to it. The images go first, because their key is read from the entry erased
        // next.
        if (CheckLocked(r, reinterpret_cast<HRSRC>(const_cast<ResourceEntry*>(it->first))) == nullptr) {
            r.images.erase(it->second);
            it = r.icons.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace tp::module

HMODULE GetModuleHandleW(LPCWSTR moduleName) {
    // The program is the only module.
    return moduleName == nullptr ? ProgramModule() : nullptr;
}

// The handle is the entry's own address. LoadResource and SizeofResource check it again, as its
// table may have been unregistered since.
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
    if (!OurModule(module) || name == nullptr || type == nullptr) return nullptr;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> locked(r.lock);
    return reinterpret_cast<HRSRC>(const_cast<ResourceEntry*>(FindLocked(r, name, type)));
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
    if (!OurModule(module)) return nullptr;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> locked(r.lock);
    const ResourceEntry* e = CheckLocked(r, resource);
    // The data itself, no copy: resources are read-only images.
    return e == nullptr ? nullptr : const_cast<void*>(e->data);
}

// LoadResource already returned the data's address, so there is nothing left to do.
LPVOID LockResource(HGLOBAL loaded) { return loaded; }

DWORD SizeofResource(HMODULE module, HRSRC resource) {
    if (!OurModule(module)) return 0;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> locked(r.lock);
    const ResourceEntry* e = CheckLocked(r, resource);
    return e == nullptr ? 0 : e->size;
}

int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int capacity) {
    if (buffer == nullptr || capacity <= 0) return 0;
    // Set before the checks that follow, so the caller finds an empty string when the lookup
    // fails.
    buffer[0] = u'\0';
    if (!OurModule(instance)) return 0;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> locked(r.lock);
    const ResourceEntry* e = FindLocked(r, MAKEINTRESOURCEW(id), RT_STRING());
    if (e == nullptr || e->data == nullptr) return 0;
    const auto* text = static_cast<const WCHAR*>(e->data);
    std::size_t length = 0;
    // The size is in bytes: 10 bytes hold at most 5 characters. The text may end sooner at a zero
    // and need not have one at all.
    std::size_t most = e->size / sizeof(WCHAR);
    while (length < most && text[length] != u'\0') ++length;
    return tp::window::CopyOut(std::u16string_view(text, length), buffer, capacity);
}

HICON LoadIconW(HINSTANCE instance, LPCWSTR name) {
    // A null instance asks for the system's icons, which there are none of.
    if (instance == nullptr || instance != ProgramModule() || name == nullptr) return nullptr;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> locked(r.lock);
    const ResourceEntry* group = FindLocked(r, name, RT_GROUP_ICON());
    if (group == nullptr || group->data == nullptr || group->size != sizeof(IconGroup)) return nullptr;
    auto known = r.icons.find(group);
    if (known != r.icons.end()) return known->second;  // one handle per resource icon
    const auto* g = static_cast<const IconGroup*>(group->data);
    if (g->imageCount == 0 || g->imageIds == nullptr) return nullptr;
    std::vector<const IconImage*> images;
    for (UINT i = 0; i < g->imageCount; ++i) {
        const ResourceEntry* e = FindLocked(r, MAKEINTRESOURCEW(g->imageIds[i]), RT_ICON());
        // One missing or malformed image refuses the whole icon, before anything has been recorded
        // for it.
        if (!ValidImage(e)) return nullptr;
        images.push_back(static_cast<const IconImage*>(e->data));
    }
    // Largest area first, 48x48 (2304) before 32x32 (1024); images of equal area keep the group's
    // order.
    std::stable_sort(images.begin(), images.end(), [](const IconImage* a, const IconImage* b) {
        return a->width * a->height > b->width * b->height;
    });
    HICON icon = reinterpret_cast<HICON>(r.nextIcon);
    // Numbers are not handed out again, so the handle of a forgotten icon cannot come to mean a
    // newer one.
    r.nextIcon += 4;
    r.icons.emplace(group, icon);
    r.images.emplace(icon, std::move(images));
    return icon;
}

namespace tp::window {

// Returns a copy of the list, which can be read after the lock is released. The images pointed to
// still belong to the registered table.
std::vector<const tp::module::IconImage*> IconImages(HICON icon) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> locked(r.lock);
    auto it = r.images.find(icon);
    return it == r.images.end() ? std::vector<const IconImage*>() : it->second;
}

}  // namespace tp::window
