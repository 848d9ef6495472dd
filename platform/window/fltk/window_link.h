// What the window front-end asks of the window system: a person's input,
// the pictures of an icon, and the screen it found. The program's link goes
// to tp::window; tests put a recording one in its place.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "window/frontend.h"
#include "window/input_link.h"

namespace tp::window::fltk {

// One picture of an icon, 8-bit RGBA rows from the top.
struct IconPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

class WindowLink : public InputLink {
public:
    // The pictures of an icon the program set (WM_SETICON), largest first;
    // empty when the icon is unknown.
    virtual std::vector<IconPicture> IconPictures(HICON icon) = 0;
    // The screen and the part of it windows may cover, once at start.
    virtual void ScreenFound(const RECT& screen, const RECT& workArea) = 0;
};

// The link to the window system of this process.
std::unique_ptr<WindowLink> MakeSystemLink();

}  // namespace tp::window::fltk
