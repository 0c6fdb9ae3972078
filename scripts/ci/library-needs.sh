#!/usr/bin/env bash
# Checks that shared libraries need nothing but the C and C++ runtimes and
# the dynamic loader: in particular not libgcc_s, which a 64-bit division on
# a 32-bit target (or a 128-bit one on a 64-bit target) pulls in.
# Usage: scripts/ci/library-needs.sh LIBRARY...
# Prints each library's NEEDED entries; on a stray one, the undefined
# symbols that brought it and the objects that refer to them, and fails.
set -eu
status=0
for lib in "$@"; do
  needed=$(readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  echo "$(basename "$lib") needs: $(echo $needed)"
  for entry in $needed; do
    case $entry in
      libc.so.*|libm.so.*|libstdc++.so.*|ld-linux*.so.*) ;;
      *)
        echo "  not allowed: $entry" >&2
        # Symbols versioned by the compiler's runtime (GCC_x.y).
        nm -D --undefined-only "$lib" 2>/dev/null | sed -n 's/.* U \(.*\)@GCC_.*/\1/p' |
          while read -r symbol; do
            echo "  $symbol, used by:" >&2
            objects=$(find "$(dirname "$lib")" -name '*.o' -print 2>/dev/null)
            for o in $objects; do
              if nm -u "$o" 2>/dev/null | grep -qw "$symbol"; then
                echo "    ${o#"$(dirname "$lib")"/}" >&2
              fi
            done
          done
        status=1
        ;;
    esac
  done
done
exit $status
