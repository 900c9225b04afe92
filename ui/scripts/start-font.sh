#!/usr/bin/env bash
# Writes the typeface the first screen draws with (src/assets/fonts/geologica-start.woff2)
# from the full face in npm: only the characters below, the slant and cursive axes fixed
# at their defaults (the interface sets neither), weight and sharpness kept. Its glyphs
# are the full face's, so text does not move when the full face takes over after
# start-up. Run it again when the first screen's own text gains a character: the
# browser test of the first screen says which. Needs Debian's fonttools and
# python3-brotli (scripts/setup.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

# Printable ASCII, the no-break space and the punctuation the first screen writes:
# · × – — ‘ ’ “ ” • … →. The same list is the face's unicode-range in src/styles/fonts.css.
characters=U+0020-007E,U+00A0,U+00B7,U+00D7,U+2013-2014,U+2018-2019,U+201C-201D,U+2022,U+2026,U+2192

full=node_modules/@fontsource-variable/geologica/files/geologica-latin-full-normal.woff2
out=src/assets/fonts/geologica-start.woff2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

pyftsubset "$full" --unicodes="$characters" --layout-features='*' --output-file="$work/subset.ttf"
fonttools varLib.instancer "$work/subset.ttf" slnt=0 CRSV=0 --quiet -o "$work/start.ttf"
fonttools ttLib.woff2 compress -o "$out" "$work/start.ttf"
echo "$out: $(wc -c <"$out") bytes"
