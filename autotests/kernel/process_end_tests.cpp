// The end of the process's writing (the program's end waits for files being
// written and lets no new one be cut short), and the creation failures of
// events and threads that tests inject.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "device/kernel.h"
#include "kernel/files.h"
#include "kernel/handle_table.h"
#include "kernel_fixture.h"
#include "testing/kernel_control.h"

namespace {

// The tests cover the wait that ends the process's file writing: it returns true once no file is
// open for writing, or false when its time runs out. From its start, opening for writing and
// deleting are refused until ResumeFileWrites, while reading goes on. Each of these tests works in
// its own temporary folder, with handles opened through one helper. A last test, outside the
// fixture, checks injected creation failures of events and threads, which are counted separately
// for each kind.
class ProcessEnd : public kernel_test::FolderTest {
protected:
    ProcessEnd() : FolderTest("kernel-end") {}

    // The name is taken inside the test's folder. A refusal comes back as INVALID_HANDLE_VALUE,
    // not null, with the reason in the last error.
    HANDLE Open(const std::string& name, DWORD access, DWORD disposition) const {
        return CreateFileW(Wide(name).c_str(), access, FILE_SHARE_READ, nullptr, disposition, 0, nullptr);
    }
};

TEST_F(ProcessEnd, WaitsForTheOpenWriterAndRefusesNewOnes) {
    // Written with a plain stream and not through the kernel, so it never counts as an open
    // writer.
    Put("earlier.wav", "earlier recording");
    HANDLE writer = Open("now.wav", GENERIC_WRITE, CREATE_ALWAYS);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);

    // The writer finishes its file only once the end has begun, which it sees
    // from a refused open: the wait must cover the whole of its writing.
    std::thread worker([&] {
        for (;;) {
            HANDLE probe = Open("probe", GENERIC_WRITE, CREATE_ALWAYS);
            if (probe == INVALID_HANDLE_VALUE) break;
            // A probe that succeeds is a writer itself, so it must be closed or the wait below
            // would be held by it.
            CloseHandle(probe);
            Sleep(1);
        }
        DWORD written = 0;
        // The handle was opened before the end began, so it must still accept its 13 bytes while
        // new opens are refused.
        WriteFile(writer, "complete file", 13, &written, nullptr);
        CloseHandle(writer);
    });
    // The minute is only an upper bound: the wait returns as soon as the worker has closed the
    // writer.
    EXPECT_TRUE(tp::kernel::WaitForFileWrites(60000));
    worker.join();
    EXPECT_EQ(Get("now.wav"), "complete file");

    struct Case {
        const char* what;
        DWORD access;
        DWORD disposition;
    };
    // Each row is a different way to get write access to an existing file. The first would empty
    // it on opening, which is why its bytes are compared afterwards.
    const Case refused[] = {
        {"truncating an earlier file", GENERIC_WRITE, CREATE_ALWAYS},
        {"opening it for writing, or creating it", GENERIC_WRITE, OPEN_ALWAYS},
        {"writing into it", GENERIC_WRITE, OPEN_EXISTING},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        SetLastError(0);
        EXPECT_EQ(Open("earlier.wav", c.access, c.disposition), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }
    EXPECT_EQ(Open("missing.wav", GENERIC_WRITE, CREATE_NEW), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(DeleteFileW(Wide("earlier.wav").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Get("earlier.wav"), "earlier recording");
    // The refused CREATE_NEW must not leave even an empty file behind.
    EXPECT_NE(::access(Path("missing.wav").c_str(), F_OK), 0);

    // Reading goes on.
    HANDLE reader = Open("earlier.wav", GENERIC_READ, OPEN_EXISTING);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    CloseHandle(reader);

    // Lifts the refusal, so the same truncating open that failed above now succeeds.
    tp::testing::ResumeFileWrites();
    HANDLE again = Open("earlier.wav", GENERIC_WRITE, CREATE_ALWAYS);
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    CloseHandle(again);
}

TEST_F(ProcessEnd, GivesUpOnAWriterThatStaysOpen) {
    HANDLE writer = Open("stuck.wav", GENERIC_WRITE, CREATE_ALWAYS);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    Put("other.wav", "other");
    HANDLE reader = Open("other.wav", GENERIC_READ, OPEN_EXISTING);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    // The writer is still open after 20 ms, so the wait gives up. Giving up is not final: the
    // later call succeeds once the writer is closed.
    EXPECT_FALSE(tp::kernel::WaitForFileWrites(20));
    CloseHandle(writer);
    // Only writers are waited for: an open reader does not hold the end.
    EXPECT_TRUE(tp::kernel::WaitForFileWrites(60000));
    CloseHandle(reader);
}

DWORD Nothing(LPVOID) { return 1; }

TEST(CreationFailures, RefuseTheNumberedCreationOfTheirKindOnly) {
    // There is no fixture here to reset the controls, so the test starts from a clean state
    // itself.
    tp::testing::ResetKernelControls();
    const std::size_t handles = tp::kernel::OpenHandleCount();
    // Numbers count from the arming and per kind: the thread refused between the first two events
    // does not use up an event number, and the third event and second thread succeed.
    tp::testing::FailEventNumber(2);
    tp::testing::FailThreadNumber(1);

    HANDLE first = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    EXPECT_NE(first, nullptr);
    SetLastError(0);
    EXPECT_EQ(CreateThread(nullptr, 0, Nothing, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    SetLastError(0);
    EXPECT_EQ(CreateEventW(nullptr, FALSE, FALSE, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    HANDLE third = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    EXPECT_NE(third, nullptr);
    HANDLE thread = CreateThread(nullptr, 0, Nothing, nullptr, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);

    CloseHandle(first);
    CloseHandle(third);
    CloseHandle(thread);
    // Equal counts show that the refused creations left no entry in the handle table.
    EXPECT_EQ(tp::kernel::OpenHandleCount(), handles);

    // A failure that is armed but not yet used must be dropped by the reset, or the next event
    // would be refused.
    tp::testing::FailEventNumber(1);
    tp::testing::ResetKernelControls();
    HANDLE after = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    EXPECT_NE(after, nullptr);
    CloseHandle(after);
}

}  // namespace
