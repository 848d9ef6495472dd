#include "wave/alsa/alsa_pcm.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "wave/alsa/alsa_faults.h"
#include "wave/wave_driver.h"

namespace tp::wave::alsa {

MMRESULT OpenError(int alsaError) {
    switch (-alsaError) {
    case EBUSY: return MMSYSERR_ALLOCATED;
    case ENOENT:
    case ENODEV:
    case ENXIO: return MMSYSERR_NODRIVER;
    case ENOMEM: return MMSYSERR_NOMEM;
    default: return MMSYSERR_ERROR;
    }
}

namespace {
std::mutex g_heldMutex;
std::set<std::string> g_held;  // PCMs that tests have "another program" hold

bool HeldForTests(const std::string& name) {
    std::lock_guard lock(g_heldMutex);
    return g_held.count(name) != 0;
}
}  // namespace

void HoldPcmForTests(const std::string& name, bool held) {
    std::lock_guard lock(g_heldMutex);
    if (held) {
        g_held.insert(name);
    } else {
        g_held.erase(name);
    }
}

PcmHandle OpenForProbe(const std::string& name, bool capture, int* alsaError) {
    if (HeldForTests(name)) {
        if (alsaError) *alsaError = -EBUSY;
        return nullptr;
    }
    int err = 0;
    PcmHandle pcm = BoundedPcm::Open(name, StreamOf(capture), &err);
    if (alsaError) *alsaError = err;
    return pcm;
}

namespace {
HwParams NewHwParams() {
    snd_pcm_hw_params_t* raw = nullptr;
    if (snd_pcm_hw_params_malloc(&raw) < 0) return nullptr;
    return HwParams(raw);
}

// Restricts `params` to `format`'s rate and channels in the first layout of
// the card's that the stream converts to: interleaved before one buffer per
// channel, then the sample formats in NativeCandidates' order. A card that
// takes neither one nor two channels gets its fewest. False when the PCM
// takes none.
bool RestrictTo(snd_pcm_t* pcm, snd_pcm_hw_params_t* params, const PcmFormat& format,
                NativeLayout* layout) {
    for (const snd_pcm_access_t access : {SND_PCM_ACCESS_RW_INTERLEAVED, SND_PCM_ACCESS_RW_NONINTERLEAVED}) {
        for (const snd_pcm_format_t sample : NativeCandidates(format.sample)) {
            if (snd_pcm_hw_params_any(pcm, params) < 0) return false;
            if (snd_pcm_hw_params_set_access(pcm, params, access) < 0 ||
                snd_pcm_hw_params_set_format(pcm, params, sample) < 0) {
                continue;
            }
            unsigned channels = format.channels;
            unsigned least = 0;
            if (snd_pcm_hw_params_test_channels(pcm, params, channels) < 0 &&
                snd_pcm_hw_params_get_channels_min(params, &least) >= 0 && least > 2) {
                channels = least;  // a card of many channels only: the wave's go on its first
            }
            if (snd_pcm_hw_params_set_channels(pcm, params, channels) >= 0 &&
                snd_pcm_hw_params_set_rate(pcm, params, format.rate, 0) >= 0) {
                layout->sample = sample;
                layout->interleaved = access == SND_PCM_ACCESS_RW_INTERLEAVED;
                layout->channels = channels;
                return true;
            }
        }
    }
    return false;
}
}  // namespace

DWORD ProbeStandardFormats(BoundedPcm& pcm, WORD* channels) {
    struct Answer {
        DWORD bits = 0;
        WORD most = 0;
    };
    auto answer = std::make_shared<Answer>();
    *channels = 0;
    const long called = pcm.Call([answer](snd_pcm_t* p) -> long {
        HwParams params = NewHwParams();
        if (!params) return 0;
        for (const StandardFormat& f : kStandardFormats) {
            PcmFormat format;
            format.sample = f.bits == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
            format.channels = f.channels;
            format.rate = f.rate;
            NativeLayout layout;
            if (RestrictTo(p, params.get(), format, &layout)) {
                answer->bits |= f.bit;
                if (f.channels > answer->most) answer->most = static_cast<WORD>(f.channels);
            }
        }
        return 0;
    });
    if (called < 0) return 0;
    *channels = answer->most;
    return answer->bits;
}

namespace {
// Restricts `hw` to what a stream in `format` is set up with, without
// committing it to the PCM.
MMRESULT RestrictToStream(snd_pcm_t* p, const PcmFormat& format, snd_pcm_hw_params_t* hw, NativeLayout* layout) {
    if (!RestrictTo(p, hw, format, layout)) return WAVERR_BADFORMAT;
    // The period first: what the caller asked for, else about 50 ms, short
    // enough that a reset or the end of a sound is prompt, long enough that
    // a busy host does not starve the card. Then the buffer asked for, else
    // four periods, at least three where the card allows: with only two, one
    // late wake-up of the stream's thread loses sound. Where the card's
    // buffer is smaller, both shrink to fit it. The PCM picks the nearest
    // sizes it has.
    const BufferRequest asked = BufferSizesToAsk(50000);
    const auto framesOf = [&](unsigned us) {
        return std::max<snd_pcm_uframes_t>(
            1, static_cast<snd_pcm_uframes_t>(std::llround(us / 1e6 * format.rate)));
    };
    snd_pcm_uframes_t period = framesOf(asked.periodUs);
    snd_pcm_uframes_t buffer = framesOf(asked.bufferUs);
    snd_pcm_uframes_t bufferMax = 0;
    if (snd_pcm_hw_params_get_buffer_size_max(hw, &bufferMax) >= 0 && bufferMax > 0 && buffer > bufferMax) {
        buffer = bufferMax;
        period = std::max<snd_pcm_uframes_t>(1, std::min(period, bufferMax / 4));
    }
    int dir = 0;
    snd_pcm_hw_params_set_period_size_near(p, hw, &period, &dir);
    unsigned periods = 3;
    dir = 0;
    snd_pcm_hw_params_set_periods_min(p, hw, &periods, &dir);  // left as it was when refused
    snd_pcm_hw_params_set_buffer_size_near(p, hw, &buffer);
    return MMSYSERR_NOERROR;
}

// Sets the PCM up for a stream in `format` and prepares it.
MMRESULT SetUpStream(snd_pcm_t* p, bool capture, const PcmFormat& format, PcmSetup* setup) {
    HwParams hw = NewHwParams();
    if (!hw) return MMSYSERR_NOMEM;
    PcmSetup s;
    if (MMRESULT mr = RestrictToStream(p, format, hw.get(), &s.layout); mr != MMSYSERR_NOERROR) return mr;
    if (snd_pcm_hw_params(p, hw.get()) < 0) return MMSYSERR_ERROR;

    int dir = 0;
    if (snd_pcm_hw_params_get_period_size(hw.get(), &s.periodFrames, &dir) < 0 ||
        snd_pcm_hw_params_get_buffer_size(hw.get(), &s.bufferFrames) < 0 || s.periodFrames == 0) {
        return MMSYSERR_ERROR;
    }

    snd_pcm_sw_params_t* sw = nullptr;
    if (snd_pcm_sw_params_malloc(&sw) < 0) return MMSYSERR_NOMEM;
    bool swOk = snd_pcm_sw_params_current(p, sw) >= 0 &&
                snd_pcm_sw_params_set_avail_min(p, sw, s.periodFrames) >= 0;
    if (swOk && !capture) {
        // Playback starts with its first period; capture starts on Start.
        swOk = snd_pcm_sw_params_set_start_threshold(p, sw, s.periodFrames) >= 0;
    }
    if (swOk) swOk = snd_pcm_sw_params(p, sw) >= 0;
    snd_pcm_sw_params_free(sw);
    if (!swOk) return MMSYSERR_ERROR;
    if (snd_pcm_prepare(p) < 0) return MMSYSERR_ERROR;
    *setup = s;
    return MMSYSERR_NOERROR;
}

// Opens `name` and runs `setUp` on it, on the PCM's own thread: a PCM that
// does not answer in time fails with MMSYSERR_ERROR.
MMRESULT OpenAndSetUp(const std::string& name, bool capture, PcmHandle* pcm, PcmSetup* setup,
                      std::function<MMRESULT(snd_pcm_t*, PcmSetup*)> setUp) {
    int err = 0;
    PcmHandle handle = OpenForProbe(name, capture, &err);
    if (!handle) return OpenError(err);
    struct Answer {
        MMRESULT result = MMSYSERR_ERROR;
        PcmSetup setup;
    };
    auto answer = std::make_shared<Answer>();
    if (handle->Call([answer, setUp = std::move(setUp)](snd_pcm_t* p) -> long {
            answer->result = setUp(p, &answer->setup);
            return 0;
        }) < 0) {
        return MMSYSERR_ERROR;
    }
    if (answer->result != MMSYSERR_NOERROR) return answer->result;
    *pcm = std::move(handle);
    *setup = answer->setup;
    return MMSYSERR_NOERROR;
}
}  // namespace

MMRESULT TestStreamFormat(const std::string& name, bool capture, const PcmFormat& format) {
    PcmHandle pcm;
    PcmSetup setup;
    return OpenAndSetUp(name, capture, &pcm, &setup, [format](snd_pcm_t* p, PcmSetup* s) {
        HwParams hw = NewHwParams();
        return hw ? RestrictToStream(p, format, hw.get(), &s->layout) : MMSYSERR_NOMEM;
    });
}

MMRESULT OpenStreamPcm(const std::string& name, bool capture, const PcmFormat& format,
                       PcmHandle* pcm, PcmSetup* setup) {
    return OpenAndSetUp(name, capture, pcm, setup, [capture, format](snd_pcm_t* p, PcmSetup* s) {
        return SetUpStream(p, capture, format, s);
    });
}

snd_pcm_uframes_t SilenceRoom(const PcmSetup& setup, snd_pcm_sframes_t avail) {
    const auto room = std::min(static_cast<snd_pcm_uframes_t>(std::max<snd_pcm_sframes_t>(avail, 0)), setup.bufferFrames);
    const snd_pcm_uframes_t queued = setup.bufferFrames - room;
    const snd_pcm_uframes_t most = 2 * setup.periodFrames;
    return queued >= most ? 0 : std::min(room, most - queued);
}

MMRESULT StartAndWaitForServer(BoundedPcm& pcm, bool capture, const PcmSetup& setup,
                               const PcmFormat& format, unsigned limitMs,
                               std::uint64_t* silenceFrames) {
    *silenceFrames = 0;
    NativeFrames frames(format, setup.layout, setup.periodFrames);
    if (!capture) frames.Silence(setup.periodFrames);
    const auto failure = [](long err) { return OpenError(static_cast<int>(err)); };
    if (capture) {
        if (const int err = pcm.Start(); err < 0) return failure(err);
    }
    // An xrun: the server moved data faster than it was served, so it is
    // awake. Playback then starts afresh with the first block.
    const auto awakeAfterXrun = [&]() -> MMRESULT {
        *silenceFrames = 0;
        if (const int err = pcm.Prepare(); err < 0) return failure(err);
        if (!capture) return MMSYSERR_NOERROR;
        const int err = pcm.Start();
        return err < 0 ? failure(err) : MMSYSERR_NOERROR;
    };
    WakeFd never;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    const int periodMs = static_cast<int>(setup.periodFrames * 1000 / std::max(format.rate, 1u)) + 1;
    for (;;) {
        snd_pcm_sframes_t avail = pcm.AvailUpdate();
        if (avail == -EPIPE) return awakeAfterXrun();
        if (avail == -ESTRPIPE) {
            // The machine is suspended: the open waits for it, as long as
            // it would wait for a sleeping server, then fails with the code.
            const int woke = pcm.TryResume();
            if (woke == 0) {
                *silenceFrames = 0;
                if (capture) {
                    if (const int err = pcm.Start(); err < 0) return failure(err);
                }
            } else if (woke < 0 && woke != -EAGAIN) {
                return failure(woke);
            } else if (woke == -EAGAIN && std::chrono::steady_clock::now() >= end) {
                return failure(avail);
            }
            if (woke == -EAGAIN) WaitForPcmOrWake(nullptr, never, periodMs);
            continue;
        }
        if (avail < 0) return failure(avail);
        if (capture) {
            if (static_cast<snd_pcm_uframes_t>(avail) >= setup.periodFrames) {
                // The first sound the server sends is dropped, as a card's
                // would be before its start.
                while (avail > 0) {
                    const auto chunk = std::min(static_cast<snd_pcm_uframes_t>(avail), setup.periodFrames);
                    const snd_pcm_sframes_t got = frames.ReadFrom(pcm, chunk);
                    if (got == -EAGAIN || got == 0) break;
                    if (got == -EPIPE) return awakeAfterXrun();
                    if (got < 0) return failure(got);
                    avail -= got;
                }
                return MMSYSERR_NOERROR;
            }
        } else {
            // A period played: the server runs. What silence is still
            // queued (SilenceRoom keeps it short) is all the first sound
            // waits for.
            const auto queued = setup.bufferFrames - std::min(static_cast<snd_pcm_uframes_t>(avail), setup.bufferFrames);
            if (*silenceFrames >= queued + setup.periodFrames) return MMSYSERR_NOERROR;
            while (const snd_pcm_uframes_t room = SilenceRoom(setup, avail)) {
                const snd_pcm_sframes_t wrote = frames.WriteTo(pcm, std::min(room, setup.periodFrames));
                if (wrote == -EAGAIN || wrote == 0) break;
                if (wrote == -EPIPE) return awakeAfterXrun();
                if (wrote < 0) return failure(wrote);
                *silenceFrames += static_cast<std::uint64_t>(wrote);
                avail -= wrote;
            }
            if (pcm.State() == SND_PCM_STATE_PREPARED) {
                if (const int err = pcm.Start(); err < 0) return failure(err);
            }
        }
        if (std::chrono::steady_clock::now() >= end) {
            // A server that never moved does not answer: its close is not
            // waited for either.
            pcm.GiveUp();
            return MMSYSERR_ERROR;
        }
        // Some PCMs report ready before they can move anything: one wait
        // of half a period, on the clock alone (a card with a buffer of two
        // periods would overrun on a whole one and a late wake-up).
        WaitForPcmOrWake(nullptr, never, std::max(1, periodMs / 2));
    }
}

WakeFd::WakeFd() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

WakeFd::~WakeFd() {
    if (fd_ >= 0) close(fd_);
}

void WakeFd::Wake() {
    const std::uint64_t one = 1;
    // A full counter still wakes the reader, so a failed write loses nothing.
    [[maybe_unused]] const ssize_t n = write(fd_, &one, sizeof one);
}

void WakeFd::Drain() {
    std::uint64_t value = 0;
    [[maybe_unused]] const ssize_t n = read(fd_, &value, sizeof value);
}

void WaitForPcmOrWake(BoundedPcm* pcm, WakeFd& wake, int timeoutMs) {
    std::vector<pollfd> fds;
    if (pcm) fds = pcm->PollDescriptors();
    const std::size_t count = fds.size();
    fds.push_back(pollfd{wake.fd(), POLLIN, 0});
    const int ready = poll(fds.data(), static_cast<nfds_t>(fds.size()), timeoutMs);
    if (ready <= 0) return;
    if (fds.back().revents & POLLIN) wake.Drain();
    if (count > 0) {
        // Lets the PCM consume its own events (some plugins need it).
        fds.pop_back();
        pcm->PollRevents(fds);
    }
}

std::u16string WideFromUtf8(const std::string& text, std::size_t limit) {
    std::u16string out;
    std::size_t i = 0;
    while (i < text.size() && out.size() < limit) {
        const auto c = static_cast<unsigned char>(text[i]);
        char32_t cp = 0xFFFD;
        std::size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c >> 5) == 0x6 || (c >> 4) == 0xE || (c >> 3) == 0x1E) {
            len = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : 4;
            cp = c & (0x3F >> (len - 1));
            bool valid = i + len <= text.size();
            for (std::size_t k = 1; valid && k < len; ++k) {
                const auto cc = static_cast<unsigned char>(text[i + k]);
                valid = (cc >> 6) == 0x2;
                cp = (cp << 6) | (cc & 0x3F);
            }
            if (!valid || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
                cp = 0xFFFD;
                len = 1;
            }
        }
        i += len;
        if (cp >= 0x10000) {
            if (out.size() + 2 > limit) break;  // never half a pair
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

}  // namespace tp::wave::alsa
