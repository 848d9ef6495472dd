/*
 * Turns character drawings into palette-indexed pixels at compile time and publishes them as two
 * icon images and a group. Each drawing passes through Pixels, which maps every character with
 * PaletteIndex. An image record carries its own palette entries but only points at its pixels, and
 * the group refers to the images by id alone.
 */
#include "res/panel_icon.h"

#include <array>
#include <cstddef>

namespace {

// The 16 colours, 0x00RRGGBB.
constexpr DWORD kPalette[16] = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};

// One character per pixel: '.' background (white), '#' outline (black),
// 'g' magnet (grey), 's' cone (silver), 'w' the cone's lit rim (white),
// 'b' 'B' 'c' the sound waves (navy, blue, teal).
constexpr BYTE PaletteIndex(char c) {
    // The results are positions in kPalette: 'B' gives 12, which is 0x0000FF. An unknown character
    // does not stop the build; it becomes white.
    switch (c) {
    case '#': return 0;
    case 'b': return 4;
    case 'c': return 6;
    case 's': return 7;
    case 'g': return 8;
    case 'B': return 12;
    default: return 15;  // '.', 'w'
    }
}

// N is the number of rows and also the width taken from each row, so a drawing must be square.
// Characters beyond N are ignored.
template <std::size_t N>
constexpr std::array<BYTE, N * N> Pixels(const char* const (&rows)[N]) {
    std::array<BYTE, N * N> out{};
    for (std::size_t y = 0; y < N; ++y) {
        // Pixels are stored row by row from the top: the '#' in row 1, column 8 of the small
        // drawing lands at 1 * 16 + 8 = 24.
        for (std::size_t x = 0; x < N; ++x) out[y * N + x] = PaletteIndex(rows[y][x]);
    }
    return out;
}

// A missing row would leave a null pointer at the end, which fails the compile-time evaluation in
// Pixels.
constexpr const char* kLargeArt[32] = {
    "................................",
    "................................",
    "...........................c....",
    "...........................cc...",
    ".................#..........cc..",
    "................##...........cc.",
    "...............#w#......BB...cc.",
    "..............#ws#.......BB...cc",
    ".............#wss#........BB..cc",
    "............#wsss#...bb...BB...c",
    "...........#wssss#....bb...BB..c",
    "..........#wsssss#.....bb..BB..c",
    "...#######wssssss#.....bb..BB...",
    "...#gggggssssssss#......bb..BB..",
    "...#gggggssssssss#......bb..BB..",
    "...#gggggssssssss#......bb..BB..",
    "...#gggggssssssss#......bb..BB..",
    "...#gggggssssssss#......bb..BB..",
    "...#gggggssssssss#......bb..BB..",
    "...#######sssssss#.....bb..BB...",
    "..........#ssssss#.....bb..BB..c",
    "...........#sssss#....bb...BB..c",
    "............#ssss#...bb...BB...c",
    ".............#sss#........BB..cc",
    "..............#ss#.......BB...cc",
    "...............#s#......BB...cc.",
    "................##...........cc.",
    ".................#..........cc..",
    "...........................cc...",
    "...........................c....",
    "................................",
    "................................",
};

// Drawn separately, not scaled from the large picture, so a change to one has to be repeated in
// the other by hand.
constexpr const char* kSmallArt[16] = {
    "................",
    "........#.......",
    ".......##...c...",
    "......#w#....c..",
    ".....#ws#.b...c.",
    ".####wss#..b..c.",
    ".#ggssss#..b...c",
    ".#ggssss#..b...c",
    ".#ggssss#..b...c",
    ".#ggssss#..b...c",
    ".####sss#..b..c.",
    ".....#ss#.b...c.",
    "......#s#....c..",
    ".......##...c...",
    "........#.......",
    "................",
};

// Static storage keeps the pointers in the image records valid for the whole run.
constexpr std::array<BYTE, 32 * 32> kLargePixels = Pixels(kLargeArt);
constexpr std::array<BYTE, 16 * 16> kSmallPixels = Pixels(kSmallArt);

constexpr WORD kImageIds[] = {kPanelIconLargeId, kPanelIconSmallId};

}  // namespace

const tp::module::IconImage kPanelIconLarge = {
    32, 32,
    {kPalette[0], kPalette[1], kPalette[2], kPalette[3], kPalette[4], kPalette[5], kPalette[6],
     kPalette[7], kPalette[8], kPalette[9], kPalette[10], kPalette[11], kPalette[12], kPalette[13],
     kPalette[14], kPalette[15]},
    kLargePixels.data(),
};

const tp::module::IconImage kPanelIconSmall = {
    16, 16,
    {kPalette[0], kPalette[1], kPalette[2], kPalette[3], kPalette[4], kPalette[5], kPalette[6],
     kPalette[7], kPalette[8], kPalette[9], kPalette[10], kPalette[11], kPalette[12], kPalette[13],
     kPalette[14], kPalette[15]},
    kSmallPixels.data(),
};

// The 2 is the length of kImageIds and must change with it.
const tp::module::IconGroup kPanelIconGroup = {kImageIds, 2};
