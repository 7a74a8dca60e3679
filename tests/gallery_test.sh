#!/usr/bin/env bash
# The gallery page of a small pack made here, in a real browser and an HTML
# checker. The pack holds names that must show as text (<script>, a quote),
# a SAUCE record whose texts must too, a picture with a note, one in a
# subfolder with a blank in its name, and one that fails.
#   browser: headless chromium's DOM has every entry, name, link and image,
#            each link names a file that is there, no name became markup;
#            and its screenshot of the page is written to SHOT.
#   tidy:    tidy -errors reports no error (warnings are allowed: tidy 5.6
#            does not know the img element's loading attribute).
# Usage: gallery_test.sh MURALIX browser|tidy [SHOT]
set -u
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
mode=$2
shot=${3:-}

case $mode in
  browser)
    browser=$(command -v chromium || command -v chromium-browser || true)
    [ -n "$browser" ] || { echo "chromium is not installed: skipped"; exit 77; } ;;
  tidy)
    command -v tidy >/dev/null || { echo "tidy is not installed: skipped"; exit 77; } ;;
esac

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
bad() { echo "FAIL: $*"; fail=1; }

# A SAUCE record: title, author, group, date (CCYYMMDD), width.
sauce() {
  printf '\x1aSAUCE00%-35s%-20s%-20s%-8s' "$1" "$2" "$3" "$4"
  printf '\0\0\0\0\x01\x01'
  printf "\\x$(printf %02x $(($5 % 256)))\\x$(printf %02x $(($5 / 256)))"
  printf '\0%.0s' 1 2 3 4 5 6
  printf '\0\0'
  printf '\0%.0s' $(seq 22)
}

pack=$work/pack
mkdir -p "$pack/sub"
{ printf '\e[1;33;44m Hello \e[0;31m world'; sauce '<b>&"x"' $'Ren\x82' 'Group' 19960801 160; } >"$pack/hello.ans"
printf '\e[1;37;41m<script>alert(1)</script>' >"$pack/<script>.ans"
printf '\e[32mquote\r\n\e[33mtwo rows' >"$pack/a\"b.ans"
printf '\e[1;36mdeep' >"$pack/sub/space name.ans"
printf 'x\e[26;1Hy' >"$pack/bad.ans"

out=$work/out
( cd "$work" && SOURCE_DATE_EPOCH=0 MURALIX_THREADS=2 "$bin" -q -o out --gallery pack )
status=$?
[ "$status" -eq 1 ] || bad "the run ended with $status, not 1 (one picture fails)"
page=$out/index.html
[ -s "$page" ] || { echo "FAIL: no $page"; exit 1; }

if [ "$mode" = tidy ]; then
  tidy -errors -q "$page" >"$work/tidy.txt" 2>&1
  tidy_status=$?
  cat "$work/tidy.txt"
  [ "$tidy_status" -lt 2 ] || bad "tidy found errors (status $tidy_status)"
  grep -q "Error:" "$work/tidy.txt" && bad "tidy reports an error"
  exit $fail
fi

flags=(--headless --disable-gpu --no-first-run --disable-background-networking
       --disable-component-update --disable-sync --user-data-dir="$work/profile")
[ "$(id -u)" -eq 0 ] && flags+=(--no-sandbox)
timeout 120 "$browser" "${flags[@]}" --dump-dom "file://$page" >"$work/dom.html" 2>"$work/browser.log"
[ -s "$work/dom.html" ] || { cat "$work/browser.log"; echo "FAIL: chromium gave no DOM"; exit 1; }
dom=$work/dom.html

has() { grep -qF -- "$1" "$dom" || bad "the DOM lacks: $1"; }
count() { grep -oF -- "$1" "$dom" | wc -l; }

# Every entry, in the order of the items (the walk takes names in byte order).
[ "$(count '<li class="entry"')" -eq 5 ] || bad "$(count '<li class="entry"') entries, not 5"
names=$(grep -o '<h2 class="name">[^<]*</h2>' "$dom" | sed 's/<[^>]*>//g')
expected='pack/&lt;script&gt;.ans
pack/a"b.ans
pack/bad.ans
pack/hello.ans
pack/sub/space name.ans'
[ "$names" = "$expected" ] || bad "names on the page: $names"
# No name or text became an element: the only script is none at all.
[ "$(count '<script')" -eq 0 ] || bad "a <script> element in the DOM"
[ "$(count '<b>')" -eq 0 ] || bad "the SAUCE title became markup"
# The summary first, then the SAUCE texts, the note and the failure as text.
first=$(grep -n 'class="summary"' "$dom" | head -1 | cut -d: -f1)
entry=$(grep -n '<li class="entry"' "$dom" | head -1 | cut -d: -f1)
[ -n "$first" ] && [ -n "$entry" ] && [ "$first" -lt "$entry" ] || bad "the summary is not first"
has '4 converted, 0 skipped as not art, 1 failed'
has '<dd>&lt;b&gt;&amp;"x"</dd>'
has '<dd>René</dd>'
has '<dd>1996-08-01</dd>'
has 'drawn for 160 columns'
has 'Illegal function call'
has '2 rows × 80 columns'

# Every link and image names a file in the folder; each converted picture
# has its program, its PNG as a link and as a lazy image.
links=$(grep -o -e 'href="[^"]*"' -e 'src="[^"]*"' "$dom" | sed 's/^[a-z]*="//; s/"$//' | sort -u)
n=0
while IFS= read -r link; do
  [ -n "$link" ] || continue
  case $link in *://*|/*|javascript:*) bad "a link out of the folder: $link"; continue ;; esac
  file=$(printf '%b' "${link//%/\\x}")
  [ -f "$out/$file" ] || bad "link $link names no file ($file)"
  n=$((n + 1))
done <<<"$links"
[ "$n" -eq 8 ] || bad "$n files linked, not 8 (4 programs, 4 PNGs)"
[ "$(count '<img ')" -eq 4 ] || bad "$(count '<img ') images, not 4"
[ "$(count 'loading="lazy"')" -eq 4 ] || bad "the images do not load lazily"
has 'href="pack/%3Cscript%3E.bas"'
has 'href="pack/a%22b.png"'
has 'href="pack/sub/space%20name.bas"'

# The page as a browser draws it, for the README.
if [ -n "$shot" ]; then
  timeout 120 "$browser" "${flags[@]}" --hide-scrollbars --window-size=900,640 \
    --screenshot="$shot" "file://$page" >/dev/null 2>&1
  [ "$(head -c 8 "$shot" 2>/dev/null | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
    bad "no screenshot in $shot"
fi
exit $fail
