#!/usr/bin/env python3
"""compare.py EXPORT.wav REFERENCE.f32 SKIP: the export (a float WAV) against the reference (raw
interleaved stereo floats) from frame SKIP on. Prints the largest difference; exits 1 unless identical."""
import struct, sys

def wav(path):
    d = open(path, 'rb').read()
    pos, fmt = 12, None
    while pos < len(d):
        cid, size = d[pos:pos + 4], struct.unpack('<I', d[pos + 4:pos + 8])[0]
        body = d[pos + 8:pos + 8 + size]
        if cid == b'fmt ':
            fmt = struct.unpack('<HHIIHH', body[:16])
        if cid == b'data':
            if fmt[5] != 32 or fmt[0] not in (3, 0xFFFE):
                sys.exit('%s: not 32-bit float' % path)
            return struct.unpack('<%df' % (len(body) // 4), body)
        pos += 8 + size + (size & 1)
    sys.exit('%s: no data' % path)

a = wav(sys.argv[1])
raw = open(sys.argv[2], 'rb').read()
b = struct.unpack('<%df' % (len(raw) // 4), raw)[2 * int(sys.argv[3]):]
n = min(len(a), len(b))
worst = max((abs(x - y) for x, y in zip(a[:n], b[:n])), default=0.0)
same = n == len(a) and all(struct.pack('<f', x) == struct.pack('<f', y) for x, y in zip(a[:n], b[:n]))
print('%s: %s (largest difference %.3g)' % (sys.argv[1].split('/')[-1], 'identical' if same else 'DIFFERENT', worst))
sys.exit(0 if same else 1)
