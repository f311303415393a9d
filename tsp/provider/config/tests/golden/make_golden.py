#!/usr/bin/env python3
"""Writes the default configuration records of integrations 0-7 on DSP kinds 1 and 2 straight
from the record's tables (header defaults, the two disconnect tones, each integration's keys),
independently of the library's code. Run it by hand from this folder; the files are committed."""
import struct

KEYS = {
    0: [],
    1: [(0, 30, "100"), (1, 30, "100"), (8, 8, ""), (9, 9, "")],
    2: [(0, 30, "100"), (7, 1, ""), (34, 8, ""), (256, 4, ""), (257, 7, ""), (258, 2, "")],
    3: [(0, 30, "100"), (12, 8, ""), (13, 9, ""), (14, 2, "")],
    4: [(0, 30, "100")],
    5: [(0, 30, "100"), (1, 30, "100"), (8, 8, ""), (9, 9, "")],
    6: [(0, 30, "100"), (8, 4, ""), (9, 7, ""), (10, 2, ""), (11, 1, "")],
    7: [(0, 30, "100"), (4, 8, ""), (5, 9, "")],
}
CODES = {4: ("#411", "#412"), 6: ("#*1", "#*8")}


def wide(text, chars):
    data = text.encode("utf-16-le")
    return data + b"\0" * (2 * chars - len(data))


def record(integration, kind):
    voice = kind == 1
    tones = [(16, 1600, 0, 20000, 0, 0, 0, 0, 0, 0), (17, 1600, 0, 20000, 0, 0, 0, 0, 0, 0)] if voice else []
    keys = KEYS[integration]
    size = 196 + 40 * len(tones) + 32 * len(keys)
    setc, clearc = CODES.get(integration, ("", ""))
    out = struct.pack("<4I", size, size, size, 1 if voice else 0x10001)
    out += struct.pack("<5I", 1, 200, 10 if voice else 0, 5 if voice else 0, 0)
    out += struct.pack("<6I", 2, 4, 0, 5 if voice else 0, 0, 1 if voice else 0)
    out += struct.pack("<I", 3) + wide("100", 10) + struct.pack("<I", 4000) + wide(setc, 16) + wide(clearc, 16)
    out += struct.pack("<I4i", 4, 500, 0, -10, 0) if voice else struct.pack("<5I", 4, 6, 0, 0, 0)
    out += struct.pack("<6I", len(tones), 40 * len(tones), 196, len(keys), 32 * len(keys), 196 + 40 * len(tones))
    assert len(out) == 196
    for tone in tones:
        out += struct.pack("<10I", *tone)
    for index, function, text in keys:
        out += struct.pack("<3I", 5, index, function) + wide(text, 10)
    assert len(out) == size
    return out


for integration in range(8):
    for kind in (1, 2):
        with open(f"default-{integration}-kind{kind}.bin", "wb") as f:
            f.write(record(integration, kind))
