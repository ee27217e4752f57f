#!/bin/sh
# Builds the fuzz targets with clang's libFuzzer and the address and
# undefined-behaviour sanitizers, then runs each for a while: the two file
# readers, and velkor-cli's argument reading with its file size check.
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
readers="$root/files/BufferFormats.cpp $root/microwire/Report.cpp"
cli="$root/cli/Arguments.cpp $root/cli/DataSize.cpp $root/microwire/MemoryTypes.cpp $root/microwire/Report.cpp"

status=0
for target in read_binary:bin read_hextext:txt cli_arguments:args; do
    name=${target%%:*}
    seeds=${target##*:}
    exe="$build/fuzz_$name"
    case $name in
    cli_*) sources=$cli ;;
    *) sources=$readers ;;
    esac
    echo "== building $exe"
    # shellcheck disable=SC2086
    $cxx $flags -o "$exe" "$here/fuzz_$name.cpp" $sources
    # New inputs go to the working corpus; the kept seeds stay as they are.
    work="$build/corpus-$seeds"
    mkdir -p "$work"
    echo "== running $exe for ${seconds}s"
    if ! UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$exe" -max_total_time="$seconds" -max_len=12000 -len_control=0 -timeout=10 -print_final_stats=1 \
            -artifact_prefix="$build/$name-" "$work" "$here/corpus/$seeds"; then
        echo "!! fuzz_$name found a failure; see $build/$name-*"
        status=1
    fi
done
exit $status
