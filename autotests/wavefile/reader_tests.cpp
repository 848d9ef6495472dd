// ReadWaveFile and ReadChunk on files of every shape the scanner meets; each
// case compares the whole debug trail.
#include <gtest/gtest.h>

#include <cstring>

#include "device/kernel.h"
#include "testing/kernel_control.h"
#include "wavefile/riff_image.h"
#include "wavefile/wavefile.h"

using namespace tp::test;

namespace {

const WAVEFORMATEX kFormat = PcmFormat(2, 11025, 16);
const Bytes kFmt = Chunk("fmt ", FormatBody(kFormat));
const Bytes kSamples = Samples(40);
const Bytes kData = Chunk("data", kSamples);

class ReadWaveFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tp::testing::ResetKernelControls();
        blocksBefore = tp::testing::LiveHeapBlocks();
    }
    void TearDown() override { tp::testing::ResetKernelControls(); }

    std::u16string Path(const std::string& name) const { return Wide(folder.File(name)); }

    TempFolder folder;
    tp::testing::DebugCapture trail;
    std::size_t blocksBefore = 0;
};

// Sentinels that a failed read must leave in place.
auto* const kUntouchedFormat = reinterpret_cast<WAVEFORMATEX*>(std::uintptr_t{0x1234});
auto* const kUntouchedData = reinterpret_cast<BYTE*>(std::uintptr_t{0x5678});
constexpr DWORD kUntouchedSize = 0xDEADBEEF;

struct ReadCase {
    const char* name;
    Bytes file;
    const char* trail;
    // On success: the format block's first bytes and the samples.
    Bytes format;
    Bytes samples;
};

const Bytes kFails{};  // as the expected format: the read must fail

std::vector<ReadCase> ReadCases()
{
    const Bytes odd3 = {1, 2, 3};
    return {
        {"WrittenLayout", Riff(Concat({kFmt, kData})), "", FormatBody(kFormat), kSamples},
        {"ChunkBeforeFormat", Riff(Concat({Chunk("LIST", Samples(10)), kFmt, kData})), "",
         FormatBody(kFormat), kSamples},
        {"ChunkBetween", Riff(Concat({kFmt, Chunk("fact", Samples(4)), kData})), "",
         FormatBody(kFormat), kSamples},
        {"EmptyDataChunk", Riff(Concat({kFmt, Chunk("data", {})})), "", FormatBody(kFormat), {}},
        // Odd chunks passed over are followed by their pad byte.
        {"OddChunkBeforeFormat", Riff(Concat({Chunk("junk", odd3, true), kFmt, kData})), "",
         FormatBody(kFormat), kSamples},
        {"OddChunkBetween", Riff(Concat({kFmt, Chunk("junk", odd3, true), kData})), "",
         FormatBody(kFormat), kSamples},
        // A 16-byte record is taken; the block still reads as 18 bytes, cbSize 0.
        {"SixteenByteFormat", Riff(Concat({Chunk("fmt ", FormatBody(kFormat, 16)), kData})), "",
         FormatBody(kFormat, 18), kSamples},
        {"SeventeenByteFormat",
         Riff(Concat({Chunk("fmt ", Concat({FormatBody(kFormat, 16), Bytes{0x05}})), kData})),
         "", Concat({FormatBody(kFormat, 16), Bytes{0x05, 0x00}}), kSamples},
        // A chunk passed over that is larger than the budget wraps it; the
        // scan goes on and the file still reads.
        {"BudgetWraps", Riff(Concat({Chunk("junk", Samples(64)), kFmt, kData}), 20), "",
         FormatBody(kFormat), kSamples},

        {"Empty", {}, "Error reading file header\n", kFails, {}},
        {"ElevenBytes", Slice(Riff({}), 0, 11),
         "Error reading file header\n", kFails, {}},
        {"BigEndianRiff", Concat({Bytes{'F', 'F', 'I', 'R'}, Slice(Riff(kFmt), 4, 12 + kFmt.size())}),
         "Invalid wave file header\n", kFails, {}},
        {"LowerCaseRiff", Concat({Bytes{'r', 'i', 'f', 'f'}, Slice(Riff(kFmt), 4, 12 + kFmt.size())}),
         "Invalid wave file header\n", kFails, {}},
        {"NotWave", Concat({Slice(Riff(kFmt), 0, 8), Bytes{'A', 'V', 'I', ' '}, kFmt}),
         "Invalid wave file header\n", kFails, {}},
        {"RiffSizeZero", Riff(Concat({kFmt, kData}), 0),
         "Invalid parameter to ReadChunk()\r\nUnable to read format chunk\r\n", kFails, {}},
        {"NoFormat", Riff(kData), "Error reading chunk header\nUnable to read format chunk\r\n",
         kFails, {}},
        {"FourteenByteFormat", Riff(Concat({Chunk("fmt ", FormatBody(kFormat, 14)), kData})),
         "Format record too small\r\n", kFails, {}},
        {"FormatCutShort", Concat({Riff(ChunkHeader("fmt ", 18)), Bytes(10, 0)}),
         "Unable to read chunk data\r\nUnable to read format chunk\r\n", kFails, {}},
        // After the format 4 bytes of budget remain; the next header read
        // meets the end of the file.
        {"NoData", Riff(kFmt), "Error reading chunk header\n", kFails, {}},
        // The format search passes over the data; the data search begins behind
        // the format and finds nothing.
        {"DataBeforeFormat", Riff(Concat({kData, kFmt})), "Error reading chunk header\n", kFails, {}},
        {"DataCutShort", Riff(Concat({kFmt, ChunkHeader("data", 41), kSamples})),
         "Unable to read chunk data\r\n", kFails, {}},
        // A data size far beyond the file is refused before any block is sought.
        {"DataSizeHuge", Riff(Concat({kFmt, ChunkHeader("data", 0xFFFFFFF0u), kSamples})),
         "Unable to read chunk data\r\n", kFails, {}},
        // The RIFF size covers the format and one chunk passed over: the budget
        // is used up there, and the data behind it is not looked at.
        {"BudgetExhausted",
         Riff(Concat({kFmt, Chunk("junk", Samples(10)), kData}),
              static_cast<std::int64_t>(kFmt.size() + 18)),
         "Unable to read chunk data\r\n", kFails, {}},
        // The budget ends exactly with an odd chunk: its pad byte lies outside
        // the RIFF body, so the budget reaches zero there too.
        {"BudgetEndsWithOddChunk",
         Riff(Concat({kFmt, Chunk("junk", odd3, true), kData}),
              static_cast<std::int64_t>(kFmt.size() + 8 + 3)),
         "Unable to read chunk data\r\n", kFails, {}},
        // Sizes of 2^31 and more move forward, past the end of the file, never
        // back into it.
        {"SkipOfTwoToThe31", Riff(Concat({ChunkHeader("junk", 0x80000000u), kFmt, kData}), 0xFFFFFFF0),
         "Error reading chunk header\nUnable to read format chunk\r\n", kFails, {}},
        {"SkipOfAllOnes", Riff(Concat({ChunkHeader("junk", 0xFFFFFFFFu), kFmt, kData}), 0xFFFFFFF0),
         "Error reading chunk header\nUnable to read format chunk\r\n", kFails, {}},
    };
}

TEST_F(ReadWaveFileTest, FilesOfEveryShape)
{
    for (const ReadCase& c : ReadCases()) {
        SCOPED_TRACE(c.name);
        trail.Clear();
        folder.Put("in.wav", c.file);
        WAVEFORMATEX* format = kUntouchedFormat;
        DWORD size = kUntouchedSize;
        BYTE* data = kUntouchedData;
        const MMRESULT result = ReadWaveFile(Path("in.wav").c_str(), &format, &size, &data);
        EXPECT_EQ(trail.Text(), c.trail);
        if (c.format.empty()) {
            EXPECT_EQ(result, 1u);
            EXPECT_EQ(format, kUntouchedFormat);
            EXPECT_EQ(size, kUntouchedSize);
            EXPECT_EQ(data, kUntouchedData);
            EXPECT_EQ(tp::testing::LiveHeapBlocks(), blocksBefore);
            continue;
        }
        ASSERT_EQ(result, 0u);
        EXPECT_EQ(Bytes(reinterpret_cast<BYTE*>(format),
                        reinterpret_cast<BYTE*>(format) + c.format.size()),
                  c.format);
        // Read as a whole record: must stay inside the block (ASan watches).
        const WORD cbSize = format->cbSize;
        EXPECT_EQ(cbSize, c.format[16] | (c.format[17] << 8));
        EXPECT_EQ(size, c.samples.size());
        EXPECT_EQ(Bytes(data, data + size), c.samples);
        LocalFree(data);
        LocalFree(format);
    }
}

TEST_F(ReadWaveFileTest, ReadsBackWhatWasWritten)
{
    const Bytes samples = Samples(220501);
    const WAVEFORMATEX format = PcmFormat(1, 22050, 8);
    ASSERT_EQ(WriteWaveFile(Path("rt.wav").c_str(), &format, static_cast<DWORD>(samples.size()),
                            samples.data()),
              0u);
    WAVEFORMATEX* readFormat = nullptr;
    DWORD size = 0;
    BYTE* data = nullptr;
    ASSERT_EQ(ReadWaveFile(Path("rt.wav").c_str(), &readFormat, &size, &data), 0u);
    EXPECT_EQ(std::memcmp(readFormat, &format, sizeof format), 0);
    ASSERT_EQ(size, samples.size());
    EXPECT_EQ(Bytes(data, data + size), samples);
    LocalFree(data);
    LocalFree(readFormat);
    EXPECT_EQ(trail.Text(), "");
}

// The scanner on a written file: no chunk is passed over and 4 bytes of
// budget, the form type's, are left at the end.
TEST_F(ReadWaveFileTest, WrittenFileLeavesFourBytesOfBudget)
{
    const Bytes samples = Samples(99);
    ASSERT_EQ(WriteWaveFile(Path("b.wav").c_str(), &kFormat, 99, samples.data()), 0u);
    HANDLE file = CreateFileW(Path("b.wav").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    BYTE header[12];
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(file, header, 12, &got, nullptr));
    DWORD budget = WordAt(Bytes(header, header + 12), 4);
    BYTE* block = nullptr;
    DWORD blockSize = 0;
    ASSERT_EQ(ReadChunk(file, kFmtId, &block, &blockSize, &budget), 1);
    EXPECT_EQ(blockSize, 18u);
    LocalFree(block);
    ASSERT_EQ(ReadChunk(file, kDataId, &block, &blockSize, &budget), 1);
    EXPECT_EQ(blockSize, 99u);
    LocalFree(block);
    EXPECT_EQ(budget, 4u);
    CloseHandle(file);
    EXPECT_EQ(trail.Text(), "");
}

TEST_F(ReadWaveFileTest, ScannerRefusesMissingArgumentsWithoutReading)
{
    folder.Put("in.wav", Riff(Concat({kFmt, kData})));
    HANDLE file = CreateFileW(Path("in.wav").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ASSERT_EQ(SetFilePointer(file, 12, nullptr, FILE_BEGIN), 12u);
    BYTE* block = nullptr;
    DWORD size = 0;
    DWORD budget = 100;
    DWORD zero = 0;
    struct {
        const char* name;
        BYTE** block;
        DWORD* size;
        DWORD* budget;
    } const cases[] = {
        {"no budget", &block, &size, nullptr},
        {"budget zero", &block, &size, &zero},
        {"no size", &block, nullptr, &budget},
        {"no block", nullptr, &size, &budget},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        trail.Clear();
        EXPECT_EQ(ReadChunk(file, kFmtId, c.block, c.size, c.budget), 0);
        EXPECT_EQ(trail.Text(), "Invalid parameter to ReadChunk()\r\n");
        EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_CURRENT), 12u);
        EXPECT_EQ(block, nullptr);
        EXPECT_EQ(budget, 100u);
    }
    CloseHandle(file);
}

TEST_F(ReadWaveFileTest, MissingFileGivesNotFound)
{
    WAVEFORMATEX* format = kUntouchedFormat;
    DWORD size = kUntouchedSize;
    BYTE* data = kUntouchedData;
    EXPECT_EQ(ReadWaveFile(Path("absent.wav").c_str(), &format, &size, &data), 1u);
    EXPECT_EQ(trail.Text(),
              "Error opening " + folder.File("absent.wav") + ". Error code = 0x00000002\n");
    EXPECT_EQ(format, kUntouchedFormat);
    EXPECT_EQ(data, kUntouchedData);
}

// The first allocation is the format block, the second the data block; the
// format block obtained before a failed data block is released.
TEST_F(ReadWaveFileTest, AllocationFailureOfEitherBlock)
{
    folder.Put("in.wav", Riff(Concat({kFmt, kData})));
    struct {
        int allocation;
        const char* trail;
    } const cases[] = {
        {1, "Unable to allocate chunk buffer\r\nUnable to read format chunk\r\n"},
        {2, "Unable to allocate chunk buffer\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.allocation);
        trail.Clear();
        tp::testing::ResetHeapFailures();
        tp::testing::FailAllocationNumber(c.allocation);
        WAVEFORMATEX* format = kUntouchedFormat;
        DWORD size = kUntouchedSize;
        BYTE* data = kUntouchedData;
        EXPECT_EQ(ReadWaveFile(Path("in.wav").c_str(), &format, &size, &data), 1u);
        EXPECT_EQ(trail.Text(), c.trail);
        EXPECT_EQ(format, kUntouchedFormat);
        EXPECT_EQ(data, kUntouchedData);
        EXPECT_EQ(tp::testing::LiveHeapBlocks(), blocksBefore);
    }
}

TEST_F(ReadWaveFileTest, WriterAndReaderExcludeEachOtherButReadersShare)
{
    folder.Put("in.wav", Riff(Concat({kFmt, kData})));
    const std::u16string path = Path("in.wav");
    HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    WAVEFORMATEX* format = nullptr;
    DWORD size = 0;
    BYTE* data = nullptr;
    EXPECT_EQ(ReadWaveFile(path.c_str(), &format, &size, &data), 1u);
    EXPECT_EQ(trail.Text(), "Error opening " + folder.File("in.wav") + ". Error code = 0x00000020\n");
    CloseHandle(writer);

    trail.Clear();
    HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    ASSERT_EQ(ReadWaveFile(path.c_str(), &format, &size, &data), 0u);
    CloseHandle(reader);
    LocalFree(data);
    LocalFree(format);
    EXPECT_EQ(trail.Text(), "");
}

}  // namespace
