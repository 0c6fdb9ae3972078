#!/usr/bin/env bash
# CI: the Windows build. Cross-builds authlink.dll and inkcodec.dll with
# Debian's mingw-w64 (x86-64 with its tests, i686 the DLLs alone), checks
# their export and import tables, then runs the test programs under wine64:
# the unit tests that need no OpenSSL, the Winsock layer and message-wait
# tests, and the end-to-end tests through authlink.dll against the reference
# server running natively on a free 127.0.0.1 port with a fresh key.
set -eu
cd "$(dirname "$0")/../.."
scripts/deps.sh build windows
jobs=$(nproc)
[ "$jobs" -lt 4 ] && jobs=4   # the network cases mostly wait
wine_dir=/usr/lib/wine

scratch=$(mktemp -d)
sim_pids=()
cleanup() {
  local pid
  for pid in "${sim_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  if [ -n "${WINEPREFIX:-}" ]; then "$wine_dir/wineserver" -k 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# check_dll OBJDUMP DLL DEF: the export table is exactly the .def file's
# names, undecorated; the imports are system DLLs only (no mingw runtime).
check_dll() {
  local objdump=$1 dll=$2 def=$3 want have imports
  want=$(sed -n '/^EXPORTS/,$p' "$def" | tail -n +2 | awk 'NF {print $1}' | sort)
  have=$("$objdump" -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
         awk '/^[[:space:]]*\[ *[0-9]+\]/ {print $NF}' | sort)
  if [ "$want" != "$have" ]; then
    echo "FAIL $dll: exports differ from $(basename "$def")"
    diff <(echo "$want") <(echo "$have") || true
    return 1
  fi
  imports=$("$objdump" -p "$dll" | awk '/DLL Name:/ {print $3}' | sort -f | tr '\n' ' ')
  if echo "$imports" | grep -qiE 'lib(gcc|stdc|winpthread)'; then
    echo "FAIL $dll: needs a mingw runtime DLL: $imports"
    return 1
  fi
  echo "ok   $dll: exports $(echo "$have" | tr '\n' ' ')| imports $imports"
}

check_import_libraries() {
  local nm=$1 dir=$2 name
  for name in authlink inkcodec; do
    for lib in "$dir/lib$name.dll.a" "$dir/$name.lib"; do
      [ -s "$lib" ] || { echo "FAIL: no import library $lib"; return 1; }
    done
  done
  "$nm" "$dir/libauthlink.dll.a" | grep -q '__imp__\?RequestApproval$' ||
    { echo "FAIL: libauthlink.dll.a lacks RequestApproval"; return 1; }
}

windows_cmake=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIDDLEWARE_WARNINGS_AS_ERRORS=ON
               -DMIDDLEWARE_BUILD_TOOLS=OFF -DMIDDLEWARE_BUILD_BENCH=OFF -DMIDDLEWARE_BUILD_FUZZ=OFF)

echo "--- i686: DLLs and their tables"
cmake -S . -B build-windows32 "${windows_cmake[@]}" -DMIDDLEWARE_BUILD_TESTS=OFF \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-i686.cmake >/dev/null
cmake --build build-windows32 --target authlink inkcodec
check_dll i686-w64-mingw32-objdump build-windows32/authlink.dll authlink/authlink.def
check_dll i686-w64-mingw32-objdump build-windows32/inkcodec.dll inkcodec/inkcodec.def
check_import_libraries i686-w64-mingw32-nm build-windows32

echo "--- x86-64: DLLs, their tables and the test programs"
cmake -S . -B build-windows "${windows_cmake[@]}" -DMIDDLEWARE_BUILD_TESTS=ON \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake > "$scratch/configure.log"
grep -E 'middleware: |Windows tests from' "$scratch/configure.log" || true
cmake --build build-windows
check_dll x86_64-w64-mingw32-objdump build-windows/authlink.dll authlink/authlink.def
check_dll x86_64-w64-mingw32-objdump build-windows/inkcodec.dll inkcodec/inkcodec.def
check_import_libraries x86_64-w64-mingw32-nm build-windows

echo "--- reference servers, native"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIDDLEWARE_BUILD_TESTS=ON \
  -DMIDDLEWARE_BUILD_BENCH=ON -DMIDDLEWARE_BUILD_TOOLS=ON -DMIDDLEWARE_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build build --target authlink-sim
openssl genrsa -out "$scratch/server-key.pem" 1024 2>/dev/null
openssl rsa -in "$scratch/server-key.pem" -pubout -out "$scratch/server.pem" 2>/dev/null
echo "server_public_key = server.pem" > "$scratch/authlink.conf"
# start_sim VARIABLE [OPTION...]: one server on a free port, exported as
# VARIABLE for the test programs.
start_sim() {
  local variable=$1 log=$scratch/sim-$1.log port=
  shift
  build/authlink-sim --key "$scratch/server-key.pem" --port 0 "$@" > "$log" 2>&1 &
  sim_pids+=($!)
  # Until it says its port or ends; the bound only stops a hung start.
  for _ in $(seq 1200); do
    port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$log")
    [ -n "$port" ] && break
    kill -0 "${sim_pids[-1]}" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$port" ] || { echo "reference server $* did not start:"; cat "$log"; exit 1; }
  export "$variable=$port"
  echo "$variable=$port ${*:-(plain)}"
}
start_sim MIDDLEWARE_SIM_PORT
start_sim MIDDLEWARE_SIM_ONE_BYTE_PORT --one-byte
start_sim MIDDLEWARE_SIM_EOT_EXTRA_PORT --eot extra
start_sim MIDDLEWARE_SIM_EOT_BYTE_PORT --eot byte
start_sim MIDDLEWARE_SIM_EOT_SILENT_PORT --eot silent
start_sim MIDDLEWARE_SIM_LENGTH_PORT --fault length:002049
start_sim MIDDLEWARE_SIM_BAD_PADDING_PORT --fault bad-padding
export AUTHLINK_CONFIG=$scratch/authlink.conf

echo "--- codec reference files, native"
cmake --build build --target inkcodec-cli
ink=$scratch/ink
mkdir -p "$ink"
{
  echo "sign_master_key = $(openssl rand -hex 8)"
  openssl rand -hex 792 | fold -w 16 | awk '!seen[$0]++' | head -n 99 |
    awk '{ printf "sign_key_%02d = %s\n", NR, $0 }'
} > "$ink/native.conf"
# Under Wine TORVA_PRYNE_MAKE reads the reference bitmap as sign.bmp.
{ cat "$ink/native.conf"; echo "sign_bmp_dir = $ink"; } > "$ink/windows.conf"
awk 'BEGIN {
  n = 0; pts = ""
  for (x = 4; x <= 124; x += 3) { pts = pts sprintf("%03d%03d", x, int(32 + 20 * sin(x / 9))); n++ }
  printf "%04d%s", n, pts
  printf "0004%03d%03d%03d%03d%03d%03d%03d%03d", 10, 5, 120, 58, 10, 58, 120, 5
}' > "$ink/strokes.txt"
INKCODEC_CONFIG=$ink/native.conf build/inkcodec-cli kepa-make "$ink/strokes.txt" "$ink/ref.kepa"
INKCODEC_CONFIG=$ink/native.conf build/inkcodec-cli extract 83 "$ink/ref.kepa" "$ink/ref.bmp"
INKCODEC_CONFIG=$ink/native.conf build/inkcodec-cli zand-make "$ink/ref.bmp" "$ink/ref.zand"
cp "$ink/ref.bmp" "$ink/sign.bmp"
export MIDDLEWARE_INK_DIR=$ink INKCODEC_CONFIG=$ink/windows.conf

echo "--- test programs under wine64"
export WINEPREFIX=$scratch/wineprefix WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY
# One prefix for all programs, made before they start side by side.
"$wine_dir/wine64" wineboot --init >/dev/null 2>&1 || true
"$wine_dir/wineserver" -w
ctest --test-dir build-windows --output-on-failure -j "$jobs"
