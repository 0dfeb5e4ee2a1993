#!/bin/sh
# Made once with ffmpeg 5.1 (Debian bookworm); the files beside this script are its output.
# The frames are drawn by formula (geq), the same on every run: src_N.ppm is the source of frame N
# (from 0).
set -e
cd "$(dirname "$0")"
src="nullsrc=size=16x8"; draw="format=gbrp,geq=r='X*15+N*40':g='Y*30+N*7':b='255-X*N*3'"
ffmpeg -v error -y -f lavfi -i "$src:rate=25" -vf "$draw" -frames:v 6 -pix_fmt rgb24 -start_number 0 src_%d.ppm
# Three raw BGR frames at 25/1.
ffmpeg -v error -y -f lavfi -i "$src:rate=25" -vf "$draw" -frames:v 3 -c:v rawvideo -pix_fmt bgr24 raw25.avi
# One raw frame at 30000/1001.
ffmpeg -v error -y -f lavfi -i "$src:rate=30000/1001" -vf "$draw" -frames:v 1 -c:v rawvideo -pix_fmt bgr24 raw2997.avi
# Lossless with inter frames: key frames 0 and 3, so frame 5 decodes on from frame 3.
ffmpeg -v error -y -f lavfi -i "$src:rate=25" -vf "$draw" -frames:v 6 -c:v zmbv -g 3 -keyint_min 3 -pix_fmt bgr0 zmbv25.avi
