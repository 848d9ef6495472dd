// Injected failures of CreateEventW and CreateThread, set by the test
// controls, so that a program's path for an event or thread it cannot have
// can be tested.
#pragma once

namespace tp::kernel {

enum class CreationKind { Event, Thread };

// The n-th creation of that kind from now (1 = next) is refused.
void CreationFailNumber(CreationKind kind, int n);
void CreationResetFailures();
// Counts one creation of that kind; true when it is to be refused.
bool NextCreationRefused(CreationKind kind);

}  // namespace tp::kernel
