/*
 * Checks how raw curses input becomes the panel's own keys. A table pairs a number and a key-code
 * flag with the expected KeyCode and character, and one loop feeds each row to KeyFromCurses. The
 * rows don't depend on one another, so a new key needs only a new row.
 */
#include <curses.h>
#include <gtest/gtest.h>

#include "window/terminal/keys.h"

namespace tp::window::terminal {
namespace {

TEST(TerminalKeys, CursesValuesMapToPanelKeys) {
    struct Case {
        int value;
        // Tells a curses key code from a typed character; the number and this flag together pick
        // the key, not the number alone.
        bool keyCode;
        KeyCode code;
        // Nonzero only in rows that expect KeyCode::Char; a result with another code must carry 0.
        char32_t ch;
    };
    const Case cases[] = {
        {'\t', false, KeyCode::Tab, 0},
        {KEY_BTAB, true, KeyCode::BackTab, 0},
        {'\r', false, KeyCode::Enter, 0},
        {'\n', false, KeyCode::Enter, 0},
        {KEY_ENTER, true, KeyCode::Enter, 0},
        {27, false, KeyCode::Escape, 0},
        {127, false, KeyCode::Backspace, 0},
        {8, false, KeyCode::Backspace, 0},
        {KEY_BACKSPACE, true, KeyCode::Backspace, 0},
        {KEY_LEFT, true, KeyCode::Left, 0},
        {KEY_NPAGE, true, KeyCode::PageDown, 0},
        {KEY_PPAGE, true, KeyCode::PageUp, 0},
        {KEY_HOME, true, KeyCode::Home, 0},
        {KEY_END, true, KeyCode::End, 0},
        {KEY_F(6), true, KeyCode::SwitchLayer, 0},
        {KEY_F(4), true, KeyCode::OpenList, 0},
        {KEY_RESIZE, true, KeyCode::Resize, 0},
        {21, false, KeyCode::ClearText, 0},
        {' ', false, KeyCode::Char, U' '},
        {'y', false, KeyCode::Char, U'y'},
        {0xE9, false, KeyCode::Char, U'\u00e9'},
        {1, false, KeyCode::None, 0},       // Ctrl-A: nothing
        {0x9B, false, KeyCode::None, 0},    // a C1 control
        {KEY_F(1), true, KeyCode::None, 0},
        // A key code must not be read as the character of the same number.
        {'a', true, KeyCode::None, 0},
    };
    for (const Case& c : cases) {
        const Key k = KeyFromCurses(c.value, c.keyCode);
        // EXPECT lets the loop go on after a mismatch, so one run reports each wrong row by its
        // number.
        EXPECT_EQ(k.code, c.code) << c.value << (c.keyCode ? " (key code)" : "");
        EXPECT_EQ(k.ch, c.ch) << c.value;
    }
}

}  // namespace
}  // namespace tp::window::terminal
