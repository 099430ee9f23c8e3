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

be32() { printf '%08x' "$1" | xxd -r -p; }
byte() { printf '%02x' "$1" | xxd -r -p; }
le16() { printf '%04x' "$1" | sed 's/\(..\)\(..\)/\2\1/' | xxd -r -p; }
le32() { printf '%08x' "$1" | sed 's/\(..\)\(..\)\(..\)\(..\)/\4\3\2\1/' | xxd -r -p; }

# ICO, written here because ImageMagick stores every image under 256 px as BMP: the header
# (reserved, type 1, count), one 16-byte entry per image (width and height, 0 meaning 256;
# no palette; 1 plane; 32 bits per pixel; length; offset), then the PNG files, little-endian.
ico_sizes=(16 24 32 48 64 256)
{
  le16 0; le16 1; le16 ${#ico_sizes[@]}
  offset=$((6 + 16 * ${#ico_sizes[@]}))
  for size in "${ico_sizes[@]}"; do
    length=$(stat -c %s "$tmp/$size.png")
    byte $((size % 256)); byte $((size % 256)); byte 0; byte 0
    le16 1; le16 32; le32 "$length"; le32 "$offset"
    offset=$((offset + length))
  done
  for size in "${ico_sizes[@]}"; do cat "$tmp/$size.png"; done
} > "$here/icon.ico"

# ICNS: "icns", total length, then typed PNG entries (ic07 = 128 px, ic08 = 256 px), big-endian.
entry() { printf '%s' "$1"; be32 $(($(stat -c %s "$2") + 8)); cat "$2"; }
{ entry ic07 "$tmp/128.png"; entry ic08 "$tmp/256.png"; } > "$tmp/body"
{ printf 'icns'; be32 $(($(stat -c %s "$tmp/body") + 8)); cat "$tmp/body"; } > "$here/icon.icns"

# The front end's logo: the shield alone, 160 by 106 with transparency.
convert -size 480x318 xc:none \
  -fill '#2fd6a3' -draw 'path "M 240,14 L 372,64 L 372,180 C 372,250 318,290 240,306 C 162,290 108,250 108,180 L 108,64 Z"' \
  -fill '#0f1a2b' -draw 'polygon 190,96 222,96 222,170 276,96 314,96 256,176 318,258 278,258 222,184 222,258 190,258' \
  -resize 160x106! -depth 8 -define png:color-type=6 "$here/../frontend/src/assets/logo.png"
