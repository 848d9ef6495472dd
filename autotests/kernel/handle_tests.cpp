// The handle table: closed, stale and made-up handles fail cleanly and never
// reach another object.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "device/kernel.h"
#include "kernel_fixture.h"

namespace {

// Checks that a handle reaches an object only while that object is open, and only in calls meant
// for its kind. Files from OpenScratch and events from CreateEventW supply the live handles;
// closed ones and numbers cast by MadeUp supply the bad ones. Each kind of call is tried on the
// bad handles and has to fail with its own failure value and ERROR_INVALID_HANDLE, after which the
// live object must still work.
HANDLE MadeUp(std::uintptr_t value) {
    return reinterpret_cast<HANDLE>(value);
}

// Each case opens its scratch file in a folder of its own, so cases that run
// at once in other processes never delete each other's file.
class Handles : public kernel_test::FolderTest {
protected:
    Handles() : FolderTest("kernel-handles") {}

    // Shares reading and writing, so the scratch file can be open more than once. The caller
    // closes the handle, and OPEN_EXISTING needs an earlier call that created the file.
    HANDLE OpenScratch(DWORD disposition) const {
        return CreateFileW(Wide("scratch").c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition, 0, nullptr);
    }
};

TEST_F(Handles, BadHandlesFailWithInvalidHandle) {
    HANDLE closed = OpenScratch(CREATE_ALWAYS);
    ASSERT_NE(closed, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(CloseHandle(closed));
    // The slot of the closed handle is taken by the next object; the old
    // handle must not reach it.
    HANDLE reused = OpenScratch(OPEN_EXISTING);
    ASSERT_NE(reused, INVALID_HANDLE_VALUE);
    // If a reused slot gave the same value again, the old handle would act on the new object, and
    // the loop below would close it.
    EXPECT_NE(reused, closed);

    // The last value lies near the top of the address range, so using it as a table index without
    // a range check would read far outside.
    const HANDLE bad[] = {closed,  nullptr,          INVALID_HANDLE_VALUE, MadeUp(0x4),
                          MadeUp(0x1235), MadeUp(static_cast<std::uintptr_t>(0xDEADBEEF0ull)), MadeUp(~std::uintptr_t{0} - 3)};
    for (HANDLE handle : bad) {
        DWORD count = 0;
        char byte = 0;
        LONG high = 0;
        DWORD code = 0;
        // Every call in this loop is expected to leave the same code, so without a reset before
        // each one a call that set nothing would pass on its predecessor's.
        SetLastError(0);
        EXPECT_FALSE(CloseHandle(handle)) << handle;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        SetLastError(0);
        EXPECT_FALSE(WriteFile(handle, "x", 1, &count, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        SetLastError(0);
        EXPECT_FALSE(ReadFile(handle, &byte, 1, &count, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        SetLastError(0);
        EXPECT_EQ(SetFilePointer(handle, 0, &high, FILE_BEGIN), INVALID_SET_FILE_POINTER);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        SetLastError(0);
        EXPECT_EQ(GetFileSize(handle, nullptr), INVALID_FILE_SIZE);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        SetLastError(0);
        EXPECT_FALSE(SetEvent(handle));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        SetLastError(0);
        EXPECT_FALSE(ResetEvent(handle));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        SetLastError(0);
        // A timeout of 0 keeps the test from hanging should the handle wrongly reach something
        // that can be waited for.
        EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_FAILED);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        SetLastError(0);
        EXPECT_FALSE(GetExitCodeThread(handle, &code));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
    DWORD count = 0;
    EXPECT_TRUE(WriteFile(reused, "ok", 2, &count, nullptr)) << "the newer object still works";
    EXPECT_TRUE(CloseHandle(reused));
}

// Both handles are open and valid, so the failures here come from the kind of object alone. Both
// are closed successfully at the end, which shows that the misdirected calls did no harm.
TEST_F(Handles, OneKindIsNotAnother) {
    HANDLE file = OpenScratch(CREATE_ALWAYS);
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // A failed event creation gives null, whereas a failed file open gives INVALID_HANDLE_VALUE,
    // so the two checks differ.
    ASSERT_NE(event, nullptr);
    DWORD count = 0;
    DWORD code = 0;
    SetLastError(0);
    EXPECT_FALSE(SetEvent(file));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(WaitForSingleObject(file, 0), WAIT_FAILED);
    EXPECT_FALSE(GetExitCodeThread(event, &code));
    EXPECT_FALSE(WriteFile(event, "x", 1, &count, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_TRUE(CloseHandle(event));
    EXPECT_TRUE(CloseHandle(file));
}

// 500 events are open at once in each of three rounds, 1500 in all, so the later rounds run after
// many handles have been closed.
TEST_F(Handles, ManyOpenAndClosedLeaveNoSlotBehind) {
    std::vector<HANDLE> handles;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 500; ++i) {
            HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
            ASSERT_NE(event, nullptr);
            handles.push_back(event);
        }
        for (HANDLE handle : handles) {
            ASSERT_TRUE(CloseHandle(handle));
        }
        // The second pass starts when all 500 are closed and nothing new has been opened: a closed
        // handle must fail on a second close, whatever was closed after it.
        for (HANDLE handle : handles) {
            ASSERT_FALSE(CloseHandle(handle));
        }
        // Otherwise the next round would try to close this round's stale handles again and fail
        // its assertion.
        handles.clear();
    }
}

}  // namespace
