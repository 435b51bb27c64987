#!/usr/bin/env python3
"""Draws the program's own icon as PNGs at the sizes desktops look for, from the same shapes as
the app_icon picture, into client-desktop/icons/hicolor/<size>x<size>/apps/nuvaro.png.

Only the standard library is used. Run through gen-assets.sh.
"""

import importlib.util
import os
import re
import sys

SIZES = [16, 22, 24, 32, 48, 64, 128, 256]
# Samples per pixel side.
SAMPLES = 4


def load_images_module(root):
    path = os.path.join(root, "scripts", "gen-assets-images.py")
    spec = importlib.util.spec_from_file_location("gen_assets_images", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def rgb(colour):
    return tuple(int(colour[i:i + 2], 16) for i in (1, 3, 5))


def polygon(path):
    """Points of a path of M, H, V, L and Z commands with absolute numbers."""
    points, x, y = [], 0.0, 0.0
    for command, args in re.findall(r"([MHVLZ])([^MHVLZ]*)", path):
        numbers = [float(n) for n in re.findall(r"-?\d+(?:\.\d+)?", args)]
        if command in "ML":
            x, y = numbers[0], numbers[1]
        elif command == "H":
            x = numbers[0]
        elif command == "V":
            y = numbers[0]
        else:
            continue
        points.append((x, y))
    return points


def inside_polygon(points, px, py):
    inside = False
    for (x1, y1), (x2, y2) in zip(points, points[1:] + points[:1]):
        if (y1 > py) != (y2 > py) and px < x1 + (py - y1) * (x2 - x1) / (y2 - y1):
            inside = not inside
    return inside


def inside_rounded(w, h, r, px, py):
    cx = min(max(px, r), w - r)
    cy = min(max(py, r), h - r)
    return 0 <= px <= w and 0 <= py <= h and (px - cx) ** 2 + (py - cy) ** 2 <= r * r


def main(root):
    images = load_images_module(root)
    width, height, body = images.pictures()["app_icon"]
    rect = re.search(r'<rect width="([\d.]+)" height="([\d.]+)" rx="([\d.]+)" fill="(#\w+)"', body)
    mark = re.search(r'<path d="([^"]+)" fill="(#\w+)"', body)
    w, h, r = float(rect.group(1)), float(rect.group(2)), float(rect.group(3))
    back, front = rgb(rect.group(4)), rgb(mark.group(2))
    points = polygon(mark.group(1))
    for size in SIZES:
        rows = []
        for y in range(size):
            row = bytearray()
            for x in range(size):
                total, red, green, blue = 0, 0, 0, 0
                for sy in range(SAMPLES):
                    for sx in range(SAMPLES):
                        px = (x + (sx + 0.5) / SAMPLES) * width / size
                        py = (y + (sy + 0.5) / SAMPLES) * height / size
                        if inside_polygon(points, px, py):
                            colour = front
                        elif inside_rounded(w, h, r, px, py):
                            colour = back
                        else:
                            continue
                        total += 1
                        red, green, blue = red + colour[0], green + colour[1], blue + colour[2]
                if total:
                    row += bytes([red // total, green // total, blue // total,
                                  round(255 * total / SAMPLES ** 2)])
                else:
                    row += bytes(4)
            rows.append(bytes(row))
        images.write(os.path.join(root, "client-desktop", "icons", "hicolor",
                                  f"{size}x{size}", "apps", "nuvaro.png"), images.png(rows))


if __name__ == "__main__":
    main(sys.argv[1])
