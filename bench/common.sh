# What the comparisons that run the built programs share; sourced by
# bench/cpu/compare.sh and bench/prompt/compare.sh with their arguments:
# BUILD_FOLDER TEST_SOUND_WAV [ROUNDS].
build=$(realpath "$1")
sound=$(realpath "$2")
rounds=${3:-7}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
servers=$root/autotests/alsa_integration
testpanel=$build/src/testpanel
audiocheck=$build/audiocheck/audiocheck

# median: the median of the numbers on standard input, one a line
median() {
  sort -g | awk '{v[NR] = $1} END {printf "%.3f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}
