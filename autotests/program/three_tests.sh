#!/bin/sh
# Runs the program on the virtual card through the headless line protocol,
# presses Speaker, Microphone and Full Duplex Test, answers Yes to both
# questions, and checks what the panel showed, the recording and the trail.
# Arguments: the command that starts the program (an emulator may come first).
set -eu
[ "$#" -ge 1 ] || { echo "usage: three_tests.sh [EMULATOR...] PROGRAM" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# The commands go through a pipe that stays open, so that the panel is
# closed only once the full-duplex run has given its buttons back.
mkfifo commands
TESTPANEL_UI=headless TESTPANEL_AUDIO=virtual TESTPANEL_CLOCK_SPEED=20 \
  timeout 150 "$@" < commands > output 2> trail &
pid=$!
exec 3> commands
cat >&3 <<'END'
click 1000
wait 1010 "Passed: Speaker Test"
click 1002
answer IDYES
wait 1010 "Passed: Microphone Test"
click 1009
answer IDYES
wait 1010 "PASSED: Full Duplex Test"
END
tries=0
until grep -Fxq 'enable 1009 1' output || [ "$tries" -ge 1500 ]; do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
  tries=$((tries + 1))
done
echo "close IDOK" >&3
exec 3>&-
status=0
wait "$pid" || status=$?

failed=0
fail() { echo "FAIL: $*"; failed=1; }

[ "$status" -eq 0 ] || fail "the program ended with status $status"
while IFS= read -r line; do
  grep -Fxq -- "$line" output || fail "no line: $line"
done <<'END'
text 1010 "Playing Wave File"
text 1010 "Passed: Speaker Test"
text 1010 "Recording for 5 second..."
text 1010 "REC Done... Play back..."
box owned "QUESTION" "Did you hear sound?" 0x24
text 1010 "Passed: Microphone Test"
text 1010 "REC and PLAY sound..."
enable 1002 0
enable 1009 0
text 1010 "Recording while playing sound..."
text 1010 "REC DONE and Playing Back..."
text 1010 "Play Back Recorded Sound Done"
box ownerless "QUESTION" "Full Duplex Test\r\nDid you hear two sounds?\r\n" 0x24
text 1010 "PASSED: Full Duplex Test"
enable 1002 1
enable 1009 1
END
if grep -Eq '^(error|ignored) ' output; then fail "the panel refused a command"; fi
[ "$(grep -c 'Check Audio Driver: WaveInDev=1, WaveOutDev=1' trail)" -eq 4 ] ||
  fail "the driver check did not run once per test and once on the play thread"
[ -f wavrec.wav ] && [ "$(wc -c < wavrec.wav)" -eq 220546 ] || fail "wavrec.wav is not the 5 s recording"

if [ "$failed" -ne 0 ]; then
  echo "--- output"; cat output
  echo "--- trail"; cat trail
  exit 1
fi
echo "all three tests passed on the virtual card"
