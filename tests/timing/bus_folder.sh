# shellcheck shell=bash
# Sourced by the scripts that run D-Bus services on a bus of their own (system_realtime_kit.sh,
# bench/realtime_kit.sh).
#
# bus_folder PREFIX: makes a folder /tmp/PREFIX-XXXXXX that every user can enter (a command run
# as another user must reach the bus socket) and sets $folder to it. When the script exits, the
# processes whose ids are in the array `pids` are ended and the folder is removed.
pids=()
bus_folder() {
  folder="$(mktemp -d "/tmp/$1-XXXXXX")"
  chmod 755 "$folder"
  trap bus_folder_cleanup EXIT
}
bus_folder_cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$folder"
}

# bus_config LISTEN: a dbus-daemon configuration on standard output, listening on LISTEN with
# EXTERNAL authentication; the lines on standard input (the policy) complete it.
bus_config() {
  cat <<CONFIG
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <listen>$1</listen>
  <auth>EXTERNAL</auth>
CONFIG
  cat
  echo "</busconfig>"
}
