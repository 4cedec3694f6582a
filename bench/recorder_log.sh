#!/usr/bin/env bash
# The recorder logging on the simulated module: `valomer-record --interval I --duration D` to a
# file, its processor time and peak memory from GNU time, and the lateness of every sample
# (started_ms - time_ms) from the file it wrote: median, p99, p99.9 and worst, against the
# interval, and how many started more than a tenth of the interval late. One line:
#   recorder_log interval_ms=I samples=N late=K p50_ms=X p99_ms=X p999_ms=X worst_ms=X
#                cpu_s=X wall_s=X peak_rss_mb=X load=L
# `load` is the one-minute load average as the log began. Run it masked (the recorder's ports
# are set to the simulated module here, COM1 to nothing):
#   scripts/masked.sh bench/recorder_log.sh BUILD-FOLDER INTERVAL DURATION   (e.g. 10ms 10min)
set -euo pipefail

build="${1:?usage: recorder_log.sh BUILD-FOLDER INTERVAL DURATION}"
interval="${2:?interval, e.g. 10ms}"
duration="${3:?duration, e.g. 10min}"
recorder="$build/src/app/valomer-record"
[ "${VALOMER_MASKED:-}" = 1 ] || { echo "recorder_log.sh: run it under scripts/masked.sh" >&2; exit 1; }
[ -x "$recorder" ] || { echo "recorder_log.sh: $recorder is not built" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
load="$(cut -d' ' -f1 /proc/loadavg)"
VALOMER_COM1=/nonexistent/c1 VALOMER_COM2=sim /usr/bin/time -f '%U %S %e %M' -o "$work/time" \
  "$recorder" --interval "$interval" --duration "$duration" --output "$work/log.csv" 2>"$work/stderr" || {
  cat "$work/stderr" >&2
  exit 1
}
python3 - "$work/log.csv" "$work/time" "$load" <<'PY'
import sys
rows, interval = [], None
with open(sys.argv[1]) as log:
    for line in log:
        if line.startswith('# interval:'):
            interval = float(line.split()[2])
        elif line[0].isdigit():
            t, _, started = line.strip().split(',')
            rows.append(max(0.0, float(started) - float(t)))
rows.sort()
def at(q):
    return rows[min(len(rows) - 1, int(q * len(rows)))]
user, system, wall, rss_kb = open(sys.argv[2]).read().split()
print(f"recorder_log interval_ms={interval:g} samples={len(rows)} "
      f"late={sum(1 for r in rows if r > interval / 10)} p50_ms={at(0.5):.3f} p99_ms={at(0.99):.3f} "
      f"p999_ms={at(0.999):.3f} worst_ms={rows[-1]:.3f} cpu_s={float(user) + float(system):.2f} "
      f"wall_s={float(wall):.1f} peak_rss_mb={int(rss_kb) / 1024:.1f} load={sys.argv[3]}")
PY
