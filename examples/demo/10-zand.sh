#!/usr/bin/env bash
# The partner-firm ZAND container: "sign.bmp" becomes the "ZAND" text with
# TORVA_PRYNE_MAKE2 and comes back with TORVA_ZANDO_EXTRACT, pixel for pixel;
# inkcodec-cli draws both in 80 columns.
set -eu
here=$(dirname "$0")
. "$here/demo_build.sh"
build_demo zand_demo -linkcodec -lm

# Keys for this run only (see demo_keys.sh), and sign.bmp in this folder.
. "$MIDDLEWARE_TOP/examples/demo/demo_keys.sh"
settings=$PWD/zand-demo.conf
write_demo_settings "$settings" "sign_bmp_dir = $PWD"
export INKCODEC_CONFIG=$settings
echo "settings: $(basename "$settings") with a fresh master key, 99 entries and sign_bmp_dir"

./zand_demo sample sign.bmp
echo "sample sign.bmp ($(wc -c <sign.bmp) bytes):"
"$MIDDLEWARE_BUILD/inkcodec-cli" show bmp sign.bmp

./zand_demo make zand.txt
echo "TORVA_PRYNE_MAKE2: $(wc -c <zand.txt) characters: $(head -c 36 zand.txt)...$(tail -c 12 zand.txt)"

./zand_demo extract zand.txt back.bmp
echo "TORVA_ZANDO_EXTRACT of the body after \"ZAND\":"
"$MIDDLEWARE_BUILD/inkcodec-cli" show bmp back.bmp
./zand_demo same sign.bmp back.bmp
"$MIDDLEWARE_BUILD/inkcodec-cli" zand-extract zand.txt back.png
