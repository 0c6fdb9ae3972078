#!/usr/bin/env bash
# A signature drawn from pen strokes becomes the network's KEPA container and
# is read back with key index 83, all through inkcodec-cli.
set -eu
cli="$MIDDLEWARE_BUILD/inkcodec-cli"

# Keys for this run only (see demo_keys.sh).
. "$MIDDLEWARE_TOP/examples/demo/demo_keys.sh"
settings=$PWD/kepa-demo.conf
write_demo_settings "$settings"
export INKCODEC_CONFIG=$settings
echo "settings: $(basename "$settings") with a fresh master key and 99 entries"

# A sample signature as the pad records it: a wavy stroke, a loop and an
# underline; each record is a 4-digit point count, then 3-digit x and y.
awk 'function rec(n, pts) { printf "%04d%s", n, pts }
BEGIN {
  pts = ""; n = 0
  for (x = 8; x <= 100; x += 2) { y = int(26 + 12 * sin(x / 7) - x / 10); pts = pts sprintf("%03d%03d", x, y); n++ }
  rec(n, pts)
  pts = ""; n = 0
  for (a = 0; a <= 6.3; a += 0.3) { pts = pts sprintf("%03d%03d", int(108 + 10 * cos(a)), int(22 + 12 * sin(a))); n++ }
  rec(n, pts)
  rec(3, sprintf("%03d%03d%03d%03d%03d%03d", 6, 50, 120, 47, 120, 47))
}' >strokes.txt
echo "stroke text: $(wc -c <strokes.txt) characters, starting $(head -c 40 strokes.txt)..."

"$cli" kepa-make strokes.txt signature.kepa
echo "first bytes of the container (DES-encrypted under entry 83):"
od -An -tx1 -N16 signature.kepa
"$cli" extract 83 signature.kepa signature.bmp
"$cli" show bmp signature.bmp

echo "key index 0 is invalid: the tool says so, exits with 1 and writes nothing"
status=0
"$cli" extract 0 signature.kepa never-written.bmp 2>&1 || status=$?
[ "$status" -eq 1 ] && [ ! -e never-written.bmp ] && echo "(exit status 1, no file)"
