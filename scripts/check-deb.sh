#!/usr/bin/env bash
# Checks the Debian packages that scripts/make-deb.sh built, valomer (the window) and
# valomer-record (the recorder): their names and relations, that each holds exactly what its
# install component installs and what a desktop needs, that the recorder's needs no Qt, that the
# desktop entry and the AppStream file validate, and that lintian finds no error.
# Usage: scripts/check-deb.sh [build-folder]      (default build-deb)
set -euo pipefail
cd "$(dirname "$0")/.."
folder="${1:-build-deb}"
failures=0
fail() { echo "check-deb: $*" >&2; failures=$((failures + 1)); }

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$folder/CMakeCache.txt")"
window="$folder/valomer_${version}_amd64.deb"
recorder="$folder/valomer-record_${version}_amd64.deb"
for package in "$window" "$recorder"; do
  [ -f "$package" ] || { echo "check-deb: no $package; run scripts/make-deb.sh first" >&2; exit 1; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# ---- Control fields ---------------------------------------------------------------------------
field() { dpkg-deb --field "$1" "$2"; }
package_names() { tr ',|' '\n\n' <<<"$1" | sed 's/^ *//; s/[ (].*//' | sed '/^$/d'; }
for package in "$window" "$recorder"; do
  name="$(basename "$package" | cut -d_ -f1)"
  [ "$(field "$package" Package)" = "$name" ] || fail "$package: Package is '$(field "$package" Package)'"
  [ "$(field "$package" Version)" = "$version" ] || fail "$name: Version '$(field "$package" Version)' is not $version"
  [ "$(field "$package" Architecture)" = amd64 ] || fail "$name: Architecture is '$(field "$package" Architecture)'"
  echo "$name Depends: $(field "$package" Depends)"
  echo "$name Recommends: $(field "$package" Recommends)"
done

# The window: its shared libraries (dpkg-shlibdeps), what Qt loads at run time that shlibdeps
# cannot see, and libcanberra for the cues; no Qt Multimedia.
depends="$(field "$window" Depends)"
for wanted in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libcanberra0 libftdi1-2 \
              qt6-qpa-plugins fonts-dejavu-core; do
  package_names "$depends" | grep -qxF "$wanted" || fail "valomer: Depends lacks $wanted"
done
package_names "$depends" | grep -i multimedia && fail "valomer: Depends names a multimedia package"
recommends="$(field "$window" Recommends)"
for wanted in valomer-record fonts-dejavu-extra pipewire-pulse libcanberra-pulse qt6-translations-l10n; do
  package_names "$recommends" | grep -qxF "$wanted" || fail "valomer: Recommends lacks $wanted"
done
grep -qF "valomer-record (= $version)" <<<"$recommends" || fail "valomer: recommends another version of valomer-record"

# The recorder: only the runtimes, sd-bus and libftdi1 with libusb (FTDI adapters) it links,
# nothing of the window's.
depends="$(field "$recorder" Depends)"
for wanted in libc6 libstdc++6 libsystemd0 libftdi1-2 libusb-1.0-0; do
  package_names "$depends" | grep -qxF "$wanted" || fail "valomer-record: Depends lacks $wanted"
done
while read -r needed; do
  case "$needed" in
    libc6 | libgcc-s1 | libstdc++6 | libsystemd0 | libftdi1-2 | libusb-1.0-0) ;;
    *) fail "valomer-record: Depends names $needed, which the recorder does not link" ;;
  esac
done < <(package_names "$depends")
[ -z "$(field "$recorder" Recommends)" ] || fail "valomer-record: recommends what it does not use"

# ---- Files ------------------------------------------------------------------------------------
# files_of <folder>: every file and link under it, as a path from its root.
files_of() { (cd "$1" && find . -mindepth 1 ! -type d | sed 's|^\./|/|' | sort); }
dpkg-deb --extract "$window" "$work/window"
dpkg-deb --extract "$recorder" "$work/recorder"
files_of "$work/window" >"$work/window.packaged"
files_of "$work/recorder" >"$work/recorder.packaged"

# Each package holds exactly what `cmake --install` installs of its component under /usr, no
# more, no less; and the two components are everything that is installed.
for component in window recorder; do
  DESTDIR="$work/$component.installed" cmake --install "$folder" --prefix /usr --component "$component" >/dev/null
  files_of "$work/$component.installed" >"$work/$component.install-rules"
  if ! diff -u "$work/$component.install-rules" "$work/$component.packaged" >"$work/difference"; then
    fail "the $component package and its install rules differ (- install rules, + package):"
    cat "$work/difference" >&2
  fi
done
DESTDIR="$work/all.installed" cmake --install "$folder" --prefix /usr >/dev/null
files_of "$work/all.installed" >"$work/all.install-rules"
if ! sort -m "$work/window.packaged" "$work/recorder.packaged" | diff -u "$work/all.install-rules" - >"$work/difference"; then
  fail "the two packages are not everything that is installed (- install rules, + packages):"
  cat "$work/difference" >&2
fi

# What a desktop and Debian need, by name, in the package that should hold it.
recorder_required=(/usr/bin/valomer-record /usr/share/man/man1/valomer-record.1.gz
  /usr/lib/udev/rules.d/60-valomer-record-ftdi.rules
  /usr/share/doc/valomer-record/copyright /usr/share/doc/valomer-record/changelog.gz)
window_required=(
  /usr/bin/valomer /usr/lib/valomer/valomer /usr/lib/valomer/3.wav /usr/lib/valomer/6.wav
  /usr/share/applications/io.github.valomer.Valomer.desktop
  /usr/share/metainfo/io.github.valomer.Valomer.metainfo.xml
  /usr/share/icons/hicolor/scalable/apps/valomer.svg
  /usr/share/man/man1/valomer.1.gz
  /usr/lib/udev/rules.d/60-valomer-ftdi.rules
  /usr/share/doc/valomer/copyright /usr/share/doc/valomer/changelog.gz)
for size in 16 22 24 32 48 64 128 256; do
  window_required+=("/usr/share/icons/hicolor/${size}x${size}/apps/valomer.png")
done
for path in "${recorder_required[@]}"; do
  grep -qxF "$path" "$work/recorder.packaged" || fail "valomer-record: missing $path"
done
for path in "${window_required[@]}"; do
  grep -qxF "$path" "$work/window.packaged" || fail "valomer: missing $path"
done

# Every command on PATH is a program file in its package and has its manual page there.
for root in "$work/window" "$work/recorder"; do
  for command in "$root"/usr/bin/*; do
    name="$(basename "$command")"
    [ -x "$(readlink -f "$command")" ] || fail "/usr/bin/$name leads to no program file in its package"
    [ -f "$root/usr/share/man/man1/$name.1.gz" ] || fail "/usr/bin/$name has no manual page in its package"
  done
done
# The recorder's program file links no Qt, no sound library, nothing of the window's.
linked="$(objdump -p "$work/recorder/usr/bin/valomer-record" | sed -n 's/^ *NEEDED *//p')"
echo "valomer-record links: $(tr '\n' ' ' <<<"$linked")"
grep -iE 'qt|canberra|asound' <<<"$linked" && fail "valomer-record links a library of the window's"
# The program finds its cues beside its own file, which the link in /usr/bin resolves to.
program="$(readlink -f "$work/window/usr/bin/valomer")"
[ "$program" = "$work/window/usr/lib/valomer/valomer" ] || fail "/usr/bin/valomer leads to ${program#$work/window}"
for cue in 3.wav 6.wav; do
  [ -f "$(dirname "$program")/$cue" ] || fail "$cue is not beside the program file"
done

# ---- Desktop entry and AppStream --------------------------------------------------------------
root="$work/window"
desktop="$root/usr/share/applications/io.github.valomer.Valomer.desktop"
metainfo="$root/usr/share/metainfo/io.github.valomer.Valomer.metainfo.xml"
desktop-file-validate "$desktop" || fail "the desktop entry does not validate"
appstreamcli validate --no-net "$metainfo" || fail "the AppStream file does not validate"
icon="$(sed -n 's/^Icon=//p' "$desktop")"
[ -f "$root/usr/share/icons/hicolor/48x48/apps/$icon.png" ] || fail "no icon named $icon"
exec_name="$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")"
[ -e "$root/usr/bin/$exec_name" ] || fail "the desktop entry starts $exec_name, which is not in /usr/bin"
grep -q "<launchable type=\"desktop-id\">$(basename "$desktop")</launchable>" "$metainfo" \
  || fail "the AppStream file does not launch $(basename "$desktop")"
newest_release="$(grep -o '<release version="[^"]*"' "$metainfo" | head -1 | cut -d'"' -f2)"
[ "$newest_release" = "$version" ] || fail "the AppStream file's newest release is $newest_release, not $version"
for component_and_name in window:valomer recorder:valomer-record; do
  component="${component_and_name%%:*}" name="${component_and_name#*:}"
  logged="$(zcat "$work/$component/usr/share/doc/$name/changelog.gz" | dpkg-parsechangelog -l - -S Version)"
  [ "$logged" = "$version" ] || fail "$name: the change log's newest version is $logged, not $version"
done

# ---- lintian ----------------------------------------------------------------------------------
# Neither an error nor a warning. One tag of the lowest level, info, stays and is shown:
# binary-has-unneeded-section .comment: the compiler's version note in the program file, which
# CPack's plain strip keeps (Debian's own dh_strip would drop it); it costs a few bytes.
lintian --fail-on error,warning --display-level ">=info" "$window" "$recorder" || fail "lintian"

if [ "$failures" -ne 0 ]; then
  echo "check-deb: $failures failures" >&2
  exit 1
fi
echo "check-deb: $window and $recorder are fine"
