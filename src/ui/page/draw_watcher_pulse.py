#!/usr/bin/python3
"""Draws the Monitoring card's pulse (assets/watcher-pulse.png): an animated PNG of
one pixel in the --ok colour of styles.css, whose opacity goes 1, 0.625, 0.25, 0.625
and back to 1, half a second each, without end. The stylesheet stretches it over the
8 px dot, whose round clip gives the circle.

Four frames a cycle are the dot's pulse (1 -> 0.25 -> 1 over 2 s, eased in and out)
taken every half second: each frame is a repaint of the page and a copy to the
window, so the frames are few. The PNG is kept in the tree; run this again only to
change the pulse. Only Python's standard library is used, and the same pulse always
gives the same bytes.
"""
import pathlib
import re
import struct
import zlib

HERE = pathlib.Path(__file__).resolve().parent
CYCLE_MS = 2000
OPACITIES = [1.0, 0.625, 0.25, 0.625]


def ok_colour():
    """The --ok token of the stylesheet, as (r, g, b)."""
    found = re.search(r"--ok:\s*#([0-9a-fA-F]{6})\s*;", (HERE / "assets" / "styles.css").read_text())
    if not found:
        raise SystemExit("styles.css declares no --ok colour as #rrggbb")
    return tuple(bytes.fromhex(found.group(1)))


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def pixel_data(rgb, opacity):
    # One row: the filter byte (none), then one RGBA pixel.
    return zlib.compress(bytes([0, *rgb, round(255 * opacity)]), 9)


def animated_png(rgb):
    frame_ms = CYCLE_MS // len(OPACITIES)
    out = b"\x89PNG\r\n\x1a\n"
    out += chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 6, 0, 0, 0))  # 1 x 1, 8-bit RGBA
    out += chunk(b"acTL", struct.pack(">II", len(OPACITIES), 0))  # frames, plays without end
    sequence = 0
    for index, opacity in enumerate(OPACITIES):
        # Each frame replaces the last (dispose none, blend source): the alphas never add up.
        out += chunk(b"fcTL", struct.pack(">IIIIIHHBB", sequence, 1, 1, 0, 0, frame_ms, 1000, 0, 0))
        sequence += 1
        if index == 0:
            out += chunk(b"IDAT", pixel_data(rgb, opacity))
        else:
            out += chunk(b"fdAT", struct.pack(">I", sequence) + pixel_data(rgb, opacity))
            sequence += 1
    return out + chunk(b"IEND", b"")


if __name__ == "__main__":
    (HERE / "assets" / "watcher-pulse.png").write_bytes(animated_png(ok_colour()))
