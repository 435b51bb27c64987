#!/usr/bin/env python3
"""Draws the pictures of the user interface that no icon set has.

Only the standard library is used. The monochrome pictures draw in the grey "#9598B0" that the
icon server swaps for the theme's colours; the pictures meant for recolouring paint through the
gradient ids "url(#1)".."url(#9)" that the icon server defines. Run through gen-assets.sh.
"""

import os
import struct
import sys
import zlib

GREY = "#9598B0"
BLUE = "#009FE3"
DARK_BLUE = "#3A6D94"
GREEN = "#13CB68"
WHITE = "#FFFFFF"
RED = "#F44336"

# The icons come from Debian's Breeze set when the program is built (see
# client-desktop/resources/icons.txt); drawn here are only the pictures that no icon set has: the
# avatars of the service's own chats, the onboarding and tray panel marks, the app icon and the
# illustrations.
# Stored without the "_light" variant suffix and drawn in colours of their own.
PLAIN_ICONS = ["onboarding_1", "onboarding_2", "onboarding_3", "onboarding_4",
               "traypanel_linux", "traypanel_mac", "traypanel_window"]
AVATAR_ICONS = ["avanuvaro_48", "avadiscover_48", "avafavorites_48"]
PHONE = ("M5.5 3.5H9L10.8 8.2L8.5 9.7A11 11 0 0 0 14.3 15.5L15.8 13.2L20.5 15V18.5"
         "A2 2 0 0 1 18.5 20.5A17 17 0 0 1 3.5 5.5A2 2 0 0 1 5.5 3.5Z")


def svg_open(width, height, view_w=24, view_h=24):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
            f'viewBox="0 0 {view_w} {view_h}" fill="none">')


def coloured_icon(name):
    """The icons that keep their own colours."""
    if name.startswith("ava"):
        mark = {"avanuvaro_48": "M16 18H32V28H22L16 32Z", "avadiscover_48":
                "M24 14L34 24L24 34L14 24Z", "avafavorites_48": "M17 14H31V34L24 28L17 34Z"}[name]
        return (svg_open(48, 48, 48, 48) + f'<circle cx="24" cy="24" r="24" fill="{BLUE}"/>'
                f'<path d="{mark}" fill="{WHITE}"/></svg>\n')
    if name.startswith("onboarding_"):
        n = int(name[-1])
        return (svg_open(64, 64, 64, 64) + f'<circle cx="32" cy="32" r="30" fill="{BLUE}"/>'
                f'<text x="32" y="42" font-size="28" text-anchor="middle" fill="{WHITE}">{n}</text>'
                "</svg>\n")
    return (svg_open(24, 24) + f'<path d="M4 5H20V16H10L5 20V16H4Z" fill="{DARK_BLUE}"/>'
            "</svg>\n")


# Pictures: name -> (width, height, body on a viewBox of the same size).
def pictures():
    p = {}
    p["app_icon"] = (100, 100, f'<rect width="100" height="100" rx="22" fill="{BLUE}"/>'
                     f'<path d="M26 28H74V62H44L30 74V62H26Z" fill="{WHITE}"/>')
    p["private-chat"] = (48, 48, f'<circle cx="24" cy="24" r="24" fill="{BLUE}"/>'
                         f'<path d="M17 13H31V35L24 29L17 35Z" fill="{WHITE}"/>')
    for os_name in ("linux", "osx", "windows"):
        p[f"{os_name}-tray-icon"] = (22, 22, f'<path d="M3 4H19V14H9L4 18V14H3Z" fill="{GREY}"/>')

    def scene(w, h, mark):
        return (w, h, f'<circle cx="{w / 2:g}" cy="{h / 2:g}" r="{min(w, h) * 0.45:g}" '
                'fill="url(#8)"/>' + mark)

    p["onboarding/secret-chats"] = scene(
        256, 235, '<path d="M78 70H178V140H118L90 164V140H78Z" fill="url(#1)"/>'
                  '<path d="M108 105H148" stroke="url(#4)" stroke-width="8"/>')
    p["onboarding/encryption"] = scene(
        256, 235, '<rect x="88" y="100" width="80" height="64" rx="8" fill="url(#1)"/>'
                  '<path d="M104 100V84A24 24 0 0 1 152 84V100" stroke="url(#1)" '
                  'stroke-width="10"/>')
    p["onboarding/privacy"] = scene(
        256, 235, '<path d="M68 118Q128 58 188 118Q128 178 68 118Z" fill="url(#1)"/>'
                  '<circle cx="128" cy="118" r="18" fill="url(#4)"/>')
    p["onboarding/security"] = scene(
        256, 235, '<path d="M128 52L184 74V114Q184 158 128 184Q72 158 72 114V74Z" '
                  'fill="url(#1)"/><path d="M104 118L122 136L154 100" stroke="url(#4)" '
                  'stroke-width="10"/>')
    p["update-banner"] = scene(
        256, 235, '<path d="M128 60V150M92 114L128 150L164 114" stroke="url(#1)" '
                  'stroke-width="14" stroke-linecap="round"/>')
    p["importing-account-data"] = scene(
        256, 235, '<rect x="78" y="68" width="100" height="100" rx="12" fill="url(#1)"/>'
                  '<path d="M128 86V140M106 118L128 140L150 118" stroke="url(#4)" '
                  'stroke-width="10"/>')
    p["cryptocontainer-banner"] = (375, 750, '<rect width="375" height="750" fill="url(#8)"/>'
                                   '<rect x="112" y="300" width="150" height="120" rx="16" '
                                   'fill="url(#1)"/>')
    empties = {
        "no-blocked-contacts": '<circle cx="68" cy="68" r="30" stroke="url(#1)" '
                               'stroke-width="8"/><path d="M47 89L89 47" stroke="url(#1)" '
                               'stroke-width="8"/>',
        "no-messages": '<path d="M36 40H100V84H60L44 98V84H36Z" fill="url(#1)"/>',
        "no-contacts": '<circle cx="68" cy="54" r="16" fill="url(#1)"/>'
                       '<path d="M38 100A30 30 0 0 1 98 100Z" fill="url(#1)"/>',
        "no-files-and-media": '<path d="M44 32H80L96 48V104H44Z" fill="url(#1)"/>',
        "no-result": '<circle cx="62" cy="62" r="22" stroke="url(#1)" stroke-width="8"/>'
                     '<path d="M78 78L98 98" stroke="url(#1)" stroke-width="8"/>',
        "empty-calls": f'<path d="{PHONE}" transform="translate(32 32) scale(3)" '
                       'fill="url(#1)"/>',
    }
    for name, mark in empties.items():
        p[name] = (136, 136, '<circle cx="68" cy="68" r="64" fill="url(#9)"/>' + mark)
    p["no-photo-profile"] = (144, 144, f'<circle cx="72" cy="72" r="71" stroke="{GREY}" '
                             'stroke-width="2"/><path d="M48 58H60L66 50H78L84 58H96V92H48Z" '
                             f'stroke="{GREY}" stroke-width="3"/>')
    for name, size in (("call-background-1_210", 210), ("call-background-2_440", 440),
                       ("call-background-3_352", 352), ("call-background-4_440", 440)):
        c = size / 2
        p[name] = (size, size, f'<circle cx="{c:g}" cy="{c:g}" r="{c - 2:g}" stroke="url(#9)" '
                               f'stroke-width="2"/><circle cx="{c:g}" cy="{c:g}" '
                               f'r="{c * 0.8:g}" fill="url(#9)" fill-opacity="0.5"/>')
    p["notification-pattern_100"] = (100, 24, '<rect width="100" height="24" rx="4" '
                                     'fill="url(#9)"/><rect x="6" y="6" width="12" height="12" '
                                     'rx="6" fill="url(#1)"/><path d="M24 9H80M24 15H60" '
                                     'stroke="url(#3)" stroke-width="2"/>')
    p["notification-position-monitor_326"] = (
        326, 222, '<rect x="3" y="3" width="320" height="190" rx="10" stroke="url(#3)" '
                  'stroke-width="6" fill="url(#9)"/><path d="M133 193L123 219H203L193 193" '
                  'fill="url(#3)"/>')
    p["attachment-background_48"] = (48, 48, '<circle cx="24" cy="24" r="24" fill="url(#1)"/>')
    return p


def png(rows):
    height, width = len(rows), len(rows[0]) // 4

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\x00" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def lzw(indices, min_code_size):
    """GIF's variable-width LZW, packed into bytes."""
    clear, end = 1 << min_code_size, (1 << min_code_size) + 1
    table = {(i,): i for i in range(clear)}
    next_code, width = end + 1, min_code_size + 1
    out, acc, bits = bytearray(), 0, 0

    def emit(code):
        nonlocal acc, bits
        acc |= code << bits
        bits += width
        while bits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            bits -= 8

    emit(clear)
    current = ()
    for index in indices:
        candidate = current + (index,)
        if candidate in table:
            current = candidate
            continue
        emit(table[current])
        if next_code < 4096:
            table[candidate] = next_code
            next_code += 1
            if next_code > (1 << width) and width < 12:
                width += 1
        else:
            emit(clear)
            table = {(i,): i for i in range(clear)}
            next_code, width = end + 1, min_code_size + 1
        current = (index,)
    if current:
        emit(table[current])
    emit(end)
    if bits:
        out.append(acc & 0xFF)
    return bytes(out)


def activity_gif():
    """Three dots lighting up in turn, looping."""
    size = 16
    palette = [(0, 0, 0), (0x95, 0x98, 0xB0), (0x00, 0x9F, 0xE3), (0xFF, 0xFF, 0xFF)]
    data = bytearray(b"GIF89a" + struct.pack("<HHBBB", size, size, 0xF1, 0, 0))
    for rgb in palette:
        data += bytes(rgb)
    data += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"
    for frame in range(3):
        pixels = []
        for y in range(size):
            for x in range(size):
                index = 0
                for dot in range(3):
                    cx = 3 + dot * 5
                    if (x - cx) ** 2 + (y - 8) ** 2 <= 4:
                        index = 2 if dot == frame else 1
                pixels.append(index)
        data += b"\x21\xF9\x04\x09" + struct.pack("<H", 25) + b"\x00\x00"
        data += b"\x2C" + struct.pack("<HHHHB", 0, 0, size, size, 0)
        encoded = lzw(pixels, 2)
        data += b"\x02"
        for i in range(0, len(encoded), 255):
            block = encoded[i:i + 255]
            data += bytes([len(block)]) + block
        data += b"\x00"
    return bytes(data + b"\x3B")


def write(path, content):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    mode = "wb" if isinstance(content, bytes) else "w"
    with open(path, mode) as f:
        f.write(content)


def main(root):
    images = os.path.join(root, "qml/imports/com/desktop/target/images")
    for name in AVATAR_ICONS:
        write(os.path.join(images, f"{name}_light.svg"), coloured_icon(name))
    for name in PLAIN_ICONS:
        write(os.path.join(images, f"{name}.svg"), coloured_icon(name))
    write(os.path.join(images, "keys.json"), '{\n    "#9598B0": "3"\n}\n')
    for name, (w, h, body) in pictures().items():
        write(os.path.join(images, f"{name}.svg"), svg_open(w, h, w, h) + body + "</svg>\n")
    write(os.path.join(images, "activity_active.gif"), activity_gif())


if __name__ == "__main__":
    main(sys.argv[1])
