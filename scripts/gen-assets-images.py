#!/usr/bin/env python3
"""Draws the icon set, the pictures and the controls' images of the user interface.

Only the standard library is used. The icons are monochrome SVGs in the grey "#9598B0" that the
icon server swaps for the theme's colours; the pictures meant for recolouring paint through the
gradient ids "url(#1)".."url(#9)" that the icon server defines. Run through gen-assets.sh.
"""

import math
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

ICONS = """
add_20 add_24 add_48 addlink_20 arrowcircleleft_20 arrowcircleright_20 arrowdown_20 arrowdown_24
arrowleft_20 arrowleftdown_16 arrowleftup_16 arrowleftup_20 arrowleftup_24 arrowright_16
arrowright_20 arrowright_24 arrowsimpledown_14 arrowsimpledown_16 arrowsimpledown_20
arrowsimpledown_24 arrowsimpleleft_20 arrowsimpleleft_24 arrowsimpleright_14 arrowsimpleright_20
arrowsimpleright_24 arrowsimpleup_20 arrowsimpleup_24 arrowsquareright_14 arrowsquareright_20
arrowsquareright_24 arrowsquarerighttop_20 arrowup_16 arrowup_20 arrowup_24 attach_20 attach_24
attention_20 attention_24 audioplayer autodownloading_20 autodownloading_24 avanuvaro_48
avadiscover_48 avafavorites_48 blockuser_20 blockuser_24 bluetoothon_20 bluetoothon_24
bluetoothon_32 bold_20 callstatusin_48 callstatusout_48 changecodeword_24 changepassword_24
changepin_20 changepin_24 channel_20 channel_24 contacts_20 contacts_24 copy_20 copy_24
copyselect_20 createchannel_48 createchat_48 creategroup_48 cryptocontainer_20 cryptocontainer_24
cut_20 delete_20 delete_24 device_24 edit_20 edit_24 editlink_20 emoji_20 emoji_24 exit_16 exit_20
exit_24 exit_32 faceid_20 faceid_24 favourites_20 favourites_24 files_20 files_24
filesandmedia_20 filesandmedia_24 fillandroid_16 fillapple_16 fillarrowdown_14 fillarrowdown_20
fillarrowdown_24 fillarrowup_14 fillarrowup_20 fillarrowup_24 fillbackspace_20 fillbackspace_24
fillcall_20 fillcall_24 fillcall_32 fillcallend_20 fillcallend_24 fillcallend_32
fillcallincoming_20 fillcallincoming_24 fillcallincoming_32 fillcalloutgoing_20
fillcalloutgoing_24 fillcalloutgoing_32 fillfaceid_20 fillfaceid_24 fillfilter_20 fillfilter_24
filllinux_16 fillloud_20 fillloud_24 fillloud_32 fillloudoff_20 fillloudoff_24 fillmicrophone_20
fillmicrophone_24 fillmicrophone_32 fillmicrophonemute_20 fillmicrophonemute_24
fillmicrophonemute_32 fillpause_20 fillpause_24 fillpause_32 fillphoto_20 fillphoto_24
fillpin_14 fillpin_16 fillpin_20 fillplay_20 fillplay_24 fillplay_32 fillsend_20 fillsend_24
filltouchid_20 filltouchid_24 fillwin_16 fillwin_20 fillyes_20 fillyes_24 filter_20 filter_24
fonts_20 fonts_24 formatting_20 help_20 help_24 history_20 history_24 important_32 italic_20
keyboard_20 keyboard_24 leave_20 leave_24 link_20 link_24 markasread_20 mention_14 mention_20
mention_24 menu_20 menu_24 microphone_20 microphone_24 morehorizont_20 morehorizont_24
morevertical_20 morevertical_24 newchat_20 newchat_24 no_20 no_24 notificationoff_14
notificationoff_20 notificationon_20 notificationon_24 notificationssettings_24 ok_20 ok_24
password_20 password_24 paste_20 phone_20 phone_24 photo_20 photo_24 picktheme_20 picktheme_24
pin_20 pin_24 plus_20 plus_24 refresh_20 refresh_24 reply_20 rewindleft_20 rewindleft_24
rewindright_20 rewindright_24 saveas_20 search_16 search_20 search_24 searchmessage_20
searchmessage_24 searchuser_20 searchuser_24 secretchat_20 secretchat_24 security_20 security_24
selectall_20 send_20 send_24 settings_20 settings_24 statusdelivered_14 statuserror_14
statussent_14 support_20 support_24 test_20 tomessage_20 twofa_20 twofa_24 user_20 user_24
usercircle_20 usercircle_24 usercircle_48 users_20 users_24 yes_20 yes_24
""".split()

# Stored without the "_light" variant suffix and drawn in colours of their own.
PLAIN_ICONS = ["onboarding_1", "onboarding_2", "onboarding_3", "onboarding_4",
               "traypanel_linux", "traypanel_mac", "traypanel_window"]
AVATAR_ICONS = ["avanuvaro_48", "avadiscover_48", "avafavorites_48"]

# Sources the theme's image catalogue asks for besides the set above.
EXTRA_ICONS = ["attachment-download_20", "busy_24", "chats_24", "share_24", "photo_42",
               "delete_42", "phone_42", "lock_180"]

# Glyphs on a 24 x 24 grid: each is a list of SVG path data strings.
ARROW_LEFT = ["M19 12H5", "M11 6L5 12L11 18"]
CHEVRON_LEFT = ["M15 6L9 12L15 18"]
GLYPHS = {
    "send": ["M3.5 4.5L20.5 12L3.5 19.5L6 12Z", "M6 12H12"],
    "attach": ["M16.5 7.5L9.6 14.4A1.9 1.9 0 0 0 12.3 17.1L19 10.4A4 4 0 0 0 13.3 4.7"
               "L6.4 11.6A6 6 0 0 0 14.9 20.1L20.5 14.5"],
    "microphone": ["M9 6A3 3 0 0 1 15 6V11A3 3 0 0 1 9 11Z", "M5.5 11A6.5 6.5 0 0 0 18.5 11",
                   "M12 17.5V21", "M9 21H15"],
    "microphonemute": ["M9 6A3 3 0 0 1 15 6V11A3 3 0 0 1 9 11Z",
                       "M5.5 11A6.5 6.5 0 0 0 18.5 11", "M12 17.5V21", "M9 21H15", "M4 4L20 20"],
    "cross": ["M6 6L18 18", "M18 6L6 18"],
    "back": ARROW_LEFT,
    "search": ["M10.5 4.5A6 6 0 1 1 10.5 16.5A6 6 0 1 1 10.5 4.5Z", "M15 15L20 20"],
    "phone": ["M5.5 3.5H9L10.8 8.2L8.5 9.7A11 11 0 0 0 14.3 15.5L15.8 13.2L20.5 15V18.5"
              "A2 2 0 0 1 18.5 20.5A17 17 0 0 1 3.5 5.5A2 2 0 0 1 5.5 3.5Z"],
    "menu": ["M4 6H20", "M4 12H20", "M4 18H20"],
    "plus": ["M12 5V19", "M5 12H19"],
    "check": ["M5 12.5L10 17.5L19 7"],
    "dots": ["M6 12H6.01", "M12 12H12.01", "M18 12H18.01"],
    "chevron": CHEVRON_LEFT,
    "arrow": ARROW_LEFT,
    "play": ["M8 5L19 12L8 19Z"],
    "pause": ["M8 5V19", "M16 5V19"],
}

# Turns applied to a left-pointing arrow or chevron, in degrees.
DIRECTIONS = {"left": 0, "up": 90, "right": 180, "down": 270, "leftdown": 315, "leftup": 45}


def glyph_for(base):
    """The glyph, the rotation and whether it is filled, for an icon's base name."""
    motif = base.rsplit("_", 1)[0] if base[-1].isdigit() else base
    filled = motif.startswith("fill")
    if filled:
        motif = motif[4:]
    for prefix, glyph in (("arrowsimple", "chevron"), ("arrowsquare", "arrow"),
                          ("arrowcircle", "arrow"), ("arrow", "arrow")):
        if motif.startswith(prefix):
            direction = motif[len(prefix):]
            if direction.startswith("right"):
                direction = "right"
            return glyph, DIRECTIONS.get(direction, 0), filled
    if motif == "arrowleft":
        return "back", 0, filled
    table = {
        "send": "send", "attach": "attach", "microphone": "microphone",
        "microphonemute": "microphonemute", "exit": "cross", "no": "cross", "search": "search",
        "searchmessage": "search", "searchuser": "search", "phone": "phone", "call": "phone",
        "callend": "phone", "menu": "menu", "plus": "plus", "add": "plus", "ok": "check",
        "yes": "check", "statusdelivered": "check", "statussent": "check",
        "morehorizont": "dots", "morevertical": "dots", "play": "play", "pause": "pause",
    }
    glyph = table.get(motif)
    rotation = 90 if motif == "morevertical" else 0
    return glyph, rotation, filled


def svg_open(width, height, view_w=24, view_h=24):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
            f'viewBox="0 0 {view_w} {view_h}" fill="none">')


def size_of(base, default=24):
    tail = base.rsplit("_", 1)[-1]
    return int(tail) if tail.isdigit() else default


def glyph_icon(base):
    size = size_of(base)
    glyph, rotation, filled = glyph_for(base)
    parts = [svg_open(size, size)]
    paint = f'stroke="{GREY}" stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round"'
    if filled:
        paint += f' fill="{GREY}"'
    if glyph is None:
        # A plain shape: a rounded square with a mark whose place tells icons apart.
        seed = sum(ord(c) for c in base)
        cx, cy = 9 + seed % 7, 9 + (seed // 7) % 7
        parts.append(f'<rect x="4" y="4" width="16" height="16" rx="4" {paint}/>')
        parts.append(f'<circle cx="{cx}" cy="{cy}" r="2" fill="{GREY}"/>')
    else:
        group = f' transform="rotate({rotation} 12 12)"' if rotation else ""
        parts.append(f"<g{group} {paint}>")
        for d in GLYPHS[glyph]:
            parts.append(f'<path d="{d}"/>')
        parts.append("</g>")
    parts.append("</svg>\n")
    return "".join(parts)


def audio_player_icon():
    return (svg_open(192, 250, 192, 250) +
            f'<rect x="8" y="8" width="176" height="234" rx="16" stroke="{GREY}" stroke-width="4"/>'
            f'<path d="M76 95L126 125L76 155Z" fill="{GREY}"/>'
            f'<path d="M32 200H160" stroke="{GREY}" stroke-width="4" stroke-linecap="round"/>'
            "</svg>\n")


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


def extra_icon(name):
    size = size_of(name)
    stroke = f'stroke="{GREY}" stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round"'
    body = {
        "attachment-download_20": '<path d="M12 5V17M7 12L12 17L17 12" stroke="url(#4)" '
                                  'stroke-width="2" stroke-linecap="round"/>'
                                  f'<path d="M6 20H18" {stroke}/>',
        "busy_24": f'<path d="M12 3A9 9 0 1 1 3 12" {stroke}/>',
        "chats_24": f'<path d="M4 5H20V16H10L5 20V16H4Z" {stroke}/>',
        "share_24": f'<path d="M12 15V4M7 9L12 4L17 9M5 14V20H19V14" {stroke}/>',
        "photo_42": f'<path d="M3 8H7L9 5H15L17 8H21V19H3Z" {stroke}/>'
                    f'<circle cx="12" cy="13" r="3.5" {stroke}/>',
        "delete_42": f'<path d="M4 7H20M9 7V4H15V7M6 7L7 20H17L18 7" {stroke}/>',
        "phone_42": f'<path d="{GLYPHS["phone"][0]}" {stroke}/>',
        "lock_180": '<path d="M6 10H18V20H6Z" fill="url(#1)"/>'
                    f'<path d="M8.5 10V7A3.5 3.5 0 0 1 15.5 7V10" {stroke}/>',
    }[name]
    return svg_open(size, size) + body + "</svg>\n"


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
        "empty-calls": f'<path d="{GLYPHS["phone"][0]}" transform="translate(32 32) scale(3)" '
                       'fill="url(#1)"/>',
    }
    for name, mark in empties.items():
        p[name] = (136, 136, '<circle cx="68" cy="68" r="64" fill="url(#9)"/>' + mark)
    p["no-photo-profile"] = (144, 144, f'<circle cx="72" cy="72" r="71" stroke="{GREY}" '
                             'stroke-width="2"/><path d="M48 58H60L66 50H78L84 58H96V92H48Z" '
                             f'stroke="{GREY}" stroke-width="3"/>')
    p["group"] = (18, 18, f'<circle cx="7" cy="7" r="3" fill="{GREY}"/><circle cx="12" cy="8" '
                  f'r="2.5" fill="{GREY}"/><path d="M2 15A5 5 0 0 1 12 15Z" fill="{GREY}"/>')
    p["contact-action-block"] = (24, 24, f'<circle cx="12" cy="12" r="8" stroke="{GREY}" '
                                 f'stroke-width="1.5"/><path d="M6.5 17.5L17.5 6.5" '
                                 f'stroke="{GREY}" stroke-width="1.5"/>')
    p["clear-button"] = (14, 14, f'<circle cx="7" cy="7" r="7" fill="{GREY}"/>'
                         f'<path d="M4.5 4.5L9.5 9.5M9.5 4.5L4.5 9.5" stroke="{WHITE}" '
                         'stroke-width="1.5"/>')
    for colour_name, colour in (("blue", BLUE), ("green", GREEN)):
        p[f"arrow-{colour_name}-right"] = (24, 24, f'<path d="M5 12H19M13 6L19 12L13 18" '
                                           f'stroke="{colour}" stroke-width="1.5"/>')
        p[f"arrow-right-16-{colour_name}"] = (16, 16, f'<path d="M3 8H13M9 4L13 8L9 12" '
                                              f'stroke="{colour}" stroke-width="1.5"/>')
        p[f"arrowsquareright-14-light-{colour_name}"] = (
            14, 14, f'<rect x="1" y="1" width="12" height="12" rx="3" stroke="{colour}"/>'
                    f'<path d="M4 7H10M7.5 4.5L10 7L7.5 9.5" stroke="{colour}"/>')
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
    p["status-sending_14"] = (14, 14, f'<circle cx="7" cy="7" r="5.5" stroke="{GREY}"/>'
                              f'<path d="M7 4V7H9.5" stroke="{GREY}"/>')
    p["status-sending_42"] = (42, 42, f'<circle cx="21" cy="21" r="17" stroke="{GREY}" '
                              f'stroke-width="3"/><path d="M21 11V21H29" stroke="{GREY}" '
                              'stroke-width="3"/>')
    return p


CONTROL_SVGS = {
    "clear_button": (14, 14, f'<circle cx="7" cy="7" r="7" fill="{GREY}"/>'
                             f'<path d="M4.5 4.5L9.5 9.5M9.5 4.5L4.5 9.5" stroke="{WHITE}" '
                             'stroke-width="1.5"/>'),
    "clear_button_hovered": (14, 14, f'<circle cx="7" cy="7" r="7" fill="{BLUE}"/>'
                                     f'<path d="M4.5 4.5L9.5 9.5M9.5 4.5L4.5 9.5" '
                                     f'stroke="{WHITE}" stroke-width="1.5"/>'),
    "close": (20, 20, f'<path d="M5 5L15 15M15 5L5 15" stroke="{GREY}" stroke-width="1.5" '
                      'stroke-linecap="round"/>'),
    "green-check-icon": (16, 16, f'<circle cx="8" cy="8" r="8" fill="{GREEN}"/>'
                                 f'<path d="M4.5 8.5L7 11L11.5 5.5" stroke="{WHITE}" '
                                 'stroke-width="1.5"/>'),
    "red-cross-icon": (16, 16, f'<circle cx="8" cy="8" r="8" fill="{RED}"/>'
                               f'<path d="M5.5 5.5L10.5 10.5M10.5 5.5L5.5 10.5" '
                               f'stroke="{WHITE}" stroke-width="1.5"/>'),
    "inline-error": (16, 16, f'<circle cx="8" cy="8" r="8" fill="{RED}"/>'
                             f'<path d="M8 4V9M8 11.5V12" stroke="{WHITE}" stroke-width="1.8" '
                             'stroke-linecap="round"/>'),
    "search-content": (20, 20, f'<circle cx="8.5" cy="8.5" r="5.5" stroke="{GREY}" '
                               f'stroke-width="1.5"/><path d="M12.5 12.5L17 17" '
                               f'stroke="{GREY}" stroke-width="1.5" stroke-linecap="round"/>'),
}


def raster_lines(size, segments, width, rgb):
    """RGBA rows of anti-aliased strokes; segments are on a unit square."""
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            px, py = (x + 0.5) / size, (y + 0.5) / size
            best = 1e9
            for (x1, y1), (x2, y2) in segments:
                dx, dy = x2 - x1, y2 - y1
                t = max(0.0, min(1.0, ((px - x1) * dx + (py - y1) * dy) / (dx * dx + dy * dy)))
                best = min(best, math.hypot(px - x1 - t * dx, py - y1 - t * dy))
            edge = (best - width / 2) * size
            alpha = int(round(255 * max(0.0, min(1.0, 0.5 - edge))))
            row += bytes(rgb) + bytes([alpha])
        rows.append(bytes(row))
    return rows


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
    for name in ICONS:
        if name in AVATAR_ICONS:
            content = coloured_icon(name)
        elif name == "audioplayer":
            content = audio_player_icon()
        else:
            content = glyph_icon(name)
        write(os.path.join(images, f"{name}_light.svg"), content)
    for name in PLAIN_ICONS:
        write(os.path.join(images, f"{name}.svg"), coloured_icon(name))
    for name in EXTRA_ICONS:
        write(os.path.join(images, f"{name}_light.svg"), extra_icon(name))
    write(os.path.join(images, "keys.json"), '{\n    "#9598B0": "3"\n}\n')
    for name, (w, h, body) in pictures().items():
        write(os.path.join(images, f"{name}.svg"), svg_open(w, h, w, h) + body + "</svg>\n")
    write(os.path.join(images, "activity_active.gif"), activity_gif())

    controls = os.path.join(root, "qml/imports/com/desktop/controls/images")
    for name, (w, h, body) in CONTROL_SVGS.items():
        write(os.path.join(controls, f"{name}.svg"), svg_open(w, h, w, h) + body + "</svg>\n")
    back = [((0.8, 0.5), (0.2, 0.5)), ((0.45, 0.25), (0.2, 0.5)), ((0.45, 0.75), (0.2, 0.5))]
    check = [((0.15, 0.55), (0.4, 0.8)), ((0.4, 0.8), (0.85, 0.25))]
    for name, segments, size, rgb in (("back", back, 24, (0x95, 0x98, 0xB0)),
                                      ("check", check, 12, (0xFF, 0xFF, 0xFF))):
        write(os.path.join(controls, f"{name}.png"), png(raster_lines(size, segments, 0.1, rgb)))
        write(os.path.join(controls, f"{name}@2x.png"),
              png(raster_lines(size * 2, segments, 0.1, rgb)))


if __name__ == "__main__":
    main(sys.argv[1])
