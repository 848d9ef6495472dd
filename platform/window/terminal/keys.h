// Keys as the panel understands them, apart from how the terminal sends them.
#pragma once

namespace tp::window::terminal {

enum class KeyCode {
    None,       // nothing the panel uses
    Char,       // a printable character, in Key::ch
    Tab,
    BackTab,    // Shift-Tab
    Enter,
    Escape,
    Backspace,
    Delete,
    Left,
    Right,
    Up,
    Down,
    PageUp,
    PageDown,
    Home,
    End,
    SwitchLayer,  // F6: between the panel and an ownerless box
    OpenList,     // F4: a combo box's list, like Down
    ClearText,    // Ctrl-U
    Redraw,       // Ctrl-L
    Resize,
};

struct Key {
    KeyCode code = KeyCode::None;
    char32_t ch = 0;
};

// A key as ncurses reports it (get_wch: `isKeyCode` for KEY_* values).
Key KeyFromCurses(int value, bool isKeyCode);

}  // namespace tp::window::terminal
