#!/bin/sh
# Fails when a C++ source or header of the tree differs from what
# clang-format makes of it with the tree's .clang-format, and shows how.
# Fix with: clang-format -i FILE...
#   CLANG_FORMAT  the clang-format to use (default clang-format)
set -eu
cd "$(dirname "$0")/.."
format=${CLANG_FORMAT:-clang-format}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -- '*.cpp' '*.h' >"$tmp/list"
else
    find . \( -name '.git' -o -name 'build*' \) -prune -o \( -name '*.cpp' -o -name '*.h' \) -print >"$tmp/list"
fi
echo "== $($format --version)"
bad=0
total=0
while IFS= read -r file; do
    total=$((total + 1))
    "$format" --style=file "$file" >"$tmp/out"
    if ! cmp -s "$file" "$tmp/out"; then
        bad=$((bad + 1))
        echo "!! not formatted: $file"
        diff -u "$file" "$tmp/out" --label "$file" --label "$file (clang-format)" >>"$tmp/diff" || true
    fi
done <"$tmp/list"
if [ "$bad" -ne 0 ]; then
    echo "== what clang-format would change (first 300 lines):"
    head -n 300 "$tmp/diff"
    echo "!! $bad of $total files are not formatted; run: clang-format -i FILE..."
    exit 1
fi
echo "== $total files formatted"
