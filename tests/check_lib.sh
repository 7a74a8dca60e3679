# Counting checks, shared by the test scripts; sourced, not run.
# Usage: check NAME $? after each condition; finish as the script's last word.
failed=0
passed=0

check() {  # name, condition already evaluated as $?
  if [ "$2" -eq 0 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL: $1"; fi
}

finish() {
  echo "$passed passed, $failed failed"
  [ $failed -eq 0 ]
}
