#!/usr/bin/env bash
# The recorder as a desktop user without realtime rights runs it on one CPU: valomer-record
# --timebase 200 (11000 samples) on the simulated module, as the user nobody, under
# `taskset -c 0`, first beside Debian's own RealtimeKit (rtkit-daemon on a system bus of its
# own, asking Debian's polkitd, whose rule allows it, as a desktop session's does:
# tests/timing/system_realtime_kit.sh), then with no RealtimeKit at all. One line per record:
# the late-samples line the recorder printed (or "no sample late"); then how many requests the
# service granted and refused. On one CPU the ration steps out of the realtime class and back
# in, and each step back in asks RealtimeKit again.
#
# Needs root (rtkit-daemon starts as root; the records run as nobody), the recorder built, and
# for figures worth comparing a quiet machine. Run it masked:
#   scripts/masked.sh bench/realtime_kit_one_cpu.sh BUILD-FOLDER [RECORDS] [PAUSE-S]
# RECORDS (default 3) records one after another, PAUSE-S (default 0) seconds apart; each is its
# own run of the recorder, as a user's would be. RealtimeKit allows a user 25 requests in
# 20 s: a record asks some 9 times, so a third record within 20 s finds the limit reached
# (its line then names that), unless PAUSE-S spreads them out.
set -euo pipefail

build="${1:?usage: realtime_kit_one_cpu.sh BUILD-FOLDER [RECORDS] [PAUSE-S]}"
records="${2:-3}"
pause="${3:-0}"
here="$(cd "$(dirname "$0")" && pwd)"
recorder="$(cd "$build" && pwd)/src/app/valomer-record"

[ "$(id -u)" -eq 0 ] || { echo "realtime_kit_one_cpu.sh: needs root" >&2; exit 1; }
[ "${VALOMER_MASKED:-}" = 1 ] || { echo "realtime_kit_one_cpu.sh: run it under scripts/masked.sh" >&2; exit 1; }
[ -x "$recorder" ] || { echo "realtime_kit_one_cpu.sh: $recorder is not built" >&2; exit 1; }

# One record as nobody on CPU 0: its late-samples line, or that none was late.
record_once() {
  local line
  line="$(cd / && setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all \
    taskset -c 0 env VALOMER_COM1=none VALOMER_COM2=sim "$recorder" --timebase 200 \
    2>&1 >/dev/null | grep 'capture:' || true)"
  echo "${line:-valomer-record: no sample late}"
}

records_in_a_row() {
  for round in $(seq "$records"); do
    record_once
    if [ "$round" -lt "$records" ]; then sleep "$pause"; fi
  done
}

log="$(mktemp /tmp/valomer-rtkit-log-XXXXXX)"
trap 'rm -f "$log"' EXIT
echo "== nobody on CPU 0, Debian's RealtimeKit"
export -f record_once records_in_a_row
export recorder records pause
VALOMER_RTKIT_LOG="$log" "$here/../tests/timing/system_realtime_kit.sh" -- bash -c records_in_a_row
echo "rtkit: $(grep -c 'Successfully made thread' "$log" || true) requests granted," \
     "$(grep -c 'burst limit' "$log" || true) refused at its limit"
echo "== nobody on CPU 0, no RealtimeKit"
DBUS_SYSTEM_BUS_ADDRESS="unix:path=/nonexistent" records_in_a_row
