#!/usr/bin/env bash
# Runs a command in a private mount namespace in which every /dev/ttyS* is masked by
# /dev/null, so that nothing it starts can reach a real serial port (on these machines
# /dev/ttyS0 is the console). As root a plain mount namespace; otherwise a user namespace.
set -euo pipefail
if [ "${VALOMER_MASKED:-}" != 1 ]; then
  export VALOMER_MASKED=1
  if unshare -m --propagation private true 2>/dev/null; then
    exec unshare -m --propagation private "$0" "$@"
  fi
  exec unshare -r -m --propagation private "$0" "$@"
fi
for device in /dev/ttyS*; do
  [ -e "$device" ] || continue
  mount --bind /dev/null "$device"
done
exec "$@"
