# Sourced by the scripts that start Windows programs under Wine: Wine maps /dev/ttyS* to COM
# names, and on these machines /dev/ttyS0 is the console, so they run only where every
# /dev/ttyS* is masked by /dev/null (scripts/masked.sh).
# refuse_unless_serial_devices_masked NAME: ends the script, status 2, naming NAME, otherwise.
refuse_unless_serial_devices_masked() {
  local device
  for device in /dev/ttyS*; do
    [ -e "$device" ] || continue
    if [ ! -c "$device" ] || [ "$(stat -L -c '%t,%T' "$device")" != "1,3" ]; then
      echo "$1: $device is not masked by /dev/null; run me as scripts/masked.sh $0" >&2
      exit 2
    fi
  done
}
