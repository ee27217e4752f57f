#!/bin/sh
# Pictures of the schematic and About window (both pages), of the copy notice,
# of the wiring diagram and of the chips picture, drawn by a real X server,
# into shots/ at the top of the tree.
# Usage: tools/screenshots-form3.sh [build directory]
set -e
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
cmake --build "$build" --target form3_shots
mkdir -p "$root/shots"
xvfb-run -a -s "-screen 0 1280x1024x24" "$build/tests/form3/form3_shots" "$root/shots"
