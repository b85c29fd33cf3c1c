#!/usr/bin/python3
"""Builds resources/fonts/*.ttf from the @fontsource WOFF files (run once, by hand).

Usage: convert-fonts.py FIGTREE_PACKAGE INSTRUMENT_SANS_PACKAGE OUTPUT_DIR
where each package is an unpacked `npm pack @fontsource/...` directory.

The packages split every weight into a latin and a latin-ext subset, and name each
weight as a family of its own ("Figtree SemiBold"). Each weight is merged into one
TrueType file and given the typographic family ("Figtree") and style names, so that
one family with several weights is registered and text in either subset uses it.
Needs Debian's python3-fonttools.
"""
import os
import sys

from fontTools.merge import Merger
from fontTools.ttLib import TTFont

FONTS = [
    # (package prefix, family, output name, [(weight, style)])
    ("figtree", "Figtree", "figtree", [(600, "SemiBold")]),
    ("instrument-sans", "Instrument Sans", "instrumentsans",
     [(400, "Regular"), (500, "Medium"), (600, "SemiBold")]),
]


def unwrap(path, scratch):
    font = TTFont(path)
    font.flavor = None
    font.save(scratch)
    return scratch


def main(figtree_dir, instrument_dir, output_dir):
    packages = {"figtree": figtree_dir, "instrument-sans": instrument_dir}
    for prefix, family, output, weights in FONTS:
        files = os.path.join(packages[prefix], "package", "files")
        for weight, style in weights:
            parts = []
            for subset in ("latin", "latin-ext"):
                source = os.path.join(files, f"{prefix}-{subset}-{weight}-normal.woff")
                parts.append(unwrap(source, os.path.join(output_dir, f".{subset}.ttf")))
            merged = Merger().merge(parts)
            for part in parts:
                os.remove(part)
            name = merged["name"]
            name.setName(family, 16, 3, 1, 0x409)
            name.setName(style, 17, 3, 1, 0x409)
            merged["OS/2"].usWeightClass = weight
            merged.save(os.path.join(output_dir, f"{output}-{style.lower()}.ttf"))


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
