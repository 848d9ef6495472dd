/*
 * Builds the report text in the caller's buffer by appending piece after piece.
 * BuildCapabilityReport empties the buffer and queries both devices first, so an error text stands
 * alone and is never mixed with a half-written report. Only the output device's record then
 * reaches AppendSupportedFormats.
 */
#include "panel/capability_report.h"

#include "device/kernel.h"

namespace {

struct FormatLine {
    DWORD mask;
    LPCWSTR line;
};

// Table order is report order. Each entry pairs one dwFormats bit with its line, so a new format
// needs only a new entry and room in the buffer.
const FormatLine kFormatLines[] = {
    {WAVE_FORMAT_1M08, u"11.025 kHz, Mono,   8-bit\r\n"},
    {WAVE_FORMAT_1S08, u"11.025 kHz, Stereo, 8-bit\r\n"},
    {WAVE_FORMAT_1M16, u"11.025 kHz, Mono,   16-bit\r\n"},
    {WAVE_FORMAT_1S16, u"11.025 kHz, Stereo, 16-bit\r\n"},
    {WAVE_FORMAT_2M08, u"22.050 kHz, Mono,   8-bit\r\n"},
    {WAVE_FORMAT_2S08, u"22.050 kHz, Stereo, 8-bit\r\n"},
    {WAVE_FORMAT_2M16, u"22.050 kHz, Mono,   16-bit\r\n"},
    {WAVE_FORMAT_2S16, u"22.050 kHz, Stereo, 16-bit\r\n"},
    {WAVE_FORMAT_4M08, u"44.100 kHz, Mono,   8-bit\r\n"},
    {WAVE_FORMAT_4S08, u"44.100 kHz, Stereo, 8-bit\r\n"},
    {WAVE_FORMAT_4M16, u"44.100 kHz, Mono,   16-bit\r\n"},
    {WAVE_FORMAT_4S16, u"44.100 kHz, Stereo, 16-bit\r\n"},
};

}  // namespace

// The longest text fits kReportCapacity: 42 characters of product line, 26 of heading and 330 for
// all twelve formats make 398, or 399 with the NUL, against 512.
void AppendSupportedFormats(LPWSTR text, SIZE_T capacity, const WAVEOUTCAPS& caps) {
    // The name is at most 31 characters by the record's definition, even when
    // a driver leaves no NUL in it.
    WCHAR name[MAXPNAMELEN] = {};
    for (int i = 0; i < MAXPNAMELEN - 1 && caps.szPname[i] != 0; ++i) name[i] = caps.szPname[i];

    StringCchCatW(text, capacity, u"Product:");
    StringCchCatW(text, capacity, u" ");
    StringCchCatW(text, capacity, name);
    StringCchCatW(text, capacity, u"\r\n");
    StringCchCatW(text, capacity, u"Supported audio formats:\r\n");
    for (const FormatLine& format : kFormatLines) {
        if ((caps.dwFormats & format.mask) != 0) StringCchCatW(text, capacity, format.line);
    }
}

void BuildCapabilityReport(LPWSTR buffer, SIZE_T capacity) {
    // With no room even for a NUL, the buffer is left untouched.
    if (capacity == 0) return;
    buffer[0] = 0;

    WAVEOUTCAPS outCaps = {};
    if (waveOutGetDevCaps(0, &outCaps, sizeof outCaps) != MMSYSERR_NOERROR) {
        StringCchCatW(buffer, capacity, u"Error to get wave output device capabilities!!!");
        return;
    }
    WAVEINCAPS inCaps = {};
    if (waveInGetDevCaps(0, &inCaps, sizeof inCaps) != MMSYSERR_NOERROR) {
        StringCchCatW(buffer, capacity, u"Error to get wave input device capabilities!!!");
        return;
    }
    AppendSupportedFormats(buffer, capacity, outCaps);
}
