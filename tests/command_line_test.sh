#!/usr/bin/env bash
# The command line of the built binary as a user meets it: a table of
# commands, each run in a fresh folder holding the files listed before it,
# with the exit status, the files afterwards (by checksum) and what appears
# on standard error and standard output. Usage: command_line_test.sh MURALIX FIXTURES
set -u
source "$(dirname "$0")/cli_lib.sh"

# Each row runs in its own folder: the binary by its absolute path.
bin=$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")
muralix() { "$bin" "$@"; }

# The checksum of fixture $1, or of an empty file for "EMPTY".
fixture_sum() {
  if [ "$1" = EMPTY ]; then sha256sum </dev/null; else sha256sum <"$fixtures/$1"; fi
}

# Whether every text in $2 (separated by " && ") appears in file $1; an
# empty $2 asks for an empty file.
shows() {
  local file=$1 wanted=$2 part
  if [ -z "$wanted" ]; then
    [ ! -s "$file" ]
    return
  fi
  while [ -n "$wanted" ]; do
    part=${wanted%% && *}
    grep -qF -- "$part" "$file" || { echo "  missing in $(basename "$file"): $part"; cat "$file"; return 1; }
    [ "$part" = "$wanted" ] && break
    wanted=${wanted#* && }
  done
}

# Whether file $1 is safe for a terminal: no control byte but the line ends
# (CR LF around a run-time failure's report), no DEL, no C1 control (raw or
# in UTF-8), nothing that is not UTF-8.
clean() {
  if LC_ALL=C grep -qaP '[\x00-\x09\x0B\x0C\x0E-\x1F\x7F]|\xC2[\x80-\x9F]' "$1" ||
    ! iconv -f UTF-8 -t UTF-8 "$1" >/dev/null 2>&1; then
    echo "  $(basename "$1") holds bytes unsafe for a terminal:"; od -c "$1" | head -5
    return 1
  fi
}

# One row: name | command (a pipe in it written "\|") | files before | exit status | files after | stderr | stdout.
# Files are NAME=FIXTURE (same bytes as that fixture), NAME=EMPTY, NAME=DIR (a
# folder, before only) or NAME=- (after only: does not exist); after the run
# the folder holds exactly the files listed after it (and the folders).
# Variables in the commands, the files and stderr are expanded. Standard
# error must be safe for a terminal, and so must standard output of --info.
run_row() {
  local name=$1 command=$2 before=$3 status=$4 after=$5 err=$6 out=$7
  local row=$work/row
  rm -rf "$row"
  mkdir "$row"
  local entry file source
  set -f  # a name may hold "[" or "?"
  for entry in $before; do
    file=${entry%%=*}
    source=${entry#*=}
    case $source in
      DIR) mkdir -p "$row/$file" ;;
      EMPTY) : >"$row/$file" ;;
      *) cp "$fixtures/$source" "$row/$file" ;;
    esac
  done
  set +f
  (cd "$row" && eval "$command") </dev/null >"$work/stdout" 2>"$work/stderr"
  local got=$? ok=0
  [ "$got" -eq "$status" ] || { echo "  exit status $got, not $status"; ok=1; }
  local expected_files=""
  set -f
  for entry in $after; do
    file=${entry%%=*}
    source=${entry#*=}
    if [ "$source" = - ]; then
      [ ! -e "$row/$file" ] || { echo "  $file exists"; ok=1; }
      continue
    fi
    expected_files+="$file"$'\n'
    [ -f "$row/$file" ] && [ "$(sha256sum <"$row/$file")" = "$(fixture_sum "$source")" ] ||
      { echo "  $file is not $source"; ok=1; }
  done
  set +f
  [ "$(cd "$row" && find . -mindepth 1 -type f -printf '%P\n' | sort)" = \
    "$(printf '%s' "$expected_files" | sort)" ] || { echo "  other files:" "$(ls -A "$row")"; ok=1; }
  shows "$work/stderr" "$err" || ok=1
  shows "$work/stdout" "$out" || ok=1
  clean "$work/stderr" || ok=1
  case $command in *--info*) clean "$work/stdout" || ok=1 ;; esac
  check "$name" $ok
}

in_failure=" ERROR: Unable to open input file! "
out_failure=" ERROR: Unable to open output file! "
not_ours="not a program this converter wrote (use -f/--force to replace it)"
# An output that looks like a picture: no -f offered, the form for several files shown.
is_art="looks like a picture, not a program; to convert several files: muralix -o DIR FILE..."
# plain.ans prints a tab, which every BASIC loads inside a literal: no note.
note=""
# Names that would steer a terminal shown raw: a title, the alternate screen and
# a clear, C1 controls as raw bytes and in UTF-8, a byte that is not UTF-8.
title_name=$'\e]0;pwned\a.ans'
screen_name=$'\e[?1049h\e[2J.ans'
c1_name=$'\x9b2J\x9d0;x\a.ans'
c1_out=$'\x9b.bas'
utf8_c1_name=$'\xc2\x9b2J.ans'
latin_name=$'caf\xe9.ans'

while IFS= read -r line; do
  [ -z "$line" ] || [ "${line:0:1}" = "#" ] && continue
  # "\|" in a command is a pipe, not a field's end.
  line=${line//\\|/$'\001'}
  IFS='|' read -r name command before status after err out <<<"$line"
  command=${command//$'\001'/|}
  trim() { local v=$1; v=${v#"${v%%[! ]*}"}; printf '%s' "${v%"${v##*[! ]}"}"; }
  expand() { eval "printf '%s' \"$(trim "$1")\""; }
  run_row "$(trim "$name")" "$(trim "$command")" "$(expand "$before")" "$(trim "$status")" \
    "$(expand "$after")" "$(expand "$err")" "$(trim "$out")"
done <<'ROWS'
# Nothing a user owns is lost: more names than two change nothing.
three names from a glob | muralix *.ans | a.ans=plain.ans b.ans=worked.ans c.ans=tall.ans | 2 | a.ans=plain.ans b.ans=worked.ans c.ans=tall.ans | muralix: 3 file names given && -o DIR |
three absolute names | muralix "$PWD"/*.ans | a.ans=plain.ans b.ans=worked.ans c.ans=tall.ans | 2 | a.ans=plain.ans b.ans=worked.ans c.ans=tall.ans | muralix: 3 file names given |
extra words are names | muralix a.ans out.bas extra words | a.ans=plain.ans out.bas=worked.ans | 2 | a.ans=plain.ans out.bas=worked.ans | muralix: 4 file names given |
two names from a glob onto art | muralix *.ans | a.ans=plain.ans b.ans=worked.ans | 1 | a.ans=plain.ans b.ans=worked.ans | $out_failure && muralix: b.ans: $is_art |
a glob onto art in capitals | muralix g2/* | g2=DIR g2/a.ans=plain.ans g2/B.ANS=worked.ans | 1 | g2/a.ans=plain.ans g2/B.ANS=worked.ans | $out_failure && $is_art |
onto a file with a SAUCE record | muralix a.ans notes.txt | a.ans=plain.ans notes.txt=sauced_notes.txt | 1 | a.ans=plain.ans notes.txt=sauced_notes.txt | muralix: notes.txt: $is_art |
onto a file that is no art | muralix a.ans notes.txt | a.ans=plain.ans notes.txt=worked.bas | 0 | a.ans=plain.ans notes.txt=plain.bas | |
onto a file that is neither | muralix a.ans notes.txt | a.ans=plain.ans notes.txt=worked.ans | 1 | a.ans=plain.ans notes.txt=worked.ans | muralix: notes.txt: $not_ours |
art replaced when forced | muralix -f a.ans b.ans | a.ans=plain.ans b.ans=worked.ans | 0 | a.ans=plain.ans b.ans=plain.bas | $note |
art replaced when forced, long form | muralix a.ans b.ans --force | a.ans=plain.ans b.ans=worked.ans | 0 | a.ans=plain.ans b.ans=plain.bas | $note |
a rerun over its own program | muralix a.ans out.bas | a.ans=plain.ans out.bas=small_road.bas | 0 | a.ans=plain.ans out.bas=plain.bas | $note |
an empty output file | muralix a.ans out.bas /L | a.ans=plain.ans out.bas=EMPTY | 0 | a.ans=plain.ans out.bas=plain_l.bas | $note |
a new output file | muralix a.ans out.bas | a.ans=plain.ans | 0 | a.ans=plain.ans out.bas=plain.bas | $note |
the output is the input | muralix a.ans ./a.ans | a.ans=plain.ans | 1 | a.ans=plain.ans | $out_failure && muralix: ./a.ans: is the input file |
the output is the input, forced | muralix -f a.ans a.ans | a.ans=plain.ans | 1 | a.ans=plain.ans | muralix: a.ans: is the input file |
a device as the output | muralix a.ans /dev/null | a.ans=plain.ans | 0 | a.ans=plain.ans | $note |
# The classic forms keep within the limits the default program breaks: no note.
--classic | muralix --classic a.ans out.bas | a.ans=plain.ans | 0 | a.ans=plain.ans out.bas=plain_classic.bas | |
a rerun over its own --gw program | muralix a.ans out.bas --gw | a.ans=plain.ans out.bas=plain_gw.bas | 0 | a.ans=plain.ans out.bas=plain_gw.bas | |
--gw over art | muralix --gw a.ans b.ans | a.ans=plain.ans b.ans=worked.ans | 1 | a.ans=plain.ans b.ans=worked.ans | $out_failure && muralix: b.ans: $is_art |
# -o names a folder: a missing one named like a program is a usage error.
-o with a program's name | muralix -o out.bas a.ans | a.ans=plain.ans | 2 | a.ans=plain.ans out.bas=- | muralix a.ans out.bas && muralix -o DIR IN... |
-o with a program's name, any case | muralix a.ans b.ans --output-dir=OUT.Bas | a.ans=plain.ans b.ans=worked.ans | 2 | a.ans=plain.ans b.ans=worked.ans OUT.Bas=- | muralix IN OUT.Bas && muralix -o DIR IN... |
-o into an existing folder named .bas | muralix -q -o old.bas a.ans | a.ans=plain.ans old.bas=DIR | 0 | a.ans=plain.ans old.bas/a.bas=plain.bas | |
# Failures name the file and the reason.
a missing input | muralix nosuch.ans out.bas | | 1 | out.bas=- | $in_failure && muralix: nosuch.ans: No such file or directory |
a folder as the input | muralix sub out.bas | sub=DIR | 1 | out.bas=- | $in_failure && muralix: sub: is a folder; to convert the pictures in it: muralix -o DIR sub |
a folder alone | muralix sub | sub=DIR | 1 | | $in_failure && muralix: sub: is a folder; to convert the pictures in it: muralix -o DIR sub |
# A file that is plainly no picture is refused by its first bytes: nothing written or replaced.
an executable as the input | muralix ls out.bas | ls=not_art.elf | 1 | ls=not_art.elf out.bas=- | muralix: ls: is an ELF executable, not a picture (--format NAME converts it all the same) |
an image named as art, over a program | muralix a.ans out.bas | a.ans=not_art.png out.bas=plain.bas | 1 | a.ans=not_art.png out.bas=plain.bas | muralix: a.ans: is a PNG image, not a picture |
an image on standard input | muralix - - <a.png >out.bas | a.png=not_art.png | 1 | a.png=not_art.png out.bas=EMPTY | muralix: -: is a PNG image, not a picture |
an image through a pipe | cat a.png \| muralix - out.bas | a.png=not_art.png | 1 | a.png=not_art.png out.bas=- | muralix: -: is a PNG image, not a picture |
an image for --gw | muralix --gw a.png OUT.BAS | a.png=not_art.png | 1 | a.png=not_art.png OUT.BAS=- | muralix: a.png: is a PNG image |
a folder as the output | muralix a.ans sub | a.ans=plain.ans sub=DIR | 1 | a.ans=plain.ans | $out_failure && muralix: sub: is a folder |
one name only | muralix a.ans | a.ans=plain.ans | 1 | a.ans=plain.ans | $out_failure && muralix: no output file was named; - as OUTPUT writes the program to standard output |
an output in a missing folder | muralix a.ans nowhere/out.bas | a.ans=plain.ans | 1 | a.ans=plain.ans | muralix: nowhere/out.bas: No such file or directory |
# A run-time failure: the report, then where in the input and what stood there.
a run-time failure | muralix a.ans out.bas | a.ans=failing/row26.ans | 2 | a.ans=failing/row26.ans out.bas=failing/row26.bas | muralix: a.ans: byte 5: Illegal function call (ESC[26;1H) | Illegal function call in line No line number in module MURALIX  at address
a run-time failure into a pipe | muralix a.ans - >out.bas | a.ans=failing/row26.ans | 2 | a.ans=failing/row26.ans out.bas=failing/row26.bas | Illegal function call in line && muralix: a.ans: byte 5: Illegal function call (ESC[26;1H) |
--info without a file | muralix --info -q | | 2 | | muralix: --info: needs the files to show (- reads standard input) |
# --info shows the record's code page 437 as UTF-8 where the locale takes it, else escaped.
--info in a UTF-8 locale | LC_ALL=C.UTF-8 muralix --info a.ans | a.ans=sauce_cp437.bin | 0 | a.ans=sauce_cp437.bin | | group     A·B
--info in an ASCII locale | LC_ALL=C muralix --info a.ans | a.ans=sauce_cp437.bin | 0 | a.ans=sauce_cp437.bin | | group     A\xFAB
# Standard input and standard output.
standard input | muralix - out.bas <a.ans | a.ans=plain.ans | 0 | a.ans=plain.ans out.bas=plain.bas | $note |
standard output | muralix a.ans - /B >out.bas | a.ans=plain.ans | 0 | a.ans=plain.ans out.bas=plain_b.bas | $note |
a filter | cat a.ans \| muralix - - >out.bas | a.ans=plain.ans | 0 | a.ans=plain.ans out.bas=plain.bas | $note |
a filter onto the program's bytes only | muralix - - <a.ans | a.ans=plain.ans | 0 | a.ans=plain.ans | $note | ' This BASIC program was created on 07-04-1996 by MURALIX v1.0 && COLOR 7, 0: CLS |
standard input closed | muralix - out.bas <&- | | 1 | out.bas=- | $in_failure && muralix: -: Bad file descriptor |
standard output closed | muralix a.ans - >&- | a.ans=plain.ans | 1 | a.ans=plain.ans | $out_failure && muralix: -: Bad file descriptor |
standard input is the output | muralix - a.ans <a.ans | a.ans=plain.ans | 1 | a.ans=plain.ans | muralix: a.ans: is the input file |
standard output appends to the input | muralix a.ans - >>a.ans | a.ans=plain.ans | 1 | a.ans=plain.ans | muralix: -: is the input file |
# Outside names and texts reach the terminal escaped, each name once.
--info: a name that sets the title | muralix --info "$title_name" | $title_name=plain.ans | 0 | $title_name=plain.ans | | \x1B]0;pwned\x07.ans: no SAUCE record
--info: a name that clears the screen | muralix --info "$screen_name" | $screen_name=plain.ans | 0 | $screen_name=plain.ans | | \x1B[?1049h\x1B[2J.ans: no SAUCE record
--info: SAUCE texts with C1 controls | muralix --info rec.ans | rec.ans=sauce_controls.bin | 0 | rec.ans=sauce_controls.bin | | rec.ans && title     C1 && date      1996-08-01
--info: a missing name with C1 controls | muralix --info "$c1_name" | | 1 | | muralix: \x9B2J\x9D0;x\x07.ans: No such file or directory |
C1 controls in a name | muralix -f "$c1_name" o/y.bas | | 1 | | $in_failure && muralix: \x9B2J\x9D0;x\x07.ans: No such file or directory |
U+009B in a UTF-8 name | muralix "$utf8_c1_name" out.bas | | 1 | out.bas=- | muralix: \xC2\x9B2J.ans: No such file or directory |
a name that is not UTF-8 | muralix "$latin_name" out.bas | | 1 | out.bas=- | muralix: caf\xE9.ans: No such file or directory |
a refused output named escaped | muralix a.ans "$c1_out" | a.ans=plain.ans $c1_out=worked.ans | 1 | a.ans=plain.ans $c1_out=worked.ans | $out_failure && muralix: \x9B.bas: $not_ours |
an output named escaped | muralix a.ans "$c1_out" | a.ans=plain.ans | 0 | a.ans=plain.ans $c1_out=plain.bas | |
UTF-8 names as they are | muralix café.ans café.bas | | 1 | café.bas=- | muralix: café.ans: No such file or directory |
# Options anywhere, "--", unknown options.
a name after -- | muralix -- -odd.ans out.bas | -odd.ans=plain.ans | 0 | -odd.ans=plain.ans out.bas=plain.bas | $note |
options after the names | muralix a.ans out.bas -q /L | a.ans=plain.ans | 0 | a.ans=plain.ans out.bas=plain_l.bas | |
an unknown long option | muralix a.ans out.bas --bogus | a.ans=plain.ans | 2 | a.ans=plain.ans out.bas=- | muralix: --bogus: unknown option |
an unknown short option | muralix -x a.ans out.bas | a.ans=plain.ans | 2 | a.ans=plain.ans out.bas=- | muralix: -x: unknown option (see muralix --help) |
an unknown option that names a file | muralix -dash.ans out.bas | -dash.ans=plain.ans | 2 | -dash.ans=plain.ans out.bas=- | muralix: -dash.ans: unknown option; a file of that name is named after --: muralix -- -dash.ans OUT |
an unknown long option that names a file | muralix --x.ans out.bas | --x.ans=plain.ans | 2 | --x.ans=plain.ans out.bas=- | muralix: --x.ans: unknown option; a file of that name is named after --: muralix -- --x.ans OUT |
# The environment: a value that cannot be is one warning naming it and what is used instead.
a date that is no count of seconds | SOURCE_DATE_EPOCH=soon muralix a.ans /dev/null | a.ans=plain.ans | 0 | a.ans=plain.ans | muralix: SOURCE_DATE_EPOCH=soon: not a count of seconds from 0 to 253402300799; the header takes today's date, in local time |
a date past the year 9999 | SOURCE_DATE_EPOCH=253402300800 muralix -q a.ans /dev/null | a.ans=plain.ans | 0 | a.ans=plain.ans | muralix: SOURCE_DATE_EPOCH=253402300800: not a count of seconds |
no threads | MURALIX_THREADS=0 muralix a.ans out.bas | a.ans=plain.ans | 0 | a.ans=plain.ans out.bas=plain.bas | muralix: MURALIX_THREADS=0: not a number of threads from 1 up; one thread per processor idle at the start is used, as without it |
threads that are no number, with -o | MURALIX_THREADS=many muralix -q -o out a.ans | a.ans=plain.ans | 0 | a.ans=plain.ans out/a.bas=plain.bas | muralix: MURALIX_THREADS=many: not a number of threads from 1 up |
# --help and --version win and touch no file.
version after a name | muralix a.ans --version | a.ans=plain.ans | 0 | a.ans=plain.ans | | MURALIX v1.0
version, short | muralix -V | | 0 | | | MURALIX v1.0
help before names | muralix --help a b | | 0 | a=- b=- | | Usage: muralix [OPTION]... INPUT OUTPUT [/L] [/B] && Examples: && Exit status:
help after an unknown option | muralix --bogus x y z -h | | 0 | x=- | | Usage: muralix
help names every option | muralix --help | | 0 | | | -f, --force && -q, --quiet && -o, --output-dir=DIR && --all && --classic && --gw && --sub=NAME && --qb64 && --ice && --no-ice && --no-sauce && --format=NAME && --width=N && --info && -h, --help && -V, --version && /L && /B
no arguments: the usage screen | muralix | | 0 | | | USAGE: MURALIX inputfile outputfile [/L] [/B] && -h, --help    - shows every option
# Names beginning with "/" that exist, or whose folder exists, are names.
absolute names | muralix "$PWD/a.ans" "$PWD/out.bas" /L | a.ans=plain.ans | 0 | a.ans=plain.ans out.bas=plain_l.bas | $note |
an absolute folder as the input | muralix "$PWD/sub" out.bas | sub=DIR | 1 | out.bas=- | is a folder |
a switch word before absolute names | muralix /B "$PWD/a.ans" "$PWD/out.bas" | a.ans=plain.ans | 0 | a.ans=plain.ans out.bas=plain_b.bas | $note |
# Only /L and /B (with letters after them) make switch words; any other word beginning with "/" is a name.
an absolute input under a missing folder | muralix /mnt9/x.ans out.bas | | 1 | out.bas=- | $in_failure && muralix: /mnt9/x.ans: No such file or directory |
an absolute output under a missing folder | muralix a.ans /mnt9/out.bas /L | a.ans=plain.ans | 1 | a.ans=plain.ans | $out_failure && muralix: /mnt9/out.bas: No such file or directory |
a word of "/" that is no switch | muralix a.ans out.bas /X | a.ans=plain.ans | 2 | a.ans=plain.ans out.bas=- | muralix: 3 file names given |
ROWS

# The "-o DIR" hint is one line.
"$bin" a b c 2>"$work/stderr" </dev/null
[ "$(wc -l <"$work/stderr")" -eq 1 ]
check "too many names: one line" $?

# A run-time failure while writing names the file and the reason; with the
# program on standard output the report goes to standard error.
printf 'ab\033[30;1H' >"$work/row30.ans"
"$bin" "$work/row30.ans" - >"$work/row30.bas" 2>"$work/stderr" </dev/null
status=$?
[ $status -eq 2 ] && grep -q "^Illegal function call in line No line number" "$work/stderr" &&
  [ "$(tail -c 12 "$work/row30.bas")" = "LOCATE 30, 1" ] && ! grep -q "Illegal" "$work/row30.bas"
check "a failure with the program on standard output: the report on standard error" $?
"$bin" "$fixtures/plain.ans" /dev/full >"$work/stdout" 2>"$work/stderr" </dev/null
[ $? -eq 2 ] && grep -q "Disk full" "$work/stdout" &&
  [ "$(cat "$work/stderr")" = "muralix: /dev/full: No space left on device" ]
check "a failed write: the file and the reason on standard error" $?

# A large input from a pipe and from standard input as a file gives the same
# bytes as the file by name.
example=$(dirname "$0")/../examples/example.ans
for i in $(seq 1 300); do cat "$example" "$fixtures"/*.ans; done >"$work/large.ans"
"$bin" "$work/large.ans" - </dev/null >"$work/named.bas" 2>"$work/named.err"
cat "$work/large.ans" | "$bin" - - >"$work/piped.bas" 2>"$work/stderr"
[ $? -eq 0 ] && cmp -s "$work/named.bas" "$work/piped.bas" &&
  cmp -s <(sed "s|^muralix: $work/large.ans: |muralix: -: |" "$work/named.err") "$work/stderr"
check "a large input through a pipe" $?
MURALIX_THREADS=4 "$bin" - - <"$work/large.ans" >"$work/redirected.bas" 2>"$work/stderr"
[ $? -eq 0 ] && cmp -s "$work/named.bas" "$work/redirected.bas"
check "a large input as redirected standard input" $?
{ dd bs=1000 count=1 of=/dev/null 2>/dev/null; MURALIX_THREADS=4 "$bin" - "$work/rest.bas"; } <"$work/large.ans"
tail -c +1001 "$work/large.ans" >"$work/rest.ans"
"$bin" "$work/rest.ans" "$work/rest_named.bas" </dev/null >/dev/null 2>&1
cmp -s "$work/rest.bas" "$work/rest_named.bas"
check "standard input read from where it stands" $?

# The usage screen does not wait when nobody sees it.
start=$(date +%s%N)
"$bin" >"$work/stdout" </dev/null
elapsed=$((($(date +%s%N) - start) / 1000000))
[ "$elapsed" -lt 700 ] && grep -q "USAGE" "$work/stdout"
check "the usage screen through a pipe answers at once (${elapsed} ms)" $?

finish
