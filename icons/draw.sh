#!/usr/bin/env bash
# Draws the program's icons and the front end's logo with ImageMagick; run after changing the
# drawing and commit the results. The mark: a rounded tile with a shield and a "K" cut in it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The master at 1024 px; every size is scaled down from it.
convert -size 1024x1024 xc:none \
  -fill '#0f1a2b' -draw 'roundrectangle 32,32 991,991 200,200' \
  -fill '#2fd6a3' -draw 'path "M 512,150 L 800,260 L 800,520 C 800,700 680,820 512,890 C 344,820 224,700 224,520 L 224,260 Z"' \
  -fill '#0f1a2b' -draw 'polygon 400,330 480,330 480,500 600,330 690,330 560,515 700,720 605,720 480,540 480,720 400,720' \
  "$tmp/master.png"

for size in 16 24 32 48 64 128 256; do
  convert "$tmp/master.png" -resize ${size}x${size} -depth 8 -define png:color-type=6 "$tmp/$size.png"
done
cp "$tmp/32.png" "$here/32x32.png"
cp "$tmp/128.png" "$here/128x128.png"
cp "$tmp/256.png" "$here/128x128@2x.png"
convert "$tmp/16.png" "$tmp/24.png" "$tmp/32.png" "$tmp/48.png" "$tmp/64.png" "$tmp/256.png" -depth 8 "$here/icon.ico"

# ICNS: "icns", total length, then typed PNG entries (ic07 = 128 px, ic08 = 256 px), big-endian.
be32() { printf '%08x' "$1" | xxd -r -p; }
entry() { printf '%s' "$1"; be32 $(($(stat -c %s "$2") + 8)); cat "$2"; }
{ entry ic07 "$tmp/128.png"; entry ic08 "$tmp/256.png"; } > "$tmp/body"
{ printf 'icns'; be32 $(($(stat -c %s "$tmp/body") + 8)); cat "$tmp/body"; } > "$here/icon.icns"

# The front end's logo: the shield alone, 160 by 106 with transparency.
convert -size 480x318 xc:none \
  -fill '#2fd6a3' -draw 'path "M 240,14 L 372,64 L 372,180 C 372,250 318,290 240,306 C 162,290 108,250 108,180 L 108,64 Z"' \
  -fill '#0f1a2b' -draw 'polygon 190,96 222,96 222,170 276,96 314,96 256,176 318,258 278,258 222,184 222,258 190,258' \
  -resize 160x106! -depth 8 -define png:color-type=6 "$here/../frontend/src/assets/logo.png"
