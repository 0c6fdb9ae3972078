#!/usr/bin/env bash
# Builds the libraries and tools and runs the demonstration: every step in
# examples/demo/, in the order of their names, each in its own folder under
# build/demo/, where the pictures (BMP and PNG) and the servers' logs stay
# for a look afterwards.
set -eu
cd "$(dirname "$0")/.."
top=$PWD
scripts/deps.sh build demo
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIDDLEWARE_BUILD_TESTS=OFF \
  -DMIDDLEWARE_BUILD_BENCH=OFF -DMIDDLEWARE_BUILD_TOOLS=ON >/dev/null
cmake --build build >/dev/null
out=$top/build/demo
rm -rf "$out"
for step in "$top"/examples/demo/[0-9]*.sh; do
  [ -e "$step" ] || continue
  name=$(basename "$step" .sh)
  echo
  echo "=== $name ==="
  mkdir -p "$out/$name"
  (cd "$out/$name" && MIDDLEWARE_BUILD="$top/build" MIDDLEWARE_TOP="$top" bash "$step")
done
echo
echo "The demonstration's pictures and logs are in $out:"
(cd "$out" && find . -type f \( -name '*.bmp' -o -name '*.png' -o -name '*.log' \) | sed 's|^\./|  |' | sort)
