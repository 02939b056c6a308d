#!/usr/bin/env bash
# Writes the editor as PNG pictures after the bundled drum loop has played through the effect with the
# editor open (off-screen): the default preset, and "DRUMS Acoustic Gate" with saturation switched on
# and the Amount knob held, so its value hint shows.
# Usage: tools/demo/editor.sh [build folder, default build/linux]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/linux}
shot=$build/tools/demo/quiltra_editorshot
out=$build/demo
mkdir -p "$out"
echo "Quiltra editor: data/drumloop.wav played with the editor open"
"$shot" data/drumloop.wav "$out/editor-default.png"
"$shot" data/drumloop.wav "$out/editor-drums-acoustic-gate.png" --preset "DRUMS Acoustic Gate" --saturation --edit-amount
echo "The editor pictures are in $out/: editor-default.png, editor-drums-acoustic-gate.png"
