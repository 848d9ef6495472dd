/*
 * Turns a palette-indexed icon into a flat array of RGBA bytes, four to a pixel, in the order the
 * source pixels come.
 */
#include "window/fltk/icon_picture.h"

namespace tp::window::fltk {

IconPicture PictureOf(const tp::module::IconImage& image) {
    IconPicture picture;
    // An image with no size or no pixels gives back the picture as constructed.
    if (image.width <= 0 || image.height <= 0 || !image.pixels) return picture;
    picture.width = image.width;
    picture.height = image.height;
    const std::size_t count = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    picture.rgba.resize(count * 4);
    for (std::size_t i = 0; i < count; ++i) {
        // The mask keeps the index within 0 to 15. Colour 0x00FF8000 becomes the bytes FF, 80, 00,
        // FF.
        const DWORD colour = image.palette[image.pixels[i] & 0x0F];
        picture.rgba[i * 4 + 0] = static_cast<std::uint8_t>((colour >> 16) & 0xFF);
        picture.rgba[i * 4 + 1] = static_cast<std::uint8_t>((colour >> 8) & 0xFF);
        picture.rgba[i * 4 + 2] = static_cast<std::uint8_t>(colour & 0xFF);
        picture.rgba[i * 4 + 3] = 0xFF;
    }
    return picture;
}

}  // namespace tp::window::fltk
