#!/usr/bin/env bash
# Runs a test command in private mount and network namespaces: its own /tmp (so the fixed
# FIFO paths /tmp/PRESSBUF and /tmp/PRESSBUF_RET are its own), its own loopback (so UDP port
# 2233 is its own) and its own X server. Several test runs on one machine, also from other
# checkouts, then cannot collide. Where namespaces are not allowed the command runs as it is,
# and the tests' CTest resource locks keep one run's tests apart.
#   isolated.sh [--isolated-only] [--no-x] COMMAND ...
#     --no-x           no X server is started
#     --isolated-only  fail where namespaces are not allowed (for tests that hold no locks)
set -uo pipefail

if [ -z "${BRISOLEX_ISOLATED:-}" ] && unshare --mount --net --fork true 2>/dev/null; then
  exec unshare --mount --net --fork env BRISOLEX_ISOLATED=1 bash "$0" "$@"
fi

here=$(cd "$(dirname "$0")" && pwd -P)
checkout=$(cd "$here/../.." && pwd -P)

with_x=1
while :; do
  case ${1:-} in
    --no-x) with_x=0 ;;
    --isolated-only)
      if [ -z "${BRISOLEX_ISOLATED:-}" ]; then
        echo "isolated.sh: no private namespaces here (the build was configured where there were); configure again" >&2
        exit 1
      fi
      ;;
    *) break ;;
  esac
  shift
done

# The folders directly in /tmp that hold what the run needs from outside: the checkout, the
# build tree (the working folder and the program's own folder), TMPDIR. Checkouts and build
# trees under /tmp are common; they are bound back into the private /tmp whole.
outer_tmp_folders() {
  local p top
  for p in "$checkout" "$PWD" "$(dirname "$1")" "${TMPDIR:-}"; do
    [ -n "$p" ] && [ -e "$p" ] || continue
    p=$(cd "$p" 2>/dev/null && pwd -P) || continue
    case $p in /tmp/?*) ;; *) continue ;; esac
    top=${p#/tmp/}
    top=${top%%/*}
    # What each run must have to itself is never shared.
    case $top in PRESSBUF | PRESSBUF_RET | .X11-unix | .X*-lock) continue ;; esac
    echo "/tmp/$top"
  done | sort -u
}

if [ -n "${BRISOLEX_ISOLATED:-}" ]; then
  # Held open across the mount, the folders stay reachable through /proc/self/fd.
  mapfile -t wanted < <(outer_tmp_folders "${1:-}")
  folders=()
  fds=()
  for f in "${wanted[@]}"; do
    exec {fd}<"$f" || continue
    folders+=("$f")
    fds+=("$fd")
  done
  if ! mount -t tmpfs -o mode=1777 tmpfs /tmp; then
    echo "isolated.sh: cannot mount a private /tmp" >&2
    exit 1
  fi
  for i in "${!folders[@]}"; do
    # -c: the fd's link names the covered folder, which must not be looked up again.
    if ! mkdir -p "${folders[$i]}" || ! mount --bind -c "/proc/self/fd/${fds[$i]}" "${folders[$i]}"; then
      echo "isolated.sh: cannot bind ${folders[$i]} into the private /tmp" >&2
      exit 1
    fi
    eval "exec ${fds[$i]}<&-"
  done
  ip link set lo up 2>/dev/null || true
  # The outer display is out of reach here (its socket lives in the outer /tmp and network).
  unset DISPLAY
fi

export BRISOLEX_WRAPPED=1

case " $* " in
  *" --gtest_list_tests "*) exec "$@" ;;
esac

if [ "$with_x" -eq 1 ] && [ -z "${DISPLAY:-}" ]; then
  # shellcheck source=../../scripts/xvfb-env
  source "$checkout/scripts/xvfb-env"
  [ -n "${DISPLAY:-}" ] || exit 1
  "$@"
  exit $?
fi
exec "$@"
