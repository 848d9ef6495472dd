/*
 * Turns the command line into an Options, or into a one-line reason why it cannot be used.
 * ParseCommandLine first takes each option through getopt_long and checks its value alone, then
 * takes the remaining words as check names, and last settles what depends on several options
 * together. Nothing is printed here: main prints the texts and picks the exit status. getopt keeps
 * its place in globals, so two parses must not run at once. After Invalid the Options may be
 * partly filled and should not be used.
 */
#include "options.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "kernel/setting_value.h"
#include "wave/alsa/alsa_device_setting.h"
#include "wave/driver_choice.h"

namespace audiocheck {
namespace {

// Values start at 256 to stay clear of the character codes that short options return, since both
// kinds meet in one switch. OptionName relies on the same border to tell a short option's letter.
enum LongOnly { kDriver = 256, kDevice, kInput, kOutput, kRate, kBits, kChannels, kDuration,
                kMaxLatency, kPeriodMs, kBufferMs, kAllowXruns, kJson, kJunit, kPlot, kMaxImbalance, kMinIsolation,
                kMaxDeviation, kMaxThdn, kMinSnr, kRepeat, kFor, kFailFast, kFormat, kUnmute };

// With a null flag field, getopt_long returns the last field of the row, which is the value the
// switch in ParseCommandLine handles. The row of zeros ends the table and must stay last.
const option kLongOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"quiet", no_argument, nullptr, 'q'},
    {"driver", required_argument, nullptr, kDriver},
    {"device", required_argument, nullptr, kDevice},
    {"input", required_argument, nullptr, kInput},
    {"output", required_argument, nullptr, kOutput},
    {"rate", required_argument, nullptr, kRate},
    {"bits", required_argument, nullptr, kBits},
    {"channels", required_argument, nullptr, kChannels},
    {"duration", required_argument, nullptr, kDuration},
    {"max-latency", required_argument, nullptr, kMaxLatency},
    {"period-ms", required_argument, nullptr, kPeriodMs},
    {"buffer-ms", required_argument, nullptr, kBufferMs},
    {"allow-xruns", no_argument, nullptr, kAllowXruns},
    {"json", required_argument, nullptr, kJson},
    {"junit", required_argument, nullptr, kJunit},
    {"plot", required_argument, nullptr, kPlot},
    {"max-imbalance", required_argument, nullptr, kMaxImbalance},
    {"min-isolation", required_argument, nullptr, kMinIsolation},
    {"max-deviation", required_argument, nullptr, kMaxDeviation},
    {"max-thdn", required_argument, nullptr, kMaxThdn},
    {"min-snr", required_argument, nullptr, kMinSnr},
    {"repeat", required_argument, nullptr, kRepeat},
    {"for", required_argument, nullptr, kFor},
    {"fail-fast", no_argument, nullptr, kFailFast},
    {"format", required_argument, nullptr, kFormat},
    {"unmute", no_argument, nullptr, kUnmute},
    {nullptr, 0, nullptr, 0},
};

// The option as the person wrote it: "--rate", "-q", or the unknown word.
// getopt moves the checks' names behind the options, so argv at the
// option's index is not always the option.
std::string OptionName(int code, int longIndex, char* const* argv) {
    // A known long option is found by its row. When getopt_long reports a missing value it leaves
    // longIndex at -1, so the row is found by its code instead: "--rate" as the last word arrives
    // as kRate. The null test passes over the closing row, whose value 0 would otherwise match the
    // 0 that an unknown long option leaves.
    for (const option& o : kLongOptions) {
        if (o.name != nullptr && (&o - kLongOptions == longIndex || (longIndex < 0 && o.val == code))) {
            return std::string("--") + o.name;
        }
    }
    // Reached for a letter that no row has, such as "-x".
    if (code > 0 && code < 256) return std::string("-") + static_cast<char>(code);
    // An unknown long option has no code, but getopt has just stepped past it, so it is the word
    // before optind. Cutting at the equals sign turns "--foo=3" into "--foo"; without one, find
    // gives npos and the word stays whole.
    std::string word = optind > 0 ? argv[optind - 1] : "";
    return word.substr(0, word.find('='));
}

// A whole decimal number within [low, high].
bool ReadNumber(const char* text, unsigned low, unsigned high, unsigned* value) {
    const char* end = text + std::char_traits<char>::length(text);
    unsigned read = 0;
    const auto [stop, error] = std::from_chars(text, end, read);
    // Asking that the parse stop at the end refuses trailing text such as "44100Hz". from_chars
    // itself refuses an empty text, a leading space or plus sign, a minus sign for an unsigned
    // type, and a number too large for it. The caller's value is written only on success.
    if (error != std::errc() || stop != end || text == end || read < low || read > high) return false;
    *value = read;
    return true;
}

// A decimal number (a fraction allowed) within [low, high].
bool ReadDecimal(const char* text, double low, double high, double* value) {
    const char* end = text + std::char_traits<char>::length(text);
    double read = 0;
    // The fixed format takes no exponent: "1e1" stops at the "e" and is refused by the end test.
    // from_chars ignores the locale, so the decimal sign is a point everywhere.
    const auto [stop, error] = std::from_chars(text, end, read, std::chars_format::fixed);
    // The range test is written as a negation because from_chars accepts "nan", for which both
    // comparisons are false; testing read < low || read > high would let it through.
    if (error != std::errc() || stop != end || text == end || !(read >= low && read <= high)) return false;
    *value = read;
    return true;
}

// A length of time: a whole number of seconds, or with s, m or h after it;
// from one second to a week.
bool ReadDuration(const char* text, unsigned long long* ms) {
    std::string number = text;
    unsigned long long unit = 1000;
    // "12h" becomes 12 with a unit of 3,600,000 ms, so 43,200,000 ms. A bare "h" leaves an empty
    // number, which ReadNumber refuses.
    if (!number.empty() && (number.back() == 's' || number.back() == 'm' || number.back() == 'h')) {
        unit = number.back() == 's' ? 1000 : number.back() == 'm' ? 60'000 : 3'600'000;
        number.pop_back();
    }
    constexpr unsigned long long kWeekMs = 7ull * 24 * 3'600'000;
    unsigned count = 0;
    // The week is divided by the unit to bound the count: 604,800 seconds, 10,080 minutes or 168
    // hours. Each fits an unsigned, and the product is then computed in 64 bits, so it cannot
    // overflow.
    if (!ReadNumber(number.c_str(), 1, static_cast<unsigned>(kWeekMs / unit), &count)) return false;
    *ms = count * unit;
    return true;
}

}  // namespace

CommandLine ParseCommandLine(int argc, char** argv, Options* options, std::string* error) {
    // getopt's position is a global; setting it makes the parse start at the first argument
    // whatever was parsed before.
    optind = 1;
    opterr = 0;  // the reason is worded here, in one line
    std::string formatChoice;  // --format as given
    bool shapeGiven = false;   // --rate, --bits or --channels
    bool repeatGiven = false;
    for (;;) {
        // getopt_long writes the index only when it has matched a long option, so it must be reset
        // on each turn; a stale one would make OptionName report the previous option.
        int longIndex = -1;
        optopt = 0;
        // The leading colon makes a missing value come back as ':' instead of '?', which gives it
        // a message of its own below.
        const int code = getopt_long(argc, argv, ":hVq", kLongOptions, &longIndex);
        if (code == -1) break;
        // A missing value or an unknown option leaves the option in optopt.
        const std::string name = OptionName(code == ':' || code == '?' ? optopt : code, longIndex, argv);
        // Reads the current option's value and words the refusal with the same bounds it was
        // tested against, so the two cannot drift apart.
        auto number = [&](unsigned low, unsigned high, unsigned* value) {
            if (ReadNumber(optarg, low, high, value)) return true;
            *error = name + " takes a number from " + std::to_string(low) + " to " +
                     std::to_string(high) + ", not \"" + optarg + "\"";
            return false;
        };
        auto decimal = [&](double low, double high, double* value) {
            if (ReadDecimal(optarg, low, high, value)) return true;
            char range[64];
            // %g prints the bounds as "-200 to 0", where std::to_string would give six decimals.
            std::snprintf(range, sizeof range, "%g to %g", low, high);
            *error = name + " takes a number of dB from " + range + ", not \"" + optarg + "\"";
            return false;
        };
        switch (code) {
        // Help and version end the parse at once: options before them have been checked, those
        // after them are not looked at. "--rate 5 -h" is refused, "-h --rate 5" shows the help.
        case 'h': return CommandLine::Help;
        case 'V': return CommandLine::Version;
        case 'q': options->quiet = true; break;
        case kDriver:
            options->driver = optarg;
            if (tp::wave::DriverNamed(options->driver) == nullptr) {
                *error = "--driver takes " + tp::wave::DriverNames(" or ") + ", not \"" + options->driver + "\"";
                return CommandLine::Invalid;
            }
            break;
        case kDevice:
            options->device = optarg;
            // Bytes above 0x7F are refused whether char is signed or not: as negative values they
            // fall below 0x20, as positive ones they exceed 0x7E.
            if (options->device.empty() || options->device.size() > tp::wave::alsa::kMaxDeviceNameBytes ||
                std::any_of(options->device.begin(), options->device.end(),
                            [](char c) { return c < 0x20 || c > 0x7E; })) {
                *error = "--device takes an ALSA PCM name of 1 to " +
                         std::to_string(tp::wave::alsa::kMaxDeviceNameBytes) + " printable ASCII characters, not \"" +
                         options->device + "\"";
                return CommandLine::Invalid;
            }
            break;
        // Only the range of the index is checked here; whether such a device exists is not known
        // yet.
        case kInput: if (!number(0, 63, &options->input)) return CommandLine::Invalid; break;
        case kOutput: if (!number(0, 63, &options->output)) return CommandLine::Invalid; break;
        case kRate:
            if (!number(8000, 48000, &options->rate)) return CommandLine::Invalid;
            shapeGiven = true;
            break;
        case kBits:
            if (!number(8, 16, &options->bits)) return CommandLine::Invalid;
            shapeGiven = true;
            // The range alone would admit 9 to 15. So "12" gets this message, while "20" has
            // already been refused by the range.
            if (options->bits != 8 && options->bits != 16) {
                *error = "--bits takes 8 or 16, not \"" + std::string(optarg) + "\"";
                return CommandLine::Invalid;
            }
            break;
        case kChannels:
            if (!number(1, 2, &options->channels)) return CommandLine::Invalid;
            shapeGiven = true;
            break;
        case kFormat:
            // Kept aside until the loop ends, because what no --format means depends on whether a
            // shape option appears anywhere on the line.
            formatChoice = optarg;
            if (formatChoice != "auto" && formatChoice != "exact") {
                *error = "--format takes auto or exact, not \"" + formatChoice + "\"";
                return CommandLine::Invalid;
            }
            break;
        case kUnmute: options->unmute = true; break;
        case kDuration:
            if (!number(100, 600000, &options->durationMs)) return CommandLine::Invalid;
            break;
        case kMaxLatency:
            if (!number(0, 60000, &options->maxLatencyMs)) return CommandLine::Invalid;
            break;
        // Period and buffer are checked one by one here; how they fit together is checked after
        // the loop, since they can come in either order.
        case kPeriodMs: if (!number(1, 1000, &options->periodMs)) return CommandLine::Invalid; break;
        case kBufferMs: if (!number(2, 10000, &options->bufferMs)) return CommandLine::Invalid; break;
        case kAllowXruns: options->allowXruns = true; break;
        case kMaxImbalance: if (!decimal(0, 200, &options->maxImbalanceDb)) return CommandLine::Invalid; break;
        case kMinIsolation: if (!decimal(0, 200, &options->minIsolationDb)) return CommandLine::Invalid; break;
        case kMaxDeviation: if (!decimal(0, 200, &options->maxDeviationDb)) return CommandLine::Invalid; break;
        // This range is negative because the limit is a level relative to the signal. getopt takes
        // the next word as a required value even when it starts with a dash, so "--max-thdn -50"
        // works.
        case kMaxThdn: if (!decimal(-200, 0, &options->maxThdnDb)) return CommandLine::Invalid; break;
        case kMinSnr: if (!decimal(0, 200, &options->minSnrDb)) return CommandLine::Invalid; break;
        case kRepeat:
            if (!number(1, 10000, &options->repeat)) return CommandLine::Invalid;
            // Noted separately because an explicit "--repeat 1" must still count beside --for.
            // With both given, main stops at whichever limit is reached first.
            repeatGiven = true;
            break;
        case kFor:
            if (!ReadDuration(optarg, &options->forMs)) {
                *error = "--for takes a time such as 90s, 30m or 12h (one second to a week), not \"" +
                         std::string(optarg) + "\"";
                return CommandLine::Invalid;
            }
            break;
        case kFailFast: options->failFast = true; break;
        case kJson:
        case kJunit:
        case kPlot:
            // main takes an empty path to mean that no such report was asked for, so an empty name
            // would drop the report without a word.
            if (*optarg == '\0') {
                *error = name + " takes a file name (or - for standard output), not an empty one";
                return CommandLine::Invalid;
            }
            (code == kJson ? options->jsonPath : code == kJunit ? options->junitPath : options->plotPath) = optarg;
            break;
        // Happens when the option is the last word of the line; otherwise the next word is taken
        // as its value.
        case ':':
            *error = name + " needs a value";
            return CommandLine::Invalid;
        default:
            *error = "unknown option " + name + " (see audiocheck --help)";
            return CommandLine::Invalid;
        }
    }
    // getopt has moved the words that are not options to the end, so they start at optind in the
    // order given. "speaker --rate 48000 list" runs speaker, then list.
    for (int i = optind; i < argc; ++i) {
        const std::string check = argv[i];
        if (std::find(kCheckNames.begin(), kCheckNames.end(), check) == kCheckNames.end()) {
            std::string names;
            for (const std::string& known : kCheckNames) names += (names.empty() ? "" : ", ") + known;
            *error = "unknown check \"" + check + "\" (checks: " + names + ")";
            return CommandLine::Invalid;
        }
        // A check named twice runs twice.
        options->checks.push_back(check);
    }
    // The test applies only when both are above zero, so one given without the other passes. A
    // period of 10 ms needs a buffer of at least 20 ms: 20 passes, 15 is refused.
    if (options->periodMs > 0 && options->bufferMs > 0 && options->bufferMs < 2 * options->periodMs) {
        *error = "--buffer-ms " + std::to_string(options->bufferMs) + " holds less than two periods of --period-ms " +
                 std::to_string(options->periodMs);
        return CommandLine::Invalid;
    }
    if (options->checks.empty()) options->checks = kCheckNames;
    // An explicit --format wins. Without one, naming any of rate, bits or channels asks for
    // exactly that format: "--rate 48000" is exact, "--rate 48000 --format auto" may use the
    // nearest, and a line with neither may too.
    options->nearestFormat = formatChoice.empty() ? !shapeGiven : formatChoice == "auto";
    // --for alone runs as many rounds as its time takes.
    if (options->forMs > 0 && !repeatGiven) options->repeat = kUnboundedRounds;
    return CommandLine::Run;
}

// The ranges and defaults are written out by hand, so a bound changed in ParseCommandLine or a
// default changed in Options must be changed here as well.
std::string HelpText() {
    return "Usage: audiocheck [OPTION]... [CHECK]...\n"
           "Checks the sound devices without a person: plays and records the built-in test\n"
           "sound and judges the result itself. With no CHECK, runs them all.\n"
           "\n"
           "Checks:\n"
           "  list         each device of each direction, the standard formats it claims and\n"
           "               the formats its hardware takes\n"
           "  mixer        the card's playback and capture controls: none may hold the sound\n"
           "               of the output or input device silent\n"
           "  formats      each device and standard format: claimed, opens, streams at its rate\n"
           "  speaker      plays the test sound to its end on the output device\n"
           "  microphone   records --duration ms while the test sound plays\n"
           "  duplex       records while a second thread plays the test sound, then finds it\n"
           "  channels     plays the test sound on each output channel alone and finds which\n"
           "               input channel hears it, how loud, how isolated, which polarity\n"
           "  response     stepped sine tones: level per frequency, THD+N, signal to noise\n"
           "\n"
           "Options:\n"
           "      --driver alsa|virtual  the sound driver (default: as the panel, ALSA)\n"
           "      --device NAME          the ALSA PCM of device 0 (default: TESTPANEL_ALSA_DEVICE\n"
           "                             or \"default\")\n"
           "      --input N              the input device (default 0)\n"
           "      --output N             the output device (default 0)\n"
           "      --rate HZ              stream rate, 8000 to 48000 (default 44100)\n"
           "      --bits 8|16            sample size (default 16)\n"
           "      --channels 1|2         channels (default 2)\n"
           "      --format auto|exact    auto: when the devices do not take that format, the\n"
           "                             nearest one they take (the default unless --rate,\n"
           "                             --bits or --channels is given); exact: only that one\n"
           "      --unmute               switches on and raises the mixer controls that hold\n"
           "                             the devices silent, for the run only\n"
           "      --duration MS          recording length of microphone and duplex (default 4000)\n"
           "      --max-latency MS       the longest duplex round trip that passes (default 1000)\n"
           "      --period-ms MS         the period asked of the driver, 1 to 1000 (default: the\n"
           "                             driver's; 4 to the buffer when --buffer-ms is not given)\n"
           "      --buffer-ms MS         the buffer asked of the driver, 2 to 10000, at least two\n"
           "                             periods (default: the driver's, or four periods)\n"
           "      --allow-xruns          underruns, overruns and dropouts are reported but fail\n"
           "                             no check\n"
           "      --max-imbalance DB     microphone and duplex: left against right (default 3)\n"
           "      --min-isolation DB     channels: the least separation of channels (default 20)\n"
           "      --max-deviation DB     response: each tone against 1 kHz from 200 Hz to\n"
           "                             0.4 x rate (default 3)\n"
           "      --max-thdn DB          response: the highest THD+N at 1 kHz (default -40)\n"
           "      --min-snr DB           response: the least signal to noise (default 60)\n"
           "      --repeat N             run the checks N times over (default 1)\n"
           "      --for TIME             run them again and again for TIME (90s, 30m, 12h)\n"
           "      --fail-fast            stop at the first check that fails\n"
           "      --json FILE|-          the results as JSON (schema in docs/audiocheck.md)\n"
           "      --junit FILE           the results as a JUnit report, one testcase per check\n"
           "      --plot FILE.svg        a picture of the duplex (else microphone) recording\n"
           "  -q, --quiet                no table and no progress line\n"
           "  -h, --help                 this text\n"
           "  -V, --version              the version\n"
           "\n"
           "Exit status: 0 all checks passed, 1 a check failed, 2 a usage or environment error.\n";
}

// The reason can quote arguments as they were typed, such as an unknown check name with a newline
// in it, so control characters are escaped to keep it one line. The closing newline is added
// afterwards, so that it is not escaped too.
std::string RefusalLine(const std::string& why) {
    return "audiocheck: " + tp::kernel::EscapeControls(why) + "\n";
}

}  // namespace audiocheck
