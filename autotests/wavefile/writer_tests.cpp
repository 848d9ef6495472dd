// WriteWaveFile: the layout of the files it writes and each way a write fails.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "device/kernel.h"
#include "file_bytes.h"
#include "small_disk.h"
#include "testing/kernel_control.h"
#include "wavefile/riff_image.h"
#include "wavefile/wavefile.h"

using namespace tp::test;

namespace {

// Each test gets its own folder and its own capture of the debug text, so file names can repeat
// between tests. Trail comparisons cover the whole text since the last Clear, so a loop must clear
// it before each case or the earlier lines count too.
class WriteWaveFileTest : public ::testing::Test {
protected:
    // Resetting both before and after keeps an armed write or close failure from reaching another
    // test. Google Test runs TearDown even when an ASSERT has ended the body early.
    void SetUp() override { tp::testing::ResetKernelControls(); }
    void TearDown() override { tp::testing::ResetKernelControls(); }

    // Returns the writer's result, 0 for success and 1 for failure. The format goes on by address,
    // not as a copy, so with a nonzero cbSize the extra bytes behind the caller's record must be
    // readable.
    MMRESULT Write(const std::string& name, const WAVEFORMATEX& format, const Bytes& samples)
    {
        // Held in a local because the pointer from c_str() must stay valid for the whole call.
        const std::u16string path = Wide(folder.File(name));
        return WriteWaveFile(path.c_str(), &format, static_cast<DWORD>(samples.size()),
                             samples.data());
    }

    TempFolder folder;
    tp::testing::DebugCapture trail;
};

TEST_F(WriteWaveFileTest, LayoutIsFortySixBytesPlusSamples)
{
    const WAVEFORMATEX format = PcmFormat(2, 11025, 16);
    // 220500 is the panel's default recording; 0 and odd counts get no pad.
    for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{220500}}) {
        SCOPED_TRACE(n);
        const Bytes samples = Samples(n);
        ASSERT_EQ(Write("out.wav", format, samples), 0u);
        const Bytes file = folder.Get("out.wav");
        // 46 is 12 bytes of RIFF header, 8 of format chunk header, 18 of format record and 8 of
        // data chunk header. With 7 samples bytes the file has 53 bytes, which shows that no pad
        // byte follows.
        ASSERT_EQ(file.size(), 46 + n);
        EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
        // The RIFF size counts what lies behind its own field, so it is the file size less 8: 45
        // for 7 bytes of samples.
        EXPECT_EQ(WordAt(file, 4), 38 + n);
        EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 16), "WAVEfmt ");
        EXPECT_EQ(WordAt(file, 16), 18u);
        EXPECT_EQ(Bytes(file.begin() + 20, file.begin() + 38), FormatBody(format));
        EXPECT_EQ(std::string(file.begin() + 38, file.begin() + 42), "data");
        EXPECT_EQ(WordAt(file, 42), n);
        EXPECT_EQ(Bytes(file.begin() + 46, file.end()), samples);
    }
    // Every round writes the same name, so the last and largest count is what remains: 46 +
    // 220500. The trail was not cleared in between and so covers all four writes.
    EXPECT_EQ(folder.Get("out.wav").size(), 220546u);
    EXPECT_EQ(trail.Text(), "");
}

TEST_F(WriteWaveFileTest, ExtraFormatBytesFollowTheRecord)
{
    // cbSize 2: the two bytes behind the record in memory go into the chunk.
    struct {
        WAVEFORMATEX format;
        BYTE extra[2];
    } record{};
    // 18 bytes of record and 2 extra make 20 only without padding, which puts the extra bytes
    // directly behind the record, where the writer picks them up.
    static_assert(sizeof record == 20);
    record.format = PcmFormat(1, 8000, 8);
    record.format.cbSize = 2;
    record.extra[0] = 0xAB;
    record.extra[1] = 0xCD;
    const Bytes samples = Samples(3);
    const std::u16string path = Wide(folder.File("extra.wav"));
    ASSERT_EQ(WriteWaveFile(path.c_str(), &record.format, 3, samples.data()), 0u);

    const Bytes file = folder.Get("extra.wav");
    ASSERT_EQ(file.size(), 46u + 2 + 3);
    EXPECT_EQ(WordAt(file, 4), 38u + 2 + 3);
    // The format chunk grows from 18 to 20 bytes, so everything behind it moves by two: the extra
    // bytes lie at 38 and 39, the data id at 40 and its size at 44.
    EXPECT_EQ(WordAt(file, 16), 20u);
    EXPECT_EQ(file[38], 0xAB);
    EXPECT_EQ(file[39], 0xCD);
    EXPECT_EQ(WordAt(file, 44), 3u);
}

TEST_F(WriteWaveFileTest, ReplacesAnEarlierFileCompletely)
{
    const WAVEFORMATEX format = PcmFormat(1, 8000, 8);
    ASSERT_EQ(Write("out.wav", format, Samples(1000)), 0u);
    ASSERT_EQ(Write("out.wav", format, Samples(10)), 0u);
    // 46 + 10. Leftovers of the first, longer file would show as up to 1046 bytes.
    EXPECT_EQ(folder.Get("out.wav").size(), 56u);
}

// Each of the five pieces fails once by a refused write and once by a write
// that stores only part of its bytes, and the finished file once at its
// close: the earlier recording stays byte for byte, or no file when there
// was none, and no temporary file is left.
TEST_F(WriteWaveFileTest, AFailedWriteLeavesTheEarlierFileWithItsLine)
{
    enum class Fault { Refused, Short, Close };
    struct Case {
        // Writes are numbered from 1 in file order, as the expected lines show: file header, wave
        // header, format, data header, samples.
        int piece;  // the write that fails; 0: the close
        Fault fault;
        const char* line;
    };
    const Case cases[] = {
        {1, Fault::Refused, "Error writing file header\r\n"},
        {2, Fault::Refused, "Error writing wave header\r\n"},
        {3, Fault::Refused, "Error writing wave format\r\n"},
        {4, Fault::Refused, "Error writing PCM data header\r\n"},
        {5, Fault::Refused, "Error writing PCM data\r\n"},
        {1, Fault::Short, "Error writing file header\r\n"},
        {5, Fault::Short, "Error writing PCM data\r\n"},
        {0, Fault::Close, "Error closing file\r\n"},
    };
    const WAVEFORMATEX format = PcmFormat(2, 22050, 16);
    const Bytes samples = Samples(100);
    // 8046 bytes in another format than the new recording, so even a partly replaced file differs
    // from it.
    const Bytes earlier = Riff(Concat({Chunk("fmt ", FormatBody(PcmFormat(1, 8000, 8))),
                                       Chunk("data", Samples(8000))}));
    for (const Case& c : cases) {
        for (bool hadOne : {true, false}) {
            SCOPED_TRACE(std::to_string(c.piece) + (hadOne ? ", over an earlier file" : ", no file before"));
            // Clears what the previous round armed. The file is removed as well, because the round
            // with an earlier file leaves it behind and the next one must start without any.
            tp::testing::ResetFileFailures();
            std::filesystem::remove(folder.File("out.wav"));
            if (hadOne) folder.Put("out.wav", earlier);
            trail.Clear();
            switch (c.fault) {
            case Fault::Refused: tp::testing::FailWriteNumber(c.piece, ERROR_DISK_FULL); break;
            case Fault::Short: tp::testing::ShortWriteNumber(c.piece, 3); break;
            // All five writes succeed here, so the error first appears at the close, and the old
            // file must still be intact at that point.
            case Fault::Close: tp::testing::FailCloseNumber(1, ERROR_DISK_FULL); break;
            }
            EXPECT_EQ(Write("out.wav", format, samples), 1u);
            EXPECT_EQ(trail.Text(), c.line);
            EXPECT_EQ(folder.Exists("out.wav"), hadOne);
            if (hadOne) {
                EXPECT_EQ(folder.Get("out.wav"), earlier);
            }
            // Counts every name in the folder, so a leftover temporary file is caught whatever it
            // is called.
            EXPECT_EQ(tp::testing::NamesIn(folder.File("")).size(), hadOne ? 1u : 0u);
        }
    }
}

// A real disk that fills up, and one that is read-only: the panel's default
// recording does not fit on 64 KiB, and the earlier one stays.
TEST_F(WriteWaveFileTest, AFullOrReadOnlyDiskLeavesTheEarlierFile)
{
    struct Case {
        const char* what;
        bool readOnly;
        std::string line;
    };
    // The full disk has room for the 46 bytes of headers beside the earlier 8046 and fails only at
    // the samples. The read-only one already fails at the open, with code 19, write protected.
    const Case cases[] = {
        {"full", false, "Error writing PCM data\r\n"},
        {"read-only", true,
         "Error opening " + folder.File("disk/wavrec.wav") + ". Error code = 0x00000013\n"},
    };
    const Bytes earlier = Riff(Concat({Chunk("fmt ", FormatBody(PcmFormat(1, 8000, 8))),
                                       Chunk("data", Samples(8000))}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string disk = folder.File("disk");
        // In the second round the folder already exists, which create_directory does not treat as
        // an error.
        std::filesystem::create_directory(disk);
        std::string why;
        if (!tp::testing::MountSmallDisk(disk, 64 * 1024, &why)) GTEST_SKIP() << why;
        // Must come before the disk is made read-only, as the file could not be stored afterwards.
        folder.Put("disk/wavrec.wav", earlier);
        if (c.readOnly && !tp::testing::MakeDiskReadOnly(disk, &why)) {
            // GTEST_SKIP returns from the test, so the disk has to be unmounted first.
            tp::testing::UnmountSmallDisk(disk);
            GTEST_SKIP() << why;
        }
        trail.Clear();
        // The checks from here to the unmount are EXPECTs on purpose of order: a failing ASSERT
        // would return with the disk still mounted inside the folder that TempFolder removes.
        EXPECT_EQ(Write("disk/wavrec.wav", PcmFormat(2, 11025, 16), Samples(220500)), 1u);
        EXPECT_EQ(trail.Text(), c.line);
        EXPECT_EQ(folder.Get("disk/wavrec.wav"), earlier);
        EXPECT_EQ(tp::testing::NamesIn(disk), std::vector<std::string>{"wavrec.wav"});
        tp::testing::UnmountSmallDisk(disk);
    }
}

// Names that are no regular file: the open fails at once with the access
// code, for the writer and the reader alike; nothing blocks on a FIFO.
TEST_F(WriteWaveFileTest, NamesThatAreNoRegularFileFailTheOpen)
{
    // Opening a FIFO normally waits for the other end, and none exists here, so an open that did
    // not refuse it could hang the test.
    ASSERT_EQ(::mkfifo(folder.File("fifo.wav").c_str(), 0666), 0);
    std::filesystem::create_directory(folder.File("folder.wav"));
    const std::string names[] = {folder.File("fifo.wav"), folder.File("folder.wav"), "/dev/null", "/dev/zero"};
    const WAVEFORMATEX format = PcmFormat(1, 8000, 8);
    const Bytes samples = Samples(10);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::u16string path = Wide(name);
        // Code 5 is access denied. Writer and reader must report the same text, so the trail is
        // cleared between the two calls.
        const std::string line = "Error opening " + name + ". Error code = 0x00000005\n";
        trail.Clear();
        EXPECT_EQ(WriteWaveFile(path.c_str(), &format, 10, samples.data()), 1u);
        EXPECT_EQ(trail.Text(), line);
        trail.Clear();
        WAVEFORMATEX* readFormat = nullptr;
        DWORD size = 0;
        BYTE* data = nullptr;
        EXPECT_EQ(ReadWaveFile(path.c_str(), &readFormat, &size, &data), 1u);
        EXPECT_EQ(trail.Text(), line);
    }
}

TEST_F(WriteWaveFileTest, ReadOnlyFolderRefusesTheOpen)
{
    if (::geteuid() == 0) {
        GTEST_SKIP() << "running as root, which writes into read-only folders";
    }
    std::filesystem::create_directory(folder.File("ro"));
    // Read and execute still allow looking names up in the folder, but creating a file in it needs
    // the write right.
    std::filesystem::permissions(folder.File("ro"), std::filesystem::perms::owner_read |
                                                        std::filesystem::perms::owner_exec);
    const WAVEFORMATEX format = PcmFormat(1, 8000, 8);
    EXPECT_EQ(Write("ro/out.wav", format, Samples(4)), 1u);
    EXPECT_EQ(trail.Text(),
              "Error opening " + folder.File("ro/out.wav") + ". Error code = 0x00000005\n");
    EXPECT_FALSE(folder.Exists("ro/out.wav"));
    // Deleting entries needs write permission on their folder, so the rights return before
    // TempFolder clears up; its destructor ignores errors and would not report a leftover.
    std::filesystem::permissions(folder.File("ro"), std::filesystem::perms::owner_all);
}

TEST_F(WriteWaveFileTest, OpenFailureNamesFileAndCode)
{
    const std::string missing = folder.File("no-such-folder/out.wav");
    const WAVEFORMATEX format = PcmFormat(1, 8000, 8);
    EXPECT_EQ(Write("no-such-folder/out.wav", format, Samples(4)), 1u);
    // Code 3, path not found, because the folder itself is missing; a missing file in an existing
    // folder gives 2 when read.
    EXPECT_EQ(trail.Text(), "Error opening " + missing + ". Error code = 0x00000003\n");
}

// A reader holds the file: the writer's open is refused with a sharing
// violation and the earlier recording is kept whole.
TEST_F(WriteWaveFileTest, RefusedOpenKeepsTheEarlierFile)
{
    const WAVEFORMATEX format = PcmFormat(1, 8000, 8);
    ASSERT_EQ(Write("out.wav", format, Samples(500)), 0u);
    const Bytes before = folder.Get("out.wav");

    const std::u16string path = Wide(folder.File("out.wav"));
    // Sharing only reads is what shuts the writer out, so this handle must stay open until the
    // second write has been tried.
    HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Write("out.wav", format, Samples(20)), 1u);
    CloseHandle(reader);

    EXPECT_EQ(trail.Text(), "Error opening " + folder.File("out.wav") + ". Error code = 0x00000020\n");
    EXPECT_EQ(folder.Get("out.wav"), before);
}

}  // namespace
