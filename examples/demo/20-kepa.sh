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

# The sample signature as the pad records it (a wavy stroke, a loop and an
# underline): each record is a 4-digit point count, then 3-digit x and y.
cp "$MIDDLEWARE_TOP/examples/signature-strokes.txt" strokes.txt
echo "stroke text: $(wc -c <strokes.txt) characters, starting $(head -c 40 strokes.txt)..."

"$cli" kepa-make strokes.txt signature.kepa
echo "first bytes of the container (DES-encrypted under entry 83):"
od -An -tx1 -N16 signature.kepa
"$cli" extract 83 signature.kepa signature.bmp
"$cli" extract 83 signature.kepa signature.png
"$cli" show bmp signature.bmp

echo "key index 0 is invalid: the tool says so, exits with 2 (a usage error) and writes nothing"
status=0
"$cli" extract 0 signature.kepa never-written.bmp 2>&1 || status=$?
[ "$status" -eq 2 ] && [ ! -e never-written.bmp ] && echo "(exit status 2, no file)"
