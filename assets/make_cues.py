#!/usr/bin/env python3
"""Writes Valomer's two sound cues as small wave files (11025 Hz, mono, 8-bit PCM).

    3.wav  a short tick-like tone: a switch was flipped or a time base chosen
    6.wav  two rising tones: a measurement starts

Standard library only and deterministic, so the outputs are committed and the build only copies
them. Run it from anywhere: python3 assets/make_cues.py
"""

import math
import os
import wave

RATE = 11025
HERE = os.path.dirname(os.path.abspath(__file__))


def tone(frequency, seconds, volume=0.6, decay=0.0):
    """A sine tone with 4 ms ramps at both ends (no clicks) and an optional exponential decay."""
    count = int(RATE * seconds)
    ramp = int(RATE * 0.004)
    samples = []
    for i in range(count):
        envelope = min(1.0, i / ramp, (count - 1 - i) / ramp) * math.exp(-decay * i / RATE)
        samples.append(volume * envelope * math.sin(2 * math.pi * frequency * i / RATE))
    return samples


def write(name, samples):
    path = os.path.join(HERE, "cues", name)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(1)  # 8-bit PCM is unsigned, centred on 128
        w.setframerate(RATE)
        w.writeframes(bytes(max(0, min(255, round(128 + 127 * s))) for s in samples))
    print("wrote", os.path.relpath(path, os.path.join(HERE, "..")), os.path.getsize(path), "bytes")


def main():
    write("3.wav", tone(1200, 0.07, decay=30.0))
    write("6.wav", tone(660, 0.08) + tone(990, 0.12))


if __name__ == "__main__":
    main()
