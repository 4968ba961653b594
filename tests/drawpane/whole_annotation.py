#!/usr/bin/python3
"""Drawings of the annotation kinds written by an independent program (ezdxf), and where that
program puts their ink.

Usage: whole_annotation.py --write VERSION FILE  writes a drawing (R2000 ... R2018) holding
  MTEXT (codes, wrapping, attachment points, rotation, columns; no stacked fractions, which
  the other program stacks and the viewer writes on the line), LEADER, MULTILEADER (text and block),
  ARC_DIMENSION, ACAD_TABLE (its block), TOLERANCE, SHAPE, ACAD_PROXY_ENTITY and 3DSOLID with
  proxy graphics, and a 3DSOLID without; then prints where its ink lies as FILE alone does.
Usage: whole_annotation.py FILE  prints, one a line:
  P KIND x y                   a point on a line, arc or filled outline of KIND
  B KIND x0 y0 x1 y1 ... x3 y3 the box of a word of text of KIND (its corners in turn)
  T KIND x y h                 the insertion point and height of a TOLERANCE or SHAPE
  C drawn skipped              entities of the model space with something to draw, and without
"""
import math
import struct
import sys

import logging

import ezdxf
from ezdxf import disassemble
from ezdxf import path as ezpath
from ezdxf.addons import MTextExplode
from ezdxf.math import Vec2
from ezdxf.proxygraphic import ProxyGraphic
from ezdxf.render import mleader

STEP = 0.5  # a sample every STEP drawing units
logging.getLogger("matplotlib").setLevel(logging.ERROR)
logging.getLogger("ezdxf").setLevel(logging.ERROR)


# ---- proxy graphics, from the format's description ----

def primitive(kind, payload):
    return struct.pack("<2L", 8 + len(payload), kind) + payload


def point(*p):
    return struct.pack("<3d", *(list(p) + [0.0] * (3 - len(p))))


def padded(text):
    data = text.encode("ascii") + b"\0"
    return data + b"\0" * (-len(data) % 4)


def padded_utf16(text):
    data = text.encode("utf-16-le") + b"\0\0"
    return data + b"\0" * (-len(data) % 4)


def proxy_graphics(x, y):
    """A picture about (x, y): a polygon, a circle, an arc, a polyline under a translation
    (the transform stack) in colour 1, a text; below it a circle and an arc through three
    points, a shell of two faces, a polyline with its normal and a text in UTF-16."""
    prims = [
        primitive(7, struct.pack("<L", 4) + point(x, y) + point(x + 20, y) + point(x + 20, y + 10) + point(x, y + 10)),
        primitive(2, point(x + 10, y + 5) + struct.pack("<d", 4) + point(0, 0, 1)),
        primitive(4, point(x + 30, y) + struct.pack("<d", 6) + point(0, 0, 1) + point(1, 0, 0)
                  + struct.pack("<dL", math.pi / 2, 0)),
        primitive(14, struct.pack("<L", 1)),
        primitive(29, struct.pack("<16d", 1, 0, 0, x, 0, 1, 0, y + 15, 0, 0, 1, 0, 0, 0, 0, 1)),
        primitive(6, struct.pack("<L", 3) + point(0, 0) + point(10, 5) + point(20, 0)),
        primitive(31, b""),
        primitive(10, point(x, y - 5) + point(0, 0, 1) + point(1, 0, 0) + struct.pack("<3d", 2.5, 1, 0) + padded("PROXY")),
        primitive(14, struct.pack("<L", 256)),
        primitive(3, point(x, y - 15) + point(x + 5, y - 10) + point(x + 10, y - 15)),
        primitive(5, point(x + 20, y - 15) + point(x + 25, y - 20) + point(x + 30, y - 15) + struct.pack("<L", 0)),
        primitive(9, struct.pack("<L", 5) + point(x + 35, y - 10) + point(x + 45, y - 10) + point(x + 45, y - 20)
                  + point(x + 35, y - 20) + point(x + 50, y - 15)
                  + struct.pack("<L", 9) + struct.pack("<5l", 4, 0, 1, 2, 3) + struct.pack("<4l", 3, 1, 4, 2)
                  + struct.pack("<2L", 0, 0)),
        primitive(32, struct.pack("<L", 2) + point(x, y - 25) + point(x + 30, y - 25) + point(0, 0, 1)),
        primitive(36, point(x, y - 30) + point(0, 0, 1) + point(1, 0, 0) + struct.pack("<3d", 2.5, 1, 0) + padded_utf16("Süd")),
    ]
    body = b"".join(prims)
    return struct.pack("<2L", 8 + len(body), len(prims)) + body


def hex_chunks(data):
    return [data[i:i + 127].hex().upper() for i in range(0, len(data), 127)]


def proxy_entity_tags(data, version, owner):
    """An ACAD_PROXY_ENTITY as AutoCAD writes one; the byte count's code depends on the version."""
    count = "92" if version < "AC1027" else "160"
    tags = ["0", "ACAD_PROXY_ENTITY", "5", "FFF0", "330", owner, "100", "AcDbEntity", "8", "0",
            "100", "AcDbProxyEntity", "90", "498", "91", "500", count, str(len(data))]
    for chunk in hex_chunks(data):
        tags += ["310", chunk]
    tags += ["93", "0", "94", "0", "95", "0", "70", "0"]
    return "\n".join(tags) + "\n"


# ---- the drawing ----

def write(version, path):
    doc = ezdxf.new(version, setup=True)
    msp = doc.modelspace()
    msp.add_mtext("Plan of the {\\H2x;ground} floor\\Pwith \\C1;red\\C256; \\Lunder\\l and \\Oover\\o,"
                  "\\Pand a paragraph long enough to wrap at the width",
                  dxfattribs={"char_height": 2.5, "width": 45, "insert": (0, 100), "attachment_point": 1})
    msp.add_mtext("Middle\\Pcentre", dxfattribs={"char_height": 3, "insert": (80, 100), "attachment_point": 5,
                                                "rotation": 30})
    msp.add_mtext("Bottom right\\Ptwo lines", dxfattribs={"char_height": 2, "insert": (140, 70), "attachment_point": 9})
    msp.add_mtext_static_columns(["first column", "the second", "third"], width=12, gutter_width=3, height=10,
                                 dxfattribs={"char_height": 2, "insert": (60, 80)})
    if version >= "R2018":  # before, the program writing the drawing splits the text among the columns itself
        msp.add_mtext_dynamic_manual_height_columns("one\\Ptwo\\Pthree\\Pfour\\Pfive\\Psix\\Pseven", width=10,
                                                    gutter_width=3, heights=[8, 8],
                                                    dxfattribs={"char_height": 1.5, "insert": (110, 100)})
    msp.add_leader([(0, 0), (15, 15), (30, 15)], dxfattribs={"dimstyle": "EZDXF"},
                   override={"dimasz": 3, "dimscale": 1})
    msp.add_leader([(60, 30), (68, 40), (80, 36), (90, 40)], dxfattribs={"dimstyle": "EZDXF", "path_type": 1},
                   override={"dimasz": 3, "dimscale": 1, "dimldrblk": ezdxf.ARROWS.dot_blank})
    ml = msp.add_multileader_mtext("Standard")
    ml.set_content("Note", char_height=3, alignment=mleader.TextAlignment.left)
    ml.add_leader_line(mleader.ConnectionSide.left, [Vec2(40, 0)])
    ml.build(insert=Vec2(60, 15))
    block = doc.blocks.new("TAG")
    block.add_circle((0, 0), 3)
    block.add_line((-3, 0), (3, 0))
    mb = msp.add_multileader_block("Standard")
    mb.set_content(name="TAG", alignment=mleader.BlockAlignment.center_extents)
    mb.add_leader_line(mleader.ConnectionSide.left, [Vec2(80, 0)])
    mb.build(insert=Vec2(100, 15))
    msp.add_arc_dim_3p(base=(120, 30), center=(120, 0), p1=(140, 0), p2=(120, 20)).render()
    table = doc.blocks.new_anonymous_block(type_char="T")
    for i in range(3):
        table.add_line((0, -8 * i), (60, -8 * i))
        table.add_text(f"row {i}", dxfattribs={"height": 2.5, "insert": (2, -8 * i - 6)})
    table.add_line((0, 0), (0, -16))
    table.add_line((60, 0), (60, -16))
    table_tags = ["0", "ACAD_TABLE", "5", "FFF1", "330", msp.layout_key, "100", "AcDbEntity", "8", "0",
                  "100", "AcDbBlockReference", "2", table.name, "10", "0", "20", "60", "30", "0",
                  "100", "AcDbTable", "280", "0", "343", table.block_record_handle, "11", "1", "21", "0", "31", "0",
                  "90", "22", "91", "2", "92", "1", "93", "0", "94", "0", "95", "0", "96", "0",
                  "141", "8", "141", "8", "142", "60"]
    doc.dimstyles.new("TOL", dxfattribs={"dimtxt": 2.5, "dimgap": 0.625, "dimscale": 1})
    msp.new_entity("TOLERANCE", {"dimstyle": "TOL", "insert": (100, 50),
                                 "content": "{\\Fgdt;j}%%v{\\Fgdt;n}0.5{\\Fgdt;m}%%vA%%vB"})
    doc.styles.new("SHAPES", dxfattribs={"font": "shapes.shx", "flags": 1})
    msp.add_shape("DIODE", (170, 10), 4)
    solid = msp.add_3dsolid()
    solid.proxy_graphic = proxy_graphics(150, 90)
    msp.add_3dsolid()  # no proxy graphics: nothing to draw
    stream = []
    doc.write(_Lines(stream))
    text = "".join(stream)
    end = text.rindex("ENDSEC", 0, text.index("OBJECTS"))
    end = text.rindex("\n", 0, text.rindex("\n", 0, end)) + 1  # the "0" line before ENDSEC
    text = (text[:end] + proxy_entity_tags(proxy_graphics(150, 150), doc.dxfversion, msp.layout_key)
            + "\n".join(table_tags) + "\n" + text[end:])
    with open(path, "w", newline="\r\n") as f:
        f.write(text)
    ezdxf.readfile(path).saveas(path)  # as the other program writes it again


class _Lines:
    def __init__(self, out):
        self.out = out

    def write(self, s):
        self.out.append(s)


# ---- where the other program puts the ink ----

def samples(e, kind, doc, out, depth=0):
    t = e.dxftype()
    if t in ("INSERT", "DIMENSION", "ARC_DIMENSION", "LEADER", "MULTILEADER", "ACAD_TABLE") and depth < 8:
        for v in e.virtual_entities():
            samples(v, kind, doc, out, depth + 1)
        return
    if t in ("TEXT", "ATTRIB"):
        corners = list(disassemble.make_primitive(e).vertices())
        if len(corners) >= 4 and e.dxf.text.strip():
            out.append("B %s %s" % (kind, " ".join(f"{v.x:.6g} {v.y:.6g}" for v in corners[:4])))
        return
    if t == "MTEXT":  # the words as the other program lays them out (its own font measures)
        layout = doc.modelspace() if e.dxf.owner == doc.modelspace().layout_key else None
        if layout is None:
            layout = doc.blocks.new_anonymous_block("W")
            layout.add_entity(e.copy())
            e = layout[-1]
        before = {id(w) for w in layout}
        with MTextExplode(layout) as xpl:
            xpl.explode(e)
        for w in [w for w in layout if id(w) not in before]:
            samples(w, kind, doc, out, depth + 1)
        return
    if t in ("SOLID", "TRACE", "3DFACE"):
        corners = [Vec2(e[i]) for i in range(4)]
        corners = [corners[0], corners[1], corners[3], corners[2]] if t != "3DFACE" else corners
        for i in range(4):
            a, b = corners[i], corners[(i + 1) % 4]
            n = max(1, int(a.distance(b) / STEP))
            out += [f"P {kind} {a.x + (b.x - a.x) * k / n:.6g} {a.y + (b.y - a.y) * k / n:.6g}" for k in range(n + 1)]
        return
    if t == "POLYLINE" and e.is_poly_face_mesh:  # a proxy shell: the edges of its faces
        for face in e.faces():
            corners = [Vec2(v.dxf.location) for v in face[:-1]]
            for a, b in zip(corners, corners[1:] + corners[:1]):
                n = max(1, int(a.distance(b) / STEP))
                out += [f"P {kind} {a.x + (b.x - a.x) * k / n:.6g} {a.y + (b.y - a.y) * k / n:.6g}" for k in range(n + 1)]
        return
    if t == "HATCH":  # a filled proxy polygon: its boundary
        for p in ezpath.from_hatch(e):
            out += [f"P {kind} {v.x:.6g} {v.y:.6g}" for v in p.flattening(STEP / 4, segments=4)]
        return
    try:
        p = ezpath.make_path(e)
    except (TypeError, ValueError):
        return
    pts = list(p.flattening(STEP / 4, segments=8))
    dense = []
    for a, b in zip(pts, pts[1:]):
        n = max(1, int(a.distance(b) / STEP))
        dense += [a.lerp(b, k / n) for k in range(n)]
    dense += pts[-1:]
    out += [f"P {kind} {v.x:.6g} {v.y:.6g}" for v in dense]


def main(path):
    doc = ezdxf.readfile(path)
    out = []
    skipped = 0
    entities = list(doc.modelspace())
    # Before 2018 the columns after the first are MTEXT entities of their own, linked to it.
    linked = sum(len(e.columns.linked_columns) for e in entities if e.dxftype() == "MTEXT" and e.has_columns)
    for e in entities:
        kind = e.dxftype()
        if kind in ("ACAD_PROXY_ENTITY", "3DSOLID"):
            skipped += not e.proxy_graphic
            if e.proxy_graphic:
                for v in ProxyGraphic(e.proxy_graphic, doc).virtual_entities():
                    samples(v, kind, doc, out)
        elif kind in ("TOLERANCE", "SHAPE"):
            h = e.dxf.get("size", 0) if kind == "SHAPE" else doc.dimstyles.get(e.dxf.dimstyle).dxf.dimtxt
            out.append(f"T {kind} {e.dxf.insert.x:.6g} {e.dxf.insert.y:.6g} {h:.6g}")
        else:
            samples(e, kind, doc, out)
    out.append(f"C {len(entities) + linked - skipped} {skipped}")
    print("\n".join(out))


if sys.argv[1] == "--write":
    write(sys.argv[2], sys.argv[3])
    main(sys.argv[3])
else:
    main(sys.argv[1])
