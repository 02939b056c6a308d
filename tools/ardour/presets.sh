#!/usr/bin/env bash
# Drives Debian's Ardour 7 without its window (ardour7-lua, the Dummy backend) as a user does: for each
# factory preset and each Linux format (the VST3 bundle, the VST2 library), a session with a track fed
# by qgen.lua and the plug-in after it; the preset chosen through Ardour's preset interface; exported
# twice, saved, reopened and exported again. Every export must equal `vst3host render --preset` of the
# same signal, after the 2 s of silence Ardour's export pre-roll feeds. The VST3 session's saved controls
# are shown against the plug-in's values (controls.py) but do not fail the run: a preset that a script
# picks reaches Ardour's controls only when the script's thread reads again before the processor's
# values report, which it does not (the README says what that costs). Ardour's own export crashes now
# and then: a run that fails for that reason is tried once more.
# The idle cases (idle.lua): a session with the plug-in at its defaults, saved and reopened (or not),
# then a preset (and a parameter) chosen while the transport stands still, some seconds of idling, and
# two exports, each equal to the render of a plug-in set up with those settings.
# Needs `apt-get install ardour` and the linux build.
# Usage: tools/ardour/presets.sh [build folder] [all|presets|idle]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build/linux}" && pwd)
cases=${2:-all}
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
presets=()
[ "$cases" = idle ] || mapfile -t presets < <("$build/tools/vst3host/vst3host" info "$build/quiltra.vst3" |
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
      { echo "$vars"; cat "$here/common.lua" "$here/session.lua"; } > "$work/a.lua"
      { echo "$vars"; cat "$here/common.lua" "$here/reopen.lua"; } > "$work/b.lua"
      timeout 300 ardour7-lua "$work/a.lua" >"$work/log" 2>&1 &&
        timeout 300 ardour7-lua "$work/b.lua" >>"$work/log" 2>&1 && break
      [ $attempt = 2 ] && { echo "$kind $preset: Ardour failed"; tail -5 "$work/log"; failed=1; }
    done
    for name in first second reopened; do
      echo -n "$kind, $preset: "
      python3 "$here/compare.py" "$session/export/$name.wav" "$work/ref.f32" "$lead" || failed=1
    done
    [ $kind = VST3 ] && { echo -n "$kind, $preset: "; python3 "$here/controls.py" "$session/session.ardour" || true; }
  done
done

# Idle cases: format|rate|when the change comes (after reopening, or 0.2 s after inserting)|seconds
# of idling|preset|parameter|its normalised value.
idle=(
  "VST3|48000|reopen|3|More Dynamics||"
  "VST3|48000|reopen|3|Less Dynamics||"
  "VST3|48000|reopen|20|DRUMS Acoustic Gate||"
  "VST3|48000|insert|3|More Dynamics||"
  "VST3|44100|reopen|3|More Dynamics|Amount|0.4"
  "LXVST|44100|reopen|3|More Dynamics||"
  "LXVST|44100|reopen|3|Less Dynamics||"
  "LXVST|44100|reopen|3|DRUMS Acoustic Gate||"
  "LXVST|44100|reopen|3|More Dynamics|Amount|0.4"
  "LXVST|48000|insert|20|More Dynamics||"
)
[ "$cases" = presets ] && idle=()
for c in "${idle[@]}"; do
  IFS='|' read -r kind rate change seconds preset param value <<<"$c"
  # Ardour's export starts with 2 s of silence at the session's rate.
  python3 "$here/qgen.py" "$work/in-$rate.f32" "$frames" $((2 * rate))
  extra=()
  [ -n "$param" ] && extra=(--param "$param=$value")
  "$build/tools/vst3host/vst3host" render "$build/quiltra.vst3" "$work/in-$rate.f32" "$work/ref.f32" --raw \
    --rate "$rate" --preset "$preset" "${extra[@]}" >/dev/null || { echo "vst3host could not render $c"; exit 1; }
  session="$work/idle-$kind"
  for attempt in 1 2; do
    rm -rf "$session"
    vars="SESSION='$session'; KIND='$kind'; PRESET='$preset'; PARAM='$param'; VALUE=${value:-0}; IDLE=$seconds;"
    vars="$vars FRAMES=$frames; RATE=$rate; CHANGE='$change'"
    { echo "$vars; STAGE='new'"; cat "$here/common.lua" "$here/idle.lua"; } > "$work/a.lua"
    { echo "$vars; STAGE='reopen'"; cat "$here/common.lua" "$here/idle.lua"; } > "$work/b.lua"
    if [ "$change" = insert ]; then
      timeout 300 ardour7-lua "$work/a.lua" >"$work/log" 2>&1 && break
    else
      timeout 300 ardour7-lua "$work/a.lua" >"$work/log" 2>&1 &&
        timeout 300 ardour7-lua "$work/b.lua" >>"$work/log" 2>&1 && break
    fi
    [ $attempt = 2 ] && { echo "$c: Ardour failed"; tail -5 "$work/log"; failed=1; }
  done
  what="$kind at $rate Hz, $preset${param:+ and $param $value}, changed after ${change}ing, ${seconds} s idle"
  for name in idle-first idle-second; do
    echo -n "$what: "
    python3 "$here/compare.py" "$session/export/$name.wav" "$work/ref.f32" $((2 * rate)) || failed=1
  done
  [ $kind = VST3 ] && { echo -n "$what: "; python3 "$here/controls.py" "$session/session.ardour" || true; }
done
exit $failed
