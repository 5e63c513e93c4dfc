#!/usr/bin/env python3
"""Computes the SHA-256 of each built-in tone straight from its recipe.

The digests in call_tones_test.cpp come from here, not from the program:
re-run this (python3 tone_hashes.py) only when a tone's recipe changes on
purpose, and paste its output into the test.
"""

import hashlib
import math
import struct

RATE = 22050
FADE = 0.012
DEFAULT_VOLUME = 0.35


def round_half_away(x):
    a = abs(x)
    r = math.floor(a)
    if a - r >= 0.5:
        r += 1
    return r if x >= 0 else -r


def samples(segments, volume):
    out = []
    for frequency, duration in segments:
        n = round_half_away(duration * RATE)
        for j in range(n):
            if frequency == 0:
                out.append(0)
                continue
            t = j / RATE
            fade = min(1.0, min(t, duration - t) / FADE)
            s = round_half_away(math.sin(2 * math.pi * frequency * t) * volume * fade * 32767)
            out.append(max(-32767, min(32767, s)))
    return out


def wav(segments, volume=DEFAULT_VOLUME):
    pcm = samples(segments, volume)
    data = struct.pack("<%dh" % len(pcm), *pcm)
    header = b"RIFF" + struct.pack("<I", len(data) + 36) + b"WAVE"
    header += b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, RATE, RATE * 2, 2, 16)
    header += b"data" + struct.pack("<I", len(data))
    return header + data


def alternating(first, second, seconds, count):
    return [(first if i % 2 == 0 else second, seconds) for i in range(count)]


TONES = {
    "ringback": wav([(425, 1.0), (0, 4.0)]),
    "busy": wav([(425, 0.35), (0, 0.35)] * 3),
    "message": wav([(880, 0.07), (0, 0.03), (1318.5, 0.11)], 0.22),
    "digital": wav([(1200, 0.08), (0, 0.06)] * 4 + [(0, 1.2)], 0.3),
    "soft": wav([(523.25, 0.24), (659.25, 0.24), (783.99, 0.24), (1046.5, 0.4), (0, 1.6)], 0.28),
    "classic": wav((alternating(440, 480, 0.025, 16) + [(0, 0.2)]) * 2 + [(0, 1.8)]),
    "incoming": wav([(659.25, 0.16), (783.99, 0.16), (987.77, 0.22), (0, 0.18)] * 2 + [(0, 1.6)]),
    "click": wav([(2093, 0.03)], 0.25),
    "bell": wav([(1046.5, 0.06), (1318.51, 0.06), (1567.98, 0.16)], 0.2),
    "drop": wav([(1568, 0.05), (1174.66, 0.09)], 0.22),
    "siren": wav(alternating(700, 1100, 0.55, 10), 1.0),
}

if __name__ == "__main__":
    for name, data in TONES.items():
        print('{"%s", "%s"},' % (name, hashlib.sha256(data).hexdigest()))
