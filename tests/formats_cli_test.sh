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
[ $status -eq 0 ] && [ "$(cat "$work/stderr")" = "muralix: $work/four.bin: the picture is 160 columns wide (no SAUCE record gives its width; --width N sets one); its left 80 columns are converted" ]
check "no width known: 160 columns and a note" $?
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

# The macros left as text: one note with their count.
printf '@X0EHi @FIRST@, from @BOARDNAME@ @CLS@' >"$work/macros.pcb"
run "$work/macros.pcb" "$work/macros.bas"
[ $status -eq 0 ] && [ "$(cat "$work/stderr")" = "muralix: $work/macros.pcb: 2 BBS macros are drawn as written (@FIRST@ and others): they have no value outside the BBS" ]
check "one note counts the macros drawn as written" $?

# --info: the format found and why, or the one named.
"$bin" --info "$work/hello.pcb" "$work/x.ans" >"$work/stdout" 2>"$work/stderr"
[ $? -eq 0 ] && [ "$(cat "$work/stdout")" = "$work/hello.pcb: no SAUCE record
  format    pcboard: the extension .pcb
$work/x.ans: no SAUCE record
  format    ansi: no mark, record, extension or codes of another format" ]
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
