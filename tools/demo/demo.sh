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
# Each preset again with Gain at 0 dB, which shapes nothing: what is left is the output stage's level.
# These renders are only measured.
unshaped=$(mktemp -d "$out/.unshaped.XXXXXX")
trap 'rm -rf "$unshaped"' EXIT
rows=()
files=()
render() { # render <output> <option>...
  local log
  if ! log=$("$host" render "$bundle" data/drumloop.wav "$@" 2>&1); then
    echo "$log" >&2
    exit 1
  fi
}
for preset in "${presets[@]}"; do
  name=$(echo "$preset" | tr 'A-Z ' 'a-z-')
  render "$out/$name.wav" --preset "$preset"
  render "$unshaped/$name.wav" --preset "$preset" --param Gain=0.5
  rows+=("$preset=$out/$name.wav" --unshaped "$preset=$unshaped/$name.wav")
  files+=("$name.wav")
done
echo "Rendered data/drumloop.wav (a two-bar drum loop) through $bundle with ${#presets[@]} presets,"
echo "latency compensated so each output lines up with the input. The files are in $out/:"
echo "  ${files[*]}"
echo
"$dynamics" data/drumloop.wav "${rows[@]}"

# The same renders through the VST2 library (quiltra.so here, the native build of quiltra.dll) with the
# project's VST2 host, in single and double precision: every file must equal the VST3 render bit for bit.
vst2host=$build/tools/vst2host/vst2host
vst2lib=$build/vst2/quiltra.so
echo
echo "The same renders through the VST2 library $vst2lib, in single and double precision, each"
echo "compared with the VST3 render:"
for preset in "${presets[@]}"; do
  name=$(echo "$preset" | tr 'A-Z ' 'a-z-')
  for precision in single double; do
    file="$out/vst2-$name-$precision.wav"
    flag=()
    [ "$precision" = double ] && flag=(--double)
    if ! log=$("$vst2host" render "$vst2lib" data/drumloop.wav "$file" --preset "$preset" "${flag[@]}" 2>&1); then
      echo "$log" >&2
      exit 1
    fi
    if ! same=$("$vst2host" compare "$file" "$out/$name.wav" 2>&1); then
      echo "  $preset ($precision): differs from the VST3 render: $same" >&2
      exit 1
    fi
    echo "  $(basename "$file"): $same as $name.wav"
  done
done
