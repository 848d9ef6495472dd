// The panel's resources as readable tables: dialog template 102, its initial
// lists, icon 128 and the string table. panel_resources.cpp hands them to the
// platform at start.
#pragma once

#include <vector>

#include "device/module.h"
#include "device/window.h"

// One entry of the panel's initial lists: a string added to a combo box.
struct InitialListEntry {
    WORD control;
    LPCWSTR text;
};

extern const DialogTemplate kTestPanelTemplate;
extern const InitialListEntry kTestPanelInitialLists[];
extern const UINT kTestPanelInitialListCount;

// The initial lists in the resource's binary layout (RT_DLGINIT): per entry
// the control id (16 bits), 0x0403 (16 bits), the byte length of the text
// with its NUL (32 bits) and the UTF-16 text; a zero id ends the block.
std::vector<BYTE> EncodeInitialLists(const InitialListEntry* entries, UINT count);
