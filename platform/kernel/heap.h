// The local heap's internals that the test controls reach.
#pragma once

#include <cstddef>

namespace tp::kernel {

// A block above this size is refused without asking the system: a 32-bit
// device has no larger heap, and a refusal must stay a NULL, never an abort.
constexpr std::size_t kLargestBlock = 0xFFFFFFFFu;

void HeapFailAllocationNumber(int n);
void HeapFailAllocationsAbove(std::size_t bytes);
void HeapResetFailures();
// Blocks given by LocalAlloc and not yet freed.
std::size_t HeapLiveBlocks();

}  // namespace tp::kernel
