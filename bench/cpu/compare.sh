#!/bin/bash
# CPU time (user + system) of the panel's speaker test and of a 5-second
# microphone test through ALSA, beside the command-line player and recorder
# (aplay, arecord) doing the same sound work, on a private PulseAudio null
# sink started here and stopped at the end (the integration tests' server).
#
# Usage: bench/cpu/compare.sh PROGRAM TEST_SOUND_WAV [RUNS]
# Prints the median of RUNS runs (default 5) of each case with its range,
# and the ratios of the panel's medians to the peers'.
#
# The panel runs on the headless front-end with a script on standard input;
# each of its runs is a whole process: start (with the capability report,
# which opens the PCM of each direction once and tests the twelve standard
# formats on it), the test, the end. The "start only" case shows what the
# start costs; its run on the virtual card, what of it is not ALSA's.
set -eu
program=$(realpath "$1")
sound=$(realpath "$2")
runs=${3:-5}
root=$(cd "$(dirname "$0")/../.." && pwd)
pulse_scripts=$root/autotests/alsa_integration

work=$(mktemp -d /tmp/tp-cpu.XXXXXX)
trap 'sh "$pulse_scripts/server-stop.sh" "$work/pulse" >/dev/null 2>&1; rm -rf "$work"' EXIT
sh "$pulse_scripts/pulse-start.sh" "$work/pulse" >/dev/null
if [ "$(cat "$work/pulse/state")" != ready ]; then
  echo "compare: $(cat "$work/pulse/state")" >&2
  exit 1
fi
export ALSA_CONFIG_PATH=$work/pulse/asound.conf
export PULSE_SERVER=unix:$(cat "$work/pulse/socket")
export PULSE_CLIENTCONFIG=$work/pulse/client.conf
unset TESTPANEL_ALSA_DEVICE TESTPANEL_AUDIO TESTPANEL_CLOCK_SPEED
cd "$work"

# The panel's scripts: the recording choices stay at the panel's defaults
# (11025 Hz, 16 bits, Stereo, 5000 ms).
printf '%s\n' 'wait 1010 ""' 'close IDOK' > start.txt
printf '%s\n' 'wait 1010 ""' 'click 1000' 'wait 1010 "Passed: Speaker Test"' 'close IDOK' > speaker.txt
printf '%s\n' 'wait 1010 ""' 'click 1002' 'answer IDYES' 'wait 1010 "Passed: Microphone Test"' \
  'close IDOK' > microphone.txt

# cpu COMMAND...: the seconds of CPU (user + system) the command and its
# children used; stops the whole comparison when the command fails.
cpu() {
  local TIMEFORMAT='%3U %3S'
  local times
  if ! times=$( { time "$@" >"$work/last-output" 2>"$work/last-error"; } 2>&1 ); then
    echo "compare: failed: $* ($(tail -n 2 "$work/last-error"))" >&2
    exit 1
  fi
  echo "$times" | awk '{printf "%.3f\n", $1 + $2}'
}

panel() { TESTPANEL_UI=headless "$program" < "$1"; }
# passed VERDICT: the last panel run ended with that result
passed() {
  grep -q "^text 1010 \"$1\"" last-output || { echo "compare: the panel did not show \"$1\"" >&2; exit 1; }
}

recorder_and_player() {
  arecord -q -D default -d 5 -f S16_LE -r 11025 -c 2 peer.wav && aplay -q -D default peer.wav
}

# median FILE: "median (min-max)" of the numbers in FILE
median() {
  sort -n "$1" | awk '{v[NR] = $1} END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.3f (%.3f-%.3f)", m, v[1], v[NR]}'
}
middle() { median "$1" | cut -d' ' -f1; }

# The runs of all cases alternate, so that a busy spell of the machine does
# not fall on one case alone.
for _ in $(seq "$runs"); do
  cpu panel start.txt >> start.cpu
  TESTPANEL_AUDIO=virtual cpu panel start.txt >> start-virtual.cpu
  cpu panel speaker.txt >> speaker.cpu
  passed "Passed: Speaker Test"
  cpu aplay -q -D default "$sound" >> aplay.cpu
  cpu panel microphone.txt >> microphone.cpu
  passed "Passed: Microphone Test"
  cpu recorder_and_player >> peer-microphone.cpu
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
# less A B: A - B
less() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", a - b}'; }
echo "CPU seconds (user + system), median of $runs runs (range)"
echo "panel start and end only          $(median start.cpu)"
echo "  the same on the virtual card    $(median start-virtual.cpu)"
echo "panel speaker test                $(median speaker.cpu)"
echo "aplay of the test sound           $(median aplay.cpu)"
echo "panel microphone test (5 s)       $(median microphone.cpu)"
echo "arecord 5 s, then aplay of it     $(median peer-microphone.cpu)"
echo
echo "speaker test / aplay              $(ratio "$(middle speaker.cpu)" "$(middle aplay.cpu)")"
echo "microphone test / arecord+aplay   $(ratio "$(middle microphone.cpu)" "$(middle peer-microphone.cpu)")"
# The start is the panel's own work before any test; without it, the tests'
# sound work against the peers'.
start=$(middle start.cpu)
echo "speaker test less the start / aplay             $(ratio "$(less "$(middle speaker.cpu)" "$start")" "$(middle aplay.cpu)")"
echo "microphone test less the start / arecord+aplay  $(ratio "$(less "$(middle microphone.cpu)" "$start")" "$(middle peer-microphone.cpu)")"
