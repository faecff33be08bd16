#!/usr/bin/python3
"""Makes small animations, runs draxl on them and reads each result with
Pillow frame by frame, against files made from a plain model of the
clean-up. Pillow composes both alike, so each frame's pixels, delay,
dispose and blend operations must agree. Usage: test-apng.py DRAXL."""
import struct
import subprocess
import sys
import tempfile
import zlib
from pathlib import Path

from PIL import Image

THRESHOLD = 128
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def scanlines(frame, depth, ctype):
    """Raw rows of a frame's pixels (tuples of samples), filter None."""
    out = b""
    for row in frame["pixels"]:
        out += b"\0"
        if ctype == 3:
            out += bytes(p[0] for p in row)
        else:
            fmt = ">H" if depth == 16 else ">B"
            out += b"".join(struct.pack(fmt, s) for p in row for s in p)
    return out


def write_apng(path, a):
    """a: width, height, depth, ctype, frames, plte, trns, image_is_frame."""
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", a["width"], a["height"], a["depth"],
                                      a["ctype"], 0, 0, 0))
    if a.get("plte"):
        png += chunk(b"PLTE", bytes(c for rgb in a["plte"] for c in rgb))
    if a.get("trns"):
        png += chunk(b"tRNS", bytes(a["trns"]))
    png += chunk(b"acTL", struct.pack(">II", len(a["frames"]), 0))
    seq = 0
    for i, f in enumerate(a["frames"]):
        rows = zlib.compress(scanlines(f, a["depth"], a["ctype"]))
        control = struct.pack(">IIIIIHHBB", seq, len(f["pixels"][0]), len(f["pixels"]), f["x"],
                              f["y"], f["delay"], 100, f["dispose"], f["blend"])
        if i == 0 and not a["image_is_frame"]:
            png += chunk(b"IDAT", zlib.compress(scanlines(a["default"], a["depth"], a["ctype"])))
        if i == 0 and a["image_is_frame"]:
            png += chunk(b"fcTL", control) + chunk(b"IDAT", rows)
            seq += 1
            continue
        png += chunk(b"fcTL", control)
        png += chunk(b"fdAT", struct.pack(">I", seq + 1) + rows)
        seq += 2
    png += chunk(b"IEND", b"")
    Path(path).write_bytes(png)


def clean_pixels(pixels, depth, ctype, drop_alpha):
    """Blackens every pixel whose alpha (its high byte) is below THRESHOLD."""
    out = []
    for row in pixels:
        new_row = []
        for p in row:
            alpha = p[-1] >> 8 if depth == 16 else p[-1]
            colour = tuple(0 for _ in p[:-1]) if alpha < THRESHOLD else p[:-1]
            new_row.append(colour if drop_alpha else colour + (p[-1],))
        out.append(new_row)
    return out


def model(a, drop_alpha):
    """What draxl --threshold makes of animation a."""
    m = dict(a)
    if a["ctype"] == 3:
        alphas = list(a["trns"]) + [255] * (len(a["plte"]) - len(a["trns"]))
        m["plte"] = [(0, 0, 0) if alphas[i] < THRESHOLD else rgb for i, rgb in enumerate(a["plte"])]
        m["trns"] = None if drop_alpha else a["trns"]
        images = {"frames": a["frames"], "default": a.get("default")}
    else:
        m["ctype"] = {6: 2, 4: 0}[a["ctype"]] if drop_alpha else a["ctype"]
        clean = lambda f: dict(f, pixels=clean_pixels(f["pixels"], a["depth"], a["ctype"],
                                                      drop_alpha))
        images = {"frames": [clean(f) for f in a["frames"]],
                  "default": clean(a["default"]) if a.get("default") else None}
    m["frames"] = [dict(f, blend=0) if drop_alpha else f for f in images["frames"]]
    m["default"] = images["default"]
    return m


def frames_of(path):
    """Every frame as Pillow composes it, with its timing and operations."""
    result = []
    with Image.open(path) as im:
        assert getattr(im, "is_animated", False) or im.n_frames == 1, path
        for i in range(im.n_frames):
            im.seek(i)
            info = (im.info.get("duration"), im.info.get("disposal"), im.info.get("blend"))
            result.append((info, im.convert("RGBA").tobytes()))
    return result


def grid(width, height, channels, seed, alphas, depth):
    top = 65535 if depth == 16 else 255
    pixels = []
    for y in range(height):
        row = []
        for x in range(width):
            k = seed + 7 * y + 3 * x
            colour = tuple((k * 37 + c * 91) % (top + 1) for c in range(channels - 1))
            row.append(colour + (alphas[(y * width + x) % len(alphas)],))
        pixels.append(row)
    return pixels


def frame(x, y, pixels, dispose, blend, delay=10):
    return {"x": x, "y": y, "pixels": pixels, "dispose": dispose, "blend": blend, "delay": delay}


def animations():
    a8 = [0, 40, 127, 128, 200, 255]
    a16 = [0, 0x7FFF, 0x8000, 0xFFFF, 0x1234]
    rgba8 = lambda w, h, s: grid(w, h, 4, s, a8, 8)
    yield "rgba8", {"width": 5, "height": 4, "depth": 8, "ctype": 6, "image_is_frame": True,
                    "frames": [frame(0, 0, rgba8(5, 4, 1), 0, 0),
                               frame(1, 1, rgba8(2, 2, 9), 0, 1),
                               frame(3, 0, rgba8(2, 3, 20), 1, 0),
                               frame(0, 2, rgba8(3, 2, 33), 2, 1),
                               frame(4, 3, rgba8(1, 1, 50), 1, 1, delay=0)]}
    rgba16 = lambda w, h, s: grid(w, h, 4, s, a16, 16)
    yield "rgba16", {"width": 3, "height": 3, "depth": 16, "ctype": 6, "image_is_frame": True,
                     "frames": [frame(0, 0, rgba16(3, 3, 2), 1, 0),
                                frame(1, 0, rgba16(2, 2, 7), 2, 1)]}
    ga8 = lambda w, h, s: grid(w, h, 2, s, a8, 8)
    yield "grey-alpha-hidden-default", {
        "width": 4, "height": 3, "depth": 8, "ctype": 4, "image_is_frame": False,
        "default": frame(0, 0, ga8(4, 3, 5), 0, 0),
        "frames": [frame(0, 0, ga8(4, 3, 11), 0, 0), frame(2, 1, ga8(2, 2, 17), 1, 1),
                   frame(0, 0, ga8(1, 3, 23), 0, 1)]}
    indexes = lambda w, h, s: [[((s + 3 * x + 5 * y) % 6,) for x in range(w)] for y in range(h)]
    yield "indexed-trns", {"width": 4, "height": 4, "depth": 8, "ctype": 3, "image_is_frame": True,
                           "plte": [(10, 20, 30), (40, 50, 60), (70, 80, 90), (100, 110, 120),
                                    (130, 140, 150), (160, 170, 180)],
                           "trns": [0, 90, 127, 128, 250],
                           "frames": [frame(0, 0, indexes(4, 4, 0), 0, 0),
                                      frame(1, 1, indexes(3, 2, 1), 1, 1),
                                      frame(0, 3, indexes(4, 1, 2), 2, 0)]}


def main():
    draxl = sys.argv[1]
    failures = 0
    with tempfile.TemporaryDirectory(prefix="draxl-apng-") as folder:
        for name, a in animations():
            source = f"{folder}/{name}.png"
            write_apng(source, a)
            for options in ([], ["--drop-alpha"], ["--optimize"], ["--drop-alpha", "--optimize"]):
                label = f"{name} {' '.join(options) or 'threshold'}"
                result = f"{folder}/{name}-out.png"
                expected = f"{folder}/{name}-expected.png"
                run = subprocess.run([draxl, "--threshold", str(THRESHOLD), *options, source,
                                      result], capture_output=True, text=True)
                write_apng(expected, model(a, "--drop-alpha" in options))
                if run.returncode != 0:
                    print(f"FAIL {label}: exit {run.returncode}: {run.stderr.strip()}")
                    failures += 1
                    continue
                got, want = frames_of(result), frames_of(expected)
                # Pillow shows a default image outside the animation first.
                shown = len(a["frames"]) + (0 if a["image_is_frame"] else 1)
                if len(got) != shown or got != want:
                    bad = [i for i, (g, w) in enumerate(zip(got, want)) if g != w]
                    print(f"FAIL {label}: {len(got)} frames, frames differing: {bad}")
                    failures += 1
                else:
                    print(f"ok   {label}: {len(got)} frames")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
