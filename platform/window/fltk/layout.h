// Where the dialog and its controls go on the screen: dialog units mapped
// with the dialog font's base units, a drawn caption bar on top (unless a
// window manager draws the caption), and the whole panel scaled down when the
// screen is smaller than the dialog.
#pragma once

#include <functional>
#include <vector>

#include "window/frontend.h"

namespace tp::window::fltk {

struct BaseUnits {
    int x = kBaseUnitX;  // average character width of the dialog font, pixels
    int y = kBaseUnitY;  // character height
};

struct PixelBox {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const PixelBox&) const = default;
};

// The device's rule: x and widths times base x / 4, y and heights times
// base y / 8, rounded to the nearest pixel.
PixelBox MapDialogUnits(const RECT& dialogUnits, BaseUnits units);

// The base units the window system mapped the controls with, read back from
// the first control whose pixels and dialog units both have a size; the
// dialog's own rectangles next; `fallback` when nothing tells.
BaseUnits InferBaseUnits(const WindowState& dialog, const std::vector<WindowState>& controls,
                         BaseUnits fallback);

class PanelLayout {
public:
    // `workArea`: the part of the screen a window may cover. `drawnCaption`:
    // the panel draws its own caption bar (no window manager frames it).
    PanelLayout(const WindowState& dialog, const std::vector<WindowState>& controls,
                const PixelBox& workArea, bool drawnCaption = true);

    double scale() const { return scale_; }            // 1, or less on a small screen
    const PixelBox& window() const { return window_; }  // on the screen, caption bar included
    int captionHeight() const { return captionHeight_; }
    int fontSize() const { return fontSize_; }
    BaseUnits units() const { return units_; }

    // A control inside the window (caption bar above it), scaled. A combo box
    // gets the height of its edit part: its template height is that of the
    // dropped list.
    PixelBox Control(const WindowState& control) const;
    // Just the scaling, for sizes that are already pixels of the client area.
    int Scaled(int pixels) const;

    // Makes the font the largest, no larger than the first guess, whose
    // average character width (the device's measure: the width of "A".."Z"
    // "a".."z" over 26, plus 1, halved) is at most the base unit x, so that
    // the template's texts fit their controls as they do on the device.
    // `alphabetWidth(size)`: the width of those 52 letters at that size.
    void FitFont(const std::function<double(int size)>& alphabetWidth);

private:
    PixelBox ScaledBox(const PixelBox& client) const;

    BaseUnits units_;
    double scale_ = 1.0;
    int captionHeight_ = 0;
    int fontSize_ = 0;
    PixelBox window_;
};

}  // namespace tp::window::fltk
