#!/usr/bin/env bash
# Runs a test command in private mount and network namespaces: its own /tmp (so the fixed
# FIFO paths /tmp/PRESSBUF and /tmp/PRESSBUF_RET are its own), its own loopback (so UDP port
# 2233 is its own) and its own X server. Several test runs on one machine, also from other
# checkouts, then cannot collide. Where namespaces are not allowed the command runs as it is,
# and the tests' CTest resource locks keep one run's tests apart.
#   isolated.sh [--no-x] COMMAND ...     (--no-x: no X server is started)
set -uo pipefail

if [ -z "${BRISOLEX_ISOLATED:-}" ] && unshare --mount --net --fork true 2>/dev/null; then
  exec unshare --mount --net --fork env BRISOLEX_ISOLATED=1 bash "$0" "$@"
fi

if [ -n "${BRISOLEX_ISOLATED:-}" ]; then
  mount -t tmpfs -o mode=1777 tmpfs /tmp
  ip link set lo up 2>/dev/null || true
  # The outer display is out of reach here (its socket lives in the outer /tmp and network).
  unset DISPLAY
fi

export BRISOLEX_WRAPPED=1
with_x=1
if [ "${1:-}" = "--no-x" ]; then
  with_x=0
  shift
fi

case " $* " in
  *" --gtest_list_tests "*) exec "$@" ;;
esac

if [ "$with_x" -eq 1 ] && [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 90 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
  done
  Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY="$display"
  for _ in $(seq 1 200); do
    [ -e "/tmp/.X11-unix/X${display#:}" ] && break
    sleep 0.02
  done
  "$@"
  rc=$?
  kill "$xvfb_pid" 2>/dev/null
  wait "$xvfb_pid" 2>/dev/null
  exit $rc
fi
exec "$@"
