// Files: dispositions, share modes, transfers, the file pointer, deletion,
// last-error values and the write-failure controls, on real files in a
// temporary folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "device/kernel.h"
#include "kernel_fixture.h"
#include "small_disk.h"
#include "testing/kernel_control.h"

namespace {

// Drives the kernel file calls on real files and checks each outcome from two sides: the handle,
// result and last error that the call gives, and what the file system then shows under the name.
// Several tests walk a table: a pass puts the file or the pointer into a known state, sets the
// last error to a marker, makes the call and compares. Later tests plant faults by number just
// before the writes or the close they are meant for, and clear them between cases so that an
// unused fault cannot reach the next one. Files written in place change at the write, replaced
// ones at the close, so the order of close and check matters.
class Files : public kernel_test::FolderTest {
protected:
    Files() : FolderTest("kernel-files") {}

    // Asks the file system directly, not through a handle. stat follows links, so a link without
    // its target counts as absent, and so does a name that stat fails on for another reason.
    bool Exists(const std::string& name) const {
        struct stat info {};
        return ::stat(Path(name).c_str(), &info) == 0;
    }

    // Passes no flags, security attributes or template. A failed open gives INVALID_HANDLE_VALUE,
    // not null; an opened handle belongs to the caller, who must close it.
    HANDLE Open(const std::string& name, DWORD access, DWORD share, DWORD disposition) const {
        return CreateFileW(Wide(name).c_str(), access, share, nullptr, disposition, 0, nullptr);
    }
};

// No row writes anything, so the content afterwards is the work of the open and the close alone.
// CREATE_ALWAYS over "old", for example, opens, reports ERROR_ALREADY_EXISTS and leaves an empty
// file, while a refused TRUNCATE_EXISTING leaves "data" as it was.
TEST_F(Files, Dispositions) {
    struct Case {
        const char* what;
        const char* existing;  // content before, or null for no file
        DWORD access;
        DWORD disposition;
        bool opens;
        // Checked after a successful open too: ERROR_ALREADY_EXISTS there is information, not
        // failure, and tells the caller that CREATE_ALWAYS or OPEN_ALWAYS found a file.
        DWORD lastError;
        const char* after;  // content after, or null for no file
    } cases[] = {
        {"create new", nullptr, GENERIC_WRITE, CREATE_NEW, true, ERROR_SUCCESS, ""},
        {"create new, exists", "keep", GENERIC_WRITE, CREATE_NEW, false, ERROR_FILE_EXISTS, "keep"},
        {"create always, new", nullptr, GENERIC_WRITE, CREATE_ALWAYS, true, ERROR_SUCCESS, ""},
        {"create always, exists", "old", GENERIC_WRITE, CREATE_ALWAYS, true, ERROR_ALREADY_EXISTS, ""},
        {"open existing", "data", GENERIC_READ, OPEN_EXISTING, true, ERROR_SUCCESS, "data"},
        {"open existing, missing", nullptr, GENERIC_READ, OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND, nullptr},
        {"open always, exists", "data", GENERIC_WRITE, OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS, "data"},
        {"open always, new", nullptr, GENERIC_WRITE, OPEN_ALWAYS, true, ERROR_SUCCESS, ""},
        {"truncate existing", "data", GENERIC_WRITE, TRUNCATE_EXISTING, true, ERROR_SUCCESS, ""},
        {"truncate, missing", nullptr, GENERIC_WRITE, TRUNCATE_EXISTING, false, ERROR_FILE_NOT_FOUND, nullptr},
        {"truncate without write", "data", GENERIC_READ, TRUNCATE_EXISTING, false, ERROR_INVALID_PARAMETER, "data"},
        {"unknown disposition", "data", GENERIC_READ, 9, false, ERROR_INVALID_PARAMETER, "data"},
        {"unknown access bit", "data", 0x1, OPEN_EXISTING, false, ERROR_INVALID_PARAMETER, "data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(Path("f").c_str());
        // With null the unlink above leaves the name free; otherwise the earlier content is laid
        // down afresh, so no row depends on the one before it.
        if (c.existing != nullptr) {
            Put("f", c.existing);
        }
        // No row expects 12345, so an open that succeeds without setting the last error to
        // ERROR_SUCCESS is caught.
        SetLastError(12345);
        HANDLE file = Open("f", c.access, 0, c.disposition);
        EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opens);
        EXPECT_EQ(GetLastError(), c.lastError);
        // The close must come before the look at the disk: a replaced file gets its new content
        // only then, and the CREATE_ALWAYS rows would otherwise still show the earlier state.
        if (file != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(CloseHandle(file));
        }
        EXPECT_EQ(Exists("f"), c.after != nullptr);
        if (c.after != nullptr) {
            EXPECT_EQ(Get("f"), c.after);
        }
    }
}

// A missing last part of the name gives ERROR_FILE_NOT_FOUND, a missing or unusable folder before
// it ERROR_PATH_NOT_FOUND, even when the open would create the file. The empty name is given bare,
// since Wide would put the folder in front of it. The name of 300 letters passes the usual limit
// of 255 bytes for one part of a path.
TEST_F(Files, NamesAndTheirErrors) {
    mkdir(Path("folder").c_str(), 0777);
    // 0xDC00 is the second half of a surrogate pair without its first, so the name has no UTF-8
    // form. It must be refused: putting a replacement character in its place would create a file
    // under another name.
    std::u16string lone = Wide("x");
    lone.push_back(char16_t(0xDC00));
    struct Case {
        const char* what;
        std::u16string name;
        DWORD access;
        DWORD disposition;
        DWORD lastError;
    } cases[] = {
        {"missing file", Wide("none.wav"), GENERIC_READ, OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
        {"missing folder", Wide("nowhere/none.wav"), GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
        {"create in missing folder", Wide("nowhere/new.wav"), GENERIC_WRITE, CREATE_ALWAYS,
         ERROR_PATH_NOT_FOUND},
        {"a file as folder", Wide("plain/x"), GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
        {"a folder for reading", Wide("folder"), GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},
        {"a folder for writing", Wide("folder"), GENERIC_WRITE, CREATE_ALWAYS, ERROR_ACCESS_DENIED},
        {"empty name", u"", GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
        {"lone surrogate", lone, GENERIC_WRITE, CREATE_ALWAYS, ERROR_INVALID_NAME},
        {"too long", Wide(std::string(300, 'n')), GENERIC_WRITE, CREATE_ALWAYS, ERROR_FILENAME_EXCED_RANGE},
    };
    // Must exist before the loop. Without it "plain/x" would fail with the same code merely
    // because the folder is missing, and the row would prove nothing about a file used as a
    // folder.
    Put("plain", "p");
    for (const Case& c : cases) {
        SetLastError(0);
        // Called directly because the names are already wide: a lone surrogate and a bare empty
        // name could not pass through Open.
        HANDLE file = CreateFileW(c.name.c_str(), c.access, 0, nullptr, c.disposition, 0, nullptr);
        EXPECT_EQ(file, INVALID_HANDLE_VALUE) << c.what;
        EXPECT_EQ(GetLastError(), c.lastError) << c.what;
    }
    // A null name is a bad parameter, unlike the empty name in the table, which is a path that is
    // not found.
    SetLastError(0);
    EXPECT_EQ(CreateFileW(nullptr, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // A UTF-16 name reaches the file system as UTF-8.
    HANDLE file = Open("caf\xc3\xa9 \xe2\x99\xaa.wav", GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    // stat is given the same bytes, C3 A9 for U+00E9 and E2 99 AA for U+266A. A conversion that
    // narrowed or dropped either character would have made a file under another name.
    EXPECT_TRUE(Exists("caf\xc3\xa9 \xe2\x99\xaa.wav"));
}

// Two opens fit together only if each one's share mode allows the other's access, checked in both
// directions. In the first row the writer lets readers in, but the reader shares only reading
// while a writer is open, so it is refused. CREATE_ALWAYS counts as writing even with read access:
// the truncating reader fails against a handle that shares only reading.
TEST_F(Files, ShareModesAmongOpenHandles) {
    constexpr DWORD R = GENERIC_READ, W = GENERIC_WRITE, SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE;
    struct Opener {
        DWORD access, share, disposition;
    };
    struct Case {
        const char* what;
        Opener first, second;
        bool secondOpens;
    } cases[] = {
        {"writer, then reader", {W, SR, CREATE_ALWAYS}, {R, SR, OPEN_EXISTING}, false},
        {"reader, then writer", {R, SR, OPEN_EXISTING}, {W, SR, CREATE_ALWAYS}, false},
        {"two readers", {R, SR, OPEN_EXISTING}, {R, SR, OPEN_EXISTING}, true},
        {"exclusive reader", {R, 0, OPEN_EXISTING}, {R, SR, OPEN_EXISTING}, false},
        {"reader after exclusive-asking reader", {R, SR, OPEN_EXISTING}, {R, 0, OPEN_EXISTING}, false},
        {"two writers sharing all", {W, SR | SW, OPEN_EXISTING}, {W, SR | SW, OPEN_EXISTING}, true},
        {"writer sharing writing, reader", {W, SW, OPEN_EXISTING}, {R, SR | SW, OPEN_EXISTING}, false},
        {"reader, then a truncating reader", {R, SR, OPEN_EXISTING}, {R, SR, CREATE_ALWAYS}, false},
        {"reader, then create-always writer", {R, SR | SW, OPEN_EXISTING}, {W, SR, CREATE_ALWAYS}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Gives the OPEN_EXISTING rows a file to find and undoes what a CREATE_ALWAYS of the
        // former row left.
        Put("shared.wav", "RIFF-contents");
        HANDLE first = Open("shared.wav", c.first.access, c.first.share, c.first.disposition);
        ASSERT_NE(first, INVALID_HANDLE_VALUE);
        // Read after the first open, because the comparison is with the file as the second open
        // found it.
        std::string before = Get("shared.wav");
        SetLastError(0);
        HANDLE second = Open("shared.wav", c.second.access, c.second.share, c.second.disposition);
        EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.secondOpens);
        if (second == INVALID_HANDLE_VALUE) {
            EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
            // Sharing must be settled before anything is truncated; a CREATE_ALWAYS that emptied
            // the file first and was refused afterwards would lose its contents.
            EXPECT_EQ(Get("shared.wav"), before) << "a refused open changed the file";
        } else {
            CloseHandle(second);
        }
        CloseHandle(first);
        // Once the first handle is closed, nothing stands in the way.
        HANDLE again = Open("shared.wav", c.second.access, c.second.share, c.second.disposition);
        // The same request now succeeds, so the refusal came from the first handle and not from
        // the request itself, and the close has released its share mode.
        EXPECT_NE(again, INVALID_HANDLE_VALUE);
        CloseHandle(again);
    }
}

TEST_F(Files, ReadWriteAndSize) {
    HANDLE file = Open("rw", GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // 99 here and 7 for the high part below are markers: a call that succeeds without filling its
    // output would leave them standing.
    DWORD count = 99;
    ASSERT_TRUE(WriteFile(file, "abcdefgh", 8, &count, nullptr));
    EXPECT_EQ(count, 8u);
    DWORD high = 7;
    EXPECT_EQ(GetFileSize(file, &high), 8u);
    EXPECT_EQ(high, 0u);
    // The write left the pointer at 8. From 2 there are 6 bytes left, so the read that asks for 16
    // gives "cdefgh" and a count of 6 rather than failing.
    ASSERT_EQ(SetFilePointer(file, 2, nullptr, FILE_BEGIN), 2u);
    char buffer[16] = {};
    ASSERT_TRUE(ReadFile(file, buffer, 16, &count, nullptr));
    EXPECT_EQ(count, 6u);
    EXPECT_EQ(std::string(buffer, count), "cdefgh");
    // At the end a read succeeds with nothing.
    count = 99;
    EXPECT_TRUE(ReadFile(file, buffer, 4, &count, nullptr));
    EXPECT_EQ(count, 0u);
    SetLastError(0);
    // The pointer is at the end, where there is nothing to copy, yet a null buffer with a length
    // above zero is still refused.
    EXPECT_FALSE(ReadFile(file, nullptr, 4, &count, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    CloseHandle(file);

    HANDLE reader = Open("rw", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    HANDLE writer = Open("rw", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    ASSERT_EQ(writer, INVALID_HANDLE_VALUE) << "the reader shares no writing";
    // The write-only handle needs a file of its own, since the open reader keeps writers out of
    // "rw".
    writer = Open("rw2", GENERIC_WRITE, 0, CREATE_ALWAYS);
    SetLastError(0);
    // The access asked for at the open binds the handle: a read-only one cannot write and a
    // write-only one cannot read, whatever the file's own mode allows.
    EXPECT_FALSE(WriteFile(reader, "x", 1, &count, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    SetLastError(0);
    EXPECT_FALSE(ReadFile(writer, buffer, 1, &count, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(reader);
    CloseHandle(writer);
}

// Without a high part the low part is a signed 32-bit distance; with one, both form a signed
// 64-bit distance whose low half is unsigned. So 0x80000000 from 4 is a move before the start in
// the first form, but reaches 0x80000004 in the second. From 16, 0xFFFFFFF0 forward gives
// 0x100000000, returned as low half 0 and high half 1.
TEST_F(Files, FilePointer) {
    constexpr LONG kNoHigh = 0x7EADBEEF;  // marks "pass no high part"
    struct Case {
        const char* what;
        DWORD start;
        LONG low;
        LONG high;
        DWORD method;
        DWORD result;
        // Compared only where a high part is passed. Success stores the upper half of the new
        // position; the failed 64-bit move leaves the caller's -1 in place.
        LONG highAfter;
        DWORD lastError;
        // After a failed move this equals the start: a refused seek must not shift the pointer.
        std::uint64_t position;  // where the pointer is afterwards
    } cases[] = {
        {"begin", 0, 5, kNoHigh, FILE_BEGIN, 5, 0, ERROR_SUCCESS, 5},
        {"current back", 6, -4, kNoHigh, FILE_CURRENT, 2, 0, ERROR_SUCCESS, 2},
        {"end", 3, -1, kNoHigh, FILE_END, 9, 0, ERROR_SUCCESS, 9},
        {"beyond the end", 0, 100, kNoHigh, FILE_BEGIN, 100, 0, ERROR_SUCCESS, 100},
        {"before the start", 4, -5, kNoHigh, FILE_CURRENT, INVALID_SET_FILE_POINTER, 0,
         ERROR_NEGATIVE_SEEK, 4},
        {"2^31 without high part is negative", 4, LONG(0x80000000u), kNoHigh, FILE_CURRENT,
         INVALID_SET_FILE_POINTER, 0, ERROR_NEGATIVE_SEEK, 4},
        {"2^31 forward with high part 0", 4, LONG(0x80000000u), 0, FILE_CURRENT, 0x80000004u, 0,
         ERROR_SUCCESS, 0x80000004ull},
        {"0xFFFFFFF0 forward", 16, LONG(0xFFFFFFF0u), 0, FILE_CURRENT, 0, 1, ERROR_SUCCESS,
         0x100000000ull},
        {"4 GiB by the high part", 0, 0, 1, FILE_BEGIN, 0, 1, ERROR_SUCCESS, 0x100000000ull},
        {"back by a 64-bit distance", 8, -8, -1, FILE_CURRENT, 0, 0, ERROR_SUCCESS, 0},
        {"64-bit before the start", 8, 0, -1, FILE_CURRENT, INVALID_SET_FILE_POINTER, -1,
         ERROR_NEGATIVE_SEEK, 8},
        {"unknown method", 4, 1, kNoHigh, 7, INVALID_SET_FILE_POINTER, 0, ERROR_INVALID_PARAMETER, 4},
    };
    HANDLE file = Open("seek", GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD count = 0;
    ASSERT_TRUE(WriteFile(file, "0123456789", 10, &count, nullptr));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An absolute move first, so that no row inherits the place where the former one ended,
        // which may lie at 4 GiB.
        ASSERT_EQ(SetFilePointer(file, LONG(c.start), nullptr, FILE_BEGIN), c.start);
        LONG high = c.high;
        // A successful move has to set ERROR_SUCCESS, because INVALID_SET_FILE_POINTER is also a
        // possible low half of a valid position and only the last error tells the two apart.
        SetLastError(12345);
        DWORD result = SetFilePointer(file, c.low, c.high == kNoHigh ? nullptr : &high, c.method);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(GetLastError(), c.lastError);
        if (c.high != kNoHigh) {
            EXPECT_EQ(high, c.highAfter);
        }
        LONG whereHigh = 0;
        // A move by zero from the current place reads the position. It needs the high part, since
        // some rows end at or beyond 4 GiB.
        DWORD whereLow = SetFilePointer(file, 0, &whereHigh, FILE_CURRENT);
        EXPECT_EQ((std::uint64_t(std::uint32_t(whereHigh)) << 32) | whereLow, c.position);
    }
    // A move past 4 GiB that the caller could not be told of fails.
    SetLastError(0);
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    LONG high = 1;
    ASSERT_EQ(SetFilePointer(file, 0, &high, FILE_BEGIN), 0u);
    // The pointer stands at 4 GiB, so the new position would be 0x100000001. Returned without its
    // high half it would read as 1, and the caller would take it for the second byte of the file.
    EXPECT_EQ(SetFilePointer(file, 1, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(GetFileSize(file, nullptr), 10u) << "moving changes no size";
    CloseHandle(file);
}

// The handle shares reading only, which does not cover deletion, so the name stays until the
// close. A second deletion then finds no file.
TEST_F(Files, DeleteRespectsOpenHandles) {
    Put("gone", "x");
    HANDLE file = Open("gone", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    SetLastError(0);
    EXPECT_FALSE(DeleteFileW(Wide("gone").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_TRUE(Exists("gone"));
    CloseHandle(file);
    EXPECT_TRUE(DeleteFileW(Wide("gone").c_str()));
    EXPECT_FALSE(Exists("gone"));
    SetLastError(0);
    EXPECT_FALSE(DeleteFileW(Wide("gone").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // The last error is not reset here, but the former call left ERROR_FILE_NOT_FOUND, so a stale
    // value would still be noticed.
    EXPECT_FALSE(DeleteFileW(Wide("nowhere/gone").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

// The numbers count writes from the moment the control is set. Here the second write fails and
// stores nothing, and the third stores 2 of its 5 bytes yet returns TRUE, so that only the count
// tells the caller about the loss.
TEST_F(Files, WriteFailureControls) {
    // Written in place, so that each write's effect shows in the file.
    HANDLE file = Open("failing", GENERIC_WRITE, 0, OPEN_ALWAYS);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    tp::testing::FailWriteNumber(2, ERROR_DISK_FULL);
    tp::testing::ShortWriteNumber(3, 2);
    struct Step {
        const char* bytes;
        BOOL result;
        DWORD written;
        DWORD lastError;
    } steps[] = {
        {"one", TRUE, 3, 0},
        {"two", FALSE, 0, ERROR_DISK_FULL},
        {"three", TRUE, 2, 0},
        {"four", TRUE, 4, 0},
    };
    for (const Step& s : steps) {
        SetLastError(0);
        // The failing write must bring this down to 0, not leave it as the caller had it.
        DWORD written = 99;
        EXPECT_EQ(WriteFile(file, s.bytes, DWORD(std::strlen(s.bytes)), &written, nullptr), s.result)
            << s.bytes;
        EXPECT_EQ(written, s.written) << s.bytes;
        EXPECT_EQ(GetLastError(), s.lastError) << s.bytes;
    }
    // "one" whole, nothing of "two", "th" of "three" and "four" whole: the write after a fault
    // goes on where the last stored byte ended.
    EXPECT_EQ(Get("failing"), "onethfour");

    // Armed and cleared without a write between; if the reset left it standing, the "!" would be
    // write number 1 and fail.
    tp::testing::FailWriteNumber(1, ERROR_WRITE_PROTECT);
    tp::testing::ResetFileFailures();
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, "!", 1, &written, nullptr));
    CloseHandle(file);
}

// CREATE_ALWAYS and TRUNCATE_EXISTING replace a file whole at the close, or
// not at all: until then the earlier file is untouched; a failed or short
// write, or a close that cannot store the file, keeps it; no temporary file
// stays in the folder.
TEST_F(Files, ReplacementsAppearWholeAtTheCloseOrNotAtAll) {
    // WriteFails and WriteShort strike the second write, after "new " has been accepted, so a
    // half-made replacement exists at the close. CloseFails lets both writes through and strikes
    // when the file is to be stored.
    enum class Fault { None, WriteFails, WriteShort, CloseFails };
    struct Case {
        const char* what;
        const char* earlier;  // null: no file before
        DWORD disposition;
        Fault fault;
        // A close after a failed or short write still returns TRUE: it drops the replacement, and
        // the caller has already had the news from WriteFile. FALSE is kept for a close that
        // itself cannot store the file.
        BOOL closed;
        // Compared only when the close fails; the value in the other rows is not checked.
        DWORD lastError;
        const char* after;  // null: no file after
    } cases[] = {
        {"new file", nullptr, CREATE_ALWAYS, Fault::None, TRUE, ERROR_SUCCESS, "new contents"},
        {"over an earlier file", "earlier", CREATE_ALWAYS, Fault::None, TRUE, ERROR_SUCCESS, "new contents"},
        {"truncating", "earlier", TRUNCATE_EXISTING, Fault::None, TRUE, ERROR_SUCCESS, "new contents"},
        {"a write fails", "earlier", CREATE_ALWAYS, Fault::WriteFails, TRUE, ERROR_SUCCESS, "earlier"},
        {"a write fails, no file before", nullptr, CREATE_ALWAYS, Fault::WriteFails, TRUE, ERROR_SUCCESS, nullptr},
        {"a write falls short", "earlier", CREATE_ALWAYS, Fault::WriteShort, TRUE, ERROR_SUCCESS, "earlier"},
        {"the close cannot store it", "earlier", CREATE_ALWAYS, Fault::CloseFails, FALSE, ERROR_DISK_FULL, "earlier"},
        {"the close cannot store it, no file before", nullptr, CREATE_ALWAYS, Fault::CloseFails, FALSE,
         ERROR_DISK_FULL, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Faults are held outside the handle, so they are cleared before the file is set up for
        // the next case.
        tp::testing::ResetFileFailures();
        ::unlink(Path("f").c_str());
        if (c.earlier != nullptr) {
            Put("f", c.earlier);
        }
        HANDLE file = Open("f", GENERIC_WRITE, FILE_SHARE_READ, c.disposition);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        // Set after the open, so "new " is write 1 and "contents" write 2. The short write stores
        // just the "c".
        if (c.fault == Fault::WriteFails) tp::testing::FailWriteNumber(2, ERROR_DISK_FULL);
        if (c.fault == Fault::WriteShort) tp::testing::ShortWriteNumber(2, 1);
        if (c.fault == Fault::CloseFails) tp::testing::FailCloseNumber(1, ERROR_DISK_FULL);
        DWORD written = 0;
        // The results go unchecked: even a caller who ignores a failed write must not end up with
        // a damaged file in place of the earlier one.
        WriteFile(file, "new ", 4, &written, nullptr);
        WriteFile(file, "contents", 8, &written, nullptr);
        // Holds for new files as well: until the close the name does not exist, though both writes
        // are done.
        EXPECT_EQ(Exists("f"), c.earlier != nullptr);
        if (c.earlier != nullptr) {
            EXPECT_EQ(Get("f"), c.earlier) << "the earlier file changed before the close";
        }
        SetLastError(12345);
        EXPECT_EQ(CloseHandle(file), c.closed);
        if (!c.closed) {
            EXPECT_EQ(GetLastError(), c.lastError);
        }
        EXPECT_EQ(Exists("f"), c.after != nullptr);
        if (c.after != nullptr) {
            EXPECT_EQ(Get("f"), c.after);
        }
        // The folder may hold "f" or nothing. A temporary left over would make it one name too
        // many, also in the cases where the replacement was dropped.
        EXPECT_EQ(tp::testing::NamesIn(folder_).size(), c.after != nullptr ? 1u : 0u) << "a temporary file stayed";
    }
}

// A replacement by rename could go wrong twice here: renaming over "link" would turn it into a
// regular file and leave "real" with its old content, and a freshly made file would carry the
// default mode instead of 0640.
TEST_F(Files, AReplacementKeepsTheLinkAndTheModeOfTheEarlierFile) {
    Put("real", "earlier");
    ::chmod(Path("real").c_str(), 0640);
    ASSERT_EQ(::symlink("real", Path("link").c_str()), 0);
    HANDLE file = Open("link", GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, "new", 3, &written, nullptr));
    ASSERT_TRUE(CloseHandle(file));
    struct stat info {};
    // lstat looks at the link itself; stat would follow it and could not tell whether it is still
    // a link.
    ASSERT_EQ(::lstat(Path("link").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(Get("real"), "new");
    ASSERT_EQ(::stat(Path("real").c_str(), &info), 0);
    // The mask drops the file type bits and keeps the permissions with the set-id and sticky bits.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// A process killed between naming its temporary and the rename leaves it
// behind; the next replacement of that name removes it, but not one of a
// process that still runs, nor another name's.
TEST_F(Files, TemporariesOfAGoneProcessGoAtTheNextReplacement) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // _exit ends the child without running exit handlers or destructors, which are copies of the
    // parent's and could act on the folder both share.
    if (child == 0) {
        ::_exit(0);
    }
    // A finished child keeps its process id until it is waited for and would still count as
    // running; after this the id belongs to no process.
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const std::string gone = ".f." + std::to_string(child) + ".1.tmp";
    // The parent of the test is a process other than this one that is surely alive, so its
    // temporary must be taken as still in use.
    const std::string running = ".f." + std::to_string(::getppid()) + ".1.tmp";
    // Same dead process but for "g", so only the name in front of the id protects it from the
    // replacement of "f".
    const std::string other = ".g." + std::to_string(child) + ".1.tmp";
    for (const std::string& name : {gone, running, other}) {
        Put(name, "left behind");
    }
    HANDLE file = Open("f", GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(CloseHandle(file));
    EXPECT_FALSE(Exists(gone));
    EXPECT_TRUE(Exists(running));
    EXPECT_TRUE(Exists(other));
}

// A real disk that fills up: the write gives ERROR_DISK_FULL and the close
// keeps the earlier file. A read-only one refuses the open.
TEST_F(Files, AFullOrReadOnlyDiskKeepsTheEarlierFile) {
    std::string why;
    // Mounting may not be possible where the tests run; the test then skips with the reason
    // instead of failing.
    if (!tp::testing::MountSmallDisk(folder_, 16 * 1024, &why)) {
        GTEST_SKIP() << why;
    }
    // Written after the mount, which would hide whatever the folder held before.
    Put("f", "earlier");
    HANDLE file = Open("f", GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // 64 KiB cannot fit on a disk of 16 KiB, however little the disk uses for itself.
    const std::string big(64 * 1024, 'x');
    DWORD written = 0;
    SetLastError(0);
    EXPECT_FALSE(WriteFile(file, big.data(), DWORD(big.size()), &written, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    // TRUE, as with the planted write failures: the write has reported the full disk, and the
    // close only drops the replacement.
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_EQ(Get("f"), "earlier");

    ASSERT_TRUE(tp::testing::MakeDiskReadOnly(folder_, &why)) << why;
    SetLastError(0);
    // Refused at the open, before the caller has written anything that could not be stored.
    EXPECT_EQ(Open("f", GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_WRITE_PROTECT);
    EXPECT_EQ(Get("f"), "earlier");
    // Covers both attempts: neither the dropped replacement nor the refused open leaves a
    // temporary beside "f".
    EXPECT_EQ(tp::testing::NamesIn(folder_), std::vector<std::string>{"f"});
    tp::testing::UnmountSmallDisk(folder_);
}

// FIFOs and devices are refused at once, as folders are, whatever the open
// asks: none blocks, and none is replaced.
TEST_F(Files, OnlyRegularFilesOpen) {
    // No one holds the other end, so an ordinary blocking open of this FIFO would wait for ever
    // and hang the test.
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0666), 0);
    struct Case {
        // A full path, since the devices lie outside the test's folder; hence the direct
        // conversion below instead of Open.
        std::string name;
        DWORD access;
        DWORD disposition;
    } cases[] = {
        {Path("fifo"), GENERIC_READ, OPEN_EXISTING},
        {Path("fifo"), GENERIC_WRITE, OPEN_EXISTING},
        {Path("fifo"), GENERIC_WRITE, CREATE_ALWAYS},
        {Path("fifo"), GENERIC_WRITE, OPEN_ALWAYS},
        {"/dev/null", GENERIC_WRITE, CREATE_ALWAYS},
        {"/dev/zero", GENERIC_READ, OPEN_EXISTING},
        {"/dev/full", GENERIC_WRITE, OPEN_EXISTING},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " " + std::to_string(c.access) + " " + std::to_string(c.disposition));
        SetLastError(0);
        const std::u16string name = tp::kernel::FromUtf8(c.name);
        EXPECT_EQ(CreateFileW(name.c_str(), c.access, 0, nullptr, c.disposition, 0, nullptr), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }
    // The CREATE_ALWAYS rows must not have put a regular file in place of the FIFO or the device,
    // so the types are checked after the loop.
    struct stat info {};
    ASSERT_EQ(::stat(Path("fifo").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    ASSERT_EQ(::stat("/dev/null", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
}

}  // namespace
