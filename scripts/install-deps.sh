#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need, and any packages named as
# arguments (the sanitizer and fuzz builds add clang and its runtimes). Safe to run again: apt is
# only touched when something is missing.
set -euo pipefail

# What the installed program needs at run time besides the libraries it links (its Debian package
# finds those in the program itself): QML modules, image and media plugins, the URL opener. The
# package build reads this list through --runtime-packages.
runtime=(
  libqt5svg5 qml-module-qtquick2 qml-module-qtquick-controls2
  qml-module-qtquick-templates2 qml-module-qtquick-layouts qml-module-qtquick-window2
  qml-module-qtquick-shapes qml-module-qtqml-models2 qml-module-qtgraphicaleffects
  qml-module-qtmultimedia qml-module-qt-labs-platform qml-module-qt-labs-settings
  qt5-image-formats-plugins libqt5multimedia5-plugins gstreamer1.0-plugins-good
  qttranslations5-l10n xdg-utils
)
if [ "${1:-}" = "--runtime-packages" ]; then
  printf '%s\n' "${runtime[@]}"
  exit 0
fi

packages=(
  build-essential cmake ninja-build ccache pkg-config
  qtbase5-dev qtbase5-private-dev qtbase5-dev-tools libqt5sql5
  libsqlite3-dev sqlite3 libssl-dev openssl libargon2-dev rapidjson-dev
  libfarmhash-dev libcpp-httplib-dev
  libpulse-dev libwebrtc-audio-processing-dev libopus-dev libogg-dev
  pulseaudio pulseaudio-utils opus-tools
  lld
  dbus-daemon
  qtdeclarative5-dev qtdeclarative5-dev-tools qttools5-dev-tools
  fonts-lato fonts-comfortaa breeze-icon-theme librsvg2-bin
  qtquickcontrols2-5-dev "${runtime[@]}"
  xvfb xauth libgl1-mesa-dri imagemagick
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev libswscale-dev qtmultimedia5-dev
  ffmpeg
  desktop-file-utils
  qtdeclarative5-private-dev openbox xdotool wmctrl trayer xclip x11-utils
  "$@"
)

# One query for all of them: every run of the program's run command passes here.
declare -A installed=()
while read -r name status; do
  if [ "$status" = ii ]; then installed[$name]=1; fi
done < <(dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  if [ -z "${installed[$p]:-}" ]; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
# Other users of apt on this machine are waited for, not failed on.
$SUDO apt-get -o DPkg::Lock::Timeout=900 update -qq
$SUDO apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}"
