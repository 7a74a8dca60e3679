#!/usr/bin/env bash
# What a failure leaves of a program and its parts, with faults planted
# under the built binary (a full disk, a failed rename, a failed flush; see
# support/fault_shim.cpp) and on a small file system of fixed size: an
# earlier complete program and every part of it stay byte for byte; where no
# file stood, the partial program stays and the report says so; no failure
# looks like success, and none leaves a temporary file.
# Usage: parts_fault_test.sh MURALIX FIXTURES FAULT_SHIM MURALIX_DYNAMIC (the
# same converter linked dynamically, which the shim can reach)
set -u
source "$(dirname "$0")/cli_lib.sh"
shim=$3
dynamic=$4

kept_old="the earlier program and its parts are kept as they were: nothing of the new one is written"
left_partial="the partial program is left: it holds what was converted before the failure"

# The converter with the faults of the environment given before it. A
# sanitizer's runtime need not come first for the shim to work.
faulty() {
  local run=$1
  shift
  [ "$run" = "$bin" ] && run=$dynamic
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" LD_PRELOAD="$shim" "$run" "$@"
}

# Every file of a folder with its checksum, one a line.
contents() { (cd "$1" && find . -type f -printf '%P\n' | LC_ALL=C sort | xargs -r -d '\n' sha256sum); }
no_temporary() { ! find "$1" -name '.muralix-*' | grep -q .; }

# Two pictures of several --gw parts each, different from each other.
for i in $(seq 1 16000); do printf '\033[3%dmab' $((i % 7 + 1)); done >"$work/old.ans"
for i in $(seq 1 16000); do printf '\033[3%d;4%dmcd' $((i % 7 + 1)) $((i % 5)); done >"$work/new.ans"

for threads in 1 4; do
  export MURALIX_THREADS=$threads
  # A full disk in the first part, in a later part (written behind the
  # conversion), and over a program of one part.
  for run in "--gw 30000" "--gw 150000" "- 100000"; do
    read -r form space <<<"$run"
    [ "$form" = - ] && form=""
    name="$threads threads, ${form:-default form}, full after $space bytes"
    rm -rf "$work/f" && mkdir "$work/f"
    "$bin" -q $form "$work/old.ans" "$work/f/pic.bas" </dev/null
    before=$(contents "$work/f")
    MURALIX_FAULT_SPACE=$space faulty "$bin" $form "$work/new.ans" "$work/f/pic.bas" \
      >"$work/stdout" 2>"$work/stderr" </dev/null
    status=$?
    [ $status -eq 2 ] && grep -q "^muralix: $work/f/pic.bas: No space left on device$" "$work/stderr" &&
      grep -q "^muralix: $work/f/pic.bas: $kept_old$" "$work/stderr"
    check "$name, over an earlier program: Disk full, exit 2, the report says it is kept (got $status)" $?
    [ "$(contents "$work/f")" = "$before" ] && [ "$(echo "$before" | wc -l)" -ge 1 ] && no_temporary "$work/f"
    check "$name, over an earlier program: every file of it byte for byte, no temporary" $?
    # No file stood: what was written stays under its names, and is said so.
    rm -rf "$work/f" && mkdir "$work/f"
    MURALIX_FAULT_SPACE=$space faulty "$bin" $form "$work/new.ans" "$work/f/pic.bas" \
      >"$work/stdout" 2>"$work/stderr" </dev/null
    status=$?
    [ $status -eq 2 ] && grep -q "^muralix: $work/f/pic.bas: $left_partial$" "$work/stderr" &&
      [ -s "$work/f/pic.bas" ] && no_temporary "$work/f"
    check "$name, no file before: exit 2, the partial program left and said so (got $status)" $?
  done
done
unset MURALIX_THREADS

# A rename that fails leaves no temporary and names its file: a part over an
# earlier one at the end, the program itself, a part that takes a new name.
# Over an earlier program the parts put in place before it are put back.
rm -rf "$work/f" && mkdir "$work/f"
"$bin" -q --gw "$work/old.ans" "$work/f/pic.bas" </dev/null
before=$(contents "$work/f")
for leaf in PIC.B02 pic.bas; do
  MURALIX_FAULT_RENAME=$leaf faulty "$bin" --gw "$work/new.ans" "$work/f/pic.bas" \
    >"$work/stdout" 2>"$work/stderr" </dev/null
  status=$?
  [ $status -eq 1 ] && grep -q "^muralix: $work/f/$leaf: Input/output error$" "$work/stderr" &&
    no_temporary "$work/f" && [ "$(contents "$work/f")" = "$before" ]
  check "a rename to $leaf that fails: exit 1, the file named, the earlier program byte for byte, no temporary (got $status)" $?
done
rm -rf "$work/f" && mkdir "$work/f"
MURALIX_FAULT_RENAME=PIC.B02 faulty "$bin" --gw "$work/new.ans" "$work/f/pic.bas" \
  >"$work/stdout" 2>"$work/stderr" </dev/null
status=$?
[ $status -eq 1 ] && grep -q "^muralix: $work/f/PIC.B02: Input/output error$" "$work/stderr" &&
  [ ! -e "$work/f/pic.bas" ] && no_temporary "$work/f"
check "a part's new name refused: the part renamed at the end, then refused; no program, no temporary" $?
rm -rf "$work/f" && mkdir "$work/f"
MURALIX_FAULT_RENAME=pic.bas faulty "$bin" --gw "$work/new.ans" "$work/f/pic.bas" \
  >"$work/stdout" 2>"$work/stderr" </dev/null
status=$?
[ $status -eq 1 ] && grep -q "^muralix: $work/f/pic.bas: Input/output error$" "$work/stderr" &&
  [ -z "$(ls -A "$work/f")" ]
check "the program's own name refused where none stood: its parts, named early, removed again (got $status)" $?

# The data of a file that replaces another reaches the disk before the
# rename (fdatasync); a new file does not wait for it.
rm -rf "$work/f" && mkdir "$work/f"
MURALIX_FAULT_LOG=$work/synced faulty "$bin" -q --gw "$work/old.ans" "$work/f/pic.bas" </dev/null
[ $? -eq 0 ] && [ ! -e "$work/synced" ]
check "new files: no fdatasync" $?
files=$(find "$work/f" -type f | wc -l)
MURALIX_FAULT_LOG=$work/synced faulty "$bin" -q --gw "$work/old.ans" "$work/f/pic.bas" </dev/null
[ $? -eq 0 ] && [ "$files" -ge 3 ] && [ "$(wc -l <"$work/synced")" -eq "$files" ] &&
  ! grep -Eqv '^(\.muralix-|#[0-9]+ \(deleted\)$)' "$work/synced"
check "over an earlier program: each of its $files files' temporary flushed before its rename" $?
before=$(contents "$work/f")
for form in --gw ""; do
  MURALIX_FAULT_SYNC=1 faulty "$bin" $form "$work/new.ans" "$work/f/pic.bas" \
    >"$work/stdout" 2>"$work/stderr" </dev/null
  status=$?
  [ $status -ne 0 ] && grep -q "Input/output error" "$work/stderr" &&
    [ "$(contents "$work/f")" = "$before" ] && no_temporary "$work/f"
  check "a flush that fails (${form:-default form}): a failure, the earlier program byte for byte (got $status)" $?
done

# A real full disk: a file system of 1 MB (root only; skipped elsewhere).
mkdir "$work/tmpfs"
if mount -t tmpfs -o size=1m tmpfs "$work/tmpfs" 2>/dev/null; then
  trap 'umount "$work/tmpfs"; rm -rf "$work"' EXIT
  head -c 300000 "$work/old.ans" >"$work/small.ans"
  cat "$work/new.ans" "$work/new.ans" "$work/new.ans" "$work/new.ans" >"$work/huge.ans"
  for form in "" --gw; do
    rm -rf "$work/tmpfs/"* "$work/tmpfs/".muralix-* 2>/dev/null
    "$bin" -q $form "$work/small.ans" "$work/tmpfs/PIC.BAS" </dev/null
    before=$(contents "$work/tmpfs")
    "$bin" -q $form "$work/huge.ans" "$work/tmpfs/PIC.BAS" >"$work/stdout" 2>"$work/stderr" </dev/null
    status=$?
    [ $status -eq 2 ] && grep -q "No space left on device" "$work/stderr" &&
      [ "$(contents "$work/tmpfs")" = "$before" ] && no_temporary "$work/tmpfs"
    check "a full 1 MB file system (${form:-default form}): exit 2, the earlier program byte for byte (got $status)" $?
  done
else
  echo "skipped: a 1 MB tmpfs cannot be mounted here (needs root): the full-disk cases on a real file system"
fi

finish
