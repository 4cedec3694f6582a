#!/usr/bin/env bash
# Runs a command beside Debian's own RealtimeKit as a desktop has it: rtkit-daemon on a system
# bus with the system bus policy, asking Debian's polkitd, whose rules allow RealtimeKit's two
# actions to every user (as a desktop session's "allow_active" does for its user). All of it
# on a bus of its own, in a private mount namespace (polkitd reads its rules from fixed
# folders; a folder of ours is bound over them there), so the machine's bus, polkit and rtkit
# are never touched. Needs root: rtkit-daemon starts as root and drops to its user.
#
# Usage: system_realtime_kit.sh [RTKIT-OPTION]... -- COMMAND [ARG]...
#   RTKIT-OPTION: passed to rtkit-daemon (e.g. --actions-per-burst-max=3).
# COMMAND runs with DBUS_SYSTEM_BUS_ADDRESS pointing at the bus; its exit status is the
# script's. Status 77: something needed is missing (not root, no rtkit, no polkitd); the
# reason is on stderr. Status 78: the services did not come up (their log is on stderr).
set -euo pipefail

rtkit_daemon=${VALOMER_RTKIT_DAEMON:-/usr/libexec/rtkit-daemon}
polkitd=${VALOMER_POLKITD:-/usr/lib/polkit-1/polkitd}
dbus_daemon=${VALOMER_DBUS_DAEMON:-dbus-daemon}

skip() { echo "system_realtime_kit.sh: $*" >&2; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "needs root (rtkit-daemon starts as root)"
[ -x "$rtkit_daemon" ] || skip "no $rtkit_daemon (package rtkit)"
[ -x "$polkitd" ] || skip "no $polkitd (package polkitd)"
getent passwd rtkit >/dev/null || skip "no user rtkit"
getent passwd polkitd >/dev/null || skip "no user polkitd"

if [ "${VALOMER_RTKIT_NAMESPACE:-}" != 1 ]; then
  export VALOMER_RTKIT_NAMESPACE=1
  exec unshare -m --propagation private "$0" "$@"
fi

rtkit_options=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do rtkit_options+=("$1"); shift; done
[ "${1:-}" = -- ] || { echo "usage: $0 [RTKIT-OPTION]... -- COMMAND [ARG]..." >&2; exit 2; }
shift
[ $# -gt 0 ] || { echo "usage: $0 [RTKIT-OPTION]... -- COMMAND [ARG]..." >&2; exit 2; }

# shellcheck source-path=SCRIPTDIR source=bus_folder.sh
. "$(dirname "$0")/bus_folder.sh"
bus_folder valomer-system-bus

# The system bus's own policy (as /usr/share/dbus-1/system.conf has it: no name owned and no
# method called unless a service's file in system.d allows it), on a socket of our own.
bus_config "unix:path=$folder/system_bus_socket" > "$folder/bus.conf" <<'EOF'
  <type>system</type>
  <policy context="default">
    <allow user="*"/>
    <deny own="*"/>
    <deny send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus"/>
    <allow send_destination="org.freedesktop.DBus"
           send_interface="org.freedesktop.DBus.Introspectable"/>
    <allow send_destination="org.freedesktop.DBus"
           send_interface="org.freedesktop.DBus.Properties"/>
  </policy>
  <includedir>/usr/share/dbus-1/system.d</includedir>
EOF

# polkitd reads rules from these two folders only: ours stands in for both here.
mkdir "$folder/rules.d"
cat > "$folder/rules.d/50-valomer-realtime.rules" <<'EOF'
polkit.addRule(function(action, subject) {
  if (action.id.indexOf("org.freedesktop.RealtimeKit1.") == 0) return polkit.Result.YES;
});
EOF
chmod -R a+rX "$folder/rules.d"
for rules in /etc/polkit-1/rules.d /usr/share/polkit-1/rules.d; do
  [ -d "$rules" ] && mount --bind "$folder/rules.d" "$rules"
done

address="unix:path=$folder/system_bus_socket"
export DBUS_SYSTEM_BUS_ADDRESS="$address"
log="$folder/log.txt"

coproc BUS { exec "$dbus_daemon" --config-file="$folder/bus.conf" --nofork --print-address=1 2>>"$log"; }
pids+=("$BUS_PID")
read -r -t 20 _ <&"${BUS[0]}" || { echo "dbus-daemon did not start" >&2; cat "$log" >&2; exit 78; }

"$polkitd" --no-debug >>"$log" 2>&1 &
pids+=("$!")
# Its own resource limits off: a system rtkit-daemon of the same user would leave this one no
# room under their RLIMIT_NPROC of 3.
"$rtkit_daemon" --stderr --no-limit-resources "${rtkit_options[@]}" >>"$log" 2>&1 &
pids+=("$!")

serving() {
  busctl --address="$address" get-property "$1" "$2" "$3" "$4" >/dev/null 2>&1
}
up=0
for _ in $(seq 200); do
  if serving org.freedesktop.RealtimeKit1 /org/freedesktop/RealtimeKit1 \
       org.freedesktop.RealtimeKit1 MaxRealtimePriority &&
     serving org.freedesktop.PolicyKit1 /org/freedesktop/PolicyKit1/Authority \
       org.freedesktop.PolicyKit1.Authority BackendName; then
    up=1
    break
  fi
  sleep 0.05
done
[ "$up" = 1 ] || { echo "rtkit-daemon or polkitd did not come up" >&2; cat "$log" >&2; exit 78; }

status=0
"$@" || status=$?
if [ -n "${VALOMER_RTKIT_LOG:-}" ]; then cp "$log" "$VALOMER_RTKIT_LOG"; fi
exit "$status"
