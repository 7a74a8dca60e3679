# Shared by the scripts that drive the binary in a real terminal; sourced, not
# run. Skips (status 77) where tmux is missing. Sets a scratch folder work and
# `tm`, tmux on a server of its own whose socket is in work, both removed at
# exit (tmux_end); counts checks (check_lib.sh); wait_for polls.
source "$(dirname "${BASH_SOURCE[0]}")/check_lib.sh"
if ! command -v tmux >/dev/null 2>&1; then
  echo "tmux is not installed: skipped"
  exit 77
fi
export LC_ALL=C.UTF-8
unset TMUX
work=$(mktemp -d)
# A server of its own, so that runs side by side (ctest -j) never meet. It
# stays up between cases: by default a server exits with its last session,
# and the next case's client could reach it while it was going ("server
# exited unexpectedly").
tm() { tmux -S "$work/tmux" -f /dev/null "$@"; }
tmux_end() {
  tm kill-server >/dev/null 2>&1
  rm -rf "$work"
}
trap tmux_end EXIT
if ! tm start-server \; set-option -s exit-empty off; then
  echo "FAIL: tmux could not start a server"
  exit 1
fi

# Polls `condition` (shell code) for up to $2 seconds (default 5).
wait_for() {
  local i
  for ((i = 0; i < ${2:-5} * 50; i++)); do
    eval "$1" && return 0
    sleep 0.02
  done
  return 1
}
