/* An ALSA PCM plugin for the tests: a device whose hardware takes one rate,
 * one sample format and one channel count, as a USB headset that runs only at
 * 48000 Hz does, paced by the clock like a card (what is played is dropped,
 * what is recorded is silence); or, with "busy true", a device that another
 * program holds: every open fails with EBUSY, as the kernel's does.
 *
 *   pcm.name { type tp_fixed rate 48000 format S16_LE channels 2 }
 *   pcm.name { type tp_fixed busy true }
 */
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>

#include <errno.h>
#include <poll.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

/* Simulates a sound card on top of ALSA's ioplug interface, with the monotonic clock in place of
   hardware. The plugin's open function reads the configuration, allocates this state and pins the
   hardware parameters; ALSA then drives the stream through kCallbacks. Start records the time from
   which Pointer derives the position, while the timer only wakes pollers and has no part in the
   position. The state belongs to the PCM once it is created, and Close frees it. */
typedef struct {
    snd_pcm_ioplug_t io;
    int timer;
    uint64_t startNs;
    int running;
} FixedPcm;

static uint64_t NowNs(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (uint64_t)t.tv_sec * 1000000000u + (uint64_t)t.tv_nsec;
}

/* The timer wakes a poller every millisecond while the stream runs. */
static void ArmTimer(FixedPcm* pcm, int on) {
    struct itimerspec spec;
    memset(&spec, 0, sizeof spec);
    if (on) {
        /* The first expiry and the interval are both needed: without the interval the timer would
           fire once. Left at zero, the spec disarms it. */
        spec.it_value.tv_nsec = 1000000;
        spec.it_interval.tv_nsec = 1000000;
    }
    timerfd_settime(pcm->timer, 0, &spec, NULL);
}

static int Start(snd_pcm_ioplug_t* io) {
    FixedPcm* pcm = io->private_data;
    /* Each start counts from a new origin, so the position begins at frame 0 again. */
    pcm->startNs = NowNs();
    pcm->running = 1;
    ArmTimer(pcm, 1);
    return 0;
}

static int Stop(snd_pcm_ioplug_t* io) {
    FixedPcm* pcm = io->private_data;
    pcm->running = 0;
    ArmTimer(pcm, 0);
    return 0;
}

/* Where the card is in its buffer: the frames the clock has moved since the start. */
static snd_pcm_sframes_t Pointer(snd_pcm_ioplug_t* io) {
    FixedPcm* pcm = io->private_data;
    if (!pcm->running || io->buffer_size == 0) return 0;
    /* Multiplying before dividing keeps the fraction of a second: 110 ms at 48000 Hz is 5280
       frames, which in a buffer of 4800 is position 480. */
    const uint64_t frames = (NowNs() - pcm->startNs) * io->rate / 1000000000u;
    return (snd_pcm_sframes_t)(frames % io->buffer_size);
}

static snd_pcm_sframes_t Transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas,
                                  snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
    /* Silence is written in the stream's own format. Either way the full size is reported as
       moved, so a transfer is never short. */
    if (io->stream == SND_PCM_STREAM_CAPTURE) {
        snd_pcm_areas_silence(areas, offset, io->channels, size, io->format);
    }
    return (snd_pcm_sframes_t)size;
}

static int PollRevents(snd_pcm_ioplug_t* io, struct pollfd* pfd, unsigned int nfds, unsigned short* revents) {
    (void)nfds;
    uint64_t ticks = 0;
    /* Reading clears the expired ticks; otherwise the descriptor would stay readable and poll
       would return at once. */
    if (pfd[0].revents & POLLIN) {
        ssize_t n = read(pfd[0].fd, &ticks, sizeof ticks);
        (void)n;
    }
    const snd_pcm_sframes_t avail = snd_pcm_avail_update(io->pcm);
    *revents = 0;
    /* A tick alone doesn't mean ready: at 48000 Hz it brings 48 frames, less than the smallest
       period of 64. An error counts as ready, so that the caller wakes and meets it in its next
       call. */
    if (avail < 0 || (snd_pcm_uframes_t)avail >= io->period_size) {
        *revents = io->stream == SND_PCM_STREAM_PLAYBACK ? POLLOUT : POLLIN;
    }
    return 0;
}

static int Close(snd_pcm_ioplug_t* io) {
    FixedPcm* pcm = io->private_data;
    close(pcm->timer);
    free(pcm);
    return 0;
}

static const snd_pcm_ioplug_callback_t kCallbacks = {
    .start = Start,
    .stop = Stop,
    .pointer = Pointer,
    .transfer = Transfer,
    .close = Close,
    .poll_revents = PollRevents,
};

SND_PCM_PLUGIN_DEFINE_FUNC(tp_fixed) {
    (void)root;
    long rate = 48000, channels = 2;
    snd_pcm_format_t format = SND_PCM_FORMAT_S16_LE;
    int busy = 0;
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf) {
        snd_config_t* n = snd_config_iterator_entry(i);
        const char* id;
        if (snd_config_get_id(n, &id) < 0) continue;
        if (strcmp(id, "comment") == 0 || strcmp(id, "type") == 0 || strcmp(id, "hint") == 0) continue;
        if (strcmp(id, "rate") == 0 && snd_config_get_integer(n, &rate) >= 0) continue;
        if (strcmp(id, "channels") == 0 && snd_config_get_integer(n, &channels) >= 0) continue;
        if (strcmp(id, "busy") == 0 && (busy = snd_config_get_bool(n)) >= 0) continue;
        if (strcmp(id, "format") == 0) {
            const char* text;
            if (snd_config_get_string(n, &text) >= 0 && (format = snd_pcm_format_value(text)) != SND_PCM_FORMAT_UNKNOWN) {
                continue;
            }
        }
        /* Reached by an unknown field and also by a known one whose value can't be read, such as a
           rate that isn't an integer. */
        SNDERR("tp_fixed: bad field %s", id);
        return -EINVAL;
    }
    /* Tested after the loop, so a bad field gives EINVAL even on a busy device. */
    if (busy) return -EBUSY;

    /* Zeroed memory leaves running at 0, so Pointer reports 0 until Start. */
    FixedPcm* pcm = calloc(1, sizeof *pcm);
    if (pcm == NULL) return -ENOMEM;
    pcm->timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (pcm->timer < 0) {
        free(pcm);
        return -errno;
    }
    pcm->io.version = SND_PCM_IOPLUG_VERSION;
    pcm->io.name = "Fixed-format test device";
    pcm->io.callback = &kCallbacks;
    pcm->io.private_data = pcm;
    pcm->io.poll_fd = pcm->timer;
    pcm->io.poll_events = POLLIN;
    pcm->io.mmap_rw = 0;
    int err = snd_pcm_ioplug_create(&pcm->io, name, stream, mode);
    if (err < 0) {
        close(pcm->timer);
        free(pcm);
        return err;
    }
    const unsigned int access[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
    const unsigned int formats[] = {(unsigned int)format};
    /* ALSA takes the period limits in bytes. For S16_LE stereo a frame is 16 / 8 * 2 = 4 bytes, so
       64 to 16384 frames become 256 to 65536 bytes. */
    const int bytesPerFrame = snd_pcm_format_physical_width(format) / 8 * (int)channels;
    if ((err = snd_pcm_ioplug_set_param_list(&pcm->io, SND_PCM_IOPLUG_HW_ACCESS, 1, access)) < 0 ||
        (err = snd_pcm_ioplug_set_param_list(&pcm->io, SND_PCM_IOPLUG_HW_FORMAT, 1, formats)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&pcm->io, SND_PCM_IOPLUG_HW_CHANNELS, (unsigned)channels,
                                               (unsigned)channels)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&pcm->io, SND_PCM_IOPLUG_HW_RATE, (unsigned)rate, (unsigned)rate)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&pcm->io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64 * bytesPerFrame,
                                               16384 * bytesPerFrame)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&pcm->io, SND_PCM_IOPLUG_HW_PERIODS, 2, 16)) < 0) {
        /* Deleting the plugin closes the PCM, which runs Close; freeing the state here as well
           would free it twice. */
        snd_pcm_ioplug_delete(&pcm->io);
        return err;
    }
    *pcmp = pcm->io.pcm;
    return 0;
}

SND_PCM_PLUGIN_SYMBOL(tp_fixed)
