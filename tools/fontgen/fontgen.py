#!/usr/bin/env python3
"""Draws the two bitmap fonts of the gain display's scale labels and writes them as glyph tables.

Both fonts hold 256 glyphs in the order of the PC text-mode character set (code page 437): control
pictures, ASCII, accented Latin letters, shades, box drawing, blocks, Greek and mathematical signs.
A glyph is one byte per row, bit 7 the leftmost pixel: 8 rows in the small font (8 x 8), 16 rows in
the large one (8 x 16).

Every shape is described here, in this file:
- letters, digits and most signs as "thin" strokes one pixel wide on a 5 x 8 grid; they are
  emboldened (each inked pixel also inks its right neighbour), which gives the two-pixel stems of a
  text-mode font. A row with two strokes one pixel apart would melt, so such glyphs are drawn "bold",
  already two pixels wide, on the 8 x 8 grid;
- control pictures and other small images as 8 x 8 "pictures";
- accented letters as a letter plus an accent mark;
- shades, blocks and the box-drawing set by rule.
The large font is made from the same descriptions: text glyphs are stretched from 8 design rows to
rows 2 to 13 of the 16, pictures have every row doubled, and the ruled glyphs are drawn again at the
larger size.

Run: fontgen.py <output folder> [--preview <png>]   writes small_font.bin and large_font.bin
     fontgen.py --check <folder>                     exits 1 unless the folder's tables are current
"""
import struct
import sys
import zlib

# Large rows made from the design rows: None is blank. Cap height grows from 7 to 10 rows by
# repeating rows 1 and 5, where letters have stems rather than bars.
LARGE_ROWS = [None, None, 0, 1, 1, 2, 3, 4, 5, 5, 5, 6, 7, 7, None, None]


def parse(rows, width):
    """'..#.. .#.#.' -> list of 8 ints, the design aligned to the left of an 8-pixel row."""
    parts = rows.split()
    if len(parts) > 8:
        raise ValueError("more than 8 rows: %r" % rows)
    out = []
    for p in parts:
        if len(p) > width or any(c not in ".#" for c in p):
            raise ValueError("bad row %r in %r" % (p, rows))
        v = 0
        for i, c in enumerate(p):
            if c == "#":
                v |= 0x80 >> i
        out.append(v)
    return out + [0] * (8 - len(out))


def embolden(rows):
    return [(r | (r >> 1)) & 0xFF for r in rows]


def thin(rows):
    design = parse(rows, 5)
    for r in design:
        # Strokes one pixel apart would run into one another.
        bits = "".join("#" if r & (0x80 >> i) else "." for i in range(8))
        if "#.#" in bits:
            raise ValueError("strokes melt when emboldened: %r" % rows)
    return ("text", embolden(design))


def bold(rows):
    return ("text", parse(rows, 8))


def picture(rows):
    return ("picture", parse(rows, 8))


def large_of(kind, rows):
    if kind == "picture":
        return [rows[i // 2] for i in range(16)]
    return [0 if m is None else rows[m] for m in LARGE_ROWS]


GLYPHS = {}


def put(code, glyph, large=None):
    if code in GLYPHS:
        raise ValueError("glyph %#x drawn twice" % code)
    kind, rows = glyph
    GLYPHS[code] = (rows, large if large is not None else large_of(kind, rows))


# Printable ASCII -------------------------------------------------------------------------------
TEXT = {
    "!": thin("..#.. ..#.. ..#.. ..#.. ..#.. ..... ..#.."),
    '"': thin(".#..# .#..# .#..#"),
    "#": bold(".##.##.. .##.##.. #######. .##.##.. #######. .##.##.. .##.##.."),
    "$": bold("..##.... .#####.. ##...... .####... ....##.. #####... ..##...."),
    "%": bold("##...##. ##..##.. ...##... ..##.... .##..... ##..##.. #...##.."),
    "&": bold("..###... .##.##.. ..###... .###.##. ##.###.. ##..##.. .###.##."),
    "'": thin("..#.. ..#.. .#..."),
    "(": thin("...#. ..#.. .#... .#... .#... ..#.. ...#."),
    ")": thin(".#... ..#.. ...#. ...#. ...#. ..#.. .#..."),
    "*": bold("........ .##..##. ..####.. ######## ..####.. .##..##. ........"),
    "+": thin("..... ..#.. ..#.. ##### ..#.. ..#.."),
    ",": thin("..... ..... ..... ..... ..... ..#.. ..#.. .#..."),
    "-": thin("..... ..... ..... #####"),
    ".": thin("..... ..... ..... ..... ..... ..#.. ..#.."),
    "/": thin("....# ...#. ...#. ..#.. .#... .#... #...."),
    "0": bold(".####... ##..##.. ##.###.. ###.##.. ##..##.. ##..##.. .####..."),
    "1": thin("..#.. .##.. ..#.. ..#.. ..#.. ..#.. .###."),
    "2": thin(".###. #...# ....# ..##. .#... #.... #####"),
    "3": thin(".###. #...# ....# ..##. ....# #...# .###."),
    "4": bold("...###.. ..####.. .##.##.. ##..##.. #######. ....##.. ....##.."),
    "5": thin("##### #.... ####. ....# ....# #...# .###."),
    "6": thin("..##. .#... #.... ####. #...# #...# .###."),
    "7": thin("##### ....# ...#. ..#.. .#... .#... .#..."),
    "8": thin(".###. #...# #...# .###. #...# #...# .###."),
    "9": thin(".###. #...# #...# .#### ....# ...#. .##.."),
    ":": thin("..... ..#.. ..#.. ..... ..... ..#.. ..#.."),
    ";": thin("..... ..#.. ..#.. ..... ..... ..#.. ..#.. .#..."),
    "<": thin("...#. ..#.. .#... #.... .#... ..#.. ...#."),
    "=": thin("..... ..... ##### ..... #####"),
    ">": thin(".#... ..#.. ...#. ....# ...#. ..#.. .#..."),
    "?": thin(".###. #...# ....# ...#. ..#.. ..... ..#.."),
    "@": bold(".#####.. ##...##. ##.####. ##.####. ##.###.. ##...... .####..."),
    "A": bold("..##.... .####... ##..##.. ##..##.. ######.. ##..##.. ##..##.."),
    "B": thin("####. #...# #...# ####. #...# #...# ####."),
    "C": thin(".###. #...# #.... #.... #.... #...# .###."),
    "D": thin("###.. #..#. #...# #...# #...# #..#. ###.."),
    "E": thin("##### #.... #.... ####. #.... #.... #####"),
    "F": thin("##### #.... #.... ####. #.... #.... #...."),
    "G": thin(".###. #...# #.... #..## #...# #...# .####"),
    "H": thin("#...# #...# #...# ##### #...# #...# #...#"),
    "I": thin(".###. ..#.. ..#.. ..#.. ..#.. ..#.. .###."),
    "J": thin("..### ...#. ...#. ...#. #..#. #..#. .##.."),
    "K": bold("##...##. ##..##.. ##.##... ####.... ##.##... ##..##.. ##...##."),
    "L": thin("#.... #.... #.... #.... #.... #.... #####"),
    "M": bold("##...##. ###.###. #######. ##.#.##. ##...##. ##...##. ##...##."),
    "N": bold("##...##. ###..##. ####.##. ##.####. ##..###. ##...##. ##...##."),
    "O": thin(".###. #...# #...# #...# #...# #...# .###."),
    "P": thin("####. #...# #...# ####. #.... #.... #...."),
    "Q": bold(".#####.. ##...##. ##...##. ##...##. ##.#.##. ##..##.. .###.##."),
    "R": bold("######.. ##...##. ##...##. ######.. ##.##... ##..##.. ##...##."),
    "S": thin(".#### #.... #.... .###. ....# ....# ####."),
    "T": thin("##### ..#.. ..#.. ..#.. ..#.. ..#.. ..#.."),
    "U": thin("#...# #...# #...# #...# #...# #...# .###."),
    "V": bold("##...##. ##...##. ##...##. ##...##. .##.##.. ..###... ...#...."),
    "W": bold("##...##. ##...##. ##...##. ##.#.##. #######. ###.###. ##...##."),
    "X": bold("##...##. ##...##. .##.##.. ..###... .##.##.. ##...##. ##...##."),
    "Y": bold("##...##. ##...##. .##.##.. ..###... ...##... ...##... ...##..."),
    "Z": thin("##### ....# ...#. ..#.. .#... #.... #####"),
    "[": thin(".###. .#... .#... .#... .#... .#... .###."),
    "\\": thin("#.... .#... .#... ..#.. ...#. ...#. ....#"),
    "]": thin(".###. ...#. ...#. ...#. ...#. ...#. .###."),
    "^": bold("...#.... ..###... .##.##.. ##...##."),
    "_": bold("........ ........ ........ ........ ........ ........ ........ ########"),
    "`": thin(".#... ..#.. ...#."),
    "a": thin("..... ..... .###. ....# .#### #...# .####"),
    "b": thin("#.... #.... ####. #...# #...# #...# ####."),
    "c": thin("..... ..... .###. #.... #.... #.... .###."),
    "d": thin("....# ....# .#### #...# #...# #...# .####"),
    "e": thin("..... ..... .###. #...# ##### #.... .###."),
    "f": thin("..##. .#... .#... ####. .#... .#... .#..."),
    "g": thin("..... ..... .#### #...# #...# .#### ....# .###."),
    "h": thin("#.... #.... ####. #...# #...# #...# #...#"),
    "i": thin("..#.. ..... .##.. ..#.. ..#.. ..#.. .###."),
    "j": thin("...#. ..... ..##. ...#. ...#. ...#. #..#. .##.."),
    "k": bold("##...... ##...... ##..##.. ##.##... ####.... ##.##... ##..##.."),
    "l": thin(".##.. ..#.. ..#.. ..#.. ..#.. ..#.. .###."),
    "m": bold("........ ........ ##.##... #######. ##.#.##. ##.#.##. ##...##."),
    "n": thin("..... ..... ####. #...# #...# #...# #...#"),
    "o": thin("..... ..... .###. #...# #...# #...# .###."),
    "p": thin("..... ..... ####. #...# #...# ####. #.... #...."),
    "q": thin("..... ..... .#### #...# #...# .#### ....# ....#"),
    "r": bold("........ ........ ##.###.. ###..##. ##...... ##...... ##......"),
    "s": thin("..... ..... .#### #.... .###. ....# ####."),
    "t": thin(".#... .#... ####. .#... .#... .#..# ..##."),
    "u": thin("..... ..... #...# #...# #...# #...# .####"),
    "v": bold("........ ........ ##...##. ##...##. .##.##.. ..###... ...#...."),
    "w": bold("........ ........ ##...##. ##...##. ##.#.##. #######. .##.##.."),
    "x": bold("........ ........ ##...##. .##.##.. ..###... .##.##.. ##...##."),
    "y": thin("..... ..... #...# #...# #...# .#### ....# .###."),
    "z": thin("..... ..... ##### ...#. ..#.. .#... #####"),
    "{": thin("...## ..#.. ..#.. ##... ..#.. ..#.. ...##"),
    "|": thin("..#.. ..#.. ..#.. ..#.. ..#.. ..#.. ..#.."),
    "}": thin("##... ..#.. ..#.. ...## ..#.. ..#.. ##..."),
    "~": bold(".###.##. ##.###.."),
}
for ch, glyph in TEXT.items():
    put(ord(ch), glyph)

# The capital A of the large font has a pointed top of its own.
GLYPHS[ord("A")] = (GLYPHS[ord("A")][0],
                    [0x00, 0x00, 0x10, 0x38, 0x6C, 0xC6, 0xC6, 0xFE,
                     0xC6, 0xC6, 0xC6, 0xC6, 0x00, 0x00, 0x00, 0x00])

# Control pictures and the house --------------------------------------------------------------
PICTURES = {
    0x01: ".######. #......# #.#..#.# #......# #.#..#.# #..##..# #......# .######.",
    0x02: ".######. ######## ##.##.## ######## ##.##.## ###..### ######## .######.",
    0x03: ".##.##.. #######. #######. #######. .#####.. ..###... ...#....",
    0x04: "...#.... ..###... .#####.. #######. .#####.. ..###... ...#....",
    0x05: "...##... ..####.. ...##... .######. ######## .##..##. ...##... ..####..",
    0x06: "...##... ..####.. .######. ######## ######## .##..##. ...##... ..####..",
    0x07: "........ ........ ...##... ..####.. ..####.. ...##...",
    0x08: "######## ######## ###..### ##....## ##....## ###..### ######## ########",
    0x09: "........ ..####.. .##..##. .#....#. .#....#. .##..##. ..####..",
    0x0A: "######## ##....## #..##..# #.####.# #.####.# #..##..# ##....## ########",
    0x0B: "....#### .....### ....##.# ..####.. .##..##. .##..##. ..####..",
    0x0C: "..####.. .##..##. .##..##. ..####.. ...##... .######. ...##...",
    0x0D: "...###.. ...####. ...##.## ...##... ...##... .####... #####... .###....",
    0x0E: ".####### .##...## .####### .##...## .##...## .##..### ###..### ##......",
    0x0F: "#..##..# .#.##.#. ..####.. ###..### ###..### ..####.. .#.##.#. #..##..#",
    0x10: "#....... ###..... #####... #######. #####... ###..... #.......",
    0x11: "......#. ....###. ..#####. #######. ..#####. ....###. ......#.",
    0x12: "...##... ..####.. .######. ...##... ...##... .######. ..####.. ...##...",
    0x13: ".##..##. .##..##. .##..##. .##..##. .##..##. ........ .##..##.",
    0x14: ".####### ##.##.## ##.##.## .####.## ...##.## ...##.## ...##.##",
    0x15: ".#####.. ##...##. .###.... ##.##... .##.##.. ...###.. ##...##. .#####..",
    0x16: "........ ........ ........ ........ #######. #######. #######.",
    0x17: "...##... ..####.. .######. ...##... .######. ..####.. ...##... ########",
    0x18: "...##... ..####.. .######. ...##... ...##... ...##... ...##...",
    0x19: "...##... ...##... ...##... ...##... .######. ..####.. ...##...",
    0x1A: "........ ....##.. .....##. #######. .....##. ....##..",
    0x1B: "........ ..##.... .##..... #######. .##..... ..##....",
    0x1C: "........ ........ ##...... ##...... ##...... #######.",
    0x1D: "........ ..#..#.. .##..##. ######## .##..##. ..#..#..",
    0x1E: "........ ...#.... ..###... .#####.. #######. #######.",
    0x1F: "........ #######. #######. .#####.. ..###... ...#....",
    0x7F: "...#.... ..###... .##.##.. ##...##. ##...##. #######.",
    0xFE: "........ ........ ..####.. ..####.. ..####.. ..####..",
}
for code, rows in PICTURES.items():
    put(code, picture(rows))

# Accented letters -----------------------------------------------------------------------------
# Accents over small letters take design rows 0 and 1; over capitals, which fill rows 0 to 6, the
# small font squeezes the capital into rows 1 to 6 (its row 1 dropped) under a one-row accent, and
# the large font sets the accent in row 0 above the whole capital.
ACCENTS = {  # name: (two rows over small letters, one row over capitals)
    "acute": ("...#. ..#..", "..#.."),
    "grave": (".#... ..#..", "..#.."),
    "circumflex": ("..#.. .#..#", ".#..#"),
    "diaeresis": ("#...# .....", "#...#"),
    "ring": ("..#.. .#..#", "..#.."),
    "tilde": (".##.# #..#.", ".##.#"),
}
DOTLESS_I = thin("..... ..... .##.. ..#.. ..#.. ..#.. .###.")


def letter(ch):
    return ("text", GLYPHS[ord(ch)][0]) if ch != "ı" else DOTLESS_I


def accented_small(code, ch, accent):
    two = embolden(parse(ACCENTS[accent][0], 5))
    base = letter(ch)[1]
    rows = [two[0], two[1]] + base[2:]
    put(code, ("text", rows))


def accented_capital(code, ch, accent):
    one = embolden(parse(ACCENTS[accent][1], 5))[0]
    base = GLYPHS[ord(ch)]
    small = [one] + [base[0][0]] + base[0][2:7] + [base[0][7]]
    large = list(base[1])
    large[0] = one
    GLYPHS[code] = (small, large)


def cedilla(code, ch):
    base = GLYPHS[ord(ch)]
    mark = embolden(parse("..#..", 5))[0] >> 1
    small = list(base[0])
    small[7] |= mark
    large = list(base[1])
    large[12] |= mark
    large[13] |= mark >> 1
    GLYPHS[code] = (small, large)


cedilla(0x80, "C")
for code, ch, accent in [
    (0x81, "u", "diaeresis"), (0x82, "e", "acute"), (0x83, "a", "circumflex"),
    (0x84, "a", "diaeresis"), (0x85, "a", "grave"), (0x86, "a", "ring"),
    (0x88, "e", "circumflex"), (0x89, "e", "diaeresis"), (0x8A, "e", "grave"),
    (0x8B, "ı", "diaeresis"), (0x8C, "ı", "circumflex"), (0x8D, "ı", "grave"),
    (0x93, "o", "circumflex"), (0x94, "o", "diaeresis"), (0x95, "o", "grave"),
    (0x96, "u", "circumflex"), (0x97, "u", "grave"), (0x98, "y", "diaeresis"),
    (0xA0, "a", "acute"), (0xA1, "ı", "acute"), (0xA2, "o", "acute"), (0xA3, "u", "acute"),
    (0xA4, "n", "tilde"),
]:
    accented_small(code, ch, accent)
cedilla(0x87, "c")
for code, ch, accent in [(0x8E, "A", "diaeresis"), (0x8F, "A", "ring"), (0x90, "E", "acute"),
                         (0x99, "O", "diaeresis"), (0x9A, "U", "diaeresis"), (0xA5, "N", "tilde")]:
    accented_capital(code, ch, accent)

OTHER = {
    0x91: bold("........ ........ .##.###. ...##.## .####### ##.##... .##.####"),
    0x92: bold(".####### ##.##... ##.##... #######. ##.##... ##.##... ##.#####"),
    0x9B: bold("...##... .#####.. ##.##... ##.##... .#####.. ...##..."),
    0x9C: thin("..##. .#..# .#... ###.. .#... .#..# ####."),
    0x9D: bold("##...##. .##.##.. ..###... .######. ...##... .######. ...##..."),
    0x9E: bold("####.... ##.##... ##.##... ####.#.. ##.####. ##..##.. ##..###."),
    0x9F: thin("...## ..#.. ..#.. .###. ..#.. ..#.. ..#.. ##..."),
    0xA6: thin(".###. ....# .#### #...# .#### ..... #####"),
    0xA7: thin(".###. #...# #...# #...# .###. ..... #####"),
    0xA8: thin("..#.. ..... ..#.. .#... #.... #...# .###."),
    0xA9: thin("..... ..... ..... ##### #.... #...."),
    0xAA: thin("..... ..... ..... ##### ....# ....#"),
    0xAB: bold("##...##. ##..##.. ##.##... ..####.. .##..##. ##..##.. #..##... ...####."),
    0xAC: bold("##...##. ##..##.. ##.##... ..##.##. .##.###. ##.##.#. #..##### .....##."),
    0xAD: thin("..#.. ..... ..#.. ..#.. ..#.. ..#.. ..#.."),
    0xAE: bold("........ ..##..## .##..##. ##..##.. .##..##. ..##..##"),
    0xAF: bold("........ ##..##.. .##..##. ..##..## .##..##. ##..##.."),
    0xE0: bold("........ ........ .###.##. ##.###.. ##..##.. ##.###.. .###.##."),
    0xE1: bold(".####... ##..##.. ##.##... ##..##.. ##...##. ##...##. ##.###.. ##......"),
    0xE2: thin("##### #.... #.... #.... #.... #.... #...."),
    0xE3: bold("........ ........ #######. .##.##.. .##.##.. .##.##.. .##.##.."),
    0xE4: thin("##### #.... .#... ..#.. .#... #.... #####"),
    0xE5: bold("........ ........ .######. ##.##... ##..##.. ##..##.. .####..."),
    0xE6: bold("........ ........ ##..##.. ##..##.. ##..##.. ##..##.. ######.. ##......"),
    0xE7: bold("........ ........ .######. ##.##... ...##... ...##... ...###.."),
    0xE8: bold("..####.. ...##... .######. ##.##.## ##.##.## .######. ...##... ..####.."),
    0xE9: thin(".###. #...# #...# ##### #...# #...# .###."),
    0xEA: bold("..###... .##.##.. ##...##. ##...##. .##.##.. .##.##.. ###.###."),
    0xEB: thin("..##. .#... ..#.. .###. #...# #...# .###."),
    0xEC: bold("........ ........ .###.##. ##.##.## ##.##.## .##.###."),
    0xED: bold(".....##. ....##.. .######. ##.##.## ##.##.## .######. .##..... ##......"),
    0xEE: thin("..### .#... #.... ####. #.... .#... ..###"),
    0xEF: thin(".###. #...# #...# #...# #...# #...# #...#"),
    0xF0: thin("..... ##### ..... ##### ..... #####"),
    0xF1: thin("..#.. ..#.. ##### ..#.. ..#.. ..... #####"),
    0xF2: thin(".#... ..#.. ...#. ..#.. .#... ..... #####"),
    0xF3: thin("...#. ..#.. .#... ..#.. ...#. ..... #####"),
    0xF4: thin("...## ..#.. ..#.. ..#.. ..#.. ..#.. ..#.. ..#.."),
    0xF5: thin("..#.. ..#.. ..#.. ..#.. ..#.. ..#.. ..#.. ##..."),
    0xF6: thin("..... ..#.. ..... ##### ..... ..#.."),
    0xF7: bold("........ .###.##. ##.###.. ........ .###.##. ##.###.."),
    0xF8: thin(".##.. #..#. .##.."),
    0xF9: thin("..... ..... ..... ..#.. ..#.."),
    0xFA: thin("..... ..... ..... ..... ..#.."),
    0xFB: bold("....#### ....##.. ....##.. ....##.. ###.##.. .####... ..###... ...##..."),
    0xFC: thin("###.. #..#. #..#. #..#."),
    0xFD: thin(".##.. ...#. ..#.. .###."),
}
for code, glyph in OTHER.items():
    put(code, glyph)

# Shades and blocks ---------------------------------------------------------------------------


def ruled(code, draw):
    GLYPHS[code] = (draw(8), draw(16))


def shade(pattern):
    def draw(h):
        return [pattern[y % 2] for y in range(h)]
    return draw


ruled(0xB0, lambda h: [0x88 if y % 4 == 0 else (0x22 if y % 4 == 2 else 0) for y in range(h)])
ruled(0xB1, shade([0xAA, 0x55]))
ruled(0xB2, lambda h: [0x77 if y % 4 == 0 else (0xDD if y % 4 == 2 else 0xFF) for y in range(h)])
ruled(0xDB, lambda h: [0xFF] * h)
ruled(0xDC, lambda h: [0] * (h // 2) + [0xFF] * (h // 2))
ruled(0xDD, lambda h: [0xF0] * h)
ruled(0xDE, lambda h: [0x0F] * h)
ruled(0xDF, lambda h: [0xFF] * (h // 2) + [0] * (h // 2))

# Box drawing -------------------------------------------------------------------------------------
# Each glyph is four arms (up, down, left, right), each none (0), single (1) or double (2). A single
# line is two pixels wide when vertical and one row high when horizontal; a double line is two such
# lines with a gap between. The arms' lines are inked over the whole crossing; then the gap of every
# double line is cleared from its edge to the centre, except that a double arm that ends here keeps
# the single line across it whole, and so does a double line passing through when the single one
# passes through too.
BOX = {
    0xB3: (1, 1, 0, 0), 0xB4: (1, 1, 1, 0), 0xB5: (1, 1, 2, 0), 0xB6: (2, 2, 1, 0),
    0xB7: (0, 2, 1, 0), 0xB8: (0, 1, 2, 0), 0xB9: (2, 2, 2, 0), 0xBA: (2, 2, 0, 0),
    0xBB: (0, 2, 2, 0), 0xBC: (2, 0, 2, 0), 0xBD: (2, 0, 1, 0), 0xBE: (1, 0, 2, 0),
    0xBF: (0, 1, 1, 0), 0xC0: (1, 0, 0, 1), 0xC1: (1, 0, 1, 1), 0xC2: (0, 1, 1, 1),
    0xC3: (1, 1, 0, 1), 0xC4: (0, 0, 1, 1), 0xC5: (1, 1, 1, 1), 0xC6: (1, 1, 0, 2),
    0xC7: (2, 2, 0, 1), 0xC8: (2, 0, 0, 2), 0xC9: (0, 2, 0, 2), 0xCA: (2, 0, 2, 2),
    0xCB: (0, 2, 2, 2), 0xCC: (2, 2, 0, 2), 0xCD: (0, 0, 2, 2), 0xCE: (2, 2, 2, 2),
    0xCF: (1, 0, 2, 2), 0xD0: (2, 0, 1, 1), 0xD1: (0, 1, 2, 2), 0xD2: (0, 2, 1, 1),
    0xD3: (2, 0, 0, 1), 0xD4: (1, 0, 0, 2), 0xD5: (0, 1, 0, 2), 0xD6: (0, 2, 0, 1),
    0xD7: (2, 2, 1, 1), 0xD8: (1, 1, 2, 2), 0xD9: (1, 0, 1, 0), 0xDA: (0, 1, 0, 1),
}


def box(arms):
    up, down, left, right = arms

    def draw(h):
        c = h // 2 - 1
        ink = [[False] * 8 for _ in range(h)]
        vertical = max(up, down)
        horizontal = max(left, right)
        top, bottom = (c - 1, c + 1) if horizontal == 2 else (c, c)
        first, last = (1, 6) if vertical == 2 else (3, 4)

        def fill(x0, x1, y0, y1, value=True):
            for y in range(max(0, y0), min(h, y1 + 1)):
                for x in range(max(0, x0), min(8, x1 + 1)):
                    ink[y][x] = value

        if up:
            fill(first if up == 2 else 3, last if up == 2 else 4, 0, bottom)
        if down:
            fill(first if down == 2 else 3, last if down == 2 else 4, top, h - 1)
        if left:
            fill(0, last, top if left == 2 else c, bottom if left == 2 else c)
        if right:
            fill(first, 7, top if right == 2 else c, bottom if right == 2 else c)
        through_v = up and down
        through_h = left and right
        # The gaps of the double lines.
        for arm, weight in (("up", up), ("down", down)):
            if weight != 2:
                continue
            keep = horizontal == 1 and (not through_v or through_h)
            if arm == "up":
                fill(3, 4, 0, c - 1 if keep else c, False)
            else:
                fill(3, 4, c + 1 if keep else c, h - 1, False)
        for arm, weight in (("left", left), ("right", right)):
            if weight != 2:
                continue
            keep = vertical == 1 and (not through_h or through_v)
            if arm == "left":
                fill(0, 2 if keep else 4, c, c, False)
            else:
                fill(5 if keep else 3, 7, c, c, False)
        return [sum(0x80 >> x for x in range(8) if ink[y][x]) for y in range(h)]
    return draw


for code, arms in BOX.items():
    ruled(code, box(arms))

# Blank glyphs: 0, space and 255.
for code in (0x00, 0x20, 0xFF):
    GLYPHS[code] = ([0] * 8, [0] * 16)


def tables():
    missing = [c for c in range(256) if c not in GLYPHS]
    if missing:
        raise ValueError("glyphs not drawn: " + ", ".join("%#x" % c for c in missing))
    small = bytes(b for c in range(256) for b in GLYPHS[c][0])
    large = bytes(b for c in range(256) for b in GLYPHS[c][1])
    assert len(small) == 2048 and len(large) == 4096
    return small, large


def write_png(path, width, height, pixels):
    """Grey 8-bit PNG; pixels is a list of rows of bytes."""
    raw = b"".join(b"\0" + bytes(row) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def preview(path, small, large, scale=3):
    """Both fonts as 16 x 16 character sheets side by side, each pixel scale x scale."""
    cell = 10
    width = (16 * cell * 2 + 8) * scale
    height = 16 * 18 * scale
    img = [[255] * width for _ in range(height)]
    for table, rows, x0 in ((small, 8, 0), (large, 16, 16 * cell + 8)):
        for c in range(256):
            cx = x0 + (c % 16) * cell
            cy = (c // 16) * 18
            for r in range(rows):
                bits = table[c * rows + r]
                for b in range(8):
                    if bits & (0x80 >> b):
                        for sy in range(scale):
                            for sx in range(scale):
                                img[(cy + r) * scale + sy][(cx + b) * scale + sx] = 0
    write_png(path, width, height, img)


def main(argv):
    small, large = tables()
    if len(argv) >= 2 and argv[0] == "--check":
        folder = argv[1]
        with open(folder + "/small_font.bin", "rb") as f:
            ok = f.read() == small
        with open(folder + "/large_font.bin", "rb") as f:
            ok = ok and f.read() == large
        print("bitmap fonts are current" if ok else "bitmap fonts differ from their generator")
        return 0 if ok else 1
    if not argv:
        print(__doc__)
        return 2
    folder = argv[0]
    with open(folder + "/small_font.bin", "wb") as f:
        f.write(small)
    with open(folder + "/large_font.bin", "wb") as f:
        f.write(large)
    if len(argv) >= 3 and argv[1] == "--preview":
        preview(argv[2], small, large)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
