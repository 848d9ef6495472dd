/*
 * Passes the tests' switch for failing socket initialisation on to the framework.
 */
#include "testing/framework_control.h"

#include "framework/framework_internal.h"

namespace tp::testing {

void FailSocketInit(bool fail) { tp::framework::SetSocketInitFails(fail); }

void ResetFrameworkControls() { tp::framework::SetSocketInitFails(false); }

}  // namespace tp::testing
