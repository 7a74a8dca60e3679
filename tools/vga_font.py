#!/usr/bin/env python3
"""The IBM VGA text font's 256 glyphs, read from the outline fonts of the
Ultimate Oldschool PC Font Pack (VileR, CC BY-SA 4.0; Debian's fonts-pc).

Those fonts draw every pixel of the ROM's bitmap as a square of 100 font
units on a grid (8 or 9 pixels across, 16 down, the top row at y 1100-1200):
each glyph is rasterised by testing the centre of every pixel against its
contours (non-zero winding, straight lines only; anything else is refused).

  vga_font.py --cpp [FOLDER] > src/png/vga_font.cpp   the C++ data file, from
                       Px_IBM_VGA8.ttf and Px_IBM_VGA9.ttf in FOLDER
  vga_font.py --dump TTF   one line a code: its 16 rows in hexadecimal (9 dots: 3 digits)

The 9-dot font is the VGA's 8x16 font with the glyphs its BIOS replaces for
9-dot text (M, T, V, W ... 21 of them); the ninth dot is the card's, not the
font's: the eighth repeated for 0xC0-0xDF, blank for the others. --cpp
checks that rule on every glyph of the 9-dot file and keeps its left 8 dots.

The code points are those of code page 437 in src/common/include/common/cp437.h
(0 is a blank, as 255 is).
"""
import os
import re
import sys

from fontTools.ttLib import TTFont

HERE = os.path.dirname(os.path.abspath(__file__))
CP437_H = os.path.join(HERE, '..', 'src', 'common', 'include', 'common', 'cp437.h')
DEFAULT_FOLDER = '/usr/share/fonts/pc'
UNIT = 100   # font units a pixel
TOP = 1200   # the top of row 0
ROWS = 16


def cp437_code_points():
    text = open(CP437_H, encoding='utf-8').read()
    body = text[text.index('kCp437CodePoints[256]'):]
    body = body[body.index('{') + 1:body.index('}')]
    points = [int(v, 16) for v in re.findall(r'0x([0-9A-Fa-f]{4})', body)]
    if len(points) != 256:
        sys.exit('cp437.h: expected 256 code points, found %d' % len(points))
    return points


def winding(contours, x, y):
    """The non-zero winding number of the point (x, y) for closed polygons."""
    w = 0
    for points in contours:
        n = len(points)
        for i in range(n):
            x0, y0 = points[i]
            x1, y1 = points[(i + 1) % n]
            if y0 <= y < y1 or y1 <= y < y0:
                cross = x0 + (y - y0) * (x1 - x0) / (y1 - y0)
                if cross > x:
                    w += 1 if y1 > y0 else -1
    return w


def glyph_rows(font, code_point, width):
    glyf = font['glyf']
    name = font.getBestCmap().get(code_point)
    if name is None:
        sys.exit('no glyph for U+%04X' % code_point)
    glyph = glyf[name]
    contours = []
    if glyph.numberOfContours > 0:
        coords, ends, flags = glyph.getCoordinates(glyf)
        if any(not (f & 1) for f in flags):
            sys.exit('%s: a curve in a pixel font' % name)
        start = 0
        for end in ends:
            contours.append(list(coords[start:end + 1]))
            start = end + 1
    elif glyph.isComposite():
        sys.exit('%s: a composite glyph' % name)
    rows = []
    for r in range(ROWS):
        y = TOP - r * UNIT - UNIT / 2
        bits = 0
        for c in range(width):
            x = c * UNIT + UNIT / 2
            bits = bits << 1 | (1 if winding(contours, x, y) != 0 else 0)
        rows.append(bits)
    return rows


def font_width(font):
    widths = {font['hmtx'][n][0] for n in font.getBestCmap().values()}
    if len(widths) != 1 or next(iter(widths)) % UNIT:
        sys.exit('not a fixed-width pixel font: %s' % sorted(widths))
    return next(iter(widths)) // UNIT


def all_glyphs(path):
    font = TTFont(path)
    width = font_width(font)
    return width, [glyph_rows(font, cp, width) for cp in cp437_code_points()]


def dump(path):
    width, glyphs = all_glyphs(path)
    digits = (width + 3) // 4
    for rows in glyphs:
        print(''.join('%0*x' % (digits, r) for r in rows))


def nine_dot_left(glyphs9):
    """The left 8 dots of each 9-dot glyph, once its ninth is the card's."""
    left = []
    for code, rows in enumerate(glyphs9):
        for r in rows:
            ninth = (r >> 1) & 1 if 0xC0 <= code <= 0xDF else 0
            if r & 1 != ninth:
                sys.exit('code 0x%02X: the ninth dot is not the card\'s' % code)
        left.append([r >> 1 for r in rows])
    return left


def table(out, name, glyphs):
    out.append('const std::uint8_t %s[256 * 16] = {' % name)
    for code, rows in enumerate(glyphs):
        out.append('    ' + ', '.join('0x%02X' % r for r in rows) + ',  // 0x%02X' % code)
    out.append('};')


def cpp(folder):
    width8, glyphs8 = all_glyphs(os.path.join(folder, 'Px_IBM_VGA8.ttf'))
    width9, glyphs9 = all_glyphs(os.path.join(folder, 'Px_IBM_VGA9.ttf'))
    if width8 != 8 or width9 != 9:
        sys.exit('expected fonts of 8 and 9 dots, found %d and %d' % (width8, width9))
    out = []
    out.append('// The IBM VGA text font, 8x16, and the glyphs it draws in 9-dot text: the 256')
    out.append('// codes of code page 437, 16 rows of 8 dots each, top row first, bit 7 the')
    out.append('// leftmost dot.')
    out.append('//')
    out.append('// Generated by tools/vga_font.py --cpp from Px_IBM_VGA8.ttf and')
    out.append('// Px_IBM_VGA9.ttf ("Px IBM VGA8" and "Px IBM VGA9", v1.0-2015-11) of the')
    out.append('// Ultimate Oldschool PC Font Pack by VileR (https://int10h.org/oldschool-pc-fonts/,')
    out.append('// Debian package fonts-pc), licensed under Creative Commons')
    out.append('// Attribution-ShareAlike 4.0 International (CC BY-SA 4.0; see NOTICE).')
    out.append('// Do not edit: run the script again. tests/vga_font_test.cpp compares every')
    out.append('// glyph with the font files.')
    out.append('#include "png/vga_font.h"')
    out.append('')
    out.append('// clang-format off')
    table(out, 'kVgaFont8x16', glyphs8)
    out.append('')
    table(out, 'kVgaFont9x16', nine_dot_left(glyphs9))
    out.append('// clang-format on')
    print('\n'.join(out))


def main(argv):
    if len(argv) >= 2 and argv[1] == '--dump' and len(argv) == 3:
        dump(argv[2])
    elif len(argv) >= 2 and argv[1] == '--cpp' and len(argv) <= 3:
        cpp(argv[2] if len(argv) == 3 else DEFAULT_FOLDER)
    else:
        sys.exit(__doc__)


if __name__ == '__main__':
    main(sys.argv)
