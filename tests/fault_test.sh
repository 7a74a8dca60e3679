#!/usr/bin/env bash
# Faults around the built binary: unreadable input, a write that fails in the
# middle of a run, an output folder or file that may not be written. Each gives its message, the file and the system's reason on
# standard error, and its exit status and never kills the
# process with a signal; the output keeps what was written before the fault,
# and no run ever changes its input. Usage: fault_test.sh MURALIX FIXTURES
set -u
source "$(dirname "$0")/cli_lib.sh"

report_is() {  # message: the run-time failure report on standard output
  local expected
  expected=$(printf '\r\n%s in line No line number in module MURALIX  at address ' "$1")
  [ "$(head -c ${#expected} "$work/stdout")" = "$expected" ]
}

# What a run-time failure says of its output: where no file stood, the
# partial program stays; an earlier program is kept as it was.
left_partial="the partial program is left: it holds what was converted before the failure"
kept_old="the earlier program and its parts are kept as they were: nothing of the new one is written"

# A large picture: thousands of coloured rows give an output of several
# hundred KiB, far more than one output buffer, from an input large enough
# to be converted over threads.
big=$work/big.ans
for i in $(seq 1 4000); do
  printf '\033[%d;3%dm%s\033[0m \033[4%dm"%d"\r\n' $((i % 2)) $((i % 8)) \
    'ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz' $((i % 8)) "$i"
done >"$big"
cp "$fixtures/plain.ans" "$work/plain.ans"
sum_before=$(cat "$big" "$work/plain.ans" | sha256sum)

"$bin" "$big" "$work/full.bas" >"$work/stdout" 2>&1 </dev/null
[ $? -eq 0 ] && [ "$(stat -c %s "$work/full.bas")" -gt 300000 ]
check "the large picture converts whole" $?

# A write that fails in the middle: a file size limit of 128 KiB (the
# converter ignores SIGXFSZ, so the write fails with EFBIG); with one thread
# and with several.
for run in "/L 1" "/L 4" "- 1" "- 4"; do
  read -r switch threads <<<"$run"
  [ "$switch" = - ] && switch=""
  export MURALIX_THREADS=$threads
  rm -f "$work/cut.bas"
  "$bin" "$big" "$work/full_ref.bas" $switch >/dev/null 2>&1 </dev/null
  (ulimit -f 128; exec "$bin" "$big" "$work/cut.bas" $switch) >"$work/stdout" 2>"$work/stderr" </dev/null
  status=$?
  size=$(stat -c %s "$work/cut.bas" 2>/dev/null || echo 0)
  [ $status -eq 2 ] && report_is "Disk full" &&
    [ "$(cat "$work/stderr")" = "muralix: $work/cut.bas: File too large
muralix: $work/cut.bas: $left_partial" ]
  check "size limit mid-run $switch $threads: Disk full, exit 2 (got $status)" $?
  [ "$size" -ge 65536 ] && [ "$size" -lt "$(stat -c %s "$work/full_ref.bas")" ] &&
    cmp -s "$work/cut.bas" <(head -c "$size" "$work/full_ref.bas")
  check "size limit mid-run $switch $threads: the output is a prefix of the full one ($size bytes)" $?
  ! ls -A "$work" | grep -q '^\.muralix-'
  check "size limit mid-run $switch $threads: the partial program under its name, no temporary file" $?
done
unset MURALIX_THREADS

# An input that opens but cannot be read, for root as well: reading a
# process's own memory at offset 0 fails with EIO.
rm -f "$work/mem.bas"
"$bin" /proc/self/mem "$work/mem.bas" >"$work/stdout" 2>"$work/stderr" </dev/null
status=$?
[ $status -eq 2 ] && report_is "Device I/O error" &&
  [ "$(cat "$work/stderr")" = "muralix: /proc/self/mem: Input/output error
muralix: $work/mem.bas: $left_partial" ]
check "unreadable input: Device I/O error, exit 2 (got $status)" $?
"$bin" "$work/plain.ans" "$work/plain.bas" >/dev/null 2>&1 </dev/null
header_size=$(head -n 5 "$work/plain.bas" | wc -c)
[ "$(stat -c %s "$work/mem.bas")" -le "$header_size" ] &&
  cmp -s "$work/mem.bas" <(head -c "$(stat -c %s "$work/mem.bas")" "$work/plain.bas")
check "unreadable input: the output holds at most the header" $?

# A reader that went away: the output is a pipe whose far end is closed. The
# converter ignores SIGPIPE, so the write fails with EPIPE.
mkfifo "$work/pipe"
(exec 3<"$work/pipe"; exec 3<&-) &
"$bin" "$big" "$work/pipe" >"$work/stdout" 2>"$work/stderr" </dev/null
status=$?
wait
[ $status -eq 2 ] && report_is "Device fault" &&
  [ "$(cat "$work/stderr")" = "muralix: $work/pipe: Broken pipe" ]
check "output pipe closed by its reader: Device fault, exit 2 (got $status)" $?

# Output in a folder that does not exist, or on a folder: the open failure
# (cli_test checks the message); here only that the input is left alone.
"$bin" "$work/plain.ans" "$work/nowhere/x.bas" >/dev/null 2>&1 </dev/null
[ $? -eq 1 ]
check "output in a missing folder: exit 1" $?
"$bin" "$work/plain.ans" "$work" >/dev/null 2>&1 </dev/null
[ $? -eq 1 ]
check "output on a folder: exit 1" $?

# A program in a folder where no temporary file can be made is written in
# place; one that may not be written is refused, and kept. Permissions do not
# stop root: it runs this as nobody where it can.
as_user=()
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  chmod 755 "$work"
fi
if [ "$(id -u)" -ne 0 ] || [ ${#as_user[@]} -gt 0 ]; then
  mkdir "$work/shut"
  "$bin" "$work/plain.ans" "$work/plain_ref.bas" >/dev/null 2>&1 </dev/null
  head -c 40 "$work/plain_ref.bas" >"$work/shut/out.bas"
  cp "$work/plain_ref.bas" "$work/shut/locked.bas"
  chmod 666 "$work/shut/out.bas"
  chmod 444 "$work/shut/locked.bas"
  chmod 555 "$work/shut"
  "${as_user[@]}" "$bin" "$work/plain.ans" "$work/shut/out.bas" >/dev/null 2>"$work/stderr" </dev/null
  status=$?
  [ $status -eq 0 ] && cmp -s "$work/shut/out.bas" "$work/plain_ref.bas" &&
    [ "$(ls -A "$work/shut")" = "$(printf 'locked.bas\nout.bas')" ]
  check "a folder where no temporary can be made: the program written in place (got $status)" $?
  "${as_user[@]}" "$bin" "$work/plain.ans" "$work/shut/locked.bas" >/dev/null 2>"$work/stderr" </dev/null
  status=$?
  [ $status -eq 1 ] && grep -q "^muralix: $work/shut/locked.bas: Permission denied" "$work/stderr" &&
    cmp -s "$work/shut/locked.bas" "$work/plain_ref.bas"
  check "an output that may not be written: refused, kept (got $status)" $?
  chmod 755 "$work/shut"
else
  echo "a folder where no temporary can be made: not checked, root and no setpriv"
fi

[ "$(cat "$big" "$work/plain.ans" | sha256sum)" = "$sum_before" ]
check "no run changed its input" $?

# A file cut short by another program while it is read, as an archiver sees
# "file changed as we read it": the message even with -q, and status 1. The
# run is stopped once it has read part of the file (its descriptor's
# position past the start and short of the end), the file cut to 1000 bytes,
# and the run let go on; a run that read it whole before it was caught is
# made again.
grown=$work/grown.ans
cat "$big" "$big" "$big" "$big" >"$grown"
cat "$grown" "$grown" "$grown" "$grown" >"$work/long.ans"
rm "$grown"
shrinking=$work/shrinking.ans
cut_while_read() {  # command...: run on $shrinking, its status in $status; caught=1 once cut
  local size pid fd pos attempt
  size=$(stat -c %s "$work/long.ans")
  caught=0
  for attempt in 1 2 3 4 5 6 7 8; do
    cp "$work/long.ans" "$shrinking"
    "$@" &  # each command execs the binary, so that $! is its process
    pid=$!
    while [ $caught -eq 0 ] && kill -0 $pid 2>/dev/null; do
      for fd in /proc/$pid/fd/*; do
        [[ $fd -ef $shrinking ]] || continue
        read -r _ pos <"/proc/$pid/fdinfo/${fd##*/}" 2>/dev/null || continue
        [ "${pos:-0}" -gt 0 ] && [ "$pos" -lt "$size" ] || continue
        kill -STOP $pid
        read -r _ pos <"/proc/$pid/fdinfo/${fd##*/}" 2>/dev/null
        if [ "${pos:-$size}" -lt "$size" ]; then
          truncate -s 1000 "$shrinking"
          caught=1
        fi
        kill -CONT $pid
        break
      done
    done
    wait $pid
    status=$?
    [ $caught -eq 1 ] && return
  done
}
shrank="the file shrank while it was read, from $(stat -c %s "$work/long.ans") to 1000 bytes: the program holds only what was read"
one_run() { MURALIX_THREADS=1 exec "$bin" -q "$shrinking" "$work/shrunk.bas" >"$work/stdout" 2>"$work/stderr" </dev/null; }
cut_while_read one_run
[ $caught -eq 1 ] && [ $status -eq 1 ] && [ "$(cat "$work/stderr")" = "muralix: $shrinking: $shrank" ] &&
  [ -s "$work/shrunk.bas" ]
check "a file that shrinks while read: the note with -q, status 1 (got $status, caught $caught)" $?
rm -rf "$work/shrunk"
batch_run() { exec "$bin" -q -o "$work/shrunk" "$shrinking" >"$work/stdout" 2>"$work/stderr" </dev/null; }
cut_while_read batch_run
[ $caught -eq 1 ] && [ $status -eq 1 ] &&
  [ "$(cat "$work/stderr")" = "muralix: 1 file shrank while it was read; its program holds only what was read: $shrinking" ] &&
  [ -s "$work/shrunk/shrinking.bas" ]
check "with -o, a file that shrinks while read: the line with -q, status 1 (got $status, caught $caught)" $?
rm -f "$work/long.ans" "$shrinking"

finish
