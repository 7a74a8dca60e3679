#!/usr/bin/env bash
# The live picture, the usage screen and the key prompt on a real terminal:
# the binary runs in a tmux pane (80x25 unless told) on a private server, and
# the pane's contents and colours are captured.
# Usage: tmux_test.sh MURALIX EXAMPLE.ans FIXTURES
set -u
bin=$1
example=$2
fixtures=$3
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

# --- The bundled example: picture, colours, the end below the picture.
run_pane 25 80 "$(q "$bin") $(q "$example") $work/out.bas"
status_is 0
check "example: exit status 0" $?
# The fresh line below a 25-row picture scrolls its first row into history.
capture -S -1 | head -25 | sed 's/ *$//' | cmp -s - "$fixtures/example.screen"
check "example: the picture" $?
[ "$(capture -S -1 | sed -n 26p)" = "END" ] && [ "$(flags '#{cursor_y}')" = 24 ]
check "example: the cursor ends on a fresh line below the picture" $?
colors=$(capture -e -S -1)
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
# The end leaves the colours reset: END in the terminal's default colours.
shown_plain "$(sed -n 26p <<<"$colors")" END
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

# --- A smaller terminal shows the top-left part of the picture.
run_pane 20 60 "$(q "$bin") $(q "$example") $work/out.bas"
status_is 0
check "60x20: exit status 0" $?
expected=$(head -20 "$fixtures/example.screen" | while IFS= read -r line; do
  printf '%s\n' "${line:0:60}"; done | sed 's/ *$//')
[ "$(capture -S -1 | head -20 | sed 's/ *$//')" = "$expected" ]
check "60x20: the picture clipped to the terminal" $?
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
capture -J | grep -q '^Illegal function call in line No line number in module MURALIX  at address ....:....$'
check "run-time failure: the report" $?
[ "$(capture -J | grep -A2 'Illegal function call')" = "$(printf '%s\n\n%s' \
  "$(capture -J | grep 'Illegal function call')" "Hit any key to return to system")" ] &&
  [ "$(capture | tail -1)" = "END" ]
check "run-time failure: the prompt after a blank line, the key not echoed" $?
terminal_is_clean 25
check "run-time failure: the terminal modes restored" $?

# --- Hostile text: control bytes, C1 bytes and sequences the converter drops
# (a title, the alternate screen, a reset, a hidden cursor, mouse reporting).
printf 'A\001\002\003\004\005\006\016\017\020\021\022\023\024\025\026\027\030\031\177' >"$work/hostile.ans"
for ((b = 0x80; b < 0xA0; b++)); do printf "\\$(printf '%03o' "$b")" >>"$work/hostile.ans"; done
printf 'Z\033]2;pwned\007\033[?1049h\033c\033[?25l\033[?1000h\033[?7l\033[4h\2332J\033P1$r.\r\n' \
  >>"$work/hostile.ans"
run_pane 25 80 "$(q "$bin") $work/hostile.ans $work/hostile.bas"
status_is 0
check "hostile: exit status 0" $?
[ "$(capture -S -1 | sed -n 1p)" = "A☺☻♥♦♣♠♫☼►◄↕‼¶§▬↨↑↓⌂ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒZwned¢2J1\$r." ]
check "hostile: every byte shown as its glyph" $?
! capture -e -S -1 | grep -q "${esc}"'\([^[]\|\[[0-9;]*[^0-9;m]\)'
check "hostile: the capture holds colours and glyphs only" $?
tm new-window -d -t case 'sleep 60'
[ "$(flags '#{pane_title}')" = "$(tm display-message -p -t case:1 '#{pane_title}')" ]
check "hostile: the pane title unchanged" $?
terminal_is_clean 25 && [ "$(flags '#{wrap_flag}')" = 1 ]
check "hostile: the terminal state untouched" $?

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

finish
