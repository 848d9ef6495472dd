// The capability report: what the report box shows for each shape of the
// output and input devices, and the bound that keeps any report inside its
// 512 characters.
#include "panel_fixture.h"

#include "panel/capability_report.h"

namespace panel_test {
namespace {

// The tests check the text that reports a wave device: a product line, this heading and one line
// for each supported format. The first test goes through the whole panel with a virtual card and
// reads the report box. The others call AppendSupportedFormats on buffers of their own, to check
// where it starts writing, how it treats the name and where it stops. The expected texts are built
// from this heading and the full list of formats.
const std::u16string kHeading = u"Supported audio formats:\r\n";
// The lines stand in the order of the format bits, from bit 0 to bit 11. So 0x0A08, which has bits
// 3, 9 and 11 set, selects the fourth, tenth and twelfth lines.
const std::u16string kAllFormats =
    u"11.025 kHz, Mono,   8-bit\r\n"
    u"11.025 kHz, Stereo, 8-bit\r\n"
    u"11.025 kHz, Mono,   16-bit\r\n"
    u"11.025 kHz, Stereo, 16-bit\r\n"
    u"22.050 kHz, Mono,   8-bit\r\n"
    u"22.050 kHz, Stereo, 8-bit\r\n"
    u"22.050 kHz, Mono,   16-bit\r\n"
    u"22.050 kHz, Stereo, 16-bit\r\n"
    u"44.100 kHz, Mono,   8-bit\r\n"
    u"44.100 kHz, Stereo, 8-bit\r\n"
    u"44.100 kHz, Mono,   16-bit\r\n"
    u"44.100 kHz, Stereo, 16-bit\r\n";

TEST_F(PanelTest, ReportShowsWhatTheOutputDeviceSupports) {
    // 31 characters are the longest name that fits szPname together with its closing NUL.
    const std::u16string name31 = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ01234";
    ASSERT_EQ(name31.size(), 31u);
    struct Case {
        const char* what;
        std::u16string name;
        DWORD formats;
        int inputs;
        int outputs;
        std::u16string report;
    };
    // With no device at all the output error is expected, so the output device has to be asked
    // before the input device. Either error replaces the whole report.
    const Case cases[] = {
        {"no formats", u"Card", 0, 1, 1, u"Product: Card\r\n" + kHeading},
        {"0x0A08", u"Card", 0x0A08, 1, 1,
         u"Product: Card\r\n" + kHeading +
             u"11.025 kHz, Stereo, 16-bit\r\n44.100 kHz, Stereo, 8-bit\r\n44.100 kHz, Stereo, 16-bit\r\n"},
        {"every format", u"Card", 0xFFF, 1, 1, u"Product: Card\r\n" + kHeading + kAllFormats},
        {"bits 12 and up ignored", u"Card", 0xFFFFFFFF, 1, 1, u"Product: Card\r\n" + kHeading + kAllFormats},
        {"only high bits", u"Card", 0xFFFFF000, 1, 1, u"Product: Card\r\n" + kHeading},
        {"empty name", u"", 0, 1, 1, u"Product: \r\n" + kHeading},
        {"longest report", name31, 0xFFF, 1, 1, u"Product: " + name31 + u"\r\n" + kHeading + kAllFormats},
        {"no input device", u"Card", 0xFFF, 0, 1, u"Error to get wave input device capabilities!!!"},
        {"no output device", u"Card", 0xFFF, 1, 0, u"Error to get wave output device capabilities!!!"},
        {"no device at all", u"Card", 0xFFF, 0, 0, u"Error to get wave output device capabilities!!!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case needs its own panel, opened with its own card, and must end it before the
        // next begins.
        NewPanel();
        tp::testing::VirtualCardConfig card;
        card.name = c.name;
        card.formats = c.formats;
        card.inputs = c.inputs;
        card.outputs = c.outputs;
        OpenPanel(card);
        EXPECT_EQ(Utf8(panel_->Text(IDC_REPORT)), Utf8(c.report));
        // A missing device is reported in the report box alone, without a message box.
        EXPECT_TRUE(panel_->AllBoxes().empty());
        ASSERT_TRUE(panel_->Close(IDOK));
        WaitEnd();
    }
}

TEST(CapabilityReport, LongestReportIs398Characters) {
    WAVEOUTCAPS caps = {};
    // The structure was zeroed, so the last element stays NUL and ends the name.
    for (int i = 0; i < 31; ++i) caps.szPname[i] = u'N';
    caps.dwFormats = 0xFFF;
    WCHAR text[kReportCapacity] = {};
    AppendSupportedFormats(text, kReportCapacity, caps);
    EXPECT_EQ(lstrlenW(text), 398);
}

TEST(CapabilityReport, AppendsAfterTheTextSoFar) {
    WAVEOUTCAPS caps = {};
    caps.szPname[0] = u'X';
    caps.dwFormats = WAVE_FORMAT_1M08;
    // The rest of the array is zero, so the new text must begin at the first NUL, right after the
    // line break.
    WCHAR text[kReportCapacity] = u"before\r\n";
    AppendSupportedFormats(text, kReportCapacity, caps);
    EXPECT_EQ(std::u16string(text),
              u"before\r\nProduct: X\r\n" + kHeading + u"11.025 kHz, Mono,   8-bit\r\n");
}

TEST(CapabilityReport, NameWithoutNulIsCutTo31Characters) {
    WAVEOUTCAPS caps = {};
    // All 32 elements are filled, so reading up to a NUL would run into the fields behind the
    // name. The last character is dropped.
    for (WCHAR& c : caps.szPname) c = u'Z';  // a driver that leaves no NUL
    caps.dwFormats = 0;
    WCHAR text[kReportCapacity] = {};
    AppendSupportedFormats(text, kReportCapacity, caps);
    EXPECT_EQ(std::u16string(text), u"Product: " + std::u16string(31, u'Z') + u"\r\n" + kHeading);
}

TEST(CapabilityReport, NeverWritesPastTheBuffer) {
    // A buffer already nearly full: the appends are cut, the text stays
    // terminated, and the guard after the buffer is untouched.
    WAVEOUTCAPS caps = {};
    for (int i = 0; i < 31; ++i) caps.szPname[i] = u'N';
    caps.dwFormats = 0xFFF;
    // The four fills give 398 characters for 0, and 511 for 200, 500 and 511. With 200 the full
    // text would need 598, so it is cut, and with 511 there is no room for even one more
    // character.
    for (SIZE_T used : {SIZE_T{0}, SIZE_T{200}, SIZE_T{500}, SIZE_T{511}}) {
        SCOPED_TRACE(used);
        // The one element beyond the capacity is the guard. It keeps its '#' unless a write goes
        // too far.
        WCHAR buffer[kReportCapacity + 1];
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        std::fill(buffer, buffer + used, u'a');
        buffer[used] = 0;
        AppendSupportedFormats(buffer, kReportCapacity, caps);
        EXPECT_EQ(buffer[kReportCapacity], u'#');
        const int length = lstrlenW(buffer);
        EXPECT_LT(length, static_cast<int>(kReportCapacity));
        EXPECT_EQ(static_cast<SIZE_T>(length), std::min<SIZE_T>(used + 398, kReportCapacity - 1));
    }
}

}  // namespace
}  // namespace panel_test
