#!/usr/bin/env bash
# Drives Debian's Ardour 7 without its window (ardour7-lua, the Dummy backend) as a user does: for each
# factory preset and each Linux format (the VST3 bundle, the VST2 library), a session with a track fed
# by qgen.lua and the plug-in after it; the preset chosen through Ardour's preset interface; exported
# twice, saved, reopened and exported again. Every export must equal `vst3host render --preset` of the
# same signal, after the 2 s of silence Ardour's export pre-roll feeds. Ardour's own export crashes now
# and then: a run that fails for that reason is tried once more.
# Needs `apt-get install ardour` and the linux build. Usage: tools/ardour/presets.sh [build folder]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build/linux}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Ardour's configuration, caches and plug-in folders for this run only.
export HOME="$work/home"
mkdir -p "$HOME/.vst3" "$HOME/.lxvst" "$HOME/.config/ardour7/scripts" "$HOME/.config/ardour7/export"
ln -s "$build/quiltra.vst3" "$HOME/.vst3/quiltra.vst3"
ln -s "$build/vst2/quiltra.so" "$HOME/.lxvst/quiltra.so"
export LXVST_PATH="$HOME/.lxvst"
cp "$here/qgen.lua" "$HOME/.config/ardour7/scripts/"
cat > "$HOME/.config/ardour7/export/float.preset" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="8c1e1f0a-5b7d-4c3e-9a51-7f0d2b6a9e11" name="32-bit float">
  <ExportFormat id="20b4ab09-6452-4cb3-bd66-b921cdbd2942"/>
  <ExportFilename><Folder relative="1" path="export"/><Field name="timespan" enabled="1"/></ExportFilename>
</ExportPreset>
XML
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -q -f "$HOME/.vst3/quiltra.vst3"
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst-scanner -q -f "$HOME/.lxvst/quiltra.so"

frames=264600
lead=88200
python3 "$here/qgen.py" "$work/in.f32" "$frames" "$lead"
mapfile -t presets < <("$build/tools/vst3host/vst3host" info "$build/quiltra.vst3" |
  sed -n '/^[0-9]* presets:/,$p' | tail -n +2 | sed -E 's/^ *[0-9]+  //')
failed=0
for preset in "${presets[@]}"; do
  "$build/tools/vst3host/vst3host" render "$build/quiltra.vst3" "$work/in.f32" "$work/ref.f32" --raw \
    --preset "$preset" >/dev/null || { echo "vst3host could not render $preset"; exit 1; }
  for kind in VST3 LXVST; do
    session="$work/$kind"
    for attempt in 1 2; do
      rm -rf "$session"
      vars="SESSION='$session'; KIND='$kind'; PRESET='$preset'; FRAMES=$frames"
      { echo "$vars"; cat "$here/session.lua"; } > "$work/a.lua"
      { echo "$vars"; cat "$here/reopen.lua"; } > "$work/b.lua"
      timeout 300 ardour7-lua "$work/a.lua" >"$work/log" 2>&1 &&
        timeout 300 ardour7-lua "$work/b.lua" >>"$work/log" 2>&1 && break
      [ $attempt = 2 ] && { echo "$kind $preset: Ardour failed"; tail -5 "$work/log"; failed=1; }
    done
    for name in first second reopened; do
      echo -n "$kind, $preset: "
      python3 "$here/compare.py" "$session/export/$name.wav" "$work/ref.f32" "$lead" || failed=1
    done
  done
done
exit $failed
