/*
 * Maps handles to shared kernel objects through one process-wide table of reusable slots, guarded
 * by a single mutex. Inserting takes a free slot or appends one and packs its index and generation
 * into the handle; lookup and removal unpack the handle and check both. CloseHandle first removes
 * the object under the lock, then lets it finish its work outside it.
 */
#include "kernel/handle_table.h"

#include <cstdint>
#include <mutex>
#include <vector>

#include "device/kernel.h"

namespace tp::kernel {
namespace {

// handle = ((generation << kSlotBits) | (slot + 1)) << 2: never 0, never -1,
// a multiple of four like the device's handles.
constexpr unsigned kSlotBits = 20;
constexpr std::uint64_t kSlotMask = (std::uint64_t{1} << kSlotBits) - 1;
// The highest index is therefore 1048574, whose slot + 1 fills all twenty bits without spilling
// into the generation.
constexpr std::size_t kMaxSlots = kSlotMask;  // slot + 1 must fit the mask

struct Slot {
    std::uint32_t generation = 0;
    std::shared_ptr<KernelObject> object;
};

struct Table {
    std::mutex mutex;
    std::vector<Slot> slots;
    std::vector<std::size_t> freeSlots;
    std::size_t open = 0;
};

// Never destroyed: detached threads may still close handles while the process ends.
Table& TheTable() {
    static Table* table = new Table;
    return *table;
}

HANDLE Encode(std::size_t slot, std::uint32_t generation) {
    // Slot 0 at generation 0 gives 4; once closed and reused, at generation 1, it gives 0x400004,
    // so the old handle no longer matches.
    std::uint64_t value = ((std::uint64_t{generation} << kSlotBits) | (slot + 1)) << 2;
    return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value));
}

// The slot a handle names in `table`, if it still names a live object.
Slot* Find(Table& table, HANDLE handle) {
    auto value = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(handle));
    if ((value & 3) != 0) {
        return nullptr;
    }
    value >>= 2;
    std::uint64_t slotPlusOne = value & kSlotMask;
    std::uint64_t generation = value >> kSlotBits;
    // A null handle ends here with slotPlusOne 0; the range must be checked before the vector is
    // indexed.
    if (slotPlusOne == 0 || slotPlusOne > table.slots.size() || generation > UINT32_MAX) {
        return nullptr;
    }
    Slot& slot = table.slots[static_cast<std::size_t>(slotPlusOne - 1)];
    // A free slot already carries its next generation, so the generation alone cannot show that an
    // object is there.
    if (slot.object == nullptr || slot.generation != generation) {
        return nullptr;
    }
    return &slot;
}

// Find, with the invalid-handle error set when the handle names nothing.
Slot* FindLive(Table& table, HANDLE handle) {
    Slot* slot = Find(table, handle);
    if (slot == nullptr) {
        SetInvalidHandleError();
    }
    return slot;
}

}  // namespace

void SetInvalidHandleError() {
    SetLastError(ERROR_INVALID_HANDLE);
}

HANDLE InsertObject(std::shared_ptr<KernelObject> object) {
    Table& table = TheTable();
    std::lock_guard lock(table.mutex);
    try {
        std::size_t index;
        if (!table.freeSlots.empty()) {
            index = table.freeSlots.back();
            table.freeSlots.pop_back();
        } else {
            if (table.slots.size() >= kMaxSlots) {
                SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                return nullptr;
            }
            table.slots.emplace_back();
            index = table.slots.size() - 1;
            // Keep room to give the slot back without allocating.
            table.freeSlots.reserve(table.slots.size());
        }
        Slot& slot = table.slots[index];
        slot.object = std::move(object);
        ++table.open;
        return Encode(index, slot.generation);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

std::shared_ptr<KernelObject> LookupObject(HANDLE handle) {
    Table& table = TheTable();
    std::lock_guard lock(table.mutex);
    Slot* slot = FindLive(table, handle);
    if (slot == nullptr) {
        return nullptr;
    }
    // The caller gets its own share, which keeps the object alive even if another thread closes
    // the handle right after the lock is released.
    return slot->object;
}

std::shared_ptr<KernelObject> RemoveObject(HANDLE handle) {
    Table& table = TheTable();
    std::lock_guard lock(table.mutex);
    Slot* slot = FindLive(table, handle);
    if (slot == nullptr) {
        return nullptr;
    }
    // Moved out rather than reset here, so that a last reference is dropped by the caller, after
    // the mutex is released.
    std::shared_ptr<KernelObject> object = std::move(slot->object);
    slot->object = nullptr;
    ++slot->generation;
    table.freeSlots.push_back(static_cast<std::size_t>(slot - table.slots.data()));
    --table.open;
    return object;
}

std::size_t OpenHandleCount() {
    Table& table = TheTable();
    std::lock_guard lock(table.mutex);
    return table.open;
}

}  // namespace tp::kernel

BOOL CloseHandle(HANDLE handle) {
    std::shared_ptr<tp::kernel::KernelObject> object = tp::kernel::RemoveObject(handle);
    if (object == nullptr) {
        return FALSE;
    }
    // The handle is gone even when this returns FALSE, so a second close fails with
    // ERROR_INVALID_HANDLE.
    return object->HandleClosed() ? TRUE : FALSE;
}
