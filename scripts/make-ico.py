#!/usr/bin/env python3
"""Writes data/icons/org.zelvaro.Zelvaro.ico, the Windows program icon, from the PNG icons
beside it (an ICO file may hold PNG images as they are). Run after changing an icon."""
import pathlib
import struct

icons = pathlib.Path(__file__).resolve().parent.parent / "data" / "icons"
sizes = [16, 32, 48, 64, 128, 256]
images = [(icons / f"org.zelvaro.Zelvaro-{size}.png").read_bytes() for size in sizes]
header = struct.pack("<HHH", 0, 1, len(sizes))
offset = len(header) + 16 * len(sizes)
entries = b""
for size, image in zip(sizes, images):
    # 256 is written as 0 in the one-byte width and height
    entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
    offset += len(image)
(icons / "org.zelvaro.Zelvaro.ico").write_bytes(header + entries + b"".join(images))
