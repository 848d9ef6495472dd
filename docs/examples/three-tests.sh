#!/bin/sh
# Runs the panel's three tests unattended through the headless line protocol
# and checks their verdicts. Every wait has a time-out, so a test that fails
# or never ends is reported and the run goes on to the next one.
#
#   docs/examples/three-tests.sh [PROGRAM]
#
# PROGRAM defaults to build/release/src/testpanel, where ./scripts/run puts
# it. The settings come from the environment as usual: TESTPANEL_AUDIO=virtual
# runs on the virtual card, TESTPANEL_CLOCK_SPEED=20 runs it twenty times
# faster. Both questions are answered Yes, as a technician who heard the
# sound would. The recording "wavrec.wav" is written in the working folder.
# Exit code 0 when all three tests passed, 1 when one did not, 2 when the
# panel could not be run at all.
set -eu
program=${1:-build/release/src/testpanel}
case "$program" in
  */*) [ -x "$program" ] ;;
  *) command -v "$program" >/dev/null ;;
esac || {
  echo "three-tests.sh: could not run $program: no such program (./scripts/run builds build/release/src/testpanel)" >&2
  exit 2
}
output=$(mktemp)
trail=$(mktemp)
trap 'rm -f "$output" "$trail"' EXIT

# The time-outs are in milliseconds of the panel's clock: the Speaker test's
# 2.4 s sound, the Microphone test's 5 s recording and its playback, the
# full-duplex run's recording with the sound, and its playback, with room
# for a slow device.
status=0
TESTPANEL_UI=headless timeout 120 "$program" > "$output" 2> "$trail" <<'END' || status=$?
# Each click waits for the panel to be open and free.
click 1000
wait 1010 "Passed: Speaker Test" 10000
click 1002
wait 1010 "REC Done... Play back..." 15000
answer IDYES
wait 1010 "Passed: Microphone Test" 15000
click 1009
wait 1010 "REC DONE and Playing Back..." 20000
answer IDYES
wait 1010 "PASSED: Full Duplex Test" 20000
close IDOK
END

# A panel that refused to start (a setting it cannot use, exit 2) ran no test.
if [ "$status" -eq 2 ] || [ "$status" -eq 126 ] || [ "$status" -eq 127 ]; then
  echo "three-tests.sh: could not run $program (exit $status):" >&2
  cat "$trail" >&2
  exit 2
fi

failed=0
for verdict in "Passed: Speaker Test" "Passed: Microphone Test" "PASSED: Full Duplex Test"; do
  if grep -Fxq "text 1010 \"$verdict\"" "$output"; then
    echo "ok: $verdict"
  else
    echo "not passed: $verdict"
    failed=1
  fi
done
grep -Fxq end "$output" || { echo "the program did not end"; failed=1; }
# What the panel said instead, every line it did not take, and the trail.
if [ "$failed" -ne 0 ]; then
  echo "--- the panel:"
  grep -E '^(text 1010|timeout|error|ignored|box|answered) ' "$output" || true
  echo "--- the debug trail:"
  cat "$trail"
fi
exit "$failed"
