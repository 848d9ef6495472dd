/*
 * Describes the panel's dialog, list contents and message as constant tables and registers them,
 * together with the icons, during static initialisation. The initialiser of kRegistered drives
 * this: it encodes the list table into bytes, builds one entry per resource and passes the entries
 * on. The entries point at the tables and do not contain them, so everything they name has static
 * storage.
 */
#include "res/panel_resources.h"

#include <iterator>
#include <string>

#include "res/panel_icon.h"
#include "res/resource.h"

namespace {

constexpr DWORD kPush = 0x50010000;    // WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON
constexpr DWORD kGroup = 0x50000007;   // WS_CHILD | WS_VISIBLE | BS_GROUPBOX
constexpr DWORD kLabel = 0x50020000;   // WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT
// CBS_DROPDOWN includes an edit field, so the text in such a box need not be one of the listed
// strings.
constexpr DWORD kDropDown = 0x50210002;  // WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWN
constexpr DWORD kReport = 0x50A118C4;  // multi-line, read-only, scrolling report box
constexpr DWORD kResult = 0x50810880;  // single-line, read-only result line
constexpr DWORD kTrackbar = 0x50010018;  // WS_CHILD | WS_VISIBLE | WS_TABSTOP | TBS_BOTH | TBS_NOTICKS
// Shared by the labels and the group box, which therefore cannot be told apart by id.
constexpr WORD kNoId = 0xFFFF;

constexpr LPCWSTR kButton = u"Button";
constexpr LPCWSTR kEdit = u"Edit";
constexpr LPCWSTR kCombo = u"ComboBox";
constexpr LPCWSTR kStatic = u"Static";
constexpr LPCWSTR kSlider = u"msctls_trackbar32";

// In tab order.
const DialogItemTemplate kTestPanelItems[] = {
    {IDC_SPEAKER, kButton, u"Speaker", kPush, 0, 7, 7, 57, 14},
    {IDOK, kButton, u"EXIT", kPush, 0, 234, 7, 35, 14},
    {IDC_MICROPHONE, kButton, u"Microphone", kPush, 0, 13, 48, 50, 14},
    {IDC_REPORT, kEdit, u"", kReport, 0, 7, 137, 262, 54},
    {IDC_SAMPLE_RATE, kCombo, u"", kDropDown, 0, 68, 48, 52, 30},
    {IDC_SAMPLE_BITS, kCombo, u"", kDropDown, 0, 121, 48, 31, 30},
    {kNoId, kStatic, u"Sample Rate (Hz)", kLabel, 0, 63, 36, 56, 12},
    {kNoId, kStatic, u"Size (bit)", kLabel, 0, 123, 36, 29, 8},
    {kNoId, kStatic, u"Mode", kLabel, 0, 165, 36, 18, 8},
    {IDC_MODE, kCombo, u"", kDropDown, 0, 154, 48, 48, 30},
    {kNoId, kStatic, u"Rec Duration (ms)", kLabel, 0, 201, 36, 58, 8},
    {IDC_REC_DURATION, kCombo, u"", kDropDown, 0, 204, 48, 48, 30},
    {IDC_FULL_DUPLEX, kButton, u"Full Duplex Test", kPush, 0, 7, 74, 77, 14},
    {IDC_RESULT, kEdit, u"", kResult, 0, 59, 90, 210, 14},
    {kNoId, kStatic, u"Test Result:", kLabel, 0, 7, 94, 40, 8},
    {kNoId, kButton, u"Audio Input Test", kGroup, 0, 7, 26, 262, 41},
    {IDC_VOLUME, kSlider, u"Slider1", kTrackbar, 0, 84, 7, 125, 16},
    {kNoId, kStatic,
     u"(To Verify Audio Driver Full Duplex:\r\nTest will run REC and PLAY thread simultaneously)",
     kLabel, 0, 91, 70, 175, 16},
    {kNoId, kStatic, u"Soft", kLabel, 0, 67, 11, 14, 8},
    {kNoId, kStatic, u"Loud", kLabel, 0, 212, 10, 16, 8},
    {kNoId, kStatic, u"", kLabel, 0, 121, 7, 10, 8},
    {IDC_TEST, kButton, u"TEST", kPush, 0, 219, 113, 50, 14},
};

// An array, not a pointer, because registration uses sizeof: 41 characters and the NUL make 84
// bytes.
const WCHAR kSocketsInitFailed[] = u"Windows CE sockets initialization failed.";

}  // namespace

// Positions and sizes are dialog units, which scale with the font. The widest items end at 7 + 262
// = 269, leaving a margin of 7 in the width of 276.
const DialogTemplate kTestPanelTemplate = {
    u"Audio Input, Output and Full Duplex Test",
    0x90C800C0,  // WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT
    0x80040000,  // WS_EX_CAPTIONOKBTN | WS_EX_APPWINDOW
    0, 0, 276, 198,
    u"System", 8,
    kTestPanelItems, static_cast<UINT>(std::size(kTestPanelItems)),
};

// Entries are encoded in this order, and kDropDown does not ask for sorting. A control id must not
// be zero, since zero ends the encoded block.
const InitialListEntry kTestPanelInitialLists[] = {
    {IDC_SAMPLE_RATE, u"8000"}, {IDC_SAMPLE_RATE, u"11025"}, {IDC_SAMPLE_RATE, u"22050"},
    {IDC_SAMPLE_RATE, u"44100"}, {IDC_SAMPLE_BITS, u"8"},    {IDC_SAMPLE_BITS, u"16"},
    {IDC_MODE, u"Mono"},         {IDC_MODE, u"Stereo"},      {IDC_REC_DURATION, u"5000"},
    {IDC_REC_DURATION, u"10000"},
};
const UINT kTestPanelInitialListCount = static_cast<UINT>(std::size(kTestPanelInitialLists));

// Each text must be non-null and NUL-terminated. The entry {1005, "8"} becomes ED 03, 03 04, 04 00
// 00 00, 38 00 00 00; a count of zero yields just the two-byte end mark.
std::vector<BYTE> EncodeInitialLists(const InitialListEntry* entries, UINT count) {
    std::vector<BYTE> out;
    // Writes only the low 16 bits, low byte first whatever the host's byte order, so wider values
    // need two calls.
    auto word = [&out](DWORD value) {
        out.push_back(static_cast<BYTE>(value & 0xFF));
        out.push_back(static_cast<BYTE>((value >> 8) & 0xFF));
    };
    for (UINT i = 0; i < count; ++i) {
        // The added one is the NUL, which the copy loop below then includes: "8000" gives 5 units
        // and 10 bytes.
        const DWORD units = static_cast<DWORD>(std::char_traits<char16_t>::length(entries[i].text)) + 1;
        word(entries[i].control);
        word(0x0403);  // add a string to a combo box's list
        word(units * 2 & 0xFFFF);
        word(units * 2 >> 16);
        for (DWORD k = 0; k < units; ++k) word(entries[i].text[k]);
    }
    word(0);
    return out;
}

namespace {

// The variable exists to run the lambda once; its value is always true.
const bool kRegistered = [] {
    // Must precede the entries, which take its address and size, and must be static so that the
    // bytes outlive the lambda.
    static const std::vector<BYTE> initialLists =
        EncodeInitialLists(kTestPanelInitialLists, kTestPanelInitialListCount);
    // The dialog and its lists share one id but differ in type. For the template and icons, sizeof
    // covers the record alone, not the items or pixels it points to.
    static const tp::module::ResourceEntry entries[] = {
        {RT_DIALOG(), MAKEINTRESOURCEW(IDD_TESTPANEL), &kTestPanelTemplate,
         static_cast<DWORD>(sizeof kTestPanelTemplate)},
        {RT_DLGINIT(), MAKEINTRESOURCEW(IDD_TESTPANEL), initialLists.data(),
         static_cast<DWORD>(initialLists.size())},
        {RT_STRING(), MAKEINTRESOURCEW(IDP_SOCKETS_INIT_FAILED), kSocketsInitFailed,
         static_cast<DWORD>(sizeof kSocketsInitFailed)},
        {RT_ICON(), MAKEINTRESOURCEW(kPanelIconLargeId), &kPanelIconLarge,
         static_cast<DWORD>(sizeof kPanelIconLarge)},
        {RT_ICON(), MAKEINTRESOURCEW(kPanelIconSmallId), &kPanelIconSmall,
         static_cast<DWORD>(sizeof kPanelIconSmall)},
        {RT_GROUP_ICON(), MAKEINTRESOURCEW(IDR_MAINFRAME), &kPanelIconGroup,
         static_cast<DWORD>(sizeof kPanelIconGroup)},
    };
    tp::module::RegisterResources(entries, std::size(entries));
    return true;
}();

}  // namespace
