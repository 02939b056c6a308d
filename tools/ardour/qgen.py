#!/usr/bin/env python3
"""qgen.py OUT.f32 FRAMES [LEAD]: qgen.lua's signal as raw interleaved stereo floats, after LEAD
frames of silence."""
import math, struct, sys

out, frames = sys.argv[1], int(sys.argv[2])
lead = int(sys.argv[3]) if len(sys.argv) > 3 else 0
data = bytearray(8 * lead)
for p in range(frames):
    x = (p * 2654435761 + 12345) % 4294967296
    x = (x * 1103515245 + 12345) % 2147483648
    noise = x / 1073741824.0 - 1.0
    t = (p % 5513) / 44100.0
    s = 0.6 * noise * math.exp(-t * 40.0) + 0.2 * math.sin(p * 0.0157)
    data += struct.pack('<ff', s, s * 0.8)
open(out, 'wb').write(data)
