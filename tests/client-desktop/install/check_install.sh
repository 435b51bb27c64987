#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a desktop finds there: the program
# with its libraries, the desktop entry (desktop-file-validate) whose Exec and Icon lines name
# files of the prefix and that handles the program's link scheme, and the icon at each size in
# the hicolor theme.
#   check_install.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

program=$prefix/bin/nuvaro
[ -x "$program" ] || fail "no program at $program"
missing=$(ldd "$program" | grep 'not found' || true)
[ -z "$missing" ] || fail "libraries not found from the prefix: $missing"
# The run path leads into the prefix, never back into the build folder.
if readelf -d "$program" | grep -E 'R(UN)?PATH' | grep -qF "$build"; then
  fail "the installed program's run path names the build folder"
fi
"$program" --version | grep -q '^Nuvaro 4\.0\.21\.' || fail "nuvaro --version: $("$program" --version)"

entry=$prefix/share/applications/Nuvaro.desktop
[ -f "$entry" ] || fail "no desktop entry at $entry"
desktop-file-validate "$entry" || fail "desktop-file-validate refused $entry"
exec_line=$(sed -n 's/^Exec=//p' "$entry")
[ "$exec_line" = "$program %U" ] || fail "Exec=$exec_line does not start $program"
# A link of the program's scheme opened elsewhere is handed to the program: the desktop finds the
# entry through the scheme's MIME type, as xdg-open does.
applications=$prefix/share/applications
update-desktop-database "$applications"
handler=$(XDG_DATA_DIRS=$prefix/share XDG_DATA_HOME=$prefix/no-home XDG_CONFIG_HOME=$prefix/no-home \
  XDG_CURRENT_DESKTOP= xdg-mime query default x-scheme-handler/nuvaro)
[ "$handler" = Nuvaro.desktop ] || fail "no handler of nuvaro: links in $applications (got '$handler')"
icon=$(sed -n 's/^Icon=//p' "$entry")
[ -f "$icon" ] || fail "Icon=$icon is no file"

for size in 16 22 24 32 48 64 128 256; do
  png=$prefix/share/icons/hicolor/${size}x${size}/apps/nuvaro.png
  [ -f "$png" ] || fail "no ${size}px icon"
  dimensions=$(identify -format '%wx%h' "$png")
  [ "$dimensions" = "${size}x${size}" ] || fail "$png is $dimensions"
done
[ -f "$prefix/share/icons/hicolor/scalable/apps/nuvaro.svg" ] || fail "no scalable icon"
echo "installed layout checked under $prefix"
