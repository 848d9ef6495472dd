#!/bin/sh
# The documented example script (docs/examples/three-tests.sh) on the virtual
# card: all three tests pass; and with playback refused, the Speaker test's
# failure is reported, the run goes on to the other two and ends.
set -eu
example=$1
program=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export TESTPANEL_AUDIO=virtual TESTPANEL_CLOCK_SPEED=20

"$example" "$program" > passing || { cat passing; echo "FAIL: the example did not pass"; exit 1; }
[ "$(grep -c '^ok: ' passing)" -eq 3 ] || { cat passing; echo "FAIL: not three verdicts"; exit 1; }

status=0
TESTPANEL_VIRTUAL='fail=waveOutWrite:1' "$example" "$program" > failing || status=$?
for line in 'not passed: Passed: Speaker Test' 'ok: Passed: Microphone Test' 'ok: PASSED: Full Duplex Test' \
    'timeout 1010 "Passed: Speaker Test"' 'text 1010 "FAILED: Speaker Test"'; do
  grep -Fxq -- "$line" failing || { cat failing; echo "FAIL: no line: $line"; exit 1; }
done
[ "$status" -eq 1 ] || { cat failing; echo "FAIL: the failing run gave status $status"; exit 1; }
echo "the example script passes on the virtual card and reports a failed test"
