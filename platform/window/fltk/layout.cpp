/*
 * Works out where a dialog and its controls go, in pixels. The constructor settles the base units
 * first, then one scale that shrinks but never enlarges, then caption height, font size and window
 * box. Control() reads those results, so controls shrink by the same factor as the window. Window
 * positions are screen coordinates, while control boxes count from the window's top left, caption
 * included.
 */
#include "window/fltk/layout.h"

#include <algorithm>
#include <cmath>

namespace tp::window::fltk {
namespace {

// Rounds halves away from zero: 7 * 6 / 4 is 10.5 and gives 11, and -7 gives -11. The denominator
// must be positive.
int MulDivRound(long value, long numerator, long denominator) {
    const long product = value * numerator;
    const long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator : (product - half) / denominator);
}

bool HasSize(const RECT& r) { return r.right > r.left && r.bottom > r.top; }

// Height of a combo box's edit part in dialog units: one line of the
// dialog font with its frame.
constexpr long kComboEditUnits = 12;
// Caption bar and font, in base-unit terms of the device's dialog font.
constexpr double kCaptionPerBaseY = 1.25;
constexpr double kFontPerBaseY = 1.0;

}  // namespace

// Both edges are mapped and then subtracted, so boxes that touch in dialog units touch in pixels.
// With units.x 6, left 3 and right 10 map to 5 and 15: width 10, though 7 units alone would round
// to 11.
PixelBox MapDialogUnits(const RECT& du, BaseUnits units) {
    PixelBox box;
    box.x = MulDivRound(du.left, units.x, 4);
    box.y = MulDivRound(du.top, units.y, 8);
    box.w = MulDivRound(du.right, units.x, 4) - box.x;
    box.h = MulDivRound(du.bottom, units.y, 8) - box.y;
    return box;
}

// Runs the mapping backwards: a control 50 units wide and 75 pixels wide gives x = 75 * 4 / 50 =
// 6. The first usable control wins, then the dialog itself, then the fallback.
BaseUnits InferBaseUnits(const WindowState& dialog, const std::vector<WindowState>& controls,
                         BaseUnits fallback) {
    auto fromPair = [](const RECT& du, const RECT& px, BaseUnits* out) {
        if (!HasSize(du) || !HasSize(px)) return false;
        out->x = MulDivRound(px.right - px.left, 4, du.right - du.left);
        out->y = MulDivRound(px.bottom - px.top, 8, du.bottom - du.top);
        // A unit rounded down to zero would collapse every box, so such a pair is passed over.
        return out->x > 0 && out->y > 0;
    };
    BaseUnits found;
    for (const WindowState& control : controls) {
        // A combo box's pixels may hold the edit part only: not a clean pair.
        if (control.kind == ControlKind::ComboBox) continue;
        if (fromPair(control.dialogUnits, control.pixels, &found)) return found;
    }
    if (fromPair(dialog.dialogUnits, dialog.pixels, &found)) return found;
    return fallback;
}

PanelLayout::PanelLayout(const WindowState& dialog, const std::vector<WindowState>& controls,
                         const PixelBox& workArea, bool drawnCaption)
    : units_(InferBaseUnits(dialog, controls, BaseUnits{})) {
    const RECT du = dialog.dialogUnits;
    const RECT size{0, 0, du.right - du.left, du.bottom - du.top};
    const PixelBox client = MapDialogUnits(size, units_);
    const int caption = drawnCaption ? static_cast<int>(std::lround(units_.y * kCaptionPerBaseY)) : 0;
    // At least 1, because both sizes are divisors below.
    const int outerW = std::max(client.w, 1);
    const int outerH = std::max(client.h + caption, 1);
    if (workArea.w > 0 && workArea.h > 0) {
        // The tighter direction decides: 400 x 600 in a work area of 800 x 480 gives 0.8.
        scale_ = std::min({1.0, static_cast<double>(workArea.w) / outerW,
                           static_cast<double>(workArea.h) / outerH});
    }
    captionHeight_ = Scaled(caption);
    fontSize_ = std::max(6, static_cast<int>(std::lround(units_.y * kFontPerBaseY * scale_)));
    window_.w = Scaled(outerW);
    window_.h = Scaled(outerH);

    // Where the window system put the dialog (centred in the work area we
    // reported), as long as that keeps it whole on the screen; else centred.
    const bool placed = HasSize(dialog.pixels) && scale_ == 1.0;
    window_.x = placed ? dialog.pixels.left : workArea.x + (workArea.w - window_.w) / 2;
    window_.y = placed ? dialog.pixels.top : workArea.y + (workArea.h - window_.h) / 2;
    if (workArea.w > 0 && workArea.h > 0) {
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // does not allow.
        window_.x = std::clamp(window_.x, workArea.x, std::max(workArea.x, workArea.x + workArea.w - window_.w));
        window_.y = std::clamp(window_.y, workArea.y, std::max(workArea.y, workArea.y + workArea.h - window_.h));
    }
}

// Steps down from the current size until the average letter width fits the scaled base unit, so it
// never enlarges the font. With a limit of 6, a width of 312 averages 6.5 and is refused, while
// 286 averages 6 and is taken. The smallest size is used unmeasured.
void PanelLayout::FitFont(const std::function<double(int size)>& alphabetWidth) {
    constexpr int kSmallest = 6;
    const double limit = units_.x * scale_;
    for (int size = fontSize_; size > kSmallest; --size) {
        const double average = (alphabetWidth(size) / 26.0 + 1.0) / 2.0;
        if (average <= limit) {
            fontSize_ = size;
            return;
        }
    }
    fontSize_ = kSmallest;
}

int PanelLayout::Scaled(int pixels) const { return static_cast<int>(std::lround(pixels * scale_)); }

PixelBox PanelLayout::ScaledBox(const PixelBox& client) const {
    // Edges are scaled, not sizes, so that neighbours stay neighbours.
    PixelBox out;
    out.x = Scaled(client.x);
    out.y = Scaled(client.y) + captionHeight_;
    out.w = Scaled(client.x + client.w) - out.x;
    // The caption height is in both the bottom edge and out.y, so it moves the box down without
    // making it taller.
    out.h = Scaled(client.y + client.h) + captionHeight_ - out.y;
    return out;
}

PixelBox PanelLayout::Control(const WindowState& control) const {
    PixelBox client;
    if (HasSize(control.pixels)) {
        client = {control.pixels.left, control.pixels.top, control.pixels.right - control.pixels.left,
                  control.pixels.bottom - control.pixels.top};
    } else {
        client = MapDialogUnits(control.dialogUnits, units_);
    }
    if (control.kind == ControlKind::ComboBox) {
        // Capped before scaling: with units_.y 16 the limit is 24 pixels, and a lower box keeps
        // its height.
        client.h = std::min(client.h, MulDivRound(kComboEditUnits, units_.y, 8));
    }
    return ScaledBox(client);
}

}  // namespace tp::window::fltk
