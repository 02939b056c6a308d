#!/usr/bin/env bash
# Writes the editor as PNG pictures after the bundled drum loop has played through the effect with the
# editor open (off-screen): the default preset, and "DRUMS Acoustic Gate" with the Saturation switch
# clicked on and the Amount knob held, so its value hint shows; and says what each picture shows.
# Usage: tools/demo/editor.sh [build folder, default build/linux]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/linux}
shot=$build/tools/demo/quiltra_editorshot
out=$build/demo
mkdir -p "$out"
"$shot" data/drumloop.wav "$out/editor-default.png"
"$shot" data/drumloop.wav "$out/editor-drums-acoustic-gate.png" --preset "DRUMS Acoustic Gate" --saturation --edit-amount
cat <<TEXT
Pictures of the editor, drawn off-screen once data/drumloop.wav has played through the effect with it open:
  $out/editor-default.png: the preset Default.
  $out/editor-drums-acoustic-gate.png: the preset DRUMS Acoustic Gate. Halfway through, the
    Saturation switch was clicked on (it saturates nothing: it only raises the output by 0.6 dB); at the
    end the Amount knob is held in a drag, so its value shows.
In each, INPUT and OUTPUT show the latest waveform in and out. The display between them scrolls, newest at
the right, the level the detector measures (the dark line, in dB) and, in red where they differ, that level
plus the gain the shaping applies (the output stage's is not shown): above the dark line on the attacks it
makes louder, below it on the tails it makes softer. Default (Gain 0 dB) shapes nothing: the red line lies
on the dark one, which alone shows.
TEXT
