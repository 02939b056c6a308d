-- Set before this by presets.sh: SESSION (folder), KIND ("VST3" or "LXVST"), PRESET (its name), FRAMES;
-- common.lua. A new session, the preset chosen through Ardour's preset interface, exported twice, saved.
local s, plugin = quiltra_session (44100)
local p = plugin:to_insert ():plugin (0)
local preset = p:preset_by_label (PRESET)
assert (preset and preset.valid, "no preset " .. PRESET)
assert (p:load_preset (preset), "the preset was not loaded")
export (s, "first")
export (s, "second")
s:save_state ("", false, false, false)
