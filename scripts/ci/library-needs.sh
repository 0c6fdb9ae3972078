#!/usr/bin/env bash
# Checks that shared libraries need nothing but the C library (libc, libm)
# and the dynamic loader: not the C++ library, and not libgcc_s, which a
# 64-bit division on a 32-bit target (or a 128-bit one on a 64-bit target)
# pulls in. No undefined symbol may carry a C++ library version (GLIBCXX_,
# CXXABI_) or a compiler runtime one (GCC_) either.
# Usage: scripts/ci/library-needs.sh LIBRARY...
# Prints each library's NEEDED entries; on a stray entry or symbol, the
# symbols and the objects that refer to them, and fails.
set -eu
status=0

# why LIB PATTERN: the undefined symbols of LIB versioned PATTERN, each with
# the objects beside LIB that refer to it.
why() {
  local lib=$1 pattern=$2 objects
  objects=$(find "$(dirname "$lib")" -name '*.o' -print 2>/dev/null)
  nm -D --undefined-only "$lib" 2>/dev/null | sed -n "s/.* U \(.*\)@\($pattern\).*/\1 \2/p" |
    while read -r symbol version; do
      echo "  $symbol ($version), used by:" >&2
      for o in $objects; do
        if nm -u "$o" 2>/dev/null | grep -qw "$symbol"; then
          echo "    ${o#"$(dirname "$lib")"/}" >&2
        fi
      done
    done
}

for lib in "$@"; do
  needed=$(readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  echo "$(basename "$lib") needs: $(echo $needed)"
  for entry in $needed; do
    case $entry in
      libc.so.*|libm.so.*|ld-linux*.so.*|ld64.so.*) ;;
      *)
        echo "  not allowed: $entry" >&2
        status=1
        ;;
    esac
  done
  if nm -D --undefined-only "$lib" | grep -qE '@(GLIBCXX_|CXXABI_|GCC_)'; then
    echo "  not allowed: symbols of the C++ library or the compiler's runtime" >&2
    why "$lib" 'GLIBCXX_[^ ]*\|CXXABI_[^ ]*\|GCC_[^ ]*'
    status=1
  fi
done
exit $status
