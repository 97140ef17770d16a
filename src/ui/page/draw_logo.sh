#!/usr/bin/env bash
# Draws the brand logo (assets/logo.png, 150 x 150 pixels) with ImageMagick: a
# blue rounded box holding a four-pointed spark and a smaller one at its corner.
# The PNG is kept in the tree; run this again only to change the drawing.
# The output carries no time stamps, so the same drawing gives the same bytes.
set -euo pipefail
cd "$(dirname "$0")"

# A four-pointed spark centred on (cx, cy) with arm length r and waist w.
spark() {
  local cx=$1 cy=$2 r=$3 w=$4
  echo "path 'M $cx,$((cy - r)) Q $((cx + w)),$((cy - w)) $((cx + r)),$cy Q $((cx + w)),$((cy + w)) $cx,$((cy + r)) Q $((cx - w)),$((cy + w)) $((cx - r)),$cy Q $((cx - w)),$((cy - w)) $cx,$((cy - r)) Z'"
}

convert -size 150x150 xc:none \
  \( -size 150x150 gradient:'#5b9bff-#2452b8' \) \
  \( -size 150x150 xc:none -fill white -draw "roundrectangle 6,6 143,143 30,30" \) \
  -compose over -delete 0 -alpha off -compose copy_opacity -composite \
  -compose over \
  -fill 'rgba(255,255,255,0.16)' -draw "roundrectangle 22,22 127,127 18,18" \
  -fill white -draw "$(spark 72 80 46 9)" \
  -fill '#dcecff' -draw "$(spark 112 38 17 4)" \
  -depth 8 -strip -define png:exclude-chunks=date,time \
  assets/logo.png
