#!/usr/bin/env bash
# The live picture, the usage screen and the key prompt on a real terminal:
# the binary runs in a tmux pane (80x25 unless told) on a private server, and
# the pane's contents and colours are captured.
# The terminal's rows are held against the console's, printed by CONSOLE_DUMP.
# Usage: tmux_test.sh MURALIX EXAMPLE.ans FIXTURES CONSOLE_DUMP
set -u
bin=$1
example=$2
fixtures=$3
dump=$4
source "$(dirname "$0")/tmux_lib.sh"
esc=$'\e'

# What the pane runs: the case's commands with standard error kept apart,
# then its status, the time it took and the terminal modes before and after.
# "END" marks where the cursor was left, in the colours the terminal was left in.
cat >"$work/pane.sh" <<EOF
unset COLORTERM
. "$work/env"
trap true INT
stty -g >"$work/stty.before"
start=\$(date +%s%N)
. "$work/cmd" 2>"$work/stderr"
status=\$?
end=\$(date +%s%N)
echo \$(((end - start) / 1000000)) >"$work/elapsed"
stty -g >"$work/stty.after"
printf END
echo \$status >"$work/status.new" && mv "$work/status.new" "$work/status"
exec sleep 60
EOF

# Runs shell code $3 in a fresh pane of $1 rows and $2 columns; environment
# settings in $4. Returns once the pane has started.
run_pane() {
  rm -f "$work/status" "$work/elapsed"
  printf '%s\n' "$3" >"$work/cmd"
  printf '%s\n' "${4:-}" >"$work/env"
  tm kill-session -t case >/dev/null 2>&1
  tm new-session -d -s case -x "$2" -y "$1" "sh $work/pane.sh"
}

finished() { [ -s "$work/status" ]; }
status_is() { wait_for finished && [ "$(cat "$work/status")" = "$1" ]; }
capture() { tm capture-pane -p -t case "$@"; }
flags() { tm display-message -p -t case "$1"; }
q() { printf '%q' "$1"; }

# Whether captured line $1 is $2 with at most colour resets in front.
shown_plain() {
  local line=${1//${esc}\[39m/}
  line=${line//${esc}\[49m/}
  [ "${line//${esc}\[0m/}" = "$2" ]
}

# A clean terminal: cursor shown, whole-screen scroll region, main screen,
# no modes switched on.
terminal_is_clean() {
  [ "$(flags '#{cursor_flag} #{scroll_region_upper} #{scroll_region_lower} #{alternate_on}')" = \
    "1 0 $(($1 - 1)) 0" ] &&
    [ "$(flags '#{insert_flag}#{origin_flag}#{keypad_flag}#{keypad_cursor_flag}#{mouse_any_flag}')" = \
      "00000" ] && cmp -s "$work/stty.before" "$work/stty.after"
}

# Whether the pane shows the picture's last screen, the console's rows of
# picture $1 on a terminal of $2 rows (its first $3 columns), with the shell
# (END) on the row below the last row that shows anything, or on the last
# row when the picture fills the terminal.
shows_last_screen() {
  local picture=$1 rows=$2 cols=$3
  local want got last end row
  want=$("$dump" "$picture" | head -n "$rows" | while IFS= read -r row; do
    printf '%s\n' "${row:0:$cols}"; done | sed 's/ *$//')
  got=$(capture | sed 's/ *$//')
  last=$(printf '%s\n' "$want" | awk 'length { n = NR } END { print n + 0 }')
  end=$((last + 1 > rows ? rows : last + 1))
  row=$(printf '%s\n' "$want" | sed -n "${end}p")
  row="END${row:3}"
  [ "$(printf '%s\n' "$got" | head -n $((end - 1)))" = "$(printf '%s\n' "$want" | head -n $((end - 1)))" ] &&
    [ "$(printf '%s\n' "$got" | sed -n "${end}p")" = "$row" ] &&
    [ -z "$(printf '%s\n' "$got" | sed -n "$((end + 1)),\$p" | tr -d '\n')" ] &&
    [ "$(flags '#{cursor_y} #{cursor_x}')" = "$((end - 1)) 3" ]
}

# --- The bundled example: picture, colours, the end below the picture.
run_pane 25 80 "$(q "$bin") $(q "$example") $work/out.bas"
status_is 0
check "example: exit status 0" $?
[ "$(capture | head -20 | sed 's/ *$//')" = "$(head -20 "$fixtures/example.screen")" ]
check "example: the picture" $?
shows_last_screen "$example" 25 80
check "example: the shell on the row below the picture" $?
colors=$(capture -e)
for expected in \
  "${esc}[97m${esc}[44m╔══" \
  "${esc}[93mMURALIX example picture" \
  "${esc}[30m████${esc}[90m████ ${esc}[31m████${esc}[91m████ ${esc}[32m████${esc}[92m████ ${esc}[33m████${esc}[93m████ ${esc}[34m████${esc}[94m████ ${esc}[35m████${esc}[95m████ ${esc}[36m████${esc}[96m████ ${esc}[37m████${esc}[97m████" \
  "${esc}[33m|${esc}[96m[]${esc}[33m|" \
  "${esc}[33m${esc}[43m    " \
  "${esc}[5m${esc}[35mblinking" \
  "${esc}[36m\"quoted\" text, a tab" \
  "${esc}[92m░▒▓ grass ▓▒░"; do
  [[ $colors == *"$expected"* ]]
  check "example: colours: ${expected//$esc/ESC}" $?
done
# The end leaves the colours reset: END in the terminal's default colours,
# the picture's black row after it.
shown_plain "$(sed -n 21p <<<"$colors" | sed "s/${esc}\[40m\$//")" END
check "example: colours reset at the end" $?
terminal_is_clean 25
check "example: the terminal is left clean" $?
# The example prints a tab, which every BASIC loads inside a literal: no note.
[ ! -s "$work/stderr" ]
check "example: nothing on standard error" $?

# --- 24-bit colour when asked for: the VGA palette, brown as brown.
run_pane 25 80 "$(q "$bin") $(q "$example") $work/out.bas" "export COLORTERM=truecolor"
status_is 0
colors=$(capture -e -S -1)
[[ $colors == *"${esc}[38;2;170;85;0m|${esc}[38;2;85;255;255m[]"* &&
  $colors == *"${esc}[48;2;170;85;0m    "* && $colors == *"${esc}[48;2;0;0;170m"* ]]
check "truecolor: the VGA palette in 24-bit" $?
# An XBin's own palette: colour 1 orange, 14 green; the others as VGA's.
{
  printf 'XBIN\032\002\000\001\000\020\001'
  for i in $(seq 0 15); do
    case $i in
      1) printf '\077\040\000' ;;
      14) printf '\000\077\000' ;;
      *) printf '\000\000\000' ;;
    esac
  done
  printf 'H\036i\036'
} >"$work/palette.xb"
run_pane 25 80 "$(q "$bin") $work/palette.xb $work/palette.bas" "export COLORTERM=truecolor"
status_is 0
colors=$(capture -e -S -1)
[[ $colors == *"${esc}[38;2;0;255;0m${esc}[48;2;255;130;0mHi"* ]]
check "truecolor: an XBin drawn in its own palette" $?

# --- A smaller terminal shows the top-left part of the picture.
run_pane 20 60 "$(q "$bin") $(q "$example") $work/out.bas"
status_is 0
check "60x20: exit status 0" $?
expected=$(head -20 "$fixtures/example.screen" | while IFS= read -r line; do
  printf '%s\n' "${line:0:60}"; done | sed 's/ *$//')
[ "$(capture | head -19 | sed 's/ *$//')" = "$(head -19 <<<"$expected")" ] &&
  [[ "$(capture | sed -n 20p)" == END* ]]
check "60x20: the picture clipped to the terminal, the shell on its last row" $?
terminal_is_clean 20
check "60x20: the terminal is left clean" $?

# --- Open failures: the message in yellow on black where the cursor stood,
# the screen otherwise as it was; the file and the reason on standard error.
run_pane 25 80 "printf 'keep\\nthis\\n'; $(q "$bin") $work/missing.ans $work/never.bas"
status_is 1
check "input failure: exit status 1" $?
[ "$(capture | sed -n 1,3p)" = "$(printf 'keep\nthis\n\n')" ] &&
  [ "$(capture | sed -n 4p | sed 's/ *$//')" = " ERROR: Unable to open input file!" ] &&
  [[ "$(capture -e | sed -n 4p)" == *"${esc}[93m"*"ERROR: Unable to open input file!"* ]] &&
  [ ! -e "$work/never.bas" ]
check "input failure: the screen kept, the yellow message below it" $?
[ "$(cat "$work/stderr")" = "muralix: $work/missing.ans: No such file or directory" ]
check "input failure: the file and the reason on standard error" $?
[ "$(capture | sed -n 5,6p)" = "$(printf '\n\n')" ] && shown_plain "$(capture -e | sed -n 7p)" END
check "input failure: two blank rows, then the shell in its own colours" $?
terminal_is_clean 25
check "input failure: the terminal is left clean" $?
run_pane 25 80 "$(q "$bin") $(q "$example")"
status_is 1
[[ "$(capture -e | sed -n 2p)" == *"${esc}[93m"*"ERROR: Unable to open output file!"* ]] &&
  [ "$(cat "$work/stderr")" = "muralix: no output file was named; - as OUTPUT writes the program to standard output" ]
check "output failure: the yellow message on row 2, the reason on standard error" $?

# --- The program on standard output: its bytes only, no picture drawn.
run_pane 25 80 "$(q "$bin") $(q "$example") - >$work/stdout.bas; $(q "$bin") $(q "$fixtures/plain.ans") -"
status_is 0
check "standard output: exit status 0" $?
[[ "$(capture | sed -n 1p)" =~ ^"' This BASIC program was created on "[0-9-]{10}" by MURALIX v1.0"$ ]] &&
  capture | grep -q '^COLOR 7, 0: CLS$' && ! capture -e | grep -q "${esc}\[4[0-7]m"
check "standard output: the program's text on the terminal" $?
head -n 1 "$work/stdout.bas" | grep -q "^' This BASIC program" && ! grep -q "${esc}" "$work/stdout.bas"
check "standard output: no escape code in the program" $?
terminal_is_clean 25
check "standard output: the terminal is left clean" $?

# --- Quiet: nothing drawn on the terminal, the same program.
run_pane 25 80 "$(q "$bin") -q $(q "$example") $work/quiet.bas"
status_is 0
[ "$(capture | sed -n 1p)" = "END" ] && [ ! -s "$work/stderr" ] &&
  "$bin" "$example" "$work/plain_run.bas" </dev/null >/dev/null &&
  cmp -s <(tail -n +2 "$work/quiet.bas") <(tail -n +2 "$work/plain_run.bas")
check "quiet: nothing on the terminal, the same program" $?

# --- The usage screen from the top of a fresh terminal, no key: a full pause.
run_pane 25 80 "$(q "$bin")"
status_is 0
check "usage: exit status 0" $?
screen=$(capture -e -N)
title=" MURALIX Converter v1.0                            "
banner=" ANSI art to BASIC program converter               "
# The capture shows the cells written: exactly 51 columns of each banner.
[ "$(sed -n 2p <<<"$screen")" = "${esc}[97m${esc}[44m${title}" ] &&
  [ "$(sed -n 3p <<<"$screen")" = "${esc}[46m${banner}" ]
check "usage: two banner rows of 51 columns, white on blue and on cyan" $?
[ "$(sed -n 5p <<<"$screen")" = "${esc}[40m USAGE: MURALIX inputfile outputfile [/L] [/B] " ] &&
  [ "$(sed -n 7p <<<"$screen")" = "${esc}[96m inputfile  - ANSI file to read " ] &&
  [ "$(sed -n 10p <<<"$screen")" = " /B         - disallows COLOR commands " ]
check "usage: the usage row in white, the options in light cyan" $?
[ "$(sed -n 12p <<<"$screen")" = " -f, --force   - replaces an output file this converter did not write " ] &&
  [ "$(sed -n 18p <<<"$screen")" = " -o DIR        - converts files, folders, .zip packs into DIR (--all) " ] &&
  [ "$(sed -n 22p <<<"$screen")" = " muralix -o out art/ pack.zip /L " ]
check "usage: the options in the GNU manner after the first eleven rows" $?
[ "$(capture | sed -n 1p)" = "" ] && shown_plain "$(sed -n 24p <<<"$screen")" END
check "usage: twenty-three rows, then the shell in its own colours" $?
[ "$(cat "$work/elapsed")" -ge 980 ]
check "usage: without a key the pause lasts about a second" $?
terminal_is_clean 25
check "usage: the terminal is left clean" $?

# --- The usage screen from the bottom row, ended by a key that stays typed.
run_pane 25 80 "seq 40; $(q "$bin"); stty -icanon min 0 time 10; dd bs=1 count=1 2>/dev/null >$work/key; stty icanon"
wait_for "capture | grep -q 'disallows COLOR'"
tm send-keys -t case q
status_is 0
check "usage with a key: exit status 0" $?
[ "$(cat "$work/key")" = q ]
check "usage with a key: the key is left for the shell" $?
[ "$(cat "$work/elapsed")" -lt 900 ]
check "usage with a key: the key ends the pause early" $?
usage=$(printf '%s\n' "" " MURALIX Converter v1.0" " ANSI art to BASIC program converter" "" \
  " USAGE: MURALIX inputfile outputfile [/L] [/B]" "" " inputfile  - ANSI file to read" \
  " outputfile - BASIC program to generate" " /L         - disallows multiple commands per line" \
  " /B         - disallows COLOR commands" "" \
  " -f, --force   - replaces an output file this converter did not write" \
  " -q, --quiet   - shows no picture and no notes" " -h, --help    - shows every option" \
  " -V, --version - shows the version" \
  " -             - standard input as inputfile, standard output as outputfile" \
  " --            - ends the options: every later word is a name" \
  " -o DIR        - converts files, folders, .zip packs into DIR (--all)" " EXAMPLES:" \
  " muralix -f -q art.ans old.bas" " cat art.ans | muralix - - > art.bas" \
  " muralix -o out art/ pack.zip /L" "" END)
[ "$(capture | tail -24 | sed 's/ *$//')" = "$usage" ] && [ "$(capture | sed -n 1p)" = 40 ]
check "usage from the bottom: the screen scrolled as it printed" $?

# --- A run-time failure: the report after the picture, then the key prompt.
printf 'ab\033[30;1H' >"$work/row30.ans"
run_pane 25 80 "$(q "$bin") $work/row30.ans $work/row30.bas"
wait_for "capture | grep -q 'Hit any key to return to system'"
check "run-time failure: the prompt appears" $?
joined=$(capture -J | sed 's/ *$//')
grep -q '^Illegal function call in line No line number in module MURALIX  at address ....:....$' <<<"$joined" &&
  [ "$(grep -A2 'Illegal function call' <<<"$joined")" = "$(printf '%s\n\n%s' \
    "$(grep 'Illegal function call' <<<"$joined")" "Hit any key to return to system")" ]
check "run-time failure: the report, a blank line, the prompt" $?
! finished
check "run-time failure: the run waits for a key" $?
# Keys typed during the short pause are discarded: type until one is taken.
for ((i = 0; i < 25; i++)); do
  finished && break
  tm send-keys -t case x
  sleep 0.2
done
status_is 2
check "run-time failure: a key ends the run, exit status 2" $?
# After the key the picture is shown again, the shell below it.
shows_last_screen "$work/row30.ans" 25 80 && [ "$(cat "$work/stderr")" = \
  "muralix: $work/row30.ans: byte 2: Illegal function call (ESC[30;1H)
muralix: $work/row30.bas: the partial program is left: it holds what was converted before the failure" ]
check "run-time failure: the picture again after the key, where it failed on standard error" $?
terminal_is_clean 25
check "run-time failure: the terminal modes restored" $?
# Standard input that is no terminal cannot give the key: no prompt, no wait.
run_pane 25 80 "$(q "$bin") $work/row30.ans $work/row30.bas </dev/null"
status_is 2 && ! capture | grep -q 'Hit any key' && capture -J | grep -q '^Illegal function call in line'
check "run-time failure, standard input not a terminal: the report, no key prompt, no wait" $?

# --- Hostile text: control bytes, C1 bytes and sequences the converter drops
# (a title, the alternate screen, a reset, a hidden cursor, mouse reporting).
printf 'A\001\002\003\004\005\006\016\017\020\021\022\023\024\025\026\027\030\031\177' >"$work/hostile.ans"
for ((b = 0x80; b < 0xA0; b++)); do printf "\\$(printf '%03o' "$b")" >>"$work/hostile.ans"; done
printf 'Z\033]2;pwned\007\033[?1049h\033c\033[?25l\033[?1000h\033[?7l\033[4h\2332J\033P1$r.\r\n' \
  >>"$work/hostile.ans"
run_pane 25 80 "$(q "$bin") $work/hostile.ans $work/hostile.bas"
status_is 0
check "hostile: exit status 0" $?
[ "$(capture | sed -n 1p)" = "A☺☻♥♦♣♠♫☼►◄↕‼¶§▬↨↑↓⌂ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒZwned¢2J1\$r." ]
check "hostile: every byte shown as its glyph" $?
! capture -e -S -1 | grep -q "${esc}"'\([^[]\|\[[0-9;]*[^0-9;m]\)'
check "hostile: the capture holds colours and glyphs only" $?
tm new-window -d -t case 'sleep 60'
[ "$(flags '#{pane_title}')" = "$(tm display-message -p -t case:1 '#{pane_title}')" ]
check "hostile: the pane title unchanged" $?
terminal_is_clean 25 && [ "$(flags '#{wrap_flag}')" = 1 ]
check "hostile: the terminal state untouched" $?

# --- The end at every size: the picture's last screen, the shell below it.
for n in 01 02 03 04 05 06 07 08 09 10; do printf 'L%s\r\n' "$n"; done >"$work/short.ans"
for n in $(seq -w 1 23); do printf 'L%s\r\n' "$n"; done >"$work/rows23.ans"
for n in $(seq -w 1 40); do printf 'L%s\r\n' "$n"; done >"$work/tall.ans"
{ for n in $(seq -w 1 24); do printf 'L%s\r\n' "$n"; done; printf '\033[25;1HL25 on the last row'; } \
  >"$work/full.ans"
for size in "24 80" "25 80" "40 80"; do
  read -r rows cols <<<"$size"
  for picture in short rows23 tall full; do
    run_pane "$rows" "$cols" "$(q "$bin") $work/$picture.ans $work/$picture.bas"
    status_is 0 && shows_last_screen "$work/$picture.ans" "$rows" "$cols" && terminal_is_clean "$rows"
    check "${cols}x${rows}, $picture picture: its last screen, the shell below it" $?
  done
done
# With the key prompt, at the smallest and the largest size.
{ cat "$work/short.ans"; printf '\033[30;1H'; } >"$work/short_fails.ans"
for size in "24 80" "40 80"; do
  read -r rows cols <<<"$size"
  run_pane "$rows" "$cols" "$(q "$bin") $work/short_fails.ans $work/short_fails.bas"
  wait_for "capture | grep -q 'Hit any key to return to system'"
  for ((i = 0; i < 25; i++)); do
    finished && break
    tm send-keys -t case x
    sleep 0.2
  done
  status_is 2 && shows_last_screen "$work/short_fails.ans" "$rows" "$cols"
  check "${cols}x${rows}, after the key prompt: the picture's last screen, the shell below it" $?
done

# --- --help on a terminal: at once, no screen cleared.
run_pane 25 80 "printf 'keep\\n'; $(q "$bin") --help"
status_is 0 && [ "$(cat "$work/elapsed")" -lt 500 ] && [ "$(capture -S -100 | sed -n 1p)" = keep ] &&
  capture -S -100 | grep -q '^Usage: muralix'
check "--help on a terminal: at once, below what the terminal showed" $?

# --- A stream that pauses gives the same program as the file: its SAUCE
# record names the makers and asks for iCE colours, found however the bytes come.
record=$(printf 'SAUCE00%-35s%-20s%-20s%s' "Night City" "Someone" "Some Group" "19960801")
for i in $(seq 1 20); do cat "$example"; done >"$work/timed.ans"
{ printf '\032%s' "$record"; head -c 4 /dev/zero; printf '\001\001\120\000'; head -c 6 /dev/zero
  printf '\000\001'; head -c 22 /dev/zero; } >>"$work/timed.ans"
[ "$(stat -c %s "$work/timed.ans")" -gt 10000 ] && tail -c 128 "$work/timed.ans" | head -c 7 | grep -q SAUCE00
check "timed stream: a picture of over 10 KB with a record" $?
run_pane 25 80 "(head -c 5000 $work/timed.ans; sleep 1; tail -c +5001 $work/timed.ans) | $(q "$bin") -f - $work/timed_pipe.bas"
status_is 0
"$bin" "$work/timed.ans" "$work/timed_file.bas" </dev/null >/dev/null 2>&1
cmp -s "$work/timed_pipe.bas" "$work/timed_file.bas" &&
  grep -q '^. "Night City" by Someone / Some Group, 1996-08-01' "$work/timed_pipe.bas" &&
  grep -q '^B% = INP(&H3DA)' "$work/timed_pipe.bas"
check "timed stream on a terminal: the same program as the file, credit and iCE line included" $?

# --- Ctrl-C while the picture is drawn leaves the terminal clean too.
mkfifo "$work/slow.ans"
run_pane 25 80 "(printf 'abc\\r\\n'; sleep 5) >$work/slow.ans & $(q "$bin") $work/slow.ans $work/slow.bas"
wait_for "capture -S -1 | grep -q '^abc'"
[ "$(flags '#{cursor_flag} #{scroll_region_lower}')" = "0 23" ]
check "interrupt: the view is drawing (cursor hidden, scroll region set)" $?
tm send-keys -t case C-c
status_is 130
check "interrupt: the run ends by the interrupt" $?
terminal_is_clean 25
check "interrupt: the terminal is left clean" $?
[ ! -e "$work/slow.bas" ] && ! ls -A "$work" | grep -q '^\.muralix-'
check "interrupt: no program and no temporary file left" $?

# --- A console of 50 rows and 40 columns: the view draws all of it.
printf '\e[1;1Htop\e[50;35Hbottom\e[25;1Hmid' >"$work/tall.ans"
run_pane 55 100 "$(q "$bin") --lines 50 --columns 40 $work/tall.ans $work/tall.bas"
status_is 0
got=$(capture | sed 's/ *$//')
[ "$(printf '%s\n' "$got" | sed -n 1p)" = top ] && [ "$(printf '%s\n' "$got" | sed -n 25p)" = mid ] &&
  [ "$(printf '%s\n' "$got" | sed -n 50p)" = "$(printf '%34s' '')bottom" ]
check "a 40x50 console: every row drawn, the last column in column 40" $?

finish
