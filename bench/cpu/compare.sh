#!/bin/bash
# What the programs cost beside the command-line player and recorder (aplay,
# arecord) doing the same sound work, through ALSA on a private PulseAudio
# null sink as Debian sets one up without a card (the integration tests'
# "plain" server, started here and stopped at the end).
#
# Usage: bench/cpu/compare.sh BUILD_FOLDER TEST_SOUND_WAV [ROUNDS]
#
# Each case is a pair: ours and the peer, run one after the other in one
# round, the order swapped from round to round, the rounds of all cases
# interleaved, so that a busy spell of the shared machine falls on both
# sides of a pair. Per run: CPU seconds (user + system) of the process and
# its children, wall seconds, peak resident memory, and the CPU the sound
# server spent meanwhile. Nothing is subtracted from either side. Printed:
# each side's medians, and the median over the rounds of ours / the peer's.
set -eu
. "$(dirname "$0")/../common.sh"

work=$(mktemp -d /tmp/tp-cpu.XXXXXX)
trap 'sh "$servers/server-stop.sh" "$work/pulse" >/dev/null 2>&1; rm -rf "$work"' EXIT
sh "$servers/pulse-start.sh" "$work/pulse" plain >/dev/null
if [ "$(cat "$work/pulse/state")" != ready ]; then
  echo "compare: $(cat "$work/pulse/state")" >&2
  exit 1
fi
export ALSA_CONFIG_PATH=$work/pulse/asound.conf
export PULSE_SERVER=unix:$(cat "$work/pulse/socket")
export PULSE_CLIENTCONFIG=$work/pulse/client.conf
unset TESTPANEL_ALSA_DEVICE TESTPANEL_AUDIO TESTPANEL_CLOCK_SPEED TESTPANEL_UI TESTPANEL_VIRTUAL
server_pids=$(cat "$work/pulse/pid")
cd "$work"

# The panel's scripts: the recording choices stay at the panel's defaults
# (11025 Hz, 16 bits, Stereo, 5000 ms).
printf '%s\n' 'wait 1010 ""' 'click 1000' 'wait 1010 "Passed: Speaker Test"' 'close IDOK' > speaker.txt
printf '%s\n' 'wait 1010 ""' 'click 1002' 'answer IDYES' 'wait 1010 "Passed: Microphone Test"' \
  'close IDOK' > microphone.txt

# The server's CPU so far, in nanoseconds: every thread of every server process.
server_ns() {
  local pid total=0 ns
  for pid in $server_pids; do
    for ns in $(cut -d' ' -f1 /proc/"$pid"/task/*/schedstat 2>/dev/null); do
      total=$((total + ns))
    done
  done
  echo "$total"
}

# run CASE SIDE COMMAND...: one measured run (measure.py), appended to
# CASE.SIDE as "cpu wall server_cpu peak_kb"; stops the comparison when the
# command fails.
run() {
  local name=$1.$2
  shift 2
  local before after
  before=$(server_ns)
  rm -f "$work/last-run"
  if ! /usr/bin/python3 "$root/bench/cpu/measure.py" "$work/last-run" "$@" >"$work/last-output" 2>"$work/last-error" \
      <"$work/last-input"; then
    echo "compare: failed: $* ($(tail -n 2 "$work/last-error"))" >&2
    exit 1
  fi
  after=$(server_ns)
  awk -v b="$before" -v a="$after" '{printf "%s %s %.4f %s\n", $1, $2, (a - b) / 1e9, $3}' "$work/last-run" >> "$name"
}

# The cases: ours, then the peer.
ours_version() { : >last-input; run version ours "$testpanel" --version; }
peer_version() { : >last-input; run version peer aplay --version; }
ours_speaker() {
  cp speaker.txt last-input
  TESTPANEL_UI=headless run speaker ours "$testpanel"
  grep -q '^text 1010 "Passed: Speaker Test"' last-output || { echo "compare: the speaker test did not pass" >&2; exit 1; }
}
peer_speaker() { : >last-input; run speaker peer aplay -q -D default "$sound"; }
ours_microphone() {
  cp microphone.txt last-input
  TESTPANEL_UI=headless run microphone ours "$testpanel"
  grep -q '^text 1010 "Passed: Microphone Test"' last-output || { echo "compare: the microphone test did not pass" >&2; exit 1; }
}
peer_microphone() {
  : >last-input
  run microphone peer sh -c 'arecord -q -D default -d 5 -f S16_LE -r 11025 -c 2 peer.wav && aplay -q -D default peer.wav'
}
ours_check_speaker() { : >last-input; run audiocheck-speaker ours "$audiocheck" -q --driver alsa speaker; }
peer_check_speaker() { : >last-input; run audiocheck-speaker peer aplay -q -D default "$sound"; }
# audiocheck records 4 s of 44.1 kHz stereo while the sound plays.
ours_check_duplex() { : >last-input; run audiocheck-duplex ours "$audiocheck" -q --driver alsa duplex; }
peer_check_duplex() {
  : >last-input
  run audiocheck-duplex peer sh -c "arecord -q -D default -d 4 -f S16_LE -r 44100 -c 2 peer.wav & aplay -q -D default '$sound'; wait"
}
cases="version speaker microphone check_speaker check_duplex"

for round in $(seq "$rounds"); do
  for c in $cases; do
    if [ $((round % 2)) = 1 ]; then "ours_$c"; "peer_$c"; else "peer_$c"; "ours_$c"; fi
  done
done

# field N FILE: one column of a case's runs
field() { cut -d' ' -f"$1" "$2"; }
# paired COLUMN CASE: the median over the rounds of ours / the peer's
paired() {
  local ratios
  ratios=$(paste -d' ' <(field "$1" "$2.ours") <(field "$1" "$2.peer") | awk '$2 > 0 {print $1 / $2}')
  if [ -z "$ratios" ]; then echo "-"; else printf '%.2f' "$(echo "$ratios" | median)"; fi
}

echo "Medians of $rounds paired rounds on a PulseAudio null sink (plain); ratio = ours / peer, per round, median"
printf '%-44s %8s %8s %6s | %8s %8s %6s | %8s %8s %6s | %8s %8s %6s\n' case \
  "cpu s" "peer" ratio "wall s" "peer" ratio "server s" "peer" ratio "peak MB" "peer" ratio
label() {
  case $1 in
  version) echo "testpanel --version / aplay --version" ;;
  speaker) echo "speaker test (headless) / aplay" ;;
  microphone) echo "5 s microphone test / arecord, then aplay" ;;
  audiocheck-speaker) echo "audiocheck speaker / aplay" ;;
  audiocheck-duplex) echo "audiocheck duplex / arecord with aplay" ;;
  esac
}
for name in version speaker microphone audiocheck-speaker audiocheck-duplex; do
  line=$(printf '%-44s' "$(label "$name")")
  for column in 1 2 3 4; do
    ours=$(field "$column" "$name.ours" | median)
    peer=$(field "$column" "$name.peer" | median)
    if [ "$column" = 4 ]; then
      ours=$(awk -v k="$ours" 'BEGIN {printf "%.1f", k / 1024}')
      peer=$(awk -v k="$peer" 'BEGIN {printf "%.1f", k / 1024}')
    fi
    line="$line $(printf '%8s %8s %6s' "$ours" "$peer" "$(paired "$column" "$name")")"
    [ "$column" = 4 ] || line="$line |"
  done
  echo "$line"
done
