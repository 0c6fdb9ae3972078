#!/usr/bin/env bash
# Builds the libraries and tools and runs the demonstration: every step in
# examples/demo/, in the order of their names, in a scratch folder.
set -eu
cd "$(dirname "$0")/.."
top=$PWD
scripts/deps.sh build demo
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIDDLEWARE_BUILD_TESTS=OFF -DMIDDLEWARE_BUILD_BENCH=OFF -DMIDDLEWARE_BUILD_TOOLS=ON >/dev/null
cmake --build build
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for step in "$top"/examples/demo/[0-9]*.sh; do
  [ -e "$step" ] || continue
  echo
  echo "=== $(basename "$step" .sh) ==="
  (cd "$work" && MIDDLEWARE_BUILD="$top/build" MIDDLEWARE_TOP="$top" bash "$step")
done
