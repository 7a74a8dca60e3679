# Shared by the scripts that drive the built binary; sourced, not run.
# Sets bin, fixtures and a scratch folder work (removed at exit), fixes the
# header date, and counts checks. Usage inside a script: source, then
# check/golden, then finish.
bin=$1
fixtures=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SOURCE_DATE_EPOCH=836438400  # 07-04-1996
source "$(dirname "${BASH_SOURCE[0]}")/check_lib.sh"

# Converts fixture $1 with switches $3... and compares with expected file $2.
golden() {
  local input=$1 expected=$2
  shift 2
  "$bin" "$fixtures/$input" "$work/out.bas" "$@" >"$work/stdout" 2>"$work/stderr" </dev/null
  local status=$?
  [ $status -eq 0 ] && cmp -s "$work/out.bas" "$fixtures/$expected" && [ ! -s "$work/stdout" ]
  check "golden $input $* -> $expected" $?
}
