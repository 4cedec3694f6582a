#!/usr/bin/env bash
# Checks the Debian package that scripts/make-deb.sh built: its name, its relations, that it holds
# exactly what the install rules install and what a desktop needs, that the desktop entry and
# the AppStream file validate, and that lintian finds no error.
# Usage: scripts/check-deb.sh [build-folder]      (default build-deb)
set -euo pipefail
cd "$(dirname "$0")/.."
folder="${1:-build-deb}"
failures=0
fail() { echo "check-deb: $*" >&2; failures=$((failures + 1)); }

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$folder/CMakeCache.txt")"
package="$folder/valomer_${version}_amd64.deb"
[ -f "$package" ] || { echo "check-deb: no $package; run scripts/make-deb.sh first" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# ---- Control fields ---------------------------------------------------------------------------
field() { dpkg-deb --field "$package" "$1"; }
[ "$(field Package)" = valomer ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version '$(field Version)' is not $version"
[ "$(field Architecture)" = amd64 ] || fail "Architecture is '$(field Architecture)'"
depends="$(field Depends)"
echo "Depends: $depends"
echo "Recommends: $(field Recommends)"
package_names() { tr ',|' '\n\n' <<<"$1" | sed 's/^ *//; s/[ (].*//'; }
# From the shared libraries (dpkg-shlibdeps), and what Qt loads at run time that it cannot see.
for wanted in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6multimedia6 \
              qt6-qpa-plugins fonts-dejavu-core; do
  package_names "$depends" | grep -qxF "$wanted" || fail "Depends lacks $wanted"
done
for wanted in fonts-dejavu-extra qt6-translations-l10n; do
  package_names "$(field Recommends)" | grep -qxF "$wanted" || fail "Recommends lacks $wanted"
done

# ---- Files ------------------------------------------------------------------------------------
root="$work/root"
dpkg-deb --extract "$package" "$root"
(cd "$root" && find . -mindepth 1 ! -type d | sed 's|^\./|/|' | sort) >"$work/packaged"

# The package holds exactly what `cmake --install` installs under /usr, no more, no less.
DESTDIR="$work/installed" cmake --install "$folder" --prefix /usr >/dev/null
(cd "$work/installed" && find . -mindepth 1 ! -type d | sed 's|^\./|/|' | sort) >"$work/install-rules"
if ! diff -u "$work/install-rules" "$work/packaged" >"$work/difference"; then
  fail "the package and the install rules differ (- install rules, + package):"
  cat "$work/difference" >&2
fi

# What a desktop and Debian need, by name.
required=(
  /usr/bin/valomer /usr/bin/valomer-record /usr/share/man/man1/valomer-record.1.gz
  /usr/lib/valomer/valomer /usr/lib/valomer/3.wav /usr/lib/valomer/6.wav
  /usr/share/applications/io.github.valomer.Valomer.desktop
  /usr/share/metainfo/io.github.valomer.Valomer.metainfo.xml
  /usr/share/icons/hicolor/scalable/apps/valomer.svg
  /usr/share/man/man1/valomer.1.gz
  /usr/share/doc/valomer/copyright /usr/share/doc/valomer/changelog.gz)
for size in 16 22 24 32 48 64 128 256; do
  required+=("/usr/share/icons/hicolor/${size}x${size}/apps/valomer.png")
done
for path in "${required[@]}"; do
  grep -qxF "$path" "$work/packaged" || fail "missing $path"
done

# Every command on PATH is a program file in the package and has its manual page.
for command in "$root"/usr/bin/*; do
  name="$(basename "$command")"
  [ -x "$(readlink -f "$command")" ] || fail "/usr/bin/$name leads to no program file in the package"
  [ -f "$root/usr/share/man/man1/$name.1.gz" ] || fail "/usr/bin/$name has no manual page"
done
# The program finds its cues beside its own file, which the link in /usr/bin resolves to.
program="$(readlink -f "$root/usr/bin/valomer")"
[ "$program" = "$root/usr/lib/valomer/valomer" ] || fail "/usr/bin/valomer leads to ${program#$root}"
for cue in 3.wav 6.wav; do
  [ -f "$(dirname "$program")/$cue" ] || fail "$cue is not beside the program file"
done

# ---- Desktop entry and AppStream --------------------------------------------------------------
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
logged="$(zcat "$root/usr/share/doc/valomer/changelog.gz" | dpkg-parsechangelog -l - -S Version)"
[ "$logged" = "$version" ] || fail "the change log's newest version is $logged, not $version"

# ---- lintian ----------------------------------------------------------------------------------
# Neither an error nor a warning. One tag of the lowest level, info, stays and is shown:
# binary-has-unneeded-section .comment: the compiler's version note in the program file, which
# CPack's plain strip keeps (Debian's own dh_strip would drop it); it costs a few bytes.
lintian --fail-on error,warning --display-level ">=info" "$package" || fail "lintian"

if [ "$failures" -ne 0 ]; then
  echo "check-deb: $failures failures" >&2
  exit 1
fi
echo "check-deb: $package is fine"
