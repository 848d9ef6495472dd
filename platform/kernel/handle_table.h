// The one table of kernel handles: events, threads and files.
//
// A HANDLE carries a slot and the slot's generation; a slot's generation moves
// on each time its object is closed, so a stale handle never reaches a newer
// object that happens to sit in the same slot.
#pragma once

#include <memory>

#include "device/types.h"

namespace tp::kernel {

enum class ObjectKind { Event, Thread, File };

class KernelObject {
public:
    explicit KernelObject(ObjectKind kind) : kind_(kind) {}
    virtual ~KernelObject() = default;
    KernelObject(const KernelObject&) = delete;
    KernelObject& operator=(const KernelObject&) = delete;
    ObjectKind Kind() const { return kind_; }
    // Called once when its handle is closed; the object itself lives on for
    // as long as somebody still uses it (a wait in progress, a running thread).
    // False, with the last error set, when the close could not finish the
    // object's work (a file that could not be stored).
    virtual bool HandleClosed() { return true; }

private:
    ObjectKind kind_;
};

// NULL with ERROR_NOT_ENOUGH_MEMORY when the table is full.
HANDLE InsertObject(std::shared_ptr<KernelObject> object);
// Null (and ERROR_INVALID_HANDLE) for an unknown or closed handle.
std::shared_ptr<KernelObject> LookupObject(HANDLE handle);
// Null (and ERROR_INVALID_HANDLE) also for a handle of another kind.
template <class T>
std::shared_ptr<T> LookupAs(HANDLE handle, ObjectKind kind);
// Takes the handle out of the table; null (and ERROR_INVALID_HANDLE) if unknown.
std::shared_ptr<KernelObject> RemoveObject(HANDLE handle);
// Handles open now (tests).
std::size_t OpenHandleCount();

void SetInvalidHandleError();

template <class T>
std::shared_ptr<T> LookupAs(HANDLE handle, ObjectKind kind) {
    std::shared_ptr<KernelObject> object = LookupObject(handle);
    if (object == nullptr) {
        return nullptr;
    }
    if (object->Kind() != kind) {
        SetInvalidHandleError();
        return nullptr;
    }
    return std::static_pointer_cast<T>(object);
}

}  // namespace tp::kernel
