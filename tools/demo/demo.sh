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

# The same drum loop through the VST2 library (quiltra.so here, the native build of quiltra.dll)
# with the project's VST2 host, once per path: every file must equal the VST3 render bit for bit.
vst2host=$build/tools/vst2host/vst2host
vst2lib=$build/vst2/quiltra.so
echo "VST2: data/drumloop.wav through $vst2lib"
echo
for preset in "Default" "More Dynamics" "Less Dynamics" "DRUMS Acoustic Gate"; do
  name=$(echo "$preset" | tr 'A-Z ' 'a-z-')
  for path in replacing double; do
    file="$out/vst2-$name-$path.wav"
    flag=""
    [ "$path" = double ] && flag="--double"
    "$vst2host" render "$vst2lib" data/drumloop.wav "$file" --program "$preset" $flag
    echo -n "  against the VST3 render $out/$name.wav: "
    "$vst2host" compare "$file" "$out/$name.wav"
    echo
  done
done
echo "The VST2 renders equal the VST3 renders; all files are in $out/"
