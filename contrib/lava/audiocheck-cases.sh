#!/bin/sh
# Runs audiocheck with --junit and tells LAVA each check as a test case:
#   audiocheck-cases.sh PROGRAM [ARGUMENT]...
# A run that could not be made (exit status 2: no device, a bad argument) is
# one failed case named "audiocheck", so that the job shows why it has no
# others. The JUnit report stays in $AUDIOCHECK_JUNIT (default
# audiocheck-junit.xml in the working folder).
set -u
program=${1:-audiocheck}
[ $# -gt 0 ] && shift
report=${AUDIOCHECK_JUNIT:-audiocheck-junit.xml}

# An earlier run's report must not stand in for this one's.
rm -f "$report"
"$program" --junit "$report" "$@"
status=$?
if [ "$status" -eq 2 ] || [ ! -s "$report" ]; then
  lava-test-case audiocheck --result fail
  exit 0
fi

# audiocheck writes one element per line: a testcase, then its failure if any.
awk '
  /<testcase / {
    name = $0; sub(/.* name="/, "", name); sub(/".*/, "", name); result = "pass"
  }
  /<failure / { result = "fail" }
  /<\/testcase>/ { print name, result }
' "$report" | while read -r name result; do
  lava-test-case "$name" --result "$result"
done
command -v lava-test-attach >/dev/null 2>&1 && lava-test-attach "$report" text/xml
exit 0
