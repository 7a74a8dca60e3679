#!/usr/bin/env bash
# The built binary's --png: where the PNG goes (beside the program, a name of
# its own, beside the input when alone), the program's bytes unchanged by it,
# a foreign file under its name kept, and the names a PNG cannot do without.
# Usage: png_cli_test.sh MURALIX
set -u
bin=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
export SOURCE_DATE_EPOCH=0
fail=0
bad() { echo "FAIL: $*"; fail=1; }
# The width and height in a PNG's header, "WxH"; "" when it is no PNG.
png_size() {
  [ "$(head -c 8 "$1" 2>/dev/null | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || return
  local w h
  w=$(od -An -tu1 -j16 -N4 "$1" | awk '{print $1*16777216+$2*65536+$3*256+$4}')
  h=$(od -An -tu1 -j20 -N4 "$1" | awk '{print $1*16777216+$2*65536+$3*256+$4}')
  echo "${w}x$h"
}

printf '\e[1;33;44mtwo\r\n\e[0;31mrows' >pic.ans
"$bin" -q pic.ans plain.bas || bad "plain run"

"$bin" -q --png pic.ans pic.bas || bad "--png run"
[ "$(png_size pic.png)" = 640x32 ] || bad "pic.png: $(png_size pic.png), not 640x32"
cmp -s plain.bas pic.bas || bad "--png changed the program"

"$bin" -q --png=own.png --png-columns 9 pic.ans pic.bas || bad "--png=own.png run"
[ "$(png_size own.png)" = 720x32 ] || bad "own.png: $(png_size own.png), not 720x32"

mkdir art && cp pic.ans art/alone.ans
"$bin" -q --png art/alone.ans || bad "--png with INPUT alone"
[ "$(png_size art/alone.png)" = 640x32 ] || bad "art/alone.png: $(png_size art/alone.png)"
[ "$(ls art)" = "$(printf 'alone.ans\nalone.png')" ] || bad "INPUT alone wrote: $(ls art)"

"$bin" -q --png=piped.png pic.ans - >piped.bas || bad "--png=FILE with - as OUTPUT"
cmp -s plain.bas piped.bas || bad "the program on standard output differs"
[ "$(png_size piped.png)" = 640x32 ] || bad "piped.png: $(png_size piped.png)"

# A PNG of this converter's is replaced; any other file under its name kept.
"$bin" -q --png pic.ans pic.bas || bad "a second --png run over its own PNG"
echo "my notes" >pic.png
"$bin" -q --png pic.ans pic.bas 2>err.txt
status=$?
[ "$status" -eq 1 ] || bad "a foreign pic.png: status $status, not 1"
grep -q "^muralix: pic.png: " err.txt || bad "no message names pic.png: $(cat err.txt)"
[ "$(cat pic.png)" = "my notes" ] || bad "the foreign pic.png was replaced"
[ -z "$(ls -A | grep '^\.muralix-')" ] || bad "a refused PNG left its temporary: $(ls -A)"
"$bin" -q -f --png pic.ans pic.bas || bad "-f over a foreign pic.png"
[ "$(png_size pic.png)" = 640x32 ] || bad "-f did not replace pic.png"

# A PNG needs a name where the program has none: nothing is written.
rm -f new.bas
"$bin" --png pic.ans - >out.txt 2>err.txt
status=$?
[ "$status" -eq 2 ] || bad "--png with - as OUTPUT: status $status, not 2"
grep -q "needs a name: --png=FILE" err.txt || bad "the usage error: $(cat err.txt)"
[ ! -s out.txt ] || bad "a program was written to standard output"

# An XBin's own palette and font reach the PNG: its colours in the PLTE
# chunk (6 bits widened), its cells 8 dots high.
{
  printf 'XBIN\x1a\x02\x00\x01\x00\x08\x03'          # 2x1 cells, 8-row font, palette and font
  for ((i = 0; i < 48; i++)); do printf "\\x$(printf %02x $(((i * 5 + 1) % 64)))"; done
  for ((i = 0; i < 256 * 8; i++)); do printf '\xaa'; done
  printf 'A\x1fB\x2e'
} >own.xb
"$bin" -q --png own.xb own.bas || bad "--png of an XBin"
[ "$(png_size own.png)" = 640x8 ] || bad "own.png: $(png_size own.png), not 640x8"
plte=$(od -An -tx1 -j41 -N48 own.png | tr -d ' \n')
want=$(for ((i = 0; i < 48; i++)); do v=$(((i * 5 + 1) % 64)); printf %02x $((v << 2 | v >> 4)); done)
[ "$plte" = "$want" ] || bad "own.png's palette: $plte, not $want"

# A batch writes NAME.png beside each NAME.bas.
mkdir -p in/sub && cp pic.ans in/a.ans && cp pic.ans in/sub/b.ans
"$bin" -q -o out --png in || bad "batch --png"
for f in out/in/a out/in/sub/b; do
  [ -f "$f.bas" ] || bad "no $f.bas"
  [ "$(png_size "$f.png")" = 640x32 ] || bad "$f.png: $(png_size "$f.png")"
  cmp -s plain.bas "$f.bas" || bad "$f.bas differs from the single run's program"
done
[ -e out/index.html ] && bad "--png alone wrote a gallery page"

# On a 40-column console the image is 40 cells wide; on 50 rows a picture
# reaches row 45 (refused on 25) and its image has 45 rows.
"$bin" -q --columns 40 --png pic.ans forty.bas || bad "--columns 40 --png run"
[ "$(png_size forty.png)" = 320x32 ] || bad "forty.png: $(png_size forty.png), not 320x32"
printf '\e[45;1Hlow' >low.ans
"$bin" -q --png low.ans low.bas 2>/dev/null && bad "row 45 converted on 25 rows"
"$bin" -q --lines 50 --png low.ans low.bas || bad "--lines 50 --png run"
[ "$(png_size low.png)" = 640x720 ] || bad "low.png: $(png_size low.png), not 640x720"
exit $fail
