#!/bin/sh
# The documented example script (docs/examples/three-tests.sh) on the virtual
# card: all three tests pass; and with playback refused, the Speaker test's
# failure is reported, the run goes on to the other two and ends; a program
# that is not there, or that refuses its settings, could not run (exit 2).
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
for missing in "$work/no-such-testpanel" "TESTPANEL_AUDIO=oss"; do
  status=0
  case "$missing" in
    TESTPANEL_*) env "$missing" "$example" "$program" > unrun 2>&1 || status=$? ;;
    *) "$example" "$missing" > unrun 2>&1 || status=$? ;;
  esac
  [ "$status" -eq 2 ] || { cat unrun; echo "FAIL: $missing gave status $status, not 2"; exit 1; }
  grep -q '^three-tests.sh: could not run ' unrun || { cat unrun; echo "FAIL: no could-not-run line"; exit 1; }
  ! grep -q 'not passed' unrun || { cat unrun; echo "FAIL: a run that could not be made reports verdicts"; exit 1; }
done
echo "the example script passes on the virtual card, reports a failed test and a panel it could not run"
