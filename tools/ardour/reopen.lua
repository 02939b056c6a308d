-- Set before this by presets.sh: SESSION, FRAMES; common.lua. The saved session reopened and exported.
local s = load_session (SESSION, "session")
assert (s, "the session did not open")
export (s, "reopened")
