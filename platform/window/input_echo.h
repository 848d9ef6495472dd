// A front-end's own input coming back. Input handed to the window system
// is told back later, after keys or moves that came since; an echo of an
// older input must not undo a newer one.
#pragma once

#include <algorithm>
#include <deque>

namespace tp::window {

// True when `told` is one of the values still on their way back in `sent`:
// it and the older ones are dropped. False when the change is not one of
// them (the program's own): nothing sent is awaited any longer.
template <typename T>
bool TakeEcho(std::deque<T>& sent, const T& told) {
    const auto it = std::find(sent.begin(), sent.end(), told);
    if (it == sent.end()) {
        sent.clear();
        return false;
    }
    sent.erase(sent.begin(), it + 1);
    return true;
}

}  // namespace tp::window
