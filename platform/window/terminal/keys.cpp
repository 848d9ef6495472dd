/*
 * Turns one value read from curses into the panel's own key, keeping no state between calls;
 * whatever the panel has no use for becomes `KeyCode::None`.
 */
#include "window/terminal/keys.h"

#include <curses.h>

namespace tp::window::terminal {

// The flag must come from the same read as the value, because the two ranges overlap: 258 is
// KEY_DOWN as a key code but the letter U+0102 as a character.
Key KeyFromCurses(int value, bool isKeyCode) {
    if (isKeyCode) {
        switch (value) {
        case KEY_BTAB: return {KeyCode::BackTab};
        case KEY_ENTER: return {KeyCode::Enter};
        case KEY_BACKSPACE: return {KeyCode::Backspace};
        case KEY_DC: return {KeyCode::Delete};
        case KEY_LEFT: return {KeyCode::Left};
        case KEY_RIGHT: return {KeyCode::Right};
        case KEY_UP: return {KeyCode::Up};
        case KEY_DOWN: return {KeyCode::Down};
        case KEY_PPAGE: return {KeyCode::PageUp};
        case KEY_NPAGE: return {KeyCode::PageDown};
        case KEY_HOME: return {KeyCode::Home};
        case KEY_END: return {KeyCode::End};
        case KEY_F(4): return {KeyCode::OpenList};
        case KEY_F(6): return {KeyCode::SwitchLayer};
        case KEY_RESIZE: return {KeyCode::Resize};
        default: return {};
        }
    }
    switch (value) {
    case '\t': return {KeyCode::Tab};
    case '\r':
    case '\n': return {KeyCode::Enter};
    case 27: return {KeyCode::Escape};
    case 8:
    case 127: return {KeyCode::Backspace};
    case 21: return {KeyCode::ClearText};
    case 12: return {KeyCode::Redraw};
    default: break;
    }
    // Control codes not matched above, 0x80 to 0x9F, surrogates and negative values yield None, so
    // `ch` holds a valid code point: 0xE9 passes, 0x9B does not.
    if (value >= 0x20 && value != 0x7F && !(value >= 0x80 && value < 0xA0) && value <= 0x10FFFF &&
        !(value >= 0xD800 && value <= 0xDFFF)) {
        return {KeyCode::Char, static_cast<char32_t>(value)};
    }
    return {};
}

}  // namespace tp::window::terminal
