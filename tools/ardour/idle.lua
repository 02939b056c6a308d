-- Set before this by presets.sh: SESSION, KIND ("VST3" or "LXVST"), PRESET, PARAM (a parameter's name
-- or ""), VALUE, IDLE (seconds), FRAMES, RATE, STAGE ("new" or "reopen"), CHANGE ("insert" or "reopen");
-- common.lua.
-- "new": a session with a track fed by QGen and the plug-in after it at its defaults, saved; with
-- CHANGE "insert" the change follows 0.2 s after inserting. "reopen": the saved session reopened and
-- then changed. The change (the preset through Ardour's preset interface, then the parameter) is made
-- while the transport stands still; IDLE seconds later the session is exported twice and saved.
local s
if STAGE == "new" then
  s = quiltra_session (RATE)
  s:save_state ("", false, false, false)
  if CHANGE ~= "insert" then return end
  ARDOUR.LuaAPI.usleep (200000)
else
  s = load_session (SESSION, "session")
  assert (s, "the session did not open")
end

local plugin = s:route_by_name ("drums"):nth_plugin (1) -- after QGen
local p = plugin:to_insert ():plugin (0)
local preset = p:preset_by_label (PRESET)
assert (preset and preset.valid, "no preset " .. PRESET)
assert (p:load_preset (preset), "the preset was not loaded")
if PARAM ~= "" then
  local found = false
  for i = 0, p:parameter_count () - 1 do
    local n, ok = p:nth_parameter (i, ok)
    local _, d = p:get_parameter_descriptor (n, ARDOUR.ParameterDescriptor ())
    if d[2].label == PARAM then
      assert (ARDOUR.LuaAPI.set_processor_param (plugin, i, VALUE), "could not set " .. PARAM)
      found = true
    end
  end
  assert (found, "no parameter " .. PARAM)
end
ARDOUR.LuaAPI.usleep (math.floor (IDLE * 1000000))

export (s, "idle-first")
export (s, "idle-second")
-- Saved as the user saves it: the controls' values go into the session beside the plug-in's own.
s:save_state ("", false, false, false)
