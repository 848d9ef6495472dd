// How a program hands its resources to the platform: the program's module
// registers a table of entries once, during static initialisation, in place of
// the resource section of a program file on the device.
#pragma once

#include <cstddef>

#include "device/types.h"

namespace tp::module {

// What an entry's data holds, by type:
//   RT_DIALOG      a DialogTemplate (window.h); size sizeof(DialogTemplate)
//   RT_DLGINIT     the dialog's initial lists in their binary layout
//   RT_STRING      one string of the string table: the entry is named by the
//                  string's id and holds its UTF-16 text, NUL-terminated;
//                  size in bytes, NUL included
//   RT_ICON        an IconImage; size sizeof(IconImage)
//   RT_GROUP_ICON  an IconGroup; size sizeof(IconGroup)
//   anything else  raw bytes, handed out as they are (no copy)
// String names (of types and of resources) match without regard to case.
struct ResourceEntry {
    LPCWSTR type;  // MAKEINTRESOURCEW(n) or a string name such as u"WAVE"
    LPCWSTR name;  // MAKEINTRESOURCEW(id) or a string name
    const void* data;
    DWORD size;
};

// One image of an icon (resource type RT_ICON): 16 colours, one palette index
// per pixel, rows from the top.
struct IconImage {
    int width;
    int height;
    DWORD palette[16];  // 0x00RRGGBB
    const BYTE* pixels; // width * height indices into the palette
};
// An icon group (RT_GROUP_ICON): the ids of its RT_ICON images.
struct IconGroup {
    const WORD* imageIds;
    UINT imageCount;
};

// Registers the program's resources. Later tables are searched first, so a
// test can put a resource in place of the program's own.
void RegisterResources(const ResourceEntry* entries, std::size_t count);
// Takes back a table registered before (tests).
void UnregisterResources(const ResourceEntry* entries);

}  // namespace tp::module
