#!/usr/bin/python3
"""A corpus of DXF files as AutoCAD and other programs write them, made with ezdxf.

Usage: dxf_corpus.py DIR  writes into DIR:
  plain-VERSION.dxf    R12, R2000, R2004, R2007, R2010, R2013, R2018: lines, circles, arcs,
                       polylines, a block insert and texts (a German label; a Japanese one from
                       R2007 on, where the text is UTF-8), as ezdxf writes them (LF line ends)
  acad-VERSION.dxf     the same drawing as AutoCAD writes it: CR LF line ends, and from R2000
                       on the block records' previews and a thumbnail image in group 310 lines
                       of 254 hex digits
  cp-PAGE.dxf          R2000 with $DWGCODEPAGE ANSI_PAGE and a label in that code page
  escapes.dxf          R2000 (ANSI_1252) whose Japanese label ezdxf writes as \\U+XXXX escapes
  binary-VERSION.dxf   R12 and R2000 as binary DXF
  truncated.dxf        acad-R2000.dxf cut in the middle of its ENTITIES section
  abc.dxf              acad-R2000.dxf with three coordinates that are not numbers
and prints one line a file: NAME<TAB>LABEL<TAB>... the labels its texts hold (UTF-8).
"""
import os
import sys

import ezdxf

VERSIONS = ["R12", "R2000", "R2004", "R2007", "R2010", "R2013", "R2018"]
GERMAN = "Grundriß Süd"
JAPANESE = "日本語ラベル"
CODE_PAGES = {
    "1250": "Łódź plan", "1251": "План этажа", "1252": "Façade ±", "1253": "Κάτοψη",
    "932": JAPANESE, "936": "平面图", "949": "평면도", "950": "平面圖",
}


def drawing(version, labels):
    doc = ezdxf.new(version)
    msp = doc.modelspace()
    msp.add_line((0, 0), (100, 60))
    msp.add_circle((50, 30), 20)
    msp.add_arc((20, 40), 10, 0, 180)
    if version == "R12":
        msp.add_polyline2d([(0, 60), (30, 70), (60, 60)])
    else:
        msp.add_lwpolyline([(0, 60), (30, 70), (60, 60)])
    block = doc.blocks.new("MARK")
    block.add_line((-2, 0), (2, 0))
    block.add_line((0, -2), (0, 2))
    msp.add_blockref("MARK", (90, 10))
    for i, label in enumerate(labels):
        msp.add_text(label, dxfattribs={"height": 4, "insert": (5, 5 + 8 * i)})
    return doc


def hex_lines(count, seed):
    """Group 310 pairs: `count` lines of 254 hex digits and a shorter last one."""
    out = []
    for i in range(count):
        out += ["310", "".join("0123456789ABCDEF"[(seed + i * 7 + j) % 16] for j in range(254))]
    return out + ["310", "00FF00FF"]


def as_autocad(text):
    """CR LF line ends, previews in the block records and a thumbnail image (AutoCAD 2000+)."""
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    if "AC1009" not in lines[:8] and any(l.strip() == "AcDbBlockTableRecord" for l in lines):
        out = []
        i = 0
        while i < len(lines):
            out.append(lines[i])
            # After a block record's name: its preview.
            if lines[i].strip() == "AcDbBlockTableRecord" and i + 2 < len(lines) and lines[i + 1].strip() == "2":
                out += lines[i + 1:i + 3]
                out += hex_lines(3, i)
                i += 3
                continue
            i += 1
        lines = out
        end = len(lines) - 2  # before 0 EOF
        lines[end:end] = ["  0", "SECTION", "  2", "THUMBNAILIMAGE", " 90", "1270"] + hex_lines(5, 3) + ["  0", "ENDSEC"]
    return "\r\n".join(lines) + "\r\n"


def main(folder):
    os.makedirs(folder, exist_ok=True)
    listing = []

    def note(name, labels):
        listing.append("\t".join([name] + labels))

    for version in VERSIONS:
        labels = [GERMAN] + ([JAPANESE] if version >= "R2007" else [])
        doc = drawing(version, labels)
        plain = os.path.join(folder, f"plain-{version}.dxf")
        doc.saveas(plain)
        note(f"plain-{version}.dxf", labels)
        with open(plain, encoding=doc.output_encoding) as f:
            text = f.read()
        with open(os.path.join(folder, f"acad-{version}.dxf"), "w", encoding=doc.output_encoding, newline="") as f:
            f.write(as_autocad(text))
        note(f"acad-{version}.dxf", labels)
    for page, label in CODE_PAGES.items():
        doc = drawing("R2000", [label])
        doc.encoding = "gbk" if page == "936" else "cp" + page  # the names ezdxf knows
        doc.header["$DWGCODEPAGE"] = "ANSI_" + page
        doc.saveas(os.path.join(folder, f"cp-{page}.dxf"))
        note(f"cp-{page}.dxf", [label])
    doc = drawing("R2000", [JAPANESE])
    doc.saveas(os.path.join(folder, "escapes.dxf"))
    note("escapes.dxf", [JAPANESE])
    for version in ("R12", "R2000"):
        drawing(version, [GERMAN]).saveas(os.path.join(folder, f"binary-{version}.dxf"), fmt="bin")
        note(f"binary-{version}.dxf", [GERMAN])
    with open(os.path.join(folder, "acad-R2000.dxf"), "rb") as f:
        whole = f.read()
    entities = whole.index(b"ENTITIES")
    cut = whole.index(b"\r\nCIRCLE\r\n", entities) + 10  # the line and the circle's type only
    with open(os.path.join(folder, "truncated.dxf"), "wb") as f:
        f.write(whole[:cut] + b"  8\r\n0\r\n 10\r\n50")
    lines = whole.split(b"\r\n")
    first = lines.index(b"ENTITIES")
    changed = 0
    for i in range(first, len(lines) - 1):
        if lines[i].strip() in (b"10", b"20", b"40") and changed < 3 and lines[i - 1] != b"ENTITIES":
            lines[i + 1] = b"abc"
            changed += 1
    with open(os.path.join(folder, "abc.dxf"), "wb") as f:
        f.write(b"\r\n".join(lines))
    print("\n".join(listing))


main(sys.argv[1])
