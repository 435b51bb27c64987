#!/usr/bin/env bash
# Checks that the Debian package's declared dependencies bring what the program loads at run time
# without linking it: the GStreamer elements behind Qt Multimedia's players (the notification and
# ringing sounds, the media viewer). dpkg-shlibdeps sees only linked libraries, so these come
# from the package's own Depends list alone.
#   check_package_depends.sh BUILD_DIR
set -euo pipefail
build=$1
fail() { echo "FAIL: $*" >&2; exit 1; }

config=$build/CPackConfig.cmake
[ -f "$config" ] || fail "no $config"
depends=$(sed -n 's/^set(CPACK_DEBIAN_PACKAGE_DEPENDS "\(.*\)")$/\1/p' "$config")
[ -n "$depends" ] || fail "no Depends in $config"
# Alternatives and versions aside: the first name of each entry.
names=$(tr ',' '\n' <<<"$depends" | sed 's/|.*//; s/(.*//; s/[[:space:]]//g' | grep .)

# Every package these bring on a machine that has nothing else.
closure=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
  --no-replaces --no-enhances $names 2>/dev/null | grep -v '^ ' | sort -u)
[ -n "$closure" ] || fail "apt-cache knows none of: $names"

plugins=/usr/lib/$(gcc -print-multiarch)/gstreamer-1.0
# playbin and the application source play the resource sounds; wavparse reads them; the audio
# sinks play them through PulseAudio.
for element in libgstplayback libgstapp libgstwavparse libgstautodetect libgstpulseaudio; do
  file=$plugins/$element.so
  owner=$(dpkg -S "$file" 2>/dev/null | sed -n '1s/:.*//p') || true
  [ -n "$owner" ] || fail "no installed package owns $file"
  grep -qxF "$owner" <<<"$closure" || fail "$file ($owner) is not brought by the package's Depends"
done
echo "the package's dependencies bring the media elements"
