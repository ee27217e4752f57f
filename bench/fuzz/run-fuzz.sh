#!/bin/sh
# Builds the two file-reader fuzz targets and the CH341A answer target with
# clang's libFuzzer and the address and undefined-behaviour sanitizers, then
# runs each for a while.
# Lengths up to 12000 are tried from the start, past the 2048-byte and
# 4096-digit cuts.
#   FUZZ_SECONDS  seconds per target (default 60)
#   FUZZ_BUILD    where to build and keep the working corpora
#                 (default ${TMPDIR:-/tmp}/velkor-fuzz)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
seconds=${FUZZ_SECONDS:-60}
build=${FUZZ_BUILD:-${TMPDIR:-/tmp}/velkor-fuzz}
cxx=${CXX_FUZZ:-clang++}
mkdir -p "$build"

flags="-std=c++17 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I$root"
sources="$root/files/BufferFormats.cpp $root/microwire/Report.cpp"

status=0
for target in binary:bin hextext:txt; do
    name=${target%%:*}
    seeds=${target##*:}
    exe="$build/fuzz_read_$name"
    echo "== building $exe"
    # shellcheck disable=SC2086
    $cxx $flags -o "$exe" "$here/fuzz_read_$name.cpp" $sources
    # New inputs go to the working corpus; the kept seeds stay as they are.
    work="$build/corpus-$seeds"
    mkdir -p "$work"
    echo "== running $exe for ${seconds}s"
    if ! UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$exe" -max_total_time="$seconds" -max_len=12000 -len_control=0 -timeout=10 -print_final_stats=1 \
            -artifact_prefix="$build/$name-" "$work" "$here/corpus/$seeds"; then
        echo "!! fuzz_read_$name found a failure; see $build/$name-*"
        status=1
    fi
done
# The USB backend against any answer from the device.
exe="$build/fuzz_ch341a_answers"
echo "== building $exe"
$cxx $flags -o "$exe" "$here/fuzz_ch341a_answers.cpp" "$root/port/Ch341aAccess.cpp" "$root/port/Port.cpp" \
    "$root/microwire/Engine.cpp" "$root/microwire/Report.cpp"
work="$build/corpus-usb"
mkdir -p "$work"
echo "== running $exe for ${seconds}s"
if ! UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$exe" -max_total_time="$seconds" -max_len=4096 -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$build/ch341a-" "$work" "$here/corpus/usb"; then
    echo "!! fuzz_ch341a_answers found a failure; see $build/ch341a-*"
    status=1
fi
exit $status
