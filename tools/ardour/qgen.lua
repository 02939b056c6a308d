ardour { ["type"] = "dsp", name = "QGen", category = "Utility", license = "MIT", author = "Quiltra",
         description = "A signal that is a function of the session position: silent while the transport stands" }
-- Decaying noise bursts every 5513 samples over a quiet tone; qgen.py writes the same samples.
function dsp_ioconfig () return { { audio_in = 2, audio_out = 2 } } end
function dsp_init (rate) end

local function sample_at (p)
  local x = (p * 2654435761 + 12345) % 4294967296
  x = (x * 1103515245 + 12345) % 2147483648
  local noise = x / 1073741824.0 - 1.0
  local t = (p % 5513) / 44100.0
  return 0.6 * noise * math.exp (-t * 40.0) + 0.2 * math.sin (p * 0.0157)
end

function dsp_run (ins, outs, n_samples)
  local pos = Session:transport_sample ()
  local a = outs[1]:array ()
  local b = outs[2]:array ()
  local rolling = Session:transport_rolling ()
  for i = 1, n_samples do
    local p = pos + i - 1
    local s = (rolling and p >= 0) and sample_at (p) or 0
    a[i] = s
    b[i] = s * 0.8
  end
end
