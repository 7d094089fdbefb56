#!/usr/bin/env bash
# Makes the program's sound files, commit-ready, in assets/files (the build copies them beside
# the program):
#   提示音.MP3    the prompt played on the PC after start-up and each order operation
#   铃声.MP3     the ring tone played on the PC when a caller's number arrives
#   智能人工.wav  the attendant's greeting, played down the line (8 kHz, 16-bit, mono)
#   结束.wav      the closing prompt, played down the line on the silence after a message
# Needs espeak-ng and sox with MP3 support (scripts/install-deps.sh installs both).
# Rerun after changing a text. sox dithers, so a rerun changes the bytes of every file, not the sound.
set -euo pipefail
cd "$(dirname "$0")/.."
out=assets/files
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

speak() { # text, target
    espeak-ng -v cmn -s 150 -w "$tmp/raw.wav" "$1"
    sox "$tmp/raw.wav" -r 8000 -b 16 -c 1 "$2" norm -3
}

speak "您好，这里是后勤服务中心。现在暂时无人接听，请在提示音后说明您的科室、地点和需要维修的内容，说完请挂机。" \
    "$out/智能人工.wav"
speak "您的留言已记录，感谢来电，再见。" "$out/结束.wav"

# Two bursts of a 440/480 Hz ring, then a pause, twice over.
sox -n -r 44100 -c 1 "$tmp/burst.wav" synth 0.4 sine 440 sine 480 remix - gain -8 pad 0 0.2
sox "$tmp/burst.wav" "$tmp/burst.wav" "$tmp/ring.wav" pad 0 1.4
sox "$tmp/ring.wav" "$tmp/ring.wav" "$out/铃声.MP3"

# A short rising two-note chime (E6, then A6), soft at both ends.
sox -n -r 44100 -c 1 "$tmp/note1.wav" synth 0.15 sine 1318.5 fade q 0.01 0.15 0.06 gain -10
sox -n -r 44100 -c 1 "$tmp/note2.wav" synth 0.35 sine 1760 fade q 0.01 0.35 0.25 gain -10
sox "$tmp/note1.wav" "$tmp/note2.wav" "$out/提示音.MP3"
echo "made $out/提示音.MP3, $out/铃声.MP3, $out/智能人工.wav, $out/结束.wav"
