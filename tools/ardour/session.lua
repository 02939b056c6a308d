-- Set before this by presets.sh: SESSION (folder), KIND ("VST3" or "LXVST"), PRESET (its name), FRAMES.
-- A new session: a track fed by QGen with the plug-in after it, the preset chosen through Ardour's
-- preset interface, exported twice, saved.
AudioEngine:set_backend ("None (Dummy)", "", "")
local s = create_session (SESSION, "session", 44100)
assert (s, "no session")
local track = s:new_audio_track (2, 2, nil, 1, "drums", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
track:add_processor_by_index (ARDOUR.LuaAPI.new_luaproc (s, "QGen"), 0, nil, true)
local plugin
if KIND == "VST3" then
  plugin = ARDOUR.LuaAPI.new_plugin (s, "92BA200BE00C45B16C76724F72746C51", ARDOUR.PluginType.VST3, "")
else
  plugin = ARDOUR.LuaAPI.new_plugin (s, "1366062194", ARDOUR.PluginType.LXVST, "")
end
assert (not plugin:isnil (), "the plug-in was not found")
track:add_processor_by_index (plugin, 1, nil, true)
local p = plugin:to_insert ():plugin (0)
local preset = p:preset_by_label (PRESET)
assert (preset and preset.valid, "no preset " .. PRESET)
assert (p:load_preset (preset), "the preset was not loaded")

function export (session, name)
  local e = session:simple_export ()
  e:set_folder (SESSION .. "/export")
  e:set_name (name)
  assert (e:set_preset ("8c1e1f0a-5b7d-4c3e-9a51-7f0d2b6a9e11"), "no export preset")
  e:set_range (0, FRAMES)
  assert (e:run_export (), "the export failed")
end
export (s, "first")
export (s, "second")
s:save_state ("", false, false, false)
