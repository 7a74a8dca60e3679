#!/usr/bin/env bash
# The built binary on pictures that carry a SAUCE record, made here byte by
# byte: the header's credit, the end of the picture from a file, a pipe and
# over threads, the iCE and QB64 lines, the width note and --info.
# Usage: sauce_cli_test.sh MURALIX FIXTURES
set -u
source "$(dirname "$0")/cli_lib.sh"

# record TITLE AUTHOR GROUP DATE WIDTH_LOW WIDTH_HIGH FLAGS COMMENTS: the 128
# bytes of a record for ANSi art (bytes as octal escapes for printf).
record() {
  printf 'SAUCE00%-35s%-20s%-20s%-8s' "$1" "$2" "$3" "$4"
  printf '\0\0\0\0\001\001'"\\$5\\$6"'\031\0\0\0\0\0'"\\$8\\$7"
  printf 'IBM VGA'
  head -c 15 /dev/zero
}
credit="' \"Night City\" by Someone / Some Group, 1996-08-01"

printf '\033[1;33;44mHi\033[5m!\r\nthere' >"$work/plain.ans"
{ cat "$work/plain.ans"; printf '\032'; record 'Night City' Someone 'Some Group' 19960801 120 000 000 000; } \
  >"$work/valid.ans"
{ cat "$work/plain.ans"; record 'Night City' Someone 'Some Group' 19960801 120 000 000 002; } \
  >"$work/noctrlz.ans"
# A comment block without its Ctrl-Z: it is cut with the record.
{ cat "$work/plain.ans"; printf 'COMNT%-64s%-64s' 'first' 'second';
  record 'Night City' Someone 'Some Group' 19960801 120 000 000 002; } >"$work/comments.ans"
{ cat "$work/plain.ans"; printf '\032'; record 'Night City' Someone 'Some Group' 19960801 120 000 001 000; } \
  >"$work/ice.ans"
{ cat "$work/plain.ans"; printf '\032'; record 'Night City' Someone 'Some Group' 19960801 240 000 000 000; } \
  >"$work/wide.ans"

run() {  # input, output, options...: sets status, fills stdout and stderr
  local input=$1 output=$2
  shift 2
  "$bin" "$input" "$output" "$@" >"$work/stdout" 2>"$work/stderr" </dev/null
  status=$?
}
line() { sed -n "$2p" "$1" | tr -d '\r'; }

run "$work/plain.ans" "$work/plain.bas"
tail -n +3 "$work/plain.bas" >"$work/plain.tail"

for name in valid noctrlz comments; do
  run "$work/$name.ans" "$work/$name.bas"
  [ $status -eq 0 ] && [ "$(line "$work/$name.bas" 2)" = "$credit" ] &&
    cmp -s <(tail -n +3 "$work/$name.bas") "$work/plain.tail" && [ ! -s "$work/stderr" ]
  check "$name: line 2 names the makers, the rest is the picture's" $?
done

# The same through a pipe: read ahead, the record is known before the header.
for name in valid noctrlz comments; do
  cat "$work/$name.ans" | "$bin" /dev/stdin "$work/$name.pipe.bas" >/dev/null 2>&1
  cmp -s "$work/$name.pipe.bas" "$work/$name.bas"
  check "$name through a pipe: the same program" $?
done

# Standard input that is the file itself, from its start and from part way
# (the first picture's bytes read by another program before).
"$bin" - "$work/stdin.bas" <"$work/noctrlz.ans" >/dev/null 2>&1
cmp -s "$work/stdin.bas" "$work/noctrlz.bas"
check "standard input: the same program" $?
{ dd bs=13 count=1 status=none >/dev/null; "$bin" - "$work/part.bas"; } <"$work/noctrlz.ans" >/dev/null 2>&1
tail -c +14 "$work/plain.ans" >"$work/part.ans"
"$bin" "$work/part.ans" "$work/part_plain.bas" >/dev/null 2>&1
cmp -s <(tail -n +3 "$work/part.bas") <(tail -n +3 "$work/part_plain.bas") &&
  [ "$(line "$work/part.bas" 2)" = "$credit" ]
check "standard input part way: the picture still ends before the record" $?

# A long stream: past the read-ahead the record is cut at the end, unread.
long() {
  printf '\033[1;32m'
  head -c 400000 /dev/zero | tr '\0' 'x'
  record 'Night City' Someone 'Some Group' 19960801 120 000 000 000
}
long >"$work/long.ans"
cat "$work/long.ans" | "$bin" /dev/stdin "$work/long.pipe.bas" >/dev/null 2>&1
MURALIX_THREADS=1 run "$work/long.ans" "$work/long.bas"
! grep -q SAUCE00 "$work/long.pipe.bas" && ! grep -q SAUCE00 "$work/long.bas" &&
  [ "$(line "$work/long.bas" 2)" = "$credit" ] &&
  cmp -s <(tail -n +3 "$work/long.pipe.bas") <(tail -n +3 "$work/long.bas")
check "a long stream ends before its record" $?
# Over threads the input ends before the record too.
MURALIX_THREADS=4 "$bin" "$work/long.ans" "$work/long4.bas" >/dev/null 2>&1 </dev/null
cmp -s "$work/long4.bas" "$work/long.bas"
check "a long file over threads: the same program" $?

# iCE: the blink switch on line 6, the picture from line 7 as from line 6.
run "$work/ice.ans" "$work/ice.bas"
[ "$(line "$work/ice.bas" 6)" = 'B% = INP(&H3DA): OUT &H3C0, &H30: OUT &H3C0, &H4' ] &&
  cmp -s <(tail -n +7 "$work/ice.bas") <(tail -n +6 "$work/valid.bas")
check "iCE: the blink switch after the header" $?
run "$work/ice.ans" "$work/ice_qb64.bas" --qb64
[ "$(line "$work/ice_qb64.bas" 6)" = '_BLINK OFF' ] &&
  [ "$(line "$work/ice_qb64.bas" 7)" = '_TITLE "Night City"' ] &&
  cmp -s <(tail -n +8 "$work/ice_qb64.bas") <(tail -n +6 "$work/valid.bas")
check "iCE with --qb64: _BLINK OFF and _TITLE" $?
# The credit and the blink line are numbered like every line in --gw.
run "$work/ice.ans" "$work/ice_gw.bas" --gw
[ $status -eq 0 ] && [ "$(line "$work/ice_gw.bas" 2)" = "20 $credit" ] &&
  [ "$(line "$work/ice_gw.bas" 6)" = '60 B% = INP(&H3DA): OUT &H3C0, &H30: OUT &H3C0, &H4' ]
check "iCE with --gw: the VGA blink line, numbered" $?
# The classic forms are for QBasic and GW-BASIC, which know no QB64 form:
# --qb64 with either is a usage error, and nothing is written.
for form in --gw --classic; do
  rm -f "$work/ice_qb64_classic.bas"
  run "$work/ice.ans" "$work/ice_qb64_classic.bas" --qb64 $form
  [ $status -eq 2 ] && [ ! -e "$work/ice_qb64_classic.bas" ] &&
    [ "$(cat "$work/stderr")" = "muralix: --qb64: QB64's forms are not for $form, whose BASICs know neither _BLINK nor _TITLE: give one of them (see muralix --help)" ]
  check "--qb64 with $form: a usage error" $?
done
run "$work/ice.ans" "$work/ice_off.bas" --no-ice
cmp -s "$work/ice_off.bas" "$work/valid.bas"
check "--no-ice turns the flag off" $?
run "$work/plain.ans" "$work/plain_ice.bas" --ice
[ "$(line "$work/plain_ice.bas" 6)" = 'B% = INP(&H3DA): OUT &H3C0, &H30: OUT &H3C0, &H4' ]
check "--ice without a record" $?

# --no-sauce: the picture ends at Ctrl-Z or at the end, as though no record were there.
run "$work/noctrlz.ans" "$work/nosauce.bas" --no-sauce
grep -q SAUCE00 "$work/nosauce.bas" && [ "$(line "$work/nosauce.bas" 2)" = "$(line "$work/plain.bas" 2)" ]
check "--no-sauce converts the record as text" $?
run "$work/ice.ans" "$work/nosauce_ice.bas" --no-sauce
cmp -s "$work/nosauce_ice.bas" "$work/plain.bas"
check "--no-sauce ignores the iCE flag and the credit" $?

# The width note: one line on standard error, nothing else changes.
run "$work/wide.ans" "$work/wide.bas"
[ $status -eq 0 ] && cmp -s "$work/wide.bas" "$work/valid.bas" &&
  [ "$(cat "$work/stderr")" = "muralix: $work/wide.ans: the picture was drawn for 160 columns and is converted on 80" ]
check "width 160: a note on standard error" $?
run "$work/wide.ans" "$work/wide_q.bas" -q
[ $status -eq 0 ] && [ ! -s "$work/stderr" ] && cmp -s "$work/wide_q.bas" "$work/valid.bas"
check "width 160 with -q: no note" $?

# --info: a table per file and the format found, nothing converted.
"$bin" --info "$work/valid.ans" "$work/plain.ans" "$work/missing.ans" >"$work/stdout" 2>"$work/stderr"
status=$?
expected="$work/valid.ans
  title     Night City
  author    Someone
  group     Some Group
  date      1996-08-01
  width     80
  iCE       no
  font      IBM VGA
  comments  -
  format    ansi: no mark, record, extension or codes of another format
  screen    80x25, the usual
$work/plain.ans: no SAUCE record
  format    ansi: no mark, record, extension or codes of another format
  screen    80x25, the usual"
[ $status -eq 1 ] && [ "$(cat "$work/stdout")" = "$expected" ] &&
  [ "$(cat "$work/stderr")" = "muralix: $work/missing.ans: No such file or directory" ]
check "--info: the table, a missing file named on standard error" $?
cat "$work/comments.ans" | "$bin" --info - >"$work/stdout" 2>&1
grep -q '^  comments  2$' "$work/stdout" && grep -q '^            second$' "$work/stdout"
check "--info from standard input, with comments" $?


# The console's size: the record's width 40 and its font names of 50 and 43
# rows, --columns and --lines over them, --gw on 25 rows with a note.
sized() {  # WIDTH_OCTAL FONT: a picture with a record of that width and font
  cat "$work/plain.ans"
  printf '\032SAUCE00%-35s%-20s%-20s%-8s' '' '' '' 19960801
  printf '\0\0\0\0\001\001'"\\$1"'\0\031\0\0\0\0\0\0\0'
  printf '%s' "$2"
  head -c $((22 - ${#2})) /dev/zero
}
sized 050 '' >"$work/forty.ans"
sized 120 'IBM VGA50' >"$work/fifty.ans"
sized 120 'IBM EGA43 437' >"$work/tall43.ans"
run "$work/forty.ans" "$work/forty.bas"
[ $status -eq 0 ] && [ "$(line "$work/forty.bas" 5)" = "WIDTH 40: COLOR 7, 0: CLS" ] &&
  [ "$(line "$work/forty.bas" 2)" = "' Dated 1996-08-01" ] && [ ! -s "$work/stderr" ]
check "SAUCE width 40: WIDTH 40 before the start, no width note" $?
run "$work/fifty.ans" "$work/fifty.bas" --classic
[ $status -eq 0 ] && [ "$(line "$work/fifty.bas" 5)" = "WIDTH 80, 50: COLOR 7, 0: CLS" ]
check "IBM VGA50: WIDTH 80, 50 in --classic" $?
run "$work/tall43.ans" "$work/tall43.bas"
[ $status -eq 0 ] && [ "$(line "$work/tall43.bas" 5)" = "WIDTH 80, 43: COLOR 7, 0: CLS" ]
check "IBM EGA43 with its code page: WIDTH 80, 43" $?
run "$work/fifty.ans" "$work/fifty_gw.bas" --gw
[ $status -eq 0 ] && [ "$(line "$work/fifty_gw.bas" 5)" = "50 KEY OFF: COLOR 7, 0: CLS" ] &&
  [ "$(cat "$work/stderr")" = "muralix: $work/fifty.ans: the picture was drawn for 50 rows (the SAUCE font IBM VGA50); GW-BASIC has no text screen of more than 25, so the program draws it on 25" ]
check "--gw on a picture for 50 rows: 25 rows and a note" $?
run "$work/fifty.ans" "$work/fifty_gw.bas" --gw -q
[ $status -eq 0 ] && [ ! -s "$work/stderr" ]
check "--gw -q: no note" $?
run "$work/forty.ans" "$work/forty_gw.bas" --gw --lines 50
[ $status -eq 0 ] && [ "$(line "$work/forty_gw.bas" 5)" = "50 WIDTH 40: KEY OFF: COLOR 7, 0: CLS" ] &&
  grep -q "drawn for 50 rows (--lines 50)" "$work/stderr"
check "--gw --lines 50 on 40 columns: WIDTH 40, 25 rows, the note names the option" $?
run "$work/fifty.ans" "$work/opt.bas" --columns 40 --lines=25
[ $status -eq 0 ] && [ "$(line "$work/opt.bas" 5)" = "WIDTH 40: COLOR 7, 0: CLS" ]
check "--columns and --lines over the record" $?
run "$work/forty.ans" "$work/nosauce.bas" --no-sauce
[ $status -eq 0 ] && [ "$(line "$work/nosauce.bas" 5)" = "COLOR 7, 0: CLS" ]
check "--no-sauce: 80x25" $?
for bad in "--columns 41" "--columns=" "--lines 30" "--lines=x"; do
  # shellcheck disable=SC2086  # the option and its value are two words
  run "$work/plain.ans" "$work/bad.bas" $bad
  [ $status -eq 2 ] && [ ! -e "$work/bad.bas" ] && grep -q "needs 40 or 80\|needs 25, 43 or 50" "$work/stderr"
  check "$bad: a usage error, nothing written" $?
done
"$bin" --info "$work/forty.ans" "$work/fifty.ans" >"$work/stdout" 2>&1
[ "$(grep '^  screen' "$work/stdout")" = "  screen    40x25: 40 columns, the SAUCE width 40; 25 rows, the usual
  screen    80x50: 80 columns, the usual; 50 rows, the SAUCE font IBM VGA50" ]
check "--info: the console's size and why" $?
"$bin" --info --gw --columns 40 "$work/fifty.ans" >"$work/stdout" 2>&1
[ "$(grep '^  screen' "$work/stdout")" = "  screen    40x25: 40 columns, --columns 40; 25 rows, GW-BASIC's most (the SAUCE font IBM VGA50 asks for 50)" ]
check "--info --gw: 25 rows, and what the picture asks for" $?
mkdir -p "$work/sized" && cp "$work/fifty.ans" "$work/tall43.ans" "$work/sized/"
"$bin" --gw -o "$work/sized-out" "$work/sized" >"$work/stdout" 2>"$work/stderr"
grep -q "^muralix: 2 pictures were drawn for 43 or 50 rows and are drawn on 25 (GW-BASIC has no taller text screen): " "$work/stderr"
check "a batch counts the --gw note" $?

finish
