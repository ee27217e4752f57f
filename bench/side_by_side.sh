#!/bin/sh
# The window against a bare Qt window of the same size: start-up time and
# resident memory, medians of alternating runs on a private Xvfb display.
# Usage: bench/side_by_side.sh [build directory] [runs] [program, if not the build's own]
set -e
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
cmake --build "$build" --target bench_window
xvfb-run -a -s "-screen 0 1280x1024x24" "$build/bench/bench_window" --side-by-side "${2:-11}" ${3:+"$3"}
