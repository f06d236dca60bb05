#!/usr/bin/env bash
# Usage: tools/make_sim_board.sh DIR [options]
# Makes a simulated board in DIR for running the relay without a board (BRISOLEX_BOARD_ROOT=DIR):
#   DIR/dev/mem                  sparse file of 5 GiB (the system timer lies up to 0xFE003000)
#   DIR/dev/ttyAMA0              with --pty: symbolic link to a pseudo-terminal
#   DIR/sys/class/gpio/export    plain file (a real kernel would create the pin folder)
#   DIR/sys/class/gpio/gpioN/    direction and value: key inputs 17, 18, 27 ("in", value 1 =
#                                high, no key held) and SPI lines 20, 21, 26 ("out", value 0)
#   DIR/home/pi/                 empty; put Z_Update_Press.sh there to arm the press update
#
# Options:
#   --pty              link dev/ttyAMA0 to a new pseudo-terminal. A background process holds its
#                      master side (pid in DIR/pty.pid); it ends when DIR/dev/ttyAMA0 is removed
#                      (so removing DIR ends it), when the process given with --owner ends,
#                      or on SIGTERM.
#   --owner PID        with --pty: the holder also ends when process PID ends (pass $$ or the
#                      test's own pid, so a board left behind in a private /tmp cannot keep it
#                      running)
#   --no-mem           leave dev/mem out (start-up then fails as on a board without /dev/mem)
#   --low PIN          key input PIN (17, 18 or 27) reads 0, as if held low; repeatable
#   --chip BASE:LABEL  add gpiochipBASE with that base and label (pinctrl-bcm2711 with 512 as
#                      on kernels from 6.6); pin folders are then numbered BASE + BCM number
#   --soc-ranges BASE  write proc/device-tree/soc/ranges with peripheral base BASE (hex, e.g.
#                      0x3F000000; 0xFE000000 is written in the two-cell form of the BCM2711)
set -euo pipefail

usage() { sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2; }

[ $# -ge 1 ] || usage
dir=$1; shift
pty=0; owner=0; mem=1; chip_base=0; chip_label=""; ranges=""; low=()
while [ $# -gt 0 ]; do
  case $1 in
    --pty) pty=1 ;;
    --owner) owner=$2; shift ;;
    --no-mem) mem=0 ;;
    --low) low+=("$2"); shift ;;
    --chip) chip_base=${2%%:*}; chip_label=${2#*:}; shift ;;
    --soc-ranges) ranges=$2; shift ;;
    *) usage ;;
  esac
  shift
done

mkdir -p "$dir/dev" "$dir/sys/class/gpio" "$dir/home/pi"
dir=$(cd "$dir" && pwd)
gpio=$dir/sys/class/gpio

[ "$mem" -eq 1 ] && truncate -s 5G "$dir/dev/mem"
: >"$gpio/export"
: >"$gpio/unexport"

if [ -n "$chip_label" ]; then
  mkdir -p "$gpio/gpiochip$chip_base"
  echo "$chip_base" >"$gpio/gpiochip$chip_base/base"
  echo "$chip_label" >"$gpio/gpiochip$chip_base/label"
  echo 54 >"$gpio/gpiochip$chip_base/ngpio"
fi

pin_folder() { # BCM number, direction, value
  local f=$gpio/gpio$((chip_base + $1))
  mkdir -p "$f"
  echo "$2" >"$f/direction"
  echo "$3" >"$f/value"
}
for pin in 17 18 27; do
  value=1
  for l in "${low[@]+"${low[@]}"}"; do [ "$l" = "$pin" ] && value=0; done
  pin_folder "$pin" in "$value"
done
for pin in 20 21 26; do pin_folder "$pin" out 0; done

if [ -n "$ranges" ]; then
  mkdir -p "$dir/proc/device-tree/soc"
  python3 - "$ranges" "$dir/proc/device-tree/soc/ranges" <<'PY'
import struct, sys
base = int(sys.argv[1], 16)
if base >= 0xFE000000:   # BCM2711: two-cell parent address
    data = struct.pack(">IIII", 0x7E000000, base >> 32, base & 0xFFFFFFFF, 0x01800000)
else:
    data = struct.pack(">III", 0x7E000000, base, 0x01000000)
open(sys.argv[2], "wb").write(data)
PY
fi

if [ "$pty" -eq 1 ]; then
  rm -f "$dir/dev/ttyAMA0" "$dir/pty.pid"
  # Detached, with its output away from the caller's pipes, so a test runner does not wait on it.
  setsid python3 - "$dir" "$owner" >/dev/null 2>&1 <<'PY' &
import os, pty, sys, time
board, owner = sys.argv[1], int(sys.argv[2])
link = os.path.join(board, "dev", "ttyAMA0")
master, slave = pty.openpty()
os.set_blocking(master, False)
os.symlink(os.ttyname(slave), link)
with open(os.path.join(board, "pty.pid"), "w") as f:
    f.write(str(os.getpid()))
def owner_alive():
    if owner <= 0:
        return True
    try:
        os.kill(owner, 0)
        return True
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
while os.path.lexists(link) and owner_alive():
    try:
        os.read(master, 4096)   # whatever the relay writes is dropped
    except (BlockingIOError, OSError):
        pass
    time.sleep(0.2)
try:
    os.unlink(link)             # a dead terminal must not look like a serial device
except OSError:
    pass
PY
  for _ in $(seq 100); do
    [ -L "$dir/dev/ttyAMA0" ] && [ -s "$dir/pty.pid" ] && break
    sleep 0.05
  done
  [ -L "$dir/dev/ttyAMA0" ] || { echo "make_sim_board: no pseudo-terminal" >&2; exit 1; }
fi
