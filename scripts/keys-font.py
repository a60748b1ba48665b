#!/usr/bin/python3
"""Makes "Brisel Keys", the small font of the key-cap symbols the terminal
font lacks, from a monospace face that has all of them (DejaVu Sans Mono;
the JetBrains Mono of Debian and npm lacks four). Each glyph is narrowed onto
the terminal font's cell and the line metrics are the terminal font's, so
the symbols sit in a terminal row and a shortcut label like its letters.
The output is kept in the repository; run this again only to change it:
  apt-get install fonts-dejavu-core python3-fonttools python3-brotli
  /usr/bin/python3 scripts/keys-font.py
"""
import os
import sys

from fontTools import subset
from fontTools.ttLib import TTFont

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCE = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
SOURCE_LICENCE = "/usr/share/doc/fonts-dejavu-core/copyright"
CELL_FONT = os.path.join(ROOT, "web/node_modules/@fontsource/cascadia-code/files/cascadia-code-latin-400-normal.woff2")
OUT_DIR = os.path.join(ROOT, "web/vendor/brisel-ui/fonts")
# Shift, Caps Lock, Control, Command, Option, forward Delete, Backspace, Escape.
SYMBOLS = [0x21E7, 0x21EA, 0x2303, 0x2318, 0x2325, 0x2326, 0x232B, 0x238B]
FAMILY = "Brisel Keys"


def main():
    cell = TTFont(CELL_FONT)
    font = TTFont(SOURCE)
    if font["head"].unitsPerEm != cell["head"].unitsPerEm:
        sys.exit("the two faces differ in units per em")
    options = subset.Options()
    options.layout_features = []
    options.hinting = False
    options.name_IDs = []
    options.notdef_outline = True
    options.drop_tables += ["FFTM", "GSUB", "GPOS", "GDEF", "kern"]
    sub = subset.Subsetter(options)
    sub.populate(unicodes=SYMBOLS)
    sub.subset(font)

    advance = cell["hmtx"][cell.getBestCmap()[ord("M")]][0]
    glyf = font["glyf"]
    for name in font.getGlyphOrder():
        width, _ = font["hmtx"][name]
        glyph = glyf[name]
        if glyph.numberOfContours > 0:
            glyph.coordinates.scale((advance / width, 1))
            glyph.recalcBounds(glyf)
            font["hmtx"][name] = (advance, glyph.xMin)
        else:
            font["hmtx"][name] = (advance, 0)
    font["hhea"].advanceWidthMax = advance

    for table, fields in (("hhea", ("ascent", "descent", "lineGap")),
                          ("OS/2", ("sTypoAscender", "sTypoDescender", "sTypoLineGap", "usWinAscent", "usWinDescent"))):
        for f in fields:
            setattr(font[table], f, getattr(cell[table], f))
    font["OS/2"].xAvgCharWidth = advance

    names = font["name"]
    names.names = []
    for nid, text in ((1, FAMILY), (2, "Regular"), (3, FAMILY + " Regular"), (4, FAMILY), (5, "Version 1.0"),
                      (6, "BriselKeys-Regular"),
                      (13, "Derived from DejaVu Sans Mono; see LICENSE-BriselKeys.txt (Bitstream Vera licence).")):
        names.setName(text, nid, 3, 1, 0x409)

    os.makedirs(OUT_DIR, exist_ok=True)
    font.flavor = "woff2"
    font.save(os.path.join(OUT_DIR, "brisel-keys.woff2"))
    with open(SOURCE_LICENCE, encoding="utf-8") as f:
        licence = f.read()
    with open(os.path.join(OUT_DIR, "LICENSE-BriselKeys.txt"), "w", encoding="utf-8") as f:
        f.write("Brisel Keys holds eight glyphs of DejaVu Sans Mono (the key symbols U+21E7, U+21EA, U+2303,\n"
                "U+2318, U+2325, U+2326, U+232B and U+238B), narrowed to the width of a Cascadia Mono cell and\n"
                "renamed as that licence asks of a changed font. Its copyright and licence follow.\n\n")
        f.write(licence)


if __name__ == "__main__":
    main()
