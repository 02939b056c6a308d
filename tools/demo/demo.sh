#!/usr/bin/env bash
# Renders the bundled drum loop (data/drumloop.wav, made by tools/demo/make_drumloop.py) through the
# built quiltra.vst3 with the project's own VST3 host, once per preset, and prints what each preset
# did to the attacks and tails of the drum hits.
# Usage: tools/demo/demo.sh [build folder, default build/linux]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/linux}
host=$build/tools/vst3host/vst3host
dynamics=$build/tools/demo/dynamics
bundle=$build/quiltra.vst3
out=$build/demo
mkdir -p "$out"
presets=("Default" "More Dynamics" "Less Dynamics" "DRUMS Acoustic Gate")
rows=()
files=()
for preset in "${presets[@]}"; do
  file="$out/$(echo "$preset" | tr 'A-Z ' 'a-z-').wav"
  if ! log=$("$host" render "$bundle" data/drumloop.wav "$file" --preset "$preset" 2>&1); then
    echo "$log" >&2
    exit 1
  fi
  rows+=("$preset=$file")
  files+=("$(basename "$file")")
done
echo "Rendered data/drumloop.wav (a two-bar drum loop) through $bundle with ${#presets[@]} presets,"
echo "latency compensated so each output lines up with the input. The files are in $out/:"
echo "  ${files[*]}"
echo
"$dynamics" data/drumloop.wav "${rows[@]}"
