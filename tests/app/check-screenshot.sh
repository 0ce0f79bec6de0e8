#!/usr/bin/env bash
# Checks a screenshot of the app's window for the editor. The window shows
# JUCE's title bar and, while the input is muted, a notification bar above
# the editor, so the editor is found by its background: the first rows that
# run 860 px of the background colour across the window's middle are its top
# margin. Then it checks the editor's size and a few landmark colours at
# known places inside it. Usage: check-screenshot.sh SHOT.png
set -u
shot="$1"

background="#121212"
panel="#1C1C1C"
accent="#3B8ED0"
highlight="#EC4899"
text="#FFFFFF"

fail() { echo "screenshot check: $*"; exit 1; }

command -v convert >/dev/null || fail "ImageMagick's convert is missing"
size="$(identify -format '%w %h' "$shot")" || fail "cannot read $shot"
read -r width height <<<"$size"

# The colours (#RRGGBB) of a one-pixel column or row, one per line.
column() { convert "$shot" -crop "1x${height}+$1+0" +repage -depth 8 txt:- | awk 'NR > 1 { print substr($3, 1, 7) }'; }
row() { convert "$shot" -crop "${width}x1+0+$1" +repage -depth 8 txt:- | awk 'NR > 1 { print substr($3, 1, 7) }'; }

# The editor's top: the first of ten rows of background in the middle column.
mid=$((width / 2))
top="$(column "$mid" | awk -v bg="$background" '
  { run = ($1 == bg) ? run + 1 : 0; if (run == 10) { print NR - 10; exit } }')"
[ -n "$top" ] || fail "no editor background in column $mid"

# Its left edge and width: the run of background through the middle of that row.
read -r left runWidth <<<"$(row "$top" | awk -v bg="$background" -v mid="$mid" '
  { x = NR - 1
    if ($1 == bg) { if (start < 0) start = x } else { if (start >= 0 && x > mid) { print start, x - start; exit } start = -1 } }
  BEGIN { start = -1 }
  END { if (start >= 0) print start, NR - start }')"
[ -n "${left:-}" ] || fail "no background run through the middle of row $top"

# Its height: the left margin is background from top to bottom.
runHeight="$(column $((left + 5)) | awk -v bg="$background" -v top="$top" '
  NR - 1 >= top { if ($1 == bg) n++; else exit } END { print n + 0 }')"

echo "editor found at ($left, $top), ${runWidth} x ${runHeight}, in a ${width} x ${height} window"
[ "$runWidth" -eq 860 ] && [ "$runHeight" -eq 580 ] || fail "the editor is not 860 x 580"

# The number of pixels of a colour (within a small tolerance) in an area
# given in editor coordinates: x y w h colour.
count() {
  convert "$shot" -crop "$3x$4+$((left + $1))+$((top + $2))" +repage -alpha off -fuzz 3% \
    -fill black +opaque "$5" -fill white -opaque "$5" -colorspace gray -format '%[fx:round(mean * w * h)]' info:
}

expect() { # what minimum x y w h colour
  local n
  n="$(count "$3" "$4" "$5" "$6" "$7")"
  [ "$n" -ge "$2" ] || fail "$1: $n pixels of $7 in ($3, $4, $5, $6), expected at least $2"
  echo "  $1: $n pixels of $7"
}

expect "margin" 4800 2 100 12 400 "$background"          # the whole strip
expect "footer panel" 300 20 515 10 30 "$panel"           # left of the mix row
expect "spectrum panel" 1800 30 150 60 30 "$panel"        # left of the first grid line
expect "card panel" 1000 30 440 200 5 "$panel"            # below the de-esser's rows
expect "title in white" 30 18 14 90 28 "$text"            # "Larimo"
expect "title in the accent colour" 30 60 14 120 28 "$accent" # "ZX"
expect "card readouts in the highlight colour" 60 18 302 824 26 "$highlight"
echo "screenshot shows the editor"
