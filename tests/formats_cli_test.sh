#!/usr/bin/env bash
# The built binary on pictures in the BBS art formats: found by their names,
# records and codes or named with --format, --width, the notes they leave,
# --info's format line, --format list, and the usage errors of the new
# options. Usage: formats_cli_test.sh MURALIX FIXTURES
set -u
source "$(dirname "$0")/cli_lib.sh"

# The header's second line names the format the picture was drawn in.
header_of() {
  printf "%s\n" "' This BASIC program was created on 07-04-1996 by MURALIX v1.0" \
    "' It redraws $1 picture on an 80x25 colour text screen." \
    "' Run it with a QBasic-compatible BASIC." "" "COLOR 7, 0: CLS"
}

# The program's lines after the header, CR LF made LF.
body() { tail -n +6 "$1" | tr -d '\r'; }

run() {  # input output arguments...: the run's status in $status
  local input=$1 output=$2
  shift 2
  "$bin" "$@" "$input" "$output" >"$work/stdout" 2>"$work/stderr" </dev/null
  status=$?
}

# --format list: each format's name and what it is.
"$bin" --format list >"$work/stdout" 2>"$work/stderr"
[ $? -eq 0 ] && [ ! -s "$work/stderr" ] && [ "$(cut -c1-10 "$work/stdout" | tr -d ' ' | tr '\n' ' ')" = \
  "ansi ctrl-a pcboard wildcat pipe avatar bin xbin " ]
check "--format list names every format" $?
grep -qx 'pipe      Renegade and Mystic pipe codes |00-|31 (.pip .rg .an1-.an9 .asc .ans)' "$work/stdout" &&
  grep -qx 'ansi      ANSI art or plain text (.ans .ice .diz .nfo .txt)' "$work/stdout"
check "--format list shows each format's extensions" $?

# Usage errors: exit 2, one line naming the word, nothing written.
usage_error() {  # name, message, arguments...
  local name=$1 message=$2
  shift 2
  "$bin" "$@" >"$work/stdout" 2>"$work/stderr" </dev/null
  [ $? -eq 2 ] && [ ! -s "$work/stdout" ] && [ "$(cat "$work/stderr")" = "$message" ] &&
    [ ! -e "$work/never.bas" ]
  check "$name" $?
}
printf 'x' >"$work/x.ans"
usage_error "--format with an unknown name" "muralix: nope: not a format; muralix --format list names them" \
  --format nope "$work/x.ans" "$work/never.bas"
usage_error "--format with no name" "muralix: --format: needs a format name (see muralix --help)" \
  "$work/x.ans" "$work/never.bas" --format
usage_error "--width 0" "muralix: --width=0: needs a width in columns, 1 to 65535 (see muralix --help)" \
  --width=0 "$work/x.ans" "$work/never.bas"
usage_error "--width that is no number" \
  "muralix: --width: needs a width in columns, 1 to 65535 (see muralix --help)" \
  --width 8x "$work/x.ans" "$work/never.bas"

# Found by the extension, or as written with --format ansi.
printf '@X1FHello @X4EWorld' >"$work/hello.pcb"
run "$work/hello.pcb" "$work/hello.bas"
[ $status -eq 0 ] && [ ! -s "$work/stderr" ] &&
  [ "$(head -n 5 "$work/hello.bas" | tr -d '\r')" = "$(header_of "a PCBoard")" ] &&
  [ "$(body "$work/hello.bas")" = 'COLOR  15, 1: PRINT "Hello ";: COLOR  14, 4: PRINT "World";' ]
check "a .pcb file is read as PCBoard" $?
cp "$work/hello.bas" "$work/hello_pcb.bas"
run "$work/hello.pcb" "$work/hello.bas" --format ansi
[ $status -eq 0 ] && [ "$(body "$work/hello.bas")" = 'COLOR  7: PRINT "@X1FHello @X4EWorld";' ] &&
  [ "$(head -n 5 "$work/hello.bas" | tr -d '\r')" = "$(header_of "an ANSI art")" ]
check "--format ansi reads the codes as text" $?
run "$work/x.ans" "$work/x.bas" --format=pcboard
[ $status -eq 0 ] && [ "$(body "$work/x.bas")" = 'COLOR  7: PRINT "x";' ]
check "--format=NAME takes its name glued" $?

# Standard input has no extension: its codes decide.
printf '\001h\001rRed\001n\001cCyan' | "$bin" - "$work/stdin.bas" 2>"$work/stderr"
[ $? -eq 0 ] && [ "$(body "$work/stdin.bas")" = 'COLOR  12: PRINT "Red";: COLOR  3: PRINT "Cyan";' ]
check "Ctrl-A codes on standard input" $?

# BinaryText: --width, and the note on a picture wider than the screen.
printf 'A\037B\037C\116D\116' >"$work/four.bin"
run "$work/four.bin" "$work/four.bas" --width 2
[ $status -eq 0 ] && [ ! -s "$work/stderr" ] &&
  [ "$(body "$work/four.bas")" = "$(printf 'COLOR  15, 1: PRINT "AB";: LOCATE, 1: PRINT "" + CHR$(10) + "";: COLOR  14, 4\nPRINT "CD";')" ]
check "--width 2: two rows of two" $?
run "$work/four.bin" "$work/four.bas"
[ $status -eq 0 ] && [ "$(cat "$work/stderr")" = "muralix: $work/four.bin: the picture's width, 80 columns, is guessed from its cells: no SAUCE record gives one (--width N sets one)" ]
check "no width known: guessed from the cells, and a note" $?
"$bin" --info "$work/four.bin" >"$work/stdout" 2>"$work/stderr"
[ $? -eq 0 ] && [ ! -s "$work/stderr" ] && [ "$(cat "$work/stdout")" = "$work/four.bin: no SAUCE record
  format    bin: the extension .bin
  width     80 columns, guessed from its cells (no SAUCE record gives one; --width N sets one)
  screen    80x25, the usual" ]
check "--info says the width is guessed" $?
"$bin" --info --width 2 "$work/four.bin" >"$work/stdout" 2>&1
[ $? -eq 0 ] && grep -qx '  width     2 columns, named with --width' "$work/stdout"
check "--info with --width" $?
printf 'A\037B\037\032SAUCE00' >"$work/rec.bin"
head -c 87 /dev/zero >>"$work/rec.bin"
printf '\005\001' >>"$work/rec.bin"
head -c 32 /dev/zero >>"$work/rec.bin"
"$bin" --info "$work/rec.bin" >"$work/stdout" 2>&1
[ $? -eq 0 ] && grep -qx '  width     2' "$work/stdout" && [ "$(grep -c '^  width' "$work/stdout")" -eq 1 ]
check "--info: a width from the record is on the record's line alone" $?
run "$work/four.bin" "$work/four.bas" -q
[ $status -eq 0 ] && [ ! -s "$work/stderr" ]
check "-q: no note" $?
# --width on a picture of another format: one note, and the picture as without it.
run "$work/hello.pcb" "$work/hello_width.bas" --width 40
[ $status -eq 0 ] && cmp -s "$work/hello_width.bas" "$work/hello_pcb.bas" &&
  [ "$(cat "$work/stderr")" = "muralix: $work/hello.pcb: this is a PCBoard picture, not BinaryText: --width does not apply to it" ]
check "--width on a PCBoard picture: one note" $?
run "$work/four.bin" "$work/four.bas" --width 2 --format ansi
[ $status -eq 0 ] && [ "$(wc -l <"$work/stderr")" -eq 1 ] &&
  grep -q ": this is an ANSI art picture, not BinaryText: --width does not apply to it$" "$work/stderr"
check "--width with --format ansi: one note" $?

# Damaged XBin: a header that cannot be read fails, naming the file and what
# is missing; data that ends early gives the picture so far and a note.
printf 'XBIN\032P\000' >"$work/short.xb"
run "$work/short.xb" "$work/short.bas"
[ $status -eq 2 ] && grep -q '^Input past end in line' "$work/stdout" &&
  [ "$(head -n 1 "$work/stderr")" = "muralix: $work/short.xb: byte 7: Input past end: the XBin header ends after 7 of its 11 bytes" ]
check "an XBin header cut short fails and says what is missing" $?
printf 'XBIN\032P\000\031\000\020\004\000A\036' >"$work/cut.xb"
run "$work/cut.xb" "$work/cut.bas"
[ $status -eq 0 ] && [ "$(body "$work/cut.bas")" = 'COLOR  14, 1: PRINT "A";' ] &&
  [ "$(cat "$work/stderr")" = "muralix: $work/cut.xb: the file ends after 1 of its 2000 cells: the program draws those" ]
check "XBin data that ends early: the picture so far and a note" $?

# An XBin record without XBin's mark: the bytes decide, and a note says so.
printf 'Hi\033[1;31mthere\032SAUCE00' >"$work/rec.ans"
head -c 87 /dev/zero >>"$work/rec.ans"
printf '\006\000' >>"$work/rec.ans"
head -c 32 /dev/zero >>"$work/rec.ans"
run "$work/rec.ans" "$work/rec.bas"
[ $status -eq 0 ] && [ "$(body "$work/rec.bas")" = 'COLOR  7: PRINT "Hi";: COLOR  12: PRINT "there";' ] &&
  [ "$(cat "$work/stderr")" = "muralix: $work/rec.ans: its SAUCE record says XBin, but it does not begin with the XBIN mark: it is read as ansi (no mark, record, extension or codes of another format; --format names another)" ]
check "an XBin record without the mark: the bytes decide, with a note" $?

# Every run-time failure has its line on standard error, also one raised
# after the last byte, when the text still pending is written out.
head -c 25500 /dev/zero | tr '\0' 'A' >"$work/long.txt"
for i in $(seq 100); do printf '\031X\377'; done >"$work/repeat.avt"
for i in $(seq 200); do printf '\031X\377'; done >"$work/more.avt"
for case in "long.txt|Out of string space: at the end of the input (the text drawn since the last cursor move or colour)" \
  "repeat.avt|Out of string space: at the end of the input (the text drawn since the last cursor move or colour)" \
  "more.avt|byte 384: Illegal function call"; do
  name=${case%%|*}
  rm -f "$work/failed.bas"
  run "$work/$name" "$work/failed.bas"
  [ $status -eq 2 ] && grep -q 'in line No line number' "$work/stdout" &&
    [ "$(head -n 1 "$work/stderr")" = "muralix: $work/$name: ${case#*|}" ] &&
    [ "$(sed -n 2p "$work/stderr")" = "muralix: $work/failed.bas: the partial program is left: it holds what was converted before the failure" ]
  check "a run-time failure of $name has its line on standard error" $?
done

# The macros left as text: one note with their count.
printf '@X0EHi @FIRST@, from @BOARDNAME@ @CLS@' >"$work/macros.pcb"
run "$work/macros.pcb" "$work/macros.bas"
[ $status -eq 0 ] && [ "$(cat "$work/stderr")" = "muralix: $work/macros.pcb: 2 BBS macros are drawn as written (@FIRST@ and others): they have no value outside the BBS" ]
check "one note counts the macros drawn as written" $?

# A FILE_ID.DIZ is scanned for codes like a .asc; a help screen's legend of
# pipe codes, each in the colour of the SGR sequence before it, stays text,
# and one note names the codes and --format.
printf '@X1FHello @X4EWorld' >"$work/FILE_ID.DIZ"
run "$work/FILE_ID.DIZ" "$work/diz.bas"
[ $status -eq 0 ] && [ ! -s "$work/stderr" ] &&
  [ "$(body "$work/diz.bas")" = 'COLOR  15, 1: PRINT "Hello ";: COLOR  14, 4: PRINT "World";' ]
check "a FILE_ID.DIZ with @X codes is read as PCBoard" $?
printf '\033[34m|01\033[0m Blue \033[31m|04\033[0m Red' >"$work/help.ans"
run "$work/help.ans" "$work/help.bas"
[ $status -eq 0 ] && [ "$(cat "$work/stderr")" = "muralix: $work/help.ans: read as ANSI, it holds 2 pipe codes besides, drawn as text (--format pipe reads them as codes)" ] &&
  grep -q '"|01"' "$work/help.bas"
check "a legend of pipe codes is text, with one note" $?

# --info: the format found and why, or the one named.
"$bin" --info "$work/hello.pcb" "$work/x.ans" >"$work/stdout" 2>"$work/stderr"
[ $? -eq 0 ] && [ "$(cat "$work/stdout")" = "$work/hello.pcb: no SAUCE record
  format    pcboard: the extension .pcb
  screen    80x25, the usual
$work/x.ans: no SAUCE record
  format    ansi: no mark, record, extension or codes of another format
  screen    80x25, the usual" ]
check "--info names the format and why" $?
"$bin" --info --format avatar "$work/x.ans" >"$work/stdout" 2>&1
[ $? -eq 0 ] && grep -qx '  format    avatar: named with --format' "$work/stdout"
check "--info with --format" $?

# Plain text art named .asc, .nfo or .diz converts exactly as before, its
# notes those of the same picture named .ans.
run "$fixtures/plain.ans" "$work/plain.bas"
cp "$work/stderr" "$work/ans.stderr"
for name in art.asc FILE_ID.DIZ release.NFO; do
  cp "$fixtures/plain.ans" "$work/$name"
  run "$work/$name" "$work/plain.bas"
  [ $status -eq 0 ] && cmp -s "$work/stderr" "$work/ans.stderr" &&
    cmp -s "$work/plain.bas" "$fixtures/plain.bas"
  check "plain text as $name converts as before" $?
done

finish
