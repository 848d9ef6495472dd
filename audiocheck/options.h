// The command line of audiocheck: which checks to run, on which devices, in
// which format, and where the reports go.
#pragma once

#include <string>
#include <vector>

namespace audiocheck {

// The checks in the order a full run takes them.
inline const std::vector<std::string> kCheckNames = {"list", "mixer", "formats", "speaker", "microphone",
                                                    "duplex", "channels", "response"};

// --for without --repeat: rounds until the time is up.
inline constexpr unsigned kUnboundedRounds = 0xFFFFFFFF;

struct Options {
    std::vector<std::string> checks;  // in command-line order, as often as named; all when none is named
    std::string driver;               // "alsa", "virtual", or empty: the platform's choice
    std::string device;               // ALSA PCM name; empty: the platform's default
    unsigned input = 0;
    unsigned output = 0;
    unsigned rate = 44100;
    unsigned bits = 16;
    unsigned channels = 2;
    // The sound checks run at the nearest format the devices take when they
    // do not take the one above: --format auto, the default unless --rate,
    // --bits or --channels asks for one.
    bool nearestFormat = true;
    bool unmute = false;  // the mixer's silencing controls are set for the run, then put back
    unsigned durationMs = 4000;
    unsigned maxLatencyMs = 1000;  // duplex: the longest round trip that passes
    double maxImbalanceDb = 3;     // microphone, duplex: left against right on a stereo input
    double minIsolationDb = 20;    // channels: a channel against what leaks into the others
    double maxDeviationDb = 3;     // response: each tone against 1 kHz, from 200 Hz to 0.4 x rate
    double maxThdnDb = -40;        // response: THD+N at 1 kHz
    double minSnrDb = 60;          // response: the 1 kHz tone against the recording's silence
    // Soak: the checks again and again, `repeat` rounds and no new round
    // after `forMs` (0: no time limit); with failFast nothing runs after a failure.
    unsigned repeat = 1;
    unsigned long long forMs = 0;
    bool failFast = false;
    unsigned periodMs = 0;         // asked of the driver; 0: its own choice
    unsigned bufferMs = 0;
    bool allowXruns = false;       // underruns, overruns and dropouts fail no check
    std::string jsonPath;   // "-" for standard output
    std::string junitPath;
    std::string plotPath;
    bool quiet = false;
};

enum class CommandLine { Run, Help, Version, Invalid };

// Reads argv. Invalid comes with a one-line reason in *error.
CommandLine ParseCommandLine(int argc, char** argv, Options* options, std::string* error);

std::string HelpText();

// The one line on standard error of a run that cannot be made (exit 2):
// "audiocheck: " and the reason, its control characters escaped whatever
// value it quotes.
std::string RefusalLine(const std::string& why);

}  // namespace audiocheck
