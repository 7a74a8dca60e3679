#!/usr/bin/env bash
# End-to-end tests of the built binary: whole output files, messages and exit
# statuses. Usage: cli_test.sh MURALIX FIXTURES
set -u
source "$(dirname "$0")/cli_lib.sh"

golden plain.ans plain.bas
golden plain.ans plain_l.bas /L
golden plain.ans plain_l.bas /l
golden plain.ans plain_l.bas /LIST
golden plain.ans plain_b.bas /B
golden plain.ans plain_lb.bas /L/B
golden plain.ans plain_lb.bas /l /b
golden plain.ans plain_l.bas /LB
golden plain.ans plain_lb.bas /Bold/list
golden plain.ans plain_classic.bas --classic
golden plain.ans plain_gw.bas --gw
golden plain.ans plain_gw.bas --gw --classic
golden plain.ans plain_gw_l.bas --gw /L

# A --gw program larger than GW-BASIC loads is written in parts beside the
# output, each ending with CHAIN to the next; one note names them.
for i in $(seq 1 6000); do printf '\033[3%dmab' $((i % 7 + 1)); done >"$work/many.ans"
chained() {  # folder: the files there, one a line, sorted
  (cd "$1" && find . -mindepth 1 -printf '%P\n' | LC_ALL=C sort | tr '\n' ' ')
}
mkdir "$work/parts"
"$bin" --gw "$work/many.ans" "$work/parts/many.bas" >"$work/stdout" 2>"$work/stderr" </dev/null
[ $? -eq 0 ] && [ "$(chained "$work/parts")" = "MANY.B01 many.bas " ] &&
  [ "$(wc -l <"$work/stderr")" -eq 2 ] &&
  grep -Eq "^muralix: .*/many.ans: the picture has 150 rows, more than the screen's 25: the program ends showing its last 25; --scroll writes a program that shows them all$" "$work/stderr" &&
  grep -Eq "^muralix: .*/parts/many.bas: the program is written in 2 parts, many.bas, MANY.B01, each within the about 59500 bytes GW-BASIC loads; run the first, it chains to the next$" "$work/stderr" &&
  [ "$(tail -c 18 "$work/parts/many.bas" | od -An -c | tr -d ' \n')" = 'CHAIN"MANY.B01"\r\n' ] &&
  head -c 40 "$work/parts/MANY.B01" | grep -q "^10 ' This BASIC program was created on" &&
  [ "$(tail -c 2 "$work/parts/MANY.B01" | od -An -c | tr -d ' ')" = '\r\n' ] &&
  ! grep -q CHAIN "$work/parts/MANY.B01"
check "a --gw program too large for GW-BASIC: two parts, one note on them (and one on the tall picture)" $?
cp "$work/parts/MANY.B01" "$work/part2.bas"
"$bin" -q --gw "$work/many.ans" "$work/parts/many.bas" 2>"$work/stderr" </dev/null
[ $? -eq 0 ] && [ ! -s "$work/stderr" ] && cmp -s "$work/parts/MANY.B01" "$work/part2.bas"
check "a rerun replaces its own parts; no note with --quiet" $?
cat "$work/many.ans" "$work/many.ans" "$work/many.ans" >"$work/more.ans"
"$bin" --classic "$work/more.ans" "$work/parts/more.bas" >/dev/null 2>"$work/stderr" </dev/null
[ $? -eq 0 ] && [ -f "$work/parts/MORE.B01" ] && ! grep -q "^10 " "$work/parts/MORE.B01" &&
  grep -q "the program is written in [0-9] parts, more.bas, MORE.B01.*each within 49152 bytes" "$work/stderr"
check "a --classic program over QBasic's budget: in parts too" $?
mkdir "$work/long"
"$bin" --gw "$work/many.ans" "$work/long/many pictures.bas" >/dev/null 2>"$work/stderr" </dev/null
[ $? -eq 0 ] && [ "$(chained "$work/long")" = "many pictures.b01 many pictures.bas " ] &&
  grep -q "CHAIN \"many pictures.b01\"" "$work/long/many pictures.bas" &&
  grep -q "; the name is no DOS name (8.3), so DOS will not find the parts$" "$work/stderr"
check "no DOS name: the parts keep it whole, and a note says DOS will not find them" $?

# Every part under the output guard, and nothing half written under a name.
mkdir "$work/guard"
printf 'my own notes\n' >"$work/guard/MANY.B01"
"$bin" --gw "$work/many.ans" "$work/guard/many.bas" >"$work/stdout" 2>"$work/stderr" </dev/null
[ $? -eq 1 ] && grep -q "ERROR: Unable to open output file!" "$work/stderr" &&
  grep -q "^muralix: .*/guard/MANY.B01: not a program this converter wrote (use -f/--force to replace it)$" "$work/stderr" &&
  [ "$(cat "$work/guard/MANY.B01")" = "my own notes" ] && [ "$(chained "$work/guard")" = "MANY.B01 " ]
check "a part over a file that is not a program of this converter: refused, nothing of the program written" $?
"$bin" -f --gw "$work/many.ans" "$work/guard/many.bas" >/dev/null 2>&1 </dev/null
[ $? -eq 0 ] && cmp -s "$work/guard/MANY.B01" "$work/part2.bas"
check "a part over such a file with -f: replaced" $?
# A part refused after others are written: those are gone again, and the
# parts of an earlier program of that name stay as they were.
mkdir "$work/later" "$work/older"
printf 'my own notes\n' >"$work/later/MORE.B02"
"$bin" --classic "$work/more.ans" "$work/later/more.bas" >/dev/null 2>"$work/stderr" </dev/null
[ $? -eq 1 ] && grep -q "^muralix: .*/later/MORE.B02: not a program this converter wrote" "$work/stderr" &&
  [ "$(ls -A "$work/later")" = "MORE.B02" ]
check "a later part refused: the parts before it removed, nothing of the program left" $?
"$bin" -q --classic "$work/many.ans" "$work/older/more.bas" </dev/null &&
  cp -p "$work/older/MORE.B01" "$work/older.1" && cp -p "$work/older/more.bas" "$work/older.0" &&
  printf 'my own notes\n' >"$work/older/MORE.B02"
"$bin" --classic "$work/more.ans" "$work/older/more.bas" >/dev/null 2>&1 </dev/null
[ $? -eq 1 ] && [ "$(chained "$work/older")" = "MORE.B01 MORE.B02 more.bas " ] &&
  cmp -s "$work/older/MORE.B01" "$work/older.1" && cmp -s "$work/older/more.bas" "$work/older.0"
check "a later part refused over an earlier program: its parts kept as they were" $?
mkdir "$work/input"
cp "$work/many.ans" "$work/input/MANY.B01"
"$bin" --gw "$work/input/MANY.B01" "$work/input/many.bas" >"$work/stdout" 2>"$work/stderr" </dev/null
[ $? -eq 1 ] && grep -q "^muralix: .*/input/MANY.B01: is the input file$" "$work/stderr" &&
  cmp -s "$work/input/MANY.B01" "$work/many.ans"
check "a part named as the input: refused, the input kept" $?
# Numbered art as packs keep it: the parts of LOGO0001.BAS have names of
# their own, never LOGO0002.BAS, another picture's program, which stays.
mkdir "$work/numbered"
"$bin" -q --gw "$fixtures/plain.ans" "$work/numbered/LOGO0002.BAS" </dev/null &&
  cp "$work/numbered/LOGO0002.BAS" "$work/logo2.bas"
"$bin" -q --gw "$work/many.ans" "$work/numbered/LOGO0001.BAS" >/dev/null 2>&1 </dev/null
[ $? -eq 0 ] && [ "$(chained "$work/numbered")" = "LOGO0001.B01 LOGO0001.BAS LOGO0002.BAS " ] &&
  cmp -s "$work/numbered/LOGO0002.BAS" "$work/logo2.bas" &&
  grep -q 'CHAIN "LOGO0001.B01"' "$work/numbered/LOGO0001.BAS" &&
  sed -n 2p "$work/numbered/LOGO0001.B01" | grep -q "^20 ' It is part 2 of a program in parts: run LOGO0001.BAS, which chains to the others."
check "numbered art: the parts of LOGO0001.BAS are LOGO0001.B01, ...; LOGO0002.BAS kept" $?
# A program of this converter that is not a part of this one (another
# picture's program or part under the name) is refused like a file of the
# user's; -f replaces it.
mkdir "$work/other"
"$bin" -q --gw "$fixtures/plain.ans" "$work/other/MANY.B01" </dev/null
"$bin" -q --gw "$work/many.ans" "$work/other/logo.bas" </dev/null && mv "$work/other/LOGO.B01" "$work/other/MANY.B02" &&
  rm "$work/other/logo.bas" && cp "$work/other/MANY.B01" "$work/other.1" && cp "$work/other/MANY.B02" "$work/other.2"
"$bin" --gw "$work/many.ans" "$work/other/many.bas" >"$work/stdout" 2>"$work/stderr" </dev/null
[ $? -eq 1 ] && grep -q "^muralix: .*/other/MANY.B01: a program this converter wrote, but not a part of this one (use -f/--force to replace it)$" "$work/stderr" &&
  [ "$(chained "$work/other")" = "MANY.B01 MANY.B02 " ] && cmp -s "$work/other/MANY.B01" "$work/other.1"
check "a part over another program of this converter: refused, nothing written" $?
mv "$work/other/MANY.B02" "$work/other/MANY.B01"
"$bin" --gw "$work/many.ans" "$work/other/many.bas" >"$work/stdout" 2>"$work/stderr" </dev/null
[ $? -eq 1 ] && grep -q "^muralix: .*/other/MANY.B01: a program this converter wrote, but not a part of this one" "$work/stderr" &&
  [ "$(chained "$work/other")" = "MANY.B01 " ] && cmp -s "$work/other/MANY.B01" "$work/other.2"
check "a part over the part of another program: refused (it names another program)" $?
rm -f "$work/other/MANY.B02" "$work/other/MANY.B01"

# Stale parts: a program of fewer parts over an earlier one of more removes
# the earlier program's parts it does not have, and only those: a part of
# another program, or a file of the user's, ends the search.
mkdir "$work/stale"
"$bin" -q --gw "$work/more.ans" "$work/stale/pic.bas" </dev/null
before=$(chained "$work/stale")
"$bin" --gw "$work/many.ans" "$work/stale/pic.bas" >/dev/null 2>"$work/stderr" </dev/null
[ $? -eq 0 ] && [ "$before" = "PIC.B01 PIC.B02 PIC.B03 PIC.B04 pic.bas " ] &&
  [ "$(chained "$work/stale")" = "PIC.B01 pic.bas " ] &&
  grep -q "^muralix: .*/stale/pic.bas: removed 3 parts of the earlier program of this name, which the new one does not have$" "$work/stderr"
check "stale parts: the earlier program's parts 3-5 removed, and the note counts them" $?
"$bin" -q --gw "$work/more.ans" "$work/stale/pic.bas" </dev/null
printf 'my own notes\n' >"$work/stale/PIC.B03"
"$bin" -q "$fixtures/plain.ans" "$work/stale/pic.bas" >/dev/null 2>"$work/stderr" </dev/null
[ $? -eq 0 ] && [ ! -s "$work/stderr" ] && [ "$(chained "$work/stale")" = "PIC.B03 PIC.B04 pic.bas " ] &&
  [ "$(cat "$work/stale/PIC.B03")" = "my own notes" ]
check "stale parts: up to a file that is not one of them; none with --quiet; any form" $?
"$bin" --gw "$work/many.ans" - >"$work/stdout" 2>"$work/stderr" </dev/null
[ $? -eq 2 ] && [ ! -s "$work/stdout" ] &&
  [ "$(cat "$work/stderr")" = "muralix: -: standard output cannot hold a program in parts, which this one needs (see --help): name a file" ]
check "standard output cannot hold a program in parts: a usage error, nothing written" $?
"$bin" --gw "$work/many.ans" /dev/null >"$work/stdout" 2>"$work/stderr" </dev/null
[ $? -eq 2 ] && grep -q "^muralix: /dev/null: a device or pipe cannot hold a program in parts" "$work/stderr"
check "nor can a device" $?
"$bin" --gw "$fixtures/plain.ans" - >"$work/stdout" 2>"$work/stderr" </dev/null
[ $? -eq 0 ] && cmp -s "$work/stdout" "$fixtures/plain_gw.bas" && [ ! -s "$work/stderr" ]
check "a --gw program of one part to standard output, as ever" $?
printf 'ab\033[30;1H' >"$work/row30.ans"
"$bin" --gw "$work/row30.ans" - >"$work/stdout" 2>"$work/stderr" </dev/null
[ $? -eq 2 ] && grep -q "^Illegal function call in line" "$work/stderr" &&
  [ "$(tail -c 14 "$work/stdout")" = ": LOCATE 30, 1" ]
check "a --gw failure on standard output: what was written before it" $?
[ -z "$(find "$work" -name '.muralix-*')" ]
check "no temporary file left" $?

# Open failures: on standard error the message, then the file and the
# reason; exit 1, nothing created.
open_failure() {  # name, expected message kind, file shown ("": the reason is the line), reason, arguments...
  local name=$1 kind=$2 file=$3 reason=$4
  shift 4
  local line="muralix: $file: $reason"
  [ -n "$file" ] || line=$reason
  "$bin" "$@" >"$work/stdout" 2>"$work/stderr" </dev/null
  local status=$?
  [ $status -eq 1 ] &&
    [ "$(cat "$work/stderr")" = " ERROR: Unable to open $kind file! "$'\n'"$line" ] &&
    [ ! -s "$work/stdout" ]
  check "open failure: $name" $?
}

cp "$fixtures/plain.ans" "$work/in.ans"
mkdir -p "$work/dir/sub"
missing="No such file or directory"
open_failure "missing input" input "$work/missing.ans" "$missing" "$work/missing.ans" "$work/x.bas"
unnamed_input="muralix: no input file was named; - as INPUT reads standard input"
unnamed_output="muralix: no output file was named; - as OUTPUT writes the program to standard output"
open_failure "empty input name" input "" "$unnamed_input" "" "$work/x.bas"
open_failure "input is a folder" input "$work/dir" \
  "is a folder; to convert the pictures in it: muralix -o DIR $work/dir" "$work/dir" "$work/x.bas"
open_failure "one name only" output "" "$unnamed_output" "$work/in.ans"
open_failure "empty output name" output "" "$unnamed_output" "$work/in.ans" ""
open_failure "output in a missing folder" output "$work/nowhere/x.bas" "$missing" \
  "$work/in.ans" "$work/nowhere/x.bas"
open_failure "output is a folder" output "$work/dir" "is a folder" "$work/in.ans" "$work/dir"
same() {  # name, second name of the input
  open_failure "$1" output "$2" "is the input file" "$work/in.ans" "$2"
}
same "same file" "$work/in.ans"
same "same file via ./" "$work/./in.ans"
same "same file via dir/../" "$work/dir/../in.ans"
ln -s "$work/in.ans" "$work/link.ans"
same "same file via a symbolic link" "$work/link.ans"
ln "$work/in.ans" "$work/hard.ans"
same "same file via a hard link" "$work/hard.ans"
cmp -s "$work/in.ans" "$fixtures/plain.ans"
check "the input is untouched by the same-file attempts" $?
[ ! -e "$work/x.bas" ]
check "no output file after an input failure" $?

# An existing longer output is replaced whole: an old program of this
# converter, and any file with --force. Without it a file that is not a
# program is left as it was.
{ head -n 1 "$fixtures/worked.bas"; head -c 100000 /dev/zero; } >"$work/old.bas"
"$bin" "$fixtures/plain.ans" "$work/old.bas" </dev/null >/dev/null 2>&1
cmp -s "$work/old.bas" "$fixtures/plain.bas"
check "a longer old program is replaced" $?
head -c 100000 /dev/zero >"$work/old.bas"
"$bin" "$fixtures/plain.ans" "$work/old.bas" </dev/null >/dev/null 2>&1
[ $? -eq 1 ] && cmp -s "$work/old.bas" <(head -c 100000 /dev/zero)
check "a longer file that is no program is left alone" $?
"$bin" --force "$fixtures/plain.ans" "$work/old.bas" </dev/null >/dev/null 2>&1
cmp -s "$work/old.bas" "$fixtures/plain.bas"
check "a longer file that is no program is replaced with --force" $?

# Run-time failures: the report on standard output, exit 2.
runtime_failure() {  # name, message, input file, output file
  "$bin" "$3" "$4" >"$work/stdout" 2>"$work/stderr" </dev/null
  local status=$?
  local expected
  expected=$(printf '\r\n%s in line No line number in module MURALIX  at address ' "$2")
  [ $status -eq 2 ] && [ "$(head -c ${#expected} "$work/stdout")" = "$expected" ]
  check "run-time failure: $1" $?
}
runtime_failure "output on /dev/full" "Disk full" "$fixtures/plain.ans" /dev/full
printf 'ab\033[30;1H' >"$work/row30.ans"
runtime_failure "row 30" "Illegal function call" "$work/row30.ans" "$work/row30.bas"
tail -c 12 "$work/row30.bas" | cmp -s - <(printf 'LOCATE 30, 1')
check "the refused LOCATE is the last statement" $?

# A large picture is converted over threads (four, whatever else the machine
# is doing), to the same bytes as with one thread, in every switch mode; so
# is a failure near its end, and a Ctrl-Z part way.
example=$(dirname "$0")/../examples/example.ans
for i in $(seq 1 120); do
  cat "$example" "$fixtures"/*.ans
  printf '\033[%d;%dH\033[1;3%dm%d\r\n' $((i % 25 + 1)) $((i % 80 + 1)) $((i % 8)) "$i"
done >"$work/part.ans"
for i in $(seq 1 10); do
  cat "$work/part.ans"
  printf '\033[%dC\033[4%dm%s' "$i" $((i % 8)) "$(printf '%*s' $((i * 7)) '')"
done >"$work/large.ans"
{ cat "$work/large.ans"; printf 'ab\033[40000C'; cat "$example"; } >"$work/large_fails.ans"
{ head -c 700001 "$work/large.ans"; printf '\032'; cat "$work/large.ans"; } >"$work/large_z.ans"
# The outputs have one name in two folders: a note on standard error names it.
mkdir -p "$work/one" "$work/many"
for input in large large_fails large_z; do
  for switches in "" /L /B "/L /B"; do
    (cd "$work/one" && MURALIX_THREADS=1 "$bin" "$work/$input.ans" out.bas $switches >out.txt 2>&1 </dev/null)
    one=$?
    (cd "$work/many" && MURALIX_THREADS=4 "$bin" "$work/$input.ans" out.bas $switches >out.txt 2>&1 </dev/null)
    many=$?
    [ $one -eq $many ] && cmp -s "$work/one/out.bas" "$work/many/out.bas" &&
      cmp -s "$work/one/out.txt" "$work/many/out.txt"
    check "$input.ans $switches: threads change nothing (exit $one, $many)" $?
  done
done
[ "$(stat -c %s "$work/large.ans")" -gt 1000000 ] && [ "$(stat -c %s "$work/one/out.bas")" -gt 100000 ]
check "the large picture is large" $?

# --scroll: a program that holds every row; in the classic forms a picture
# too large for one program is refused with nothing written, an existing
# program kept; a batch fails that item alone.
mkdir -p "$work/scroll"
"$bin" -q --scroll "$work/many.ans" "$work/scroll/many.bas" >"$work/stdout" 2>"$work/stderr" </dev/null
[ $? -eq 0 ] && [ ! -s "$work/stderr" ] && grep -q '^DIM R\$(149)' "$work/scroll/many.bas" &&
  ! grep -q "PRINT \"" "$work/scroll/many.bas" && ! LC_ALL=C grep -q '[^ -~]' <(tr -d '\r\n' <"$work/scroll/many.bas")
check "--scroll: every row as DATA, printable ASCII only, no note" $?
"$bin" --scroll "$work/many.ans" "$work/scroll/many2.bas" >/dev/null 2>"$work/stderr" </dev/null
! grep -q "rows, more than the screen" "$work/stderr"
check "--scroll: no note on the rows it shows" $?
for i in $(seq 1 400); do
  for c in $(seq 1 40); do printf '\033[3%d;4%dm\333\262' $((c % 8)) $(((c + i) % 8)); done
done >"$work/wide.ans"
printf 'an older program\r\n' >"$work/scroll/WIDE.BAS"
cp "$work/scroll/WIDE.BAS" "$work/scroll/before.bas"
"$bin" -f --gw --scroll "$work/wide.ans" "$work/scroll/WIDE.BAS" >"$work/stdout" 2>"$work/stderr" </dev/null
status=$?
[ $status -eq 2 ] && cmp -s "$work/scroll/WIDE.BAS" "$work/scroll/before.bas" &&
  [ "$(wc -l <"$work/stderr")" -eq 1 ] &&
  grep -Eq "^muralix: .*/wide.ans: the picture's 400 rows take about [0-9]+ bytes of GW-BASIC's memory as a program that scrolls .* more than the about 59500 it holds" "$work/stderr"
check "--gw --scroll of a picture too large for GW-BASIC: a usage error, the file kept (exit $status)" $?
"$bin" --classic --scroll "$work/wide.ans" "$work/scroll/new.bas" >/dev/null 2>"$work/stderr" </dev/null
[ $? -eq 2 ] && [ ! -e "$work/scroll/new.bas" ] && grep -q "49152 and 40960 one --classic program holds" "$work/stderr"
check "--classic --scroll too large: refused, nothing written" $?
mkdir -p "$work/scrollin"
cp "$work/wide.ans" "$fixtures/plain.ans" "$work/scrollin/"
"$bin" -q --gw --scroll -o "$work/scrollout" "$work/scrollin" >/dev/null 2>"$work/stderr" </dev/null
status=$?
[ $status -eq 1 ] && [ -s "$work/scrollout/scrollin/plain.bas" ] && [ ! -e "$work/scrollout/scrollin/wide.bas" ] &&
  grep -q "wide.ans: the picture's 400 rows" "$work/stderr"
check "--scroll in a batch: the picture too large fails alone (exit $status)" $?
"$bin" -o "$work/scrollnotes" "$work/scrollin" >/dev/null 2>"$work/stderr" </dev/null
[ $? -eq 0 ] && grep -q "^muralix: 1 picture scrolls past the screen, and the program ends showing the last 25 rows; --scroll writes a program that shows them all: .*wide.ans$" "$work/stderr"
check "a batch counts the pictures that scroll past the screen in one note" $?
"$bin" --scroll --sub NAME "$work/many.ans" "$work/scroll/sub.bas" >/dev/null 2>"$work/stderr" </dev/null
[ $? -eq 2 ] && [ ! -e "$work/scroll/sub.bas" ] && grep -q "scroll writes a whole program" "$work/stderr"
check "--scroll with --sub: a usage error" $?
for baud in 299 115201 x ""; do
  "$bin" --baud="$baud" "$work/many.ans" "$work/scroll/baud.bas" >/dev/null 2>"$work/stderr" </dev/null
  [ $? -eq 2 ] && [ ! -e "$work/scroll/baud.bas" ] && grep -q "300 to 115200" "$work/stderr"
  check "--baud=$baud: a usage error" $?
done
"$bin" -q --baud 2400 "$work/many.ans" "$work/scroll/baud.bas" </dev/null &&
  grep -q "E! = TIMER - T0!" "$work/scroll/baud.bas" && "$bin" -q --qb64 --baud 300 "$work/many.ans" "$work/scroll/baud64.bas" </dev/null &&
  grep -q "_DELAY" "$work/scroll/baud64.bas"
check "--baud 2400 waits with TIMER, with --qb64 with _DELAY" $?

# The usage path: no arguments, or blank ones.
for args in "" " " ; do
  "$bin" $args >"$work/stdout" 2>&1 </dev/null
  status=$?
  [ $status -eq 0 ] && grep -q "USAGE: MURALIX inputfile outputfile \[/L\] \[/B\]" "$work/stdout"
  check "usage for '$args'" $?
done
"$bin" " " "" >"$work/stdout" 2>&1 </dev/null
[ $? -eq 0 ] && grep -q "USAGE" "$work/stdout"
check "usage for blank and empty arguments" $?
[ "$("$bin" --version </dev/null)" = "MURALIX v1.0" ]
check "--version" $?

finish
