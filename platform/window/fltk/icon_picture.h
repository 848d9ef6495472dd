// Icon images of the program's resources as pictures FLTK can show.
#pragma once

#include "device/module.h"
#include "window/fltk/window_link.h"

namespace tp::window::fltk {

// Every pixel opaque: the device's 16-colour images carry no mask here.
IconPicture PictureOf(const tp::module::IconImage& image);

}  // namespace tp::window::fltk
