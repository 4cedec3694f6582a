#!/usr/bin/env bash
# The capture schedule (bench/capture) three ways: as root (SCHED_FIFO on asking), as an
# ordinary user (nobody) granted realtime by RealtimeKit, and as the same user with no
# RealtimeKit (the normal class). RealtimeKit is the stand-in built with the tests, which grants
# for real, or with --real Debian's own rtkit-daemon asking Debian's polkitd on a system bus of
# their own (tests/timing/system_realtime_kit.sh); either runs on a private bus, so the
# machine's own bus is never touched.
#
# Needs root (to grant, and to run the capture as another user), a quiet machine (load well
# under 0.5) and a full build (the capture benchmark needs Qt). Run it masked:
#   scripts/masked.sh bench/realtime_kit.sh BUILD-FOLDER [ROUNDS] [--real]
# ROUNDS (default 3) records per time base and way. The real rtkit-daemon refuses a user more
# than 25 requests in 20 s: keep ROUNDS at 4 or less with --real.
set -euo pipefail

build="${1:?usage: realtime_kit.sh BUILD-FOLDER [ROUNDS] [--real]}"
rounds="${2:-3}"
real="${3:-}"
capture="$build/bench/capture"
stand_in="$build/tests/timing/realtime_kit_stand_in"
here="$(cd "$(dirname "$0")" && pwd)"

[ "$(id -u)" -eq 0 ] || { echo "realtime_kit.sh: needs root" >&2; exit 1; }
[ "${VALOMER_MASKED:-}" = 1 ] || { echo "realtime_kit.sh: run it under scripts/masked.sh" >&2; exit 1; }
for program in "$capture" "$stand_in"; do
  [ -x "$program" ] || { echo "realtime_kit.sh: $program is not built" >&2; exit 1; }
done

as_user() { setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all "$@"; }

if [ "$real" = --real ]; then
  echo "== root: SCHED_FIFO on asking"
  "$capture" "$rounds"
  echo "== nobody: realtime from Debian's rtkit-daemon, asking Debian's polkitd"
  "$here/../tests/timing/system_realtime_kit.sh" -- \
    setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all "$capture" "$rounds"
  echo "== nobody: no RealtimeKit, the normal class"
  as_user env DBUS_SYSTEM_BUS_ADDRESS="unix:path=/nonexistent" "$capture" "$rounds"
  exit 0
fi

# shellcheck source-path=SCRIPTDIR source=../tests/timing/bus_folder.sh
. "$here/../tests/timing/bus_folder.sh"
bus_folder valomer-bench-bus
bus_config "unix:dir=$folder" > "$folder/bus.conf" <<'EOF'
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
EOF

# The first line dbus-daemon prints is its address.
coproc BUS { exec dbus-daemon --config-file="$folder/bus.conf" --nofork --print-address=1 2>/dev/null; }
pids+=("$BUS_PID")
read -r -t 20 address <&"${BUS[0]}"
export DBUS_SYSTEM_BUS_ADDRESS="$address"

coproc KIT { exec "$stand_in" --record "$folder/record.txt" --apply 2>/dev/null; }
pids+=("$KIT_PID")
read -r -t 20 _ <&"${KIT[0]}"
for _ in $(seq 100); do
  busctl --address="$address" get-property org.freedesktop.RealtimeKit1 \
    /org/freedesktop/RealtimeKit1 org.freedesktop.RealtimeKit1 MaxRealtimePriority \
    >/dev/null 2>&1 && break
  sleep 0.05
done

echo "== root: SCHED_FIFO on asking"
"$capture" "$rounds"
echo "== nobody: realtime from the RealtimeKit stand-in"
as_user env DBUS_SYSTEM_BUS_ADDRESS="$address" "$capture" "$rounds"
echo "== nobody: no RealtimeKit, the normal class"
as_user env DBUS_SYSTEM_BUS_ADDRESS="unix:path=$folder/no-such-socket" "$capture" "$rounds"
