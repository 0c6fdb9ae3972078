#!/usr/bin/env bash
# Installs, with apt-get, whatever Debian packages the build, the tests, the
# demonstration or the benchmarks need and this machine lacks.
# apt-get's own output goes to a log file, shown only when it fails.
# Usage: scripts/deps.sh [build|test|demo|docs|browser|bench|syscalls|fuzz|examples|arm|s390x|windows]...
set -eu
packages=(cmake ninja-build g++ pkg-config)
foreign=()   # Debian architectures whose multiarch libraries a cross build links
for what in "$@"; do
  case $what in
    build) ;;
    test)  packages+=(libgtest-dev libgmock-dev googletest libssl-dev openssl netpbm valgrind libpng-dev python3) ;;
    demo)  packages+=(libssl-dev openssl libpng-dev) ;;
    docs)  packages+=(libssl-dev openssl libpng-dev netpbm man-db) ;;
    browser) packages+=(chromium fonts-dejavu-core python3 python3-pil) ;;   # headless screenshots
    bench) packages+=(libbenchmark-dev libgtest-dev libgmock-dev libssl-dev openssl python3) ;;
    syscalls) packages+=(strace) ;;
    fuzz)  packages+=(clang libclang-rt-dev llvm libgtest-dev libgmock-dev libssl-dev openssl) ;;
    examples) packages+=(libssl-dev openssl netpbm libpng-dev man-db) ;;
    arm)   packages+=(g++-arm-linux-gnueabihf qemu-user googletest libssl-dev:armhf); foreign+=(armhf) ;;
    s390x) packages+=(g++-s390x-linux-gnu qemu-user googletest) ;;   # OpenSSL: see scripts/ci/35-s390x.sh
    windows) packages+=(g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine64 googletest libssl-dev openssl libpng-dev) ;;
    *) echo "deps.sh: unknown set '$what'" >&2; exit 2 ;;
  esac
done
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
for arch in "${foreign[@]}"; do
  dpkg --print-foreign-architectures | grep -qx "$arch" || "${sudo[@]}" dpkg --add-architecture "$arch"
done
log=$(mktemp "${TMPDIR:-/tmp}/deps.XXXXXX.log")
if ! { "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=900 update &&
       "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=900 install -y --no-install-recommends \
         "${missing[@]}"; } >"$log" 2>&1; then
  echo "deps.sh: apt-get failed; its output:" >&2
  cat "$log" >&2
  rm -f "$log"
  exit 1
fi
rm -f "$log"
