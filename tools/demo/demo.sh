#!/usr/bin/env bash
# Renders the bundled drum loop (data/drumloop.wav, made by tools/demo/make_drumloop.py) through the
# built quiltra.vst3 with the project's own VST3 host, once per preset, and prints the levels.
# Usage: tools/demo/demo.sh [build folder, default build/linux]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/linux}
host=$build/tools/vst3host/vst3host
bundle=$build/quiltra.vst3
out=$build/demo
mkdir -p "$out"
echo "Quiltra demo: data/drumloop.wav through $bundle"
echo
for preset in "Default" "More Dynamics" "Less Dynamics" "DRUMS Acoustic Gate"; do
  file="$out/$(echo "$preset" | tr 'A-Z ' 'a-z-').wav"
  "$host" render "$bundle" data/drumloop.wav "$file" --preset "$preset"
  echo
done
echo "The rendered files are in $out/"
