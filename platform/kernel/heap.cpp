// LocalAlloc / LocalFree over malloc. Every block is remembered, so that
// freeing something the heap never gave (or freeing twice) is refused with an
// error instead of corrupting memory.
#include "kernel/heap.h"

#include <cstdlib>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "device/kernel.h"
#include "kernel/fault_countdown.h"

namespace tp::kernel {
namespace {

// Gives out and takes back memory blocks, keeping each live address in a set under one mutex.
// LocalAlloc passes a request through the flag check, the fault countdown, the injected failures
// and the size cap before it asks the system, and records the block it gets. LocalFree releases
// only an address it finds in that set. The test controls change the same shared state, so they
// take the same lock.
struct Heap {
    std::mutex mutex;
    std::unordered_set<void*> live;
    std::uint64_t calls = 0;
    std::vector<std::uint64_t> failingCalls;  // absolute call numbers
    bool limitSet = false;
    std::size_t limit = 0;
};

// Never destroyed: detached threads may still allocate while the process ends.
Heap& TheHeap() {
    static Heap* heap = new Heap;
    return *heap;
}

}  // namespace

void HeapFailAllocationNumber(int n) {
    if (n < 1) {
        return;
    }
    Heap& heap = TheHeap();
    std::lock_guard lock(heap.mutex);
    // Stored as an absolute number: with 5 calls counted, n = 1 stores 6, the very next counted
    // call.
    heap.failingCalls.push_back(heap.calls + static_cast<std::uint64_t>(n));
}

void HeapFailAllocationsAbove(std::size_t bytes) {
    Heap& heap = TheHeap();
    std::lock_guard lock(heap.mutex);
    heap.limitSet = true;
    heap.limit = bytes;
}

void HeapResetFailures() {
    Heap& heap = TheHeap();
    std::lock_guard lock(heap.mutex);
    heap.failingCalls.clear();
    heap.limitSet = false;
}

std::size_t HeapLiveBlocks() {
    Heap& heap = TheHeap();
    std::lock_guard lock(heap.mutex);
    return heap.live.size();
}

}  // namespace tp::kernel


HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
    if ((flags & ~LMEM_ZEROINIT) != 0) {
        // Movable blocks are not offered.
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (tp::kernel::CountdownFails(tp::kernel::FaultPoint::HeapAllocation, "LocalAlloc")) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    tp::kernel::Heap& heap = tp::kernel::TheHeap();
    std::lock_guard lock(heap.mutex);
    // Requests refused for their flags or by the countdown never get here, so they use up no
    // number; those refused below do.
    std::uint64_t call = ++heap.calls;
    bool injected = heap.limitSet && bytes > heap.limit;
    for (auto it = heap.failingCalls.begin(); it != heap.failingCalls.end(); ++it) {
        if (*it == call) {
            heap.failingCalls.erase(it);
            injected = true;
            break;
        }
    }
    if (injected || bytes > tp::kernel::kLargestBlock) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // malloc(0) may return null, which would pass for out of memory; one byte gives an empty
    // request its own address.
    SIZE_T size = bytes != 0 ? bytes : 1;
    void* block = (flags & LMEM_ZEROINIT) != 0 ? std::calloc(1, size) : std::malloc(size);
    if (block == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    try {
        heap.live.insert(block);
    } catch (...) {
        // An unrecorded block could never be released through LocalFree, so it goes back now.
        std::free(block);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return block;
}

HLOCAL LocalFree(HLOCAL block) {
    if (block == nullptr) {
        return nullptr;
    }
    tp::kernel::Heap& heap = tp::kernel::TheHeap();
    {
        std::lock_guard lock(heap.mutex);
        // The address leaves the set before the memory is released. The other way round, another
        // thread could be given the same address in between, and this erase would drop its record.
        if (heap.live.erase(block) == 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return block;
        }
    }
    std::free(block);
    return nullptr;
}
