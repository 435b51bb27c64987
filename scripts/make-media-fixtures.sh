#!/usr/bin/env bash
# Makes the small media files the decoder tests, the media fuzz corpus and the decode benchmark
# read. Run once; the results are checked in under tests/data/media. Needs the ffmpeg program.
set -euo pipefail
out="${1:-$(cd "$(dirname "$0")/.." && pwd)/tests/data/media}"
mkdir -p "$out"
ff() { ffmpeg -hide_banner -loglevel error -y "$@"; }
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# 2 s of H.264 at 25 fps with AAC, the index at the front so that a cut copy still opens.
ff -f lavfi -i testsrc=size=320x240:rate=25:duration=2 \
   -f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 \
   -c:v libx264 -preset veryfast -crf 38 -pix_fmt yuv420p -c:a aac -b:a 32k \
   -movflags +faststart "$out/h264_aac_2s.mp4"
# 10 s of 720p H.264 with a key frame each second, small through a high CRF.
ff -f lavfi -i testsrc2=size=1280x720:rate=25:duration=10 \
   -f lavfi -i sine=frequency=330:sample_rate=48000:duration=10 \
   -c:v libx264 -preset veryfast -crf 48 -pix_fmt yuv420p \
   -x264-params keyint=25:min-keyint=25:scenecut=0 -c:a aac -b:a 24k "$out/h264_aac_10s_720p.mp4"
ff -f lavfi -i testsrc=size=320x240:rate=25:duration=1 \
   -f lavfi -i sine=frequency=550:sample_rate=48000:duration=1 \
   -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -b:v 80k -pix_fmt yuv420p \
   -c:a libopus -b:a 24k "$out/vp9_opus.webm"
ff -f lavfi -i sine=frequency=660:sample_rate=48000:duration=1 -c:a libopus -b:a 24k "$out/opus.ogg"
ff -f lavfi -i sine=frequency=440:sample_rate=8000:duration=1 -c:a pcm_s16le "$out/tone.wav"
ff -f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 -c:a aac -b:a 32k "$out/audio_only.m4a"
# Audio files as others send them, at the rate of most music.
ff -f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 -c:a libmp3lame -b:a 32k "$out/tone.mp3"
ff -f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 -c:a libvorbis -q:a 0 "$out/vorbis.ogg"
ff -f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 -c:a pcm_s16le "$out/tone_44k.wav"
ff -f lavfi -i testsrc=size=160x120:rate=25:duration=1 \
   -c:v libx264 -preset veryfast -crf 38 -pix_fmt yuv420p "$out/video_only.mp4"
# Uncompressed video that reaches the scaler in packed formats.
ff -f lavfi -i testsrc=size=64x48:rate=25:duration=0.2 -c:v rawvideo -pix_fmt yuyv422 "$out/yuyv422.mov"
ff -f lavfi -i testsrc=size=64x48:rate=25:duration=0.2 -c:v rawvideo -pix_fmt rgb24 "$out/rgb24.mov"
# Four bars, red, green, blue and white, 16 pixels each, without loss.
ff -f lavfi -i color=c=red:s=16x32:r=25:d=0.2 -f lavfi -i color=c=lime:s=16x32:r=25:d=0.2 \
   -f lavfi -i color=c=blue:s=16x32:r=25:d=0.2 -f lavfi -i color=c=white:s=16x32:r=25:d=0.2 \
   -filter_complex "[0][1][2][3]hstack=inputs=4" -c:v libx264 -qp 0 -pix_fmt yuv444p \
   "$out/colourbars.mp4"
# Two sizes in one transport stream: segments joined as they stand.
ff -f lavfi -i testsrc=size=160x120:rate=25:duration=0.4 -c:v libx264 -preset veryfast -crf 38 \
   -pix_fmt yuv420p -f mpegts "$tmp/a.ts"
ff -f lavfi -i testsrc=size=320x240:rate=25:duration=0.4 -c:v libx264 -preset veryfast -crf 38 \
   -pix_fmt yuv420p -output_ts_offset 1 -f mpegts "$tmp/b.ts"
cat "$tmp/a.ts" "$tmp/b.ts" > "$out/resolution_change.ts"
# Fewer frames than the codec holds back.
ff -f lavfi -i testsrc=size=160x120:rate=25 -frames:v 6 -c:v libx264 -preset medium -crf 38 \
   -pix_fmt yuv420p "$out/six_frames.mp4"
# The 2-second file cut in the middle of its data.
size=$(stat -c %s "$out/h264_aac_2s.mp4")
head -c $((size / 2)) "$out/h264_aac_2s.mp4" > "$out/truncated.mp4"
# A GIF of two frames, red then blue, larger than a thumbnail.
ff -f lavfi -i color=c=red:s=300x200:r=2:d=0.5 -f lavfi -i color=c=blue:s=300x200:r=2:d=0.5 \
   -filter_complex "[0][1]concat=n=2" -loop 0 "$out/two_frames.gif"
