#!/usr/bin/env bash
# Draws the application icons into native/icons/ (run by hand when the design
# changes; the results are committed). Needs ImageMagick.
set -euo pipefail
cd "$(dirname "$0")/../native/icons"

draw() { # size output
  local s=$1 r=$(( $1 / 5 ))
  convert -size "${s}x${s}" xc:none \
    -fill '#1f2937' -draw "roundrectangle 0,0 $((s-1)),$((s-1)) $r,$r" \
    -fill '#f5f0e6' -draw "rectangle $((s*22/100)),$((s*18/100)) $((s*78/100)),$((s*82/100))" \
    -fill '#b45309' -draw "rectangle $((s*22/100)),$((s*18/100)) $((s*32/100)),$((s*82/100))" \
    -stroke '#6b7280' -strokewidth "$(( s / 32 > 0 ? s / 32 : 1 ))" \
    -draw "line $((s*40/100)),$((s*36/100)) $((s*68/100)),$((s*36/100))" \
    -draw "line $((s*40/100)),$((s*50/100)) $((s*68/100)),$((s*50/100))" \
    -draw "line $((s*40/100)),$((s*64/100)) $((s*60/100)),$((s*64/100))" \
    "PNG32:$2"
}

draw 32 32x32.png
draw 128 128x128.png
draw 256 128x128@2x.png
convert 32x32.png 128x128.png 128x128@2x.png icon.ico

# ICNS: the magic, the total length, then typed PNG entries (ic07 128 px, ic08 256 px).
python3 - <<'PY'
import struct
entries = [(b'ic07', open('128x128.png', 'rb').read()), (b'ic08', open('128x128@2x.png', 'rb').read())]
body = b''.join(kind + struct.pack('>I', len(data) + 8) + data for kind, data in entries)
open('icon.icns', 'wb').write(b'icns' + struct.pack('>I', len(body) + 8) + body)
PY
