#!/bin/sh
# Renders a man page as man(1) would and fails on any warning of the
# formatter, and when its NAME section cannot be read for whatis(1).
set -eu
page=$1
[ -f "$page" ] || { echo "FAIL: no man page $page"; exit 1; }
warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
  echo "FAIL: $page renders with warnings:"
  echo "$warnings"
  exit 1
fi
lexgrog "$page" >/dev/null || { echo "FAIL: $page has no NAME section that whatis can read"; exit 1; }
echo "$page renders cleanly"
