#!/bin/bash
# The ratios that have goals, from one run of every benchmark (scripts/bench
# keeps each one's output in LOG_FOLDER), side by side with their goals.
#
# Usage: bench/summary.sh LOG_FOLDER
set -eu
logs=$1

row() { printf '%-62s %-14s %-12s %s\n' "$1" "$2" "$3" "$4"; }
# met VALUE GOAL_OPERATOR GOAL: "yes" or "no", "-" for no figure
met() {
  [[ $1 =~ ^[+-]?[0-9.]+$ ]] || { echo "-"; return; }
  awk -v v="$1" -v g="$3" -v op="$2" 'BEGIN {v += 0; ok = (op == "<=") ? v <= g + 1e-9 : v >= g - 1e-9; print ok ? "yes" : "no"}'
}

echo
echo "Ratios and their goals, from the runs above"
row figure measured goal met
row "------" "--------" "----" "---"

# Prompt playback: the speaker test less aplay on each server, and past the
# sound's end on the one that does not stall.
if [ -s "$logs/prompt" ]; then
  awk '/^[A-Za-z]/ {server = /plain/ ? "plain PulseAudio" : /kept awake/ ? "PulseAudio kept awake" : "PipeWire"}
       /speaker test less aplay/ {print server "|" $(NF - 8)}' "$logs/prompt" |
    while IFS='|' read -r server value; do
      row "prompt: speaker test less aplay, $server" "$value s" "<= 0 s" "$(met "$value" "<=" 0)"
    done
  value=$(awk '/^PulseAudio \(null sink kept awake/ {on = 1} on && /Playing Wave File/ {print $(NF - 5); exit}' "$logs/prompt")
  row "prompt: past the sound's end, PulseAudio kept awake" "${value:--} s" "<= 0.050 s" "$(met "${value:--}" "<=" 0.050)"
  awk '/^[A-Za-z]/ {server = /plain/ ? "plain PulseAudio" : /kept awake/ ? "PulseAudio kept awake" : "PipeWire"}
       /the server.s figure for the stream/ && /off by/ {for (i = 1; i <= NF; i++) if ($i == "by") print server "|" $(i + 1)}' "$logs/prompt" |
    while IFS='|' read -r server value; do
      row "prompt: device latency off the server's, $server" "$value s" "<= 0.020 s" "$(met "$value" "<=" 0.020)"
    done
fi

# The programs' cost: CPU, server CPU and peak memory, ours / the peer.
if [ -s "$logs/cpu" ]; then
  cpu_row() {
    local label=$1 column=$2 goal=$3 what=$4 value
    value=$(awk -F'|' -v l="$label" -v c="$column" 'index($0, l) == 1 {n = split($c, f, " "); print f[n]}' "$logs/cpu")
    [ "$column" = 1 ] && value=$(awk -v l="$label" 'index($0, l) == 1 {split($0, a, "|"); n = split(a[1], f, " "); print f[n]}' "$logs/cpu")
    row "cost: $what" "${value:--}" "<= $goal" "$(met "${value:--}" "<=" "$goal")"
  }
  cpu_row "testpanel --version" 1 1.3 "testpanel --version CPU / aplay --version"
  cpu_row "speaker test (headless)" 1 1.3 "speaker test CPU / aplay"
  cpu_row "5 s microphone test" 1 1.2 "5 s microphone test CPU / arecord + aplay"
  cpu_row "audiocheck speaker" 1 1.3 "audiocheck speaker CPU / aplay"
  cpu_row "audiocheck duplex" 1 1.3 "audiocheck duplex CPU / arecord with aplay"
  cpu_row "speaker test (headless)" 3 1.1 "server CPU, speaker test / aplay"
  cpu_row "5 s microphone test" 3 1.1 "server CPU, microphone test / arecord + aplay"
  cpu_row "audiocheck duplex" 3 1.1 "server CPU, audiocheck duplex / arecord with aplay"
  cpu_row "speaker test (headless)" 4 1.3 "peak memory, speaker test / aplay"
  cpu_row "5 s microphone test" 4 1.3 "peak memory, microphone test / arecord + aplay"
  cpu_row "audiocheck duplex" 4 1.3 "peak memory, audiocheck duplex / arecord with aplay"
fi

# The analysis in bounded memory: the 600 s capture.
if [ -s "$logs/analysis" ]; then
  read -r ratio bytes < <(awk '$1 == 600 && $2 == "s" {print $5, $7}' "$logs/analysis")
  row "analysis: 600 s stereo, bytes a frame beyond the capture" "${bytes:--}" "<= 8" "$(met "${bytes:--}" "<=" 8)"
  # Its goal is against the analysis before it worked in blocks, which this
  # run cannot hold: shown against the peer instead.
  row "analysis: 600 s, time ours / numpy+scipy" "${ratio:--}" "-" "-"
fi

# Wave files: ours against the durable peers, and reading.
if [ -s "$logs/wavefile" ]; then
  # The ratio table's rows: the columns of ours / libsndfile and ours / bare
  # start at the 85th character, each "RATIO (CV %)".
  awk '/Medians of/ {on = 1; next} on && /^(write|read) / && !/no sync/ {
         n = split(substr($0, 85), f, " "); print $1 " " $2 "|" f[1] "|" f[4]}' "$logs/wavefile" |
    while IFS='|' read -r what lib bare; do
      label="wave file: $what bytes"
      if [ "${what%% *}" = write ]; then label="$label, durable"; fi
      row "$label, ours / libsndfile" "$lib" ">= 1.0" "$(met "$lib" ">=" 1.0)"
      row "$label, ours / bare calls" "$bare" ">= 1.0" "$(met "$bare" ">=" 1.0)"
    done
fi
