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

# audiocheck writes one element per line: a testcase, its figures as
# properties ("latency" "12.3 ms"), then its failure if any. Each figure is a
# case of its own, CHECK-FIGURE, with the check's result, its measurement and
# its units.
awk '
  function attribute(line, key,    value) {
    value = line; sub(".*" key "=\"", "", value); sub(/".*/, "", value); return value
  }
  /<testcase / { name = attribute($0, "name"); result = "pass"; figures = 0; inside = 1 }
  # A figure has a number; other properties (a sample format) are no measurement.
  inside && /<property / && attribute($0, "value") ~ /^-?[0-9]/ {
    split(attribute($0, "value"), parts, " ")
    figures++; figure[figures] = attribute($0, "name"); amount[figures] = parts[1]; units[figures] = parts[2]
  }
  /<failure / { result = "fail" }
  /<\/testcase>/ {
    print name, result
    for (i = 1; i <= figures; i++) print name "-" figure[i], result, amount[i], units[i]
    inside = 0
  }
' "$report" | while read -r name result amount units; do
  if [ -n "$amount" ]; then
    lava-test-case "$name" --result "$result" --measurement "$amount" --units "$units"
  else
    lava-test-case "$name" --result "$result"
  fi
done
command -v lava-test-attach >/dev/null 2>&1 && lava-test-attach "$report" text/xml
exit 0
