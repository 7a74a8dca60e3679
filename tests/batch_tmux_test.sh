#!/usr/bin/env bash
# A batch run watched on a real terminal (a tmux pane on a private server):
# the progress line while it runs, names escaped on it, the line gone and the
# summary shown at the end, and the same after Ctrl-C. A named pipe among the
# inputs holds the run in the middle for as long as the test wants.
# Usage: batch_tmux_test.sh MURALIX FIXTURES
set -u
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
fixtures=$(cd "$2" && pwd)
source "$(dirname "$0")/tmux_lib.sh"
# The pipe's writer (fd 3) is closed first, so that no run waits on it.
trap 'exec 3>&- 2>/dev/null; tmux_end' EXIT

capture() { tm capture-pane -p -t case 2>/dev/null; }
pane_has() { capture | grep -qF -- "$1"; }

# The pane runs the batch, then says how it ended.
# A pipe is converted only when named: a folder's walk takes regular files.
pipe="$work/pipe"$'\e'"[2J.ans"
setup() {
  rm -rf "$work/art" "$work/out" "$pipe"
  mkdir -p "$work/art/sub"
  cp "$fixtures/plain.ans" "$work/art/a.ans"
  cp "$fixtures/worked.ans" "$work/art/sub/b.ans"
  mkfifo "$pipe"
  cat >"$work/pane.sh" <<PANE
cd "$work"
export SOURCE_DATE_EPOCH=836438400 MURALIX_THREADS=2
# The shell itself outlives a Ctrl-C, to tell how the run ended.
trap true INT
echo start
"$bin" -o out art "pipe"$'\e'"[2J.ans"
echo "STATUS \$?"
exec sleep 60
PANE
  tm kill-session -t case >/dev/null 2>&1
  tm new-session -d -s case -x 100 -y 10 "bash $work/pane.sh"
}

# --- the progress line while a picture is being read ---------------------
setup
wait_for 'pane_has start' 10
# Opened for reading too, so that the open never waits; the run reads the
# pipe and waits for more.
exec 3<>"$pipe"
printf '\e[1;31mhalf' >&3
wait_for 'pane_has "files,"' 10
check "a progress line while it runs" $?
line=$(capture | grep -F "files,")
[[ $line == *"2/3 files, "*" MB of "*" MB"*": pipe\\x1B[2J.ans"* ]]
check "done of found, bytes, and the current name escaped: $line" $?
# The escape in the name did not clear the screen.
pane_has start
check "the name's escape never reached the terminal" $?

# --- the end: line cleared, summary, status ---------------------------------
printf 'the rest\r\n' >&3
exec 3>&-
wait_for 'pane_has STATUS' 10
! pane_has "files,"
check "the progress line is gone at the end" $?
pane_has "muralix: 3 converted, 0 skipped as not art, 0 failed"
check "the summary line" $?
pane_has "STATUS 0"
check "exit status 0" $?
# The escape of the picture's name is no part of its program's name.
[ -s "$work/out/pipe_[2J.bas" ] && cmp -s "$work/out/art/a.bas" "$fixtures/plain.bas"
check "the programs are there" $?
pane_has "out/pipe_[2J.bas: named with _"
check "the name made safe is said" $?

# --- Ctrl-C in the middle ----------------------------------------------------
setup
wait_for 'pane_has start' 10
exec 3<>"$pipe"
printf 'half' >&3
wait_for 'pane_has "files,"' 10
tm send-keys -t case C-c
wait_for 'pane_has STATUS' 10
check "Ctrl-C stops the run while a read waits" $?
exec 3>&-
! pane_has "files,"
check "no progress line left after Ctrl-C" $?
pane_has "muralix: interrupted after 2 of 3 files: 2 converted"
check "the summary says how far it got" $?
pane_has "STATUS 130"
check "ended by the signal (status 130)" $?
leftover=$(find "$work/out" -name '*.tmp' -o -name 'pipe*' | wc -l)
[ "$leftover" -eq 0 ]
check "no temporary file and no half program" $?

finish
