#!/usr/bin/env bash
# Draws the selection toolbar's pictures (32x32 PNG) and the move picture
# (40x40, 24-bit, magenta where it is see-through) with ImageMagick. The
# pictures are committed; run again after changing a drawing here.
set -euo pipefail
cd "$(dirname "$0")"
png() { # name, then drawing options
  local name=$1; shift
  convert -size 32x32 xc:none "$@" -strip PNG32:"$name.png"
}

png Record -fill '#c81414' -stroke '#780a0a' -strokewidth 1.5 -draw 'circle 16,16 16,5' \
  -stroke none -fill '#ff9a90' -draw 'circle 12.5,12 12.5,9'
png Preview -fill '#24344a' -stroke '#7896be' -strokewidth 2 -draw 'roundrectangle 3,5 28,23 3,3' \
  -draw 'line 16,24 16,27' -draw 'line 10,28 22,28' \
  -stroke none -fill '#5ad25a' -draw 'polygon 13,9 13,19 21,14'
png New -fill none -stroke '#00a800' -strokewidth 2 -draw 'stroke-dasharray 3 2 rectangle 4,9 22,27' \
  -stroke '#1a6fd0' -strokewidth 3 -draw 'line 24,2 24,14' -draw 'line 18,8 30,8'
# Stay On Top: the toolbar follows the selection (a loose pin) or stays
# where it is (the pin pressed in).
png topmost1 -stroke '#707070' -strokewidth 2 -draw 'line 17,15 7,27' \
  -fill '#d83030' -stroke '#801010' -strokewidth 1.5 -draw 'circle 20,11 20,5'
png topmost2 -fill '#bbbbbb' -stroke none -draw 'ellipse 16,28 8,2 0,360' \
  -stroke '#505050' -strokewidth 2 -draw 'line 16,16 16,28' \
  -fill '#d83030' -stroke '#801010' -strokewidth 1.5 -draw 'circle 16,10 16,3'
# Find Window on and off: a window under a magnifier, greyed and struck out
# when off.
window_and_lens() { # frame colour, title colour, lens colour
  lens=(-fill '#f4f6fa' -stroke "$1" -strokewidth 1.5 -draw 'rectangle 2,4 21,21'
    -fill "$2" -stroke none -draw 'rectangle 3,5 20,8'
    -fill '#ffffff80' -stroke "$3" -strokewidth 2.5 -draw 'circle 19,19 19,13'
    -strokewidth 3.5 -draw 'line 23,23 29,29')
}
window_and_lens '#3a5a8a' '#3a78d0' '#303848'
png SearchWindow "${lens[@]}"
window_and_lens '#8a8a8a' '#aaaaaa' '#7a7a7a'
png SearchWindowNo "${lens[@]}" -stroke '#d02020' -strokewidth 3 -draw 'line 3,29 29,3'

# The move picture: a four-way arrow; the bottom-left pixel's colour is
# see-through.
convert -size 40x40 xc:'#ff00ff' +antialias -fill white -stroke black -strokewidth 1 \
  -draw 'polygon 20,2 27,10 23,10 23,17 30,17 30,13 38,20 30,27 30,23 23,23 23,30 27,30 20,38 13,30 17,30 17,23 10,23 10,27 2,20 10,13 10,17 17,17 17,10 13,10' \
  -type TrueColor -strip BMP3:move.bmp
