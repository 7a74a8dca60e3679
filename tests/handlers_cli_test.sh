#!/usr/bin/env bash
# The built binary on pictures that use the escape sequences: whole output
# files, and the run-time failures the sequences can raise.
# Usage: handlers_cli_test.sh MURALIX FIXTURES
set -u
source "$(dirname "$0")/cli_lib.sh"

golden small_road.ans small_road.bas
golden small_road.ans small_road_b.bas /B
golden worked.ans worked.bas
golden worked.ans worked_l.bas /L
golden worked.ans worked_b.bas /B
golden absolute.ans absolute.bas
golden cursor_runs.ans cursor_runs.bas
golden tall.ans tall.bas
golden save_restore.ans save_restore.bas

# A run-time failure where no file stood: exit 2, the whole report on
# standard output, and the output file holding the header and exactly the
# statements given.
head -n 5 "$fixtures/small_road.bas" >"$work/header"  # the five header lines
runtime_failure() {  # name, message, input bytes, expected statements, switches...
  local name=$1 message=$2 input=$3 statements=$4
  shift 4
  printf '%b' "$input" >"$work/in.ans"
  rm -f "$work/out.bas"
  "$bin" "$work/in.ans" "$work/out.bas" "$@" >"$work/stdout" 2>"$work/stderr" </dev/null
  local status=$?
  local report out
  report=$(printf '\r\n%s in line No line number in module MURALIX  at address ' "$message")
  out=$(cat "$work/stdout"; printf x)
  out=${out%x}
  [ $status -eq 2 ] && [ "${out:0:${#report}}" = "$report" ] &&
    [[ "${out:${#report}}" =~ ^[0-9A-F]{4}:[0-9A-F]{4}$'\r\n'$ ]] &&
    cmp -s "$work/out.bas" <(cat "$work/header"; printf '%b' "$statements")
  check "run-time failure: $name" $?
}

runtime_failure "a count past 16 bits" "Overflow" '\033[40000C' ''
runtime_failure "a fraction before %" "Type mismatch" '\033[1.5%C' ''
runtime_failure "a negative line feed count" "Illegal function call" '\033[-1E' ''
runtime_failure "row 30" "Illegal function call" '\033[30;5H' 'LOCATE 30, 5'
# The statements before stay, the refused LOCATE is the last one; pending
# text is lost.
runtime_failure "row 30 after text" "Illegal function call" '\033[1;31mab\033[30;5Hcd' \
  'COLOR  12: PRINT "ab";: LOCATE 30, 5'
runtime_failure "row 30 after text, one per line" "Illegal function call" \
  '\033[1;31mab\033[30;5Hcd' 'COLOR  12\r\nPRINT "ab";\r\nLOCATE 30, 5\r\n' /L
runtime_failure "pending text before an overflow is lost" "Overflow" 'ab\033[40000C' 'COLOR  7'

# Over an earlier program the failure writes nothing: the program stays
# byte for byte, and the report says so.
cp "$fixtures/small_road.bas" "$work/out.bas"
printf '\033[30;5H' >"$work/in.ans"
"$bin" "$work/in.ans" "$work/out.bas" >"$work/stdout" 2>"$work/stderr" </dev/null
[ $? -eq 2 ] && cmp -s "$work/out.bas" "$fixtures/small_road.bas" &&
  [ "$(tail -n 1 "$work/stderr")" = "muralix: $work/out.bas: the earlier program and its parts are kept as they were: nothing of the new one is written" ]
check "run-time failure over an earlier program: kept byte for byte, and said so" $?

finish
