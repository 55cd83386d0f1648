#!/usr/bin/env python3
"""Writes the sounds of the built-in game Quorrin as WAV files (16-bit mono, 22050 Hz).

Every sound is synthesised here from sine, saw and noise generators with fixed seeds, so the files are the same
on every run and nothing is downloaded. The build runs this into the staging folder of the game's package;
samples/quorrin/sounds/*.item.json name the files it writes.

Usage: scripts/quorrin_sounds.py OUTPUT_FOLDER

  music.wav   the playfield's music: four bars at 100 beats per minute (9.6 s) that loop without a seam
  engine.wav  the ship's engine hum, 2 s, loops without a seam (whole cycles of every partial)
  goal.wav    the goal ring's shimmer, 2 s, loops without a seam
  bump.wav    a short thud for collisions, 0.3 s
"""

import array
import math
import os
import random
import sys
import wave

RATE = 22050


def write(path, samples):
    peak = max(1e-9, max(abs(s) for s in samples))
    scale = 0.9 / peak if peak > 0.9 else 1.0
    data = array.array("h", (int(round(max(-1.0, min(1.0, s * scale)) * 32767)) for s in samples))
    if sys.byteorder != "little":
        data.byteswap()
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(data.tobytes())


def note_frequency(midi):
    return 440.0 * 2 ** ((midi - 69) / 12)


def music():
    beats_per_minute = 100
    beat = 60.0 / beats_per_minute
    bars = 4
    total = int(round(bars * 4 * beat * RATE))
    out = [0.0] * total
    # A minor progression: Am, F, C, G, one chord per bar.
    chords = [(57, 60, 64), (53, 57, 60), (48, 52, 55), (55, 59, 62)]

    def add_note(start, length, midi, level, shape):
        frequency = note_frequency(midi)
        first = int(start * RATE)
        count = int(length * RATE)
        for i in range(count):
            t = i / RATE
            # Short attack, exponential decay, and a release that reaches zero before the note's end.
            envelope = min(1.0, t / 0.01) * math.exp(-3.0 * t / length) * min(1.0, (count - i) / (0.02 * RATE))
            phase = 2 * math.pi * frequency * t
            value = shape(phase)
            out[(first + i) % total] += level * envelope * value

    sine = math.sin

    def soft_square(phase):
        return math.sin(phase) + math.sin(3 * phase) / 3 + math.sin(5 * phase) / 5

    for bar, chord in enumerate(chords):
        bar_start = bar * 4 * beat
        # Bass on every beat, root an octave down.
        for b in range(4):
            add_note(bar_start + b * beat, beat * 0.9, chord[0] - 12, 0.35, sine)
        # Arpeggio in eighths.
        pattern = [0, 1, 2, 1, 0, 1, 2, 1]
        for step, index in enumerate(pattern):
            add_note(bar_start + step * beat / 2, beat / 2 * 0.95, chord[index] + 12, 0.12, soft_square)
        # A pad: the chord held through the bar.
        for midi in chord:
            add_note(bar_start, 4 * beat * 0.98, midi, 0.06, sine)
    return out


def engine():
    seconds = 2.0
    count = int(seconds * RATE)
    rng = random.Random(7)
    noise = [rng.uniform(-1, 1) for _ in range(count)]
    out = []
    smooth = 0.0
    for i in range(count):
        t = i / RATE
        # Partials with whole cycles in 2 s, so the loop joins without a click.
        saw = sum(math.sin(2 * math.pi * 55 * k * t) / k for k in range(1, 8))
        throb = 0.8 + 0.2 * math.sin(2 * math.pi * 6 * t)
        smooth += 0.05 * (noise[i] - smooth)
        out.append(0.5 * saw * throb + 0.3 * smooth)
    return out


def goal():
    seconds = 2.0
    count = int(seconds * RATE)
    out = []
    for i in range(count):
        t = i / RATE
        tremolo = 0.6 + 0.4 * math.sin(2 * math.pi * 2 * t)
        tone = math.sin(2 * math.pi * 880 * t) + 0.5 * math.sin(2 * math.pi * 1320 * t) + 0.25 * math.sin(
            2 * math.pi * 1760 * t)
        out.append(0.4 * tremolo * tone)
    return out


def bump():
    seconds = 0.3
    count = int(seconds * RATE)
    rng = random.Random(11)
    out = []
    smooth = 0.0
    for i in range(count):
        t = i / RATE
        smooth += 0.15 * (rng.uniform(-1, 1) - smooth)
        body = math.sin(2 * math.pi * (90 - 120 * t) * t)
        out.append((0.8 * body + 0.6 * smooth) * math.exp(-t / 0.06))
    return out


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    folder = argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, make in (("music", music), ("engine", engine), ("goal", goal), ("bump", bump)):
        write(os.path.join(folder, name + ".wav"), make())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
