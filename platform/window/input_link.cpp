/*
 * Hands out the process-wide SystemInput, built on the first call.
 */
#include "window/input_link.h"

namespace tp::window {

InputLink& WindowSystemInput() {
    static SystemInput<InputLink> link;
    return link;
}

}  // namespace tp::window
