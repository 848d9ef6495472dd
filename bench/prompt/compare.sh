#!/bin/bash
# When the speaker test's sound ends, on a sound server behind ALSA's
# "default": a private PulseAudio null sink as Debian sets one up without a
# card (module-suspend-on-idle, nothing keeping it awake), the same kept
# awake by a recorder on its monitor (a server that does not stall), and a
# private PipeWire null sink, each started here and stopped at the end (the
# integration tests' servers).
#
# Usage: bench/prompt/compare.sh BUILD_FOLDER TEST_SOUND_WAV [ROUNDS]
#
# Per round, in an order swapped from round to round:
# - the panel's speaker test on the headless front-end: the seconds from the
#   line "Playing Wave File" to the verdict's line;
# - aplay of the same sound: its whole run;
# - the reference player (reference_player.cpp): from its first write until
#   the device's delay says the last sample was played;
# - audiocheck speaker: the device latency it reports (its JSON's latency_ms),
#   beside the server's own figure for the stream while it plays.
# Printed: the medians, each time less the sound's length (how long after
# the sound's end it ended), and the median over the rounds of the panel's
# time less aplay's.
set -eu
. "$(dirname "$0")/../common.sh"
player=$build/bench/prompt/reference_player

work=$(mktemp -d /tmp/tp-prompt.XXXXXX)
trap 'for s in "$work"/server-*; do sh "$servers/server-stop.sh" "$s" >/dev/null 2>&1; done; rm -rf "$work"' EXIT
cd "$work"
printf '%s\n' 'wait 1010 ""' 'click 1000' 'wait 1010 "Passed: Speaker Test"' 'close IDOK' > speaker.txt
unset TESTPANEL_ALSA_DEVICE TESTPANEL_AUDIO TESTPANEL_CLOCK_SPEED TESTPANEL_UI TESTPANEL_VIRTUAL
# The sound's length: the data chunk of the 44.1 kHz 16-bit stereo file.
sound_s=$(/usr/bin/python3 -c "import wave,sys; w=wave.open(sys.argv[1]); print(w.getnframes() / w.getframerate())" "$sound")

# The panel's lines, each after its arrival time.
stamped() { while IFS= read -r line; do echo "$EPOCHREALTIME $line"; done; }

panel_speaker() {
  TESTPANEL_UI=headless "$testpanel" < speaker.txt 2>panel-error | stamped > panel-lines
  awk '/text 1010 "Playing Wave File"/ {start = $1}
       /text 1010 "Passed: Speaker Test"/ {end = $1}
       END {if (start == "" || end == "") exit 1; printf "%.4f\n", end - start}' panel-lines >> "$1/panel" ||
    { echo "prompt: the speaker test did not pass: $(tail -n 3 panel-lines panel-error)" >&2; exit 1; }
}
aplay_sound() {
  local start=$EPOCHREALTIME
  aplay -q -D default "$sound"
  awk -v s="$start" -v e="$EPOCHREALTIME" 'BEGIN {printf "%.4f\n", e - s}' >> "$1/aplay"
}
reference() { "$player" "$sound" default | cut -d' ' -f1 >> "$1/reference"; }
# The server's own figure for the one playback stream while it plays: what
# it buffers and its sink's latency (pactl list sink-inputs), in seconds, a
# line every 0.2 s. PipeWire's PulseAudio protocol answers 0 for both, which
# is no figure.
server_latency() {
  while kill -0 "$1" 2>/dev/null; do
    pactl list sink-inputs 2>/dev/null |
      awk '/Buffer Latency:/ {b = $3} /Sink Latency:/ {s = $3} END {if (b + s > 0) printf "%.4f\n", (b + s) / 1e6}'
    sleep 0.2
  done
}
check_speaker() {
  local status=0 pid
  "$audiocheck" -q --driver alsa --json check.json speaker 2>check-error &
  pid=$!
  server_latency "$pid" > server-latency-samples
  wait "$pid" || status=$?
  [ "$status" = 0 ] ||
    { echo "prompt: audiocheck speaker failed: $(/usr/bin/python3 -c "import json; print(json.load(open('check.json'))['checks'][0]['message'])" 2>/dev/null || tail -n 2 check-error)" >&2; exit 1; }
  /usr/bin/python3 -c "import json,sys; r=json.load(open('check.json'));
c=[c for c in r['checks'] if c['name']=='speaker'][0]
print('%.4f' % (c['details']['latency_ms'] / 1000))" >> "$1/latency" ||
    { echo "prompt: no latency_ms in audiocheck's report" >&2; exit 1; }
  if [ -s server-latency-samples ]; then
    echo "$(median < server-latency-samples)" >> "$1/server-latency"
    paste -d' ' <(tail -n 1 "$1/latency") <(tail -n 1 "$1/server-latency") |
      awk '{d = $1 - $2; print d < 0 ? -d : d}' >> "$1/latency-off"
  fi
}

past() { awk -v t="$1" -v s="$sound_s" 'BEGIN {printf "%+.3f", t - s}'; }

measure_on() {
  local id=$1 name=$2 start_script=$3 mode=${4:-}
  local dir=$work/server-$id
  sh "$servers/$start_script" "$dir" $mode >/dev/null 2>&1 || true
  if [ "$(cat "$dir/state" 2>/dev/null)" != ready ]; then
    echo "$name: not measured ($(cat "$dir/state" 2>/dev/null || echo "its server did not start"))"
    return
  fi
  (
    export ALSA_CONFIG_PATH=$dir/asound.conf
    export PULSE_SERVER=unix:$(cat "$dir/socket")
    export PULSE_CLIENTCONFIG=$dir/client.conf
    for round in $(seq "$rounds"); do
      if [ $((round % 2)) = 1 ]; then
        panel_speaker "$dir"; aplay_sound "$dir"; reference "$dir"; check_speaker "$dir"
      else
        check_speaker "$dir"; reference "$dir"; aplay_sound "$dir"; panel_speaker "$dir"
      fi
    done
  )
  local panel aplay ref latency
  panel=$(median < "$dir/panel")
  aplay=$(median < "$dir/aplay")
  ref=$(median < "$dir/reference")
  latency=$(median < "$dir/latency")
  paste -d' ' "$dir/panel" "$dir/aplay" | awk '{print $1 - $2}' > "$dir/panel-less-aplay"
  echo "$name: medians of $rounds rounds; the sound is ${sound_s} s"
  printf '  %-52s %7s s, %s s past the sound'"'"'s end\n' \
    "speaker test, \"Playing Wave File\" to the verdict" "$panel" "$(past "$panel")" \
    "aplay of the sound, its whole run" "$aplay" "$(past "$aplay")" \
    "reference player, first write to delay 0" "$ref" "$(past "$ref")"
  printf '  %-52s %+7.3f s (at most 0: no slower than aplay)\n' "speaker test less aplay, per round" \
    "$(median < "$dir/panel-less-aplay")"
  printf '  %-52s %7s s; the reference player'"'"'s: %s s\n' "audiocheck speaker's device latency" \
    "$latency" "$(past "$ref" | tr -d +)"
  if [ -s "$dir/latency-off" ]; then
    printf '  %-52s %7s s; off by %s s, per round (at most 0.020)\n' "the server's figure for the stream" \
      "$(median < "$dir/server-latency")" "$(median < "$dir/latency-off")"
  else
    printf '  %-52s %7s\n' "the server's figure for the stream" "- (the server gives none through pactl)"
  fi
}

measure_on pulse "PulseAudio (plain null sink)" pulse-start.sh plain
measure_on pulse-awake "PulseAudio (null sink kept awake by a recorder on its monitor)" pulse-start.sh
measure_on pipewire "PipeWire (null sink)" pipewire-start.sh
