#!/bin/bash
# The analysis behind audiocheck beside a numpy/scipy cross-correlation
# (peer.py) of the same captures: 1, 10, 60 and 600 s of 44.1 kHz 16-bit
# stereo. Each length runs ROUNDS times, ours and the peer's alternating
# (the order swapped from round to round), each run a fresh process.
# Printed per length: the medians of the time and of the memory beyond the
# capture's own samples (bytes per frame), and the median over the rounds
# of ours / the peer's time.
#
# Usage: bench/analysis/compare.sh ANALYSIS_BENCH [ROUNDS]
set -eu
program=$(realpath "$1")
rounds=${2:-5}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "$(dirname "$program")/inputs.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

median() {
  sort -g | awk '{v[NR] = $1} END {printf "%.3f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}
echo "Medians of $rounds rounds; ratio = ours / peer per round, median"
printf '%-8s %10s %10s %7s | %14s %14s\n' length "ours s" "peer s" ratio "ours B/frame" "peer B/frame"
for seconds in 1 10 60 600; do
  : > ours; : > peer
  for round in $(seq "$rounds"); do
    # ours first writes the inputs the peer reads
    if [ $((round % 2)) = 1 ] || [ ! -s ours ]; then
      "$program" "$seconds" "$work" >> ours
      /usr/bin/python3 "$here/peer.py" "$work" "$seconds" >> peer
    else
      /usr/bin/python3 "$here/peer.py" "$work" "$seconds" >> peer
      "$program" "$seconds" "$work" >> ours
    fi
  done
  ratio=$(paste -d' ' <(cut -d' ' -f3 ours) <(cut -d' ' -f3 peer) | awk '{print $1 / $2}' | median)
  printf '%-8s %10s %10s %7s | %14s %14s\n' "$seconds s" "$(cut -d' ' -f3 ours | median)" \
    "$(cut -d' ' -f3 peer | median)" "$ratio" "$(cut -d' ' -f4 ours | median)" "$(cut -d' ' -f4 peer | median)"
  awk '$5 != 1 {bad = 1} END {exit bad}' ours peer || echo "  (a run did not find the sound)"
  rm -f "capture-$seconds.wav"
done
