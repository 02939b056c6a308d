-- Put before each of the scripts that presets.sh runs (after its variables SESSION, KIND, FRAMES): the
-- Dummy backend, a new session with a track fed by QGen and the plug-in after it, and an export.
AudioEngine:set_backend ("None (Dummy)", "", "")

-- The session at this rate; the plug-in's insert.
function quiltra_session (rate)
  local s = create_session (SESSION, "session", rate)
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
  return s, plugin
end

-- Frames 0 to FRAMES as export/<name>.wav, 32-bit float.
function export (session, name)
  local e = session:simple_export ()
  e:set_folder (SESSION .. "/export")
  e:set_name (name)
  assert (e:set_preset ("8c1e1f0a-5b7d-4c3e-9a51-7f0d2b6a9e11"), "no export preset")
  e:set_range (0, FRAMES)
  assert (e:run_export (), "the export failed")
end
