// WriteWaveFile: the layout of the files it writes and each way a write fails.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "device/kernel.h"
#include "testing/kernel_control.h"
#include "wavefile/riff_image.h"
#include "wavefile/wavefile.h"

using namespace tp::test;

namespace {

class WriteWaveFileTest : public ::testing::Test {
protected:
    void SetUp() override { tp::testing::ResetKernelControls(); }
    void TearDown() override { tp::testing::ResetKernelControls(); }

    MMRESULT Write(const std::string& name, const WAVEFORMATEX& format, const Bytes& samples)
    {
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
        ASSERT_EQ(file.size(), 46 + n);
        EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
        EXPECT_EQ(WordAt(file, 4), 38 + n);
        EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 16), "WAVEfmt ");
        EXPECT_EQ(WordAt(file, 16), 18u);
        EXPECT_EQ(Bytes(file.begin() + 20, file.begin() + 38), FormatBody(format));
        EXPECT_EQ(std::string(file.begin() + 38, file.begin() + 42), "data");
        EXPECT_EQ(WordAt(file, 42), n);
        EXPECT_EQ(Bytes(file.begin() + 46, file.end()), samples);
    }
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
    EXPECT_EQ(folder.Get("out.wav").size(), 56u);
}

// Each of the five pieces fails once by a refused write and once by a write
// that stores only part of its bytes; what was written before stays on disk.
TEST_F(WriteWaveFileTest, EachFailedPieceEndsTheFileWithItsLine)
{
    struct Case {
        int piece;
        const char* line;
        std::size_t keptBytes;  // of the file, by the pieces before
    };
    const Case cases[] = {
        {1, "Error writing file header\r\n", 0},
        {2, "Error writing wave header\r\n", 12},
        {3, "Error writing wave format\r\n", 20},
        {4, "Error writing PCM data header\r\n", 38},
        {5, "Error writing PCM data\r\n", 46},
    };
    const WAVEFORMATEX format = PcmFormat(2, 22050, 16);
    const Bytes samples = Samples(100);
    for (const Case& c : cases) {
        for (bool shortWrite : {false, true}) {
            SCOPED_TRACE(std::to_string(c.piece) + (shortWrite ? " short" : " refused"));
            tp::testing::ResetFileFailures();
            trail.Clear();
            if (shortWrite) {
                tp::testing::ShortWriteNumber(c.piece, 3);
            } else {
                tp::testing::FailWriteNumber(c.piece, ERROR_DISK_FULL);
            }
            EXPECT_EQ(Write("out.wav", format, samples), 1u);
            EXPECT_EQ(trail.Text(), c.line);
            EXPECT_EQ(folder.Get("out.wav").size(), c.keptBytes + (shortWrite ? 3 : 0));
        }
    }
}

TEST_F(WriteWaveFileTest, FullDeviceFailsTheFirstPiece)
{
    const std::u16string path = u"/dev/full";
    HANDLE probe =
        CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
        GTEST_SKIP() << "the file layer does not open /dev/full as the writer does (error "
                     << GetLastError() << "); the injected failures above stand in for it";
    }
    CloseHandle(probe);
    trail.Clear();
    const WAVEFORMATEX format = PcmFormat(1, 8000, 8);
    const Bytes samples = Samples(10);
    EXPECT_EQ(WriteWaveFile(path.c_str(), &format, 10, samples.data()), 1u);
    EXPECT_EQ(trail.Text(), "Error writing file header\r\n");
}

TEST_F(WriteWaveFileTest, ReadOnlyFolderRefusesTheOpen)
{
    if (::geteuid() == 0) {
        GTEST_SKIP() << "running as root, which writes into read-only folders";
    }
    std::filesystem::create_directory(folder.File("ro"));
    std::filesystem::permissions(folder.File("ro"), std::filesystem::perms::owner_read |
                                                        std::filesystem::perms::owner_exec);
    const WAVEFORMATEX format = PcmFormat(1, 8000, 8);
    EXPECT_EQ(Write("ro/out.wav", format, Samples(4)), 1u);
    EXPECT_EQ(trail.Text(),
              "Error opening " + folder.File("ro/out.wav") + ". Error code = 0x00000005\n");
    EXPECT_FALSE(folder.Exists("ro/out.wav"));
    std::filesystem::permissions(folder.File("ro"), std::filesystem::perms::owner_all);
}

TEST_F(WriteWaveFileTest, OpenFailureNamesFileAndCode)
{
    const std::string missing = folder.File("no-such-folder/out.wav");
    const WAVEFORMATEX format = PcmFormat(1, 8000, 8);
    EXPECT_EQ(Write("no-such-folder/out.wav", format, Samples(4)), 1u);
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
    HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Write("out.wav", format, Samples(20)), 1u);
    CloseHandle(reader);

    EXPECT_EQ(trail.Text(), "Error opening " + folder.File("out.wav") + ". Error code = 0x00000020\n");
    EXPECT_EQ(folder.Get("out.wav"), before);
}

}  // namespace
