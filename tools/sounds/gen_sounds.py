#!/usr/bin/env python3
"""Writes the three trade sounds (assets/sounds/*.wav): short, soft tones with smooth edges."""
import math
import struct
import wave
from pathlib import Path

RATE = 44100
OUT = Path(__file__).resolve().parents[2] / "assets" / "sounds"


def tone(notes, volume=0.32):
    """notes: list of (frequency in Hz, seconds); each note fades in and out."""
    samples = []
    for freq, secs in notes:
        n = int(RATE * secs)
        attack = int(RATE * 0.006)
        for i in range(n):
            env = min(1.0, i / attack) * math.exp(-5.0 * i / n)
            tail = min(1.0, (n - i) / attack)
            v = math.sin(2 * math.pi * freq * i / RATE) + 0.25 * math.sin(4 * math.pi * freq * i / RATE)
            samples.append(volume * env * tail * v / 1.25)
    return samples


def write(name, samples):
    OUT.mkdir(parents=True, exist_ok=True)
    with wave.open(str(OUT / f"{name}.wav"), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", int(max(-1, min(1, s)) * 32767)) for s in samples))


write("fill", tone([(880.0, 0.07), (1318.5, 0.16)]))
write("close", tone([(1046.5, 0.08), (784.0, 0.16)]))
write("error", tone([(220.0, 0.12), (196.0, 0.22)], volume=0.38))
