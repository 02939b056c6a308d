#!/usr/bin/env python3
"""Synthesises the demo drum loop: two bars of kick, snare and hi-hats at 128 BPM, 44.1 kHz stereo
16-bit, with a short synthetic room so that a transient shaper has attacks and tails to work on.

Deterministic (its own noise generator): running it again gives the same bytes.
Usage: make_drumloop.py [output.wav]   (default: data/drumloop.wav beside the tools folder)
"""

import math
import os
import struct
import sys
import wave

RATE = 44100
BPM = 128
BARS = 2
STEPS_PER_BAR = 16


class Noise:
    """A 32-bit xorshift generator giving values in [-1, 1)."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF or 1

    def next(self):
        x = self.state
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        self.state = x
        return x / 2147483648.0 - 1.0


def kick(n):
    out = []
    phase = 0.0
    for i in range(n):
        t = i / RATE
        freq = 45.0 + 110.0 * math.exp(-t * 30.0)
        phase += 2.0 * math.pi * freq / RATE
        body = math.sin(phase) * math.exp(-t * 9.0)
        click = math.exp(-t * 900.0) * 0.6
        out.append(0.95 * body + click)
    return out


def snare(n, noise):
    out = []
    phase = 0.0
    for i in range(n):
        t = i / RATE
        phase += 2.0 * math.pi * 185.0 / RATE
        tone = math.sin(phase) * math.exp(-t * 25.0) * 0.5
        rattle = noise.next() * math.exp(-t * 16.0) * 0.6
        out.append(tone + rattle)
    return out


def hihat(n, noise, open_hat):
    out = []
    prev = 0.0
    decay = 14.0 if open_hat else 70.0
    for i in range(n):
        t = i / RATE
        x = noise.next()
        high = x - prev  # first difference: keeps the top of the spectrum
        prev = x
        out.append(high * math.exp(-t * decay) * 0.22)
    return out


def add(track, sound, start, gain):
    for i, s in enumerate(sound):
        j = start + i
        if j >= len(track):
            break
        track[j] += s * gain


def room(track, noise):
    """A few early echoes and a short noise tail, so each hit leaves some room behind it."""
    taps = [(int(RATE * d), g) for d, g in ((0.011, 0.35), (0.019, 0.28), (0.029, 0.22), (0.043, 0.16))]
    tail_len = int(RATE * 0.25)
    tail = [noise.next() * math.exp(-i / RATE * 18.0) * 0.004 for i in range(tail_len)]
    wet = [0.0] * len(track)
    for delay, gain in taps:
        for i in range(delay, len(track)):
            wet[i] += track[i - delay] * gain
    # The tail is convolved sparsely: only where the dry signal has energy.
    for i in range(0, len(track), 8):
        s = track[i]
        if abs(s) < 0.05:
            continue
        for k in range(0, tail_len, 4):
            j = i + k
            if j >= len(track):
                break
            wet[j] += s * tail[k] * 8
    return [d + w for d, w in zip(track, wet)]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "data", "drumloop.wav")
    step = RATE * 60.0 / BPM / 4.0
    total = int(round(step * STEPS_PER_BAR * BARS))
    noise = Noise(0x5EED1234)
    left = [0.0] * total
    right = [0.0] * total
    k = kick(int(RATE * 0.5))
    for bar in range(BARS):
        for s in range(STEPS_PER_BAR):
            at = int(round((bar * STEPS_PER_BAR + s) * step))
            if s in (0, 8, 10) or (bar == 1 and s == 14):
                add(left, k, at, 1.0)
                add(right, k, at, 1.0)
            if s in (4, 12):
                sn = snare(int(RATE * 0.35), noise)
                add(left, sn, at, 0.9)
                add(right, sn, at, 0.8)
            if s % 2 == 0:
                open_hat = s == 6
                hh = hihat(int(RATE * (0.3 if open_hat else 0.08)), noise, open_hat)
                accent = 1.0 if s % 4 == 0 else 0.7
                add(left, hh, at, 0.6 * accent)
                add(right, hh, at, 0.9 * accent)
    left = room(left, noise)
    right = room(right, noise)
    peak = max(max(abs(x) for x in left), max(abs(x) for x in right))
    scale = 0.89 / peak  # about -1 dBFS
    frames = bytearray()
    for l, r in zip(left, right):
        frames += struct.pack("<hh", int(round(l * scale * 32767)), int(round(r * scale * 32767)))
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(bytes(frames))
    print("wrote %s: %d frames (%.2f s) at %d Hz, stereo 16-bit" % (path, total, total / RATE, RATE))


if __name__ == "__main__":
    main()
