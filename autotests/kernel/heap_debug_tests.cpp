// The local heap with its failure controls, the debug output and its
// capture, and the per-thread last error.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "device/kernel.h"
#include "kernel_fixture.h"
#include "testing/kernel_control.h"

namespace {

using Heap = kernel_test::ControlsTest;

// The tests call the device API for the heap, debug printing and the last error, and check each
// call by its return value and the last error it leaves. The heap and debug fixtures both reset
// the kernel's controls after each test, so an armed failure does not reach the next test. The
// last-error test arms nothing and therefore uses no fixture.
TEST_F(Heap, ZeroInitAndFree) {
    // Blocks are counted against this starting value, because other code in the process may hold
    // some already.
    std::size_t before = tp::testing::LiveHeapBlocks();
    auto* block = static_cast<BYTE*>(LocalAlloc(LPTR, 64));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(tp::testing::LiveHeapBlocks(), before + 1);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(block[i], 0) << i;
    }
    EXPECT_EQ(LocalFree(block), nullptr);
    EXPECT_EQ(tp::testing::LiveHeapBlocks(), before);
    EXPECT_EQ(LocalFree(nullptr), nullptr);
}

TEST_F(Heap, ForeignOrTwiceFreedBlockIsRefused) {
    int local = 0;
    SetLastError(0);
    // LocalFree returns null on success and its own argument on failure, so getting the pointer
    // back means refusal.
    EXPECT_EQ(LocalFree(&local), &local);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    void* block = LocalAlloc(LMEM_FIXED, 8);
    ASSERT_EQ(LocalFree(block), nullptr);
    // The second free must follow the first directly: an allocation in between could reuse the
    // address and make the pointer valid again.
    EXPECT_EQ(LocalFree(block), block);
}

TEST_F(Heap, FailureControls) {
    struct Case {
        const char* name;
        void (*arm)();
        // sizes and granted run in parallel: granted[i] tells whether the request for sizes[i]
        // must succeed.
        std::vector<SIZE_T> sizes;
        std::vector<bool> granted;
    } cases[] = {
        {"next", [] { tp::testing::FailNextAllocation(); }, {8, 8, 8}, {false, true, true}},
        {"third", [] { tp::testing::FailAllocationNumber(3); }, {8, 8, 8, 8}, {true, true, false, true}},
        {"above 100", [] { tp::testing::FailAllocationsAbove(100); }, {100, 101, 5000, 1},
         {true, false, false, true}},
        {"two numbers", [] { tp::testing::FailAllocationNumber(1); tp::testing::FailAllocationNumber(2); },
         {8, 8, 8}, {false, false, true}},
        {"reset", [] { tp::testing::FailNextAllocation(); tp::testing::FailAllocationsAbove(0);
                       // A limit of 0 would refuse every later request of 8 bytes, so both being
                       // granted shows that the reset clears the limit as well as the single
                       // failure.
                       tp::testing::ResetHeapFailures(); }, {8, 8}, {true, true}},
#if SIZE_MAX > 0xFFFFFFFFu
        // Only a 64-bit build can ask for more than the device's 32 bits.
        {"beyond the device", [] {}, {SIZE_T(1) << 33}, {false}},
#endif
    };
    for (const Case& c : cases) {
        c.arm();
        for (std::size_t i = 0; i < c.sizes.size(); ++i) {
            // Cleared before each request, so that the error checked below can only come from this
            // one.
            SetLastError(0);
            void* block = LocalAlloc(LPTR, c.sizes[i]);
            EXPECT_EQ(block != nullptr, c.granted[i]) << c.name << " allocation " << i + 1;
            if (block == nullptr) {
                EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY) << c.name;
            }
            LocalFree(block);
        }
        // The fixture resets only after the whole table, so each case has to disarm its own
        // controls. The count of allocations starts afresh too: "third" refuses its own third
        // request although "next" made three before it.
        tp::testing::ResetHeapFailures();
    }
}

using DebugOutput = kernel_test::ControlsTest;

TEST_F(DebugOutput, CaptureKeepsExactTextAndLastError) {
    tp::testing::DebugCapture capture;
    SetLastError(ERROR_SHARING_VIOLATION);
    // The accented letter U+00E9 must come out as the two UTF-8 bytes C3 A9, and 32 as eight hex
    // digits, 00000020.
    NKDbgPrintfW(u"Error opening %s. Error code = 0x%08x\n", u"caf\u00e9.wav", 32u);
    NKDbgPrintfW(u"Passed: %s\r\n", u"Speaker Test");
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(capture.Text(),
              "Error opening caf\xc3\xa9.wav. Error code = 0x00000020\nPassed: Speaker Test\r\n");
    capture.Clear();
    EXPECT_EQ(capture.Text(), "");
}

TEST_F(DebugOutput, GoesToStandardErrorWithoutCapture) {
    ::testing::internal::CaptureStderr();
    NKDbgPrintfW(u"Recording for %d second...\r\n", 5);
    NKDbgPrintfW(u"Invalid wave file header\n");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Recording for 5 second...\r\nInvalid wave file header\n");
}

TEST_F(DebugOutput, LinesOfThreadsStayWhole) {
    tp::testing::DebugCapture capture;
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value, since the loop changes t while the threads run.
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                NKDbgPrintfW(u"thread %d line %03d with a tail long enough to tear\r\n", t, i);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::string text = capture.Text();
    // next[t] is the line number expected next from thread t. Threads may interleave, but the
    // lines of one thread must keep their order.
    std::vector<int> next(kThreads, 0);
    std::size_t pos = 0;
    int count = 0;
    while (pos < text.size()) {
        std::size_t end = text.find("\r\n", pos);
        // Without this stop, end + 2 would wrap round to 1 and the loop would read the text again.
        ASSERT_NE(end, std::string::npos);
        int t = -1, i = -1;
        std::string line = text.substr(pos, end - pos);
        ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d", &t, &i), 2) << line;
        // sscanf checks only the start of the line, so the whole line is rebuilt and compared. The
        // padding follows %03d: 7 gives 007, 42 gives 042, 150 stays.
        ASSERT_EQ(line, "thread " + std::to_string(t) + " line " + (i < 10 ? "00" : i < 100 ? "0" : "") +
                            std::to_string(i) + " with a tail long enough to tear");
        EXPECT_EQ(i, next[t]++) << "lines of one thread out of order";
        pos = end + 2;
        ++count;
    }
    EXPECT_EQ(count, kThreads * kLines);
}

TEST(LastError, IsPerThread) {
    SetLastError(ERROR_DISK_FULL);
    // Starts at a value other than ERROR_SUCCESS, so the check proves that the new thread really
    // read a clean last error.
    DWORD seen = 1;
    std::thread other([&] {
        seen = GetLastError();
        SetLastError(ERROR_ACCESS_DENIED);
    });
    other.join();
    EXPECT_EQ(seen, ERROR_SUCCESS);
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
}

}  // namespace
