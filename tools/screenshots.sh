#!/bin/sh
# Pictures of the main window (both layouts), the purge confirmation and the
# value dialog, drawn by a real X server, into shots/ at the top of the tree.
# Usage: tools/screenshots.sh [build directory]
set -e
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
cmake --build "$build" --target shots
mkdir -p "$root/shots"
xvfb-run -a -s "-screen 0 1280x1024x24" "$build/tests/ui/shots" "$root/shots"
