#!/usr/bin/env bash
# Draws every picture the windows use and writes it into assets/files/ (copied beside the
# program by the build). Our own artwork, drawn from scratch with ImageMagick; run it again after
# changing a colour or a size and commit the outputs with it.
#
#   login-background.png   519 x 306  login window: blue panel, user icon, 用户名： and 密码：
#   login-button.png        80 x  80  round blue image button with 登陆
#   splash-background.png  519 x 306  plain blue panel (splash and about windows)
#   cancel-button.png      184 x  45  blue image button with 取消登录
#   glyphs.bmp              72 x 198  24-bit glyph picture of the transparent check boxes and
#                                     radio buttons: 13 x 13 cells, check boxes at x = 0, radio
#                                     buttons at x = 32, one state per row (0 unchecked, 1 hot,
#                                     2 pressed, 3 disabled, 4-7 the same checked, 8-11 mixed);
#                                     magenta (#FF00FF) around the round glyphs is the key colour.
set -euo pipefail
cd "$(dirname "$0")"
out=files
mkdir -p "$out"

font=$(fc-match -f '%{file}' 'WenQuanYi Micro Hei')
if [ ! -f "$font" ]; then
    echo "make-artwork: the CJK font (fonts-wqy-microhei) is missing" >&2
    exit 1
fi
# Reproducible files: no time stamps in the PNG chunks.
strip=(-depth 8 -strip -define png:exclude-chunks=date,time)

# --- login window ------------------------------------------------------------------------------
convert -size 519x306 gradient:'#2f86e6'-'#0b3b86' \
    -fill 'rgba(255,255,255,0.10)' -stroke 'rgba(255,255,255,0.45)' -strokewidth 1 \
    -draw 'roundrectangle 16,100 502,238 10,10' \
    -fill '#e9f3ff' -stroke '#9cc7f5' -strokewidth 2 -draw 'circle 62,158 62,124' \
    -stroke none -fill '#2f7fd8' -draw 'circle 62,148 62,135' \
    -fill '#2f7fd8' -draw 'ellipse 62,180 21,14 180,360' \
    -font "$font" -fill white -pointsize 17 \
    -draw 'text 124,145 "用户名："' -draw 'text 141,185 "密码："' \
    "${strip[@]}" "$out/login-background.png"

convert -size 80x80 xc:none \
    -fill '#0d4fa8' -draw 'circle 40,41 40,2' \
    -fill '#1f8ef1' -stroke white -strokewidth 3 -draw 'circle 40,40 40,4' \
    -stroke none -fill 'rgba(255,255,255,0.25)' -draw 'ellipse 40,24 24,12 0,360' \
    -font "$font" -fill white -pointsize 24 -gravity center -annotate +0+2 '登陆' \
    "${strip[@]}" "$out/login-button.png"

# --- splash and about windows ------------------------------------------------------------------
convert -size 519x306 gradient:'#2a7fe0'-'#0d3c8c' "${strip[@]}" "$out/splash-background.png"

convert -size 184x45 xc:none \
    -fill '#0d4fa8' -draw 'roundrectangle 1,3 182,44 10,10' \
    -fill '#2b95f3' -stroke white -strokewidth 2 -draw 'roundrectangle 2,1 181,41 10,10' \
    -stroke none -font "$font" -fill white -pointsize 22 -gravity center -annotate +0-1 '取消登录' \
    "${strip[@]}" "$out/cancel-button.png"

# --- glyph picture -----------------------------------------------------------------------------
# Hard edges (+antialias): a blended rim around a radio glyph would not match the key colour.
draw=()
cell=13
fills=('#ffffff' '#e5f1fd' '#cbe3fb' '#e4e4e4')
edges=('#1d4f86' '#2a78c8' '#1d4f86' '#a2a2a2')
marks=('#1d4f86' '#1d4f86' '#123a66' '#a2a2a2')
for row in $(seq 0 11); do
    state=$((row % 4))
    y=$((row * cell))
    fill=${fills[$state]} edge=${edges[$state]} mark=${marks[$state]}
    # check box: square frame
    draw+=(-fill "$fill" -stroke "$edge" -strokewidth 1 -draw "rectangle 0,$y 12,$((y + 12))")
    if [ "$row" -ge 4 ] && [ "$row" -le 7 ]; then
        draw+=(-stroke "$mark" -strokewidth 1 -fill none
            -draw "polyline 3,$((y + 6)) 5,$((y + 8)) 9,$((y + 4))"
            -draw "polyline 3,$((y + 7)) 5,$((y + 9)) 9,$((y + 5))")
    elif [ "$row" -ge 8 ]; then
        draw+=(-stroke none -fill "$mark" -draw "rectangle 3,$((y + 3)) 9,$((y + 9))")
    fi
    # radio button: circle inside a magenta cell
    if [ "$row" -le 7 ]; then
        draw+=(-fill "$fill" -stroke "$edge" -strokewidth 1 -draw "circle 38,$((y + 6)) 38,$y")
        if [ "$row" -ge 4 ]; then
            draw+=(-stroke none -fill "$mark" -draw "circle 38,$((y + 6)) 38,$((y + 3))")
        fi
    fi
done
# larger glyphs (not used by the renderer)
draw+=(-fill white -stroke '#1d4f86' -draw 'rectangle 50,0 69,19' -draw 'rectangle 50,22 69,41'
    -fill none -strokewidth 2 -draw 'polyline 54,31 58,36 66,27'
    -strokewidth 1 -fill white -draw 'circle 59,53 59,44' -draw 'circle 59,75 59,66'
    -stroke none -fill '#1d4f86' -draw 'circle 59,75 59,70')
convert -size 72x198 xc:'#ff00ff' +antialias "${draw[@]}" -alpha off -type TrueColor \
    BMP3:"$out/glyphs.bmp"

echo "make-artwork: wrote $(ls "$out" | wc -l) files into assets/$out"
