// Icon 128, the panel's picture of a speaker: two images (32 x 32 and
// 16 x 16, 16 colours) drawn as character art in panel_icon.cpp.
#pragma once

#include "device/module.h"

constexpr WORD kPanelIconLargeId = 1;  // RT_ICON ids of the two images
constexpr WORD kPanelIconSmallId = 2;

extern const tp::module::IconImage kPanelIconLarge;
extern const tp::module::IconImage kPanelIconSmall;
extern const tp::module::IconGroup kPanelIconGroup;
