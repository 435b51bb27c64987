#!/usr/bin/env bash
# Makes the artwork the user interface ships that no Debian package has: the pictures and the
# sounds, written into qml/, and the program's icon for desktops in client-desktop/icons. The
# output is committed; run this only to change it. The icons and the controls' images come from
# Debian's Breeze set at build time (client-desktop/resources).
# Needs python3 and sox (bash scripts/install-deps.sh sox).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
python3 "$root/scripts/gen-assets-images.py" "$root"
python3 "$root/scripts/gen-assets-appicon.py" "$root"

sounds="$root/qml/imports/com/desktop/target/sounds"
mkdir -p "$sounds"
# Stereo PCM at 44100 Hz with a plain PCM header.
wav() {
  local name="$1" bits="$2"
  shift 2
  sox -V1 -R -n -r 44100 -c 2 -b "$bits" -t wavpcm "$sounds/$name" "$@"
}

# Each ends padded with silence and cut to its exact length.
# A two-note chime.
wav notification.wav 24 synth 0.5 sine 1046.5 fade q 0.01 0.5 0.3 gain -8 pad 0 2 trim 0 1.00
# Two-tone bursts of 1.2 s every 3.16 s, four rings.
wav ringing.wav 16 synth 1.2 sine 440 synth 1.2 sine mix 480 fade h 0.05 1.2 0.05 \
  pad 0 1.96 repeat 3 gain -10 pad 0 2 trim 0 12.64
# A long low tone.
wav dialing.wav 16 synth 1.5 sine 425 fade h 0.05 1.5 0.05 gain -10 pad 0 3 trim 0 3.85
# Short rising beeps with pauses.
wav reconnecting.wav 16 synth 0.3 sine 600-900 fade h 0.02 0.3 0.02 pad 0 1.33 repeat 6 \
  gain -12 pad 0 2 trim 0 11.42
# Three falling beeps.
wav ending.wav 16 synth 0.25 sine 700-500 fade h 0.02 0.25 0.02 pad 0 0.25 repeat 2 \
  gain -10 pad 0 2 trim 0 3.06
# Fast busy beeps.
wav busy.wav 16 synth 0.35 sine 425 fade h 0.02 0.35 0.02 pad 0 0.35 repeat 3 \
  gain -10 pad 0 1 trim 0 3.06
