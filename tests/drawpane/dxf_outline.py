#!/usr/bin/python3
"""Where the entities of a DXF file lie, as an independent reader (ezdxf) sees them.

Usage: dxf_outline.py FILE  prints, one a line:
  P x y        a point on the outline of a drawn entity (blocks placed, hidden layers left out;
               text is left out: where its ink lies depends on the font)
  HIDDEN n     entities of the model space on layers that are frozen or off
  UNDRAWN n    entities of the model space of kinds the viewer does not draw
  DRAWN n      the other entities of the model space
  PAPER n      entities of the paper space in the ENTITIES section (the active layout)
Usage: dxf_outline.py --write FILE  writes a drawing of this reader's own (DXF R2000: LWPOLYLINE
with a bulge, arcs, circles, text, scaled and turned inserts, a solid, ellipses, layers off
and frozen, an entity of the paper space).
"""
import math
import sys

import ezdxf
from ezdxf import bbox
from ezdxf import path as ezpath

DRAWN_KINDS = {"LINE", "3DLINE", "POINT", "CIRCLE", "ARC", "SOLID", "TRACE", "3DFACE", "TEXT", "ATTDEF",
               "LWPOLYLINE", "POLYLINE", "INSERT", "DIMENSION", "ELLIPSE",
               "MTEXT", "TOLERANCE", "LEADER", "MULTILEADER", "ACAD_TABLE", "ARC_DIMENSION", "SHAPE"}
STEP = 0.02  # a sample every STEP of the drawing's size


def raw_tags(entity):
    return [(t.code, t.value) for sc in entity.xtags.subclasses for t in sc]


def layer_of(entity):
    """The entity's layer; kinds this reader does not know keep it in their raw tags."""
    if entity.dxf.is_supported("layer"):
        return entity.dxf.get("layer", "0")
    return next((v for c, v in raw_tags(entity) if c == 8), "0")


def hidden(doc, layer_name):
    if layer_name not in doc.layers:
        return False
    layer = doc.layers.get(layer_name)
    return layer.is_frozen() or layer.is_off()


def along(a, b, step):
    n = max(1, int(math.dist(a, b) / step))
    return [(a[0] + (b[0] - a[0]) * i / n, a[1] + (b[1] - a[1]) * i / n) for i in range(n + 1)]


def samples(entity, step):
    kind = entity.dxftype()
    if kind == "LINE":
        return along(entity.dxf.start, entity.dxf.end, step)
    if kind == "3DLINE":  # an old kind of line, kept by this reader as raw tags
        ends = dict(raw_tags(entity))
        return along(ends[10][:2], ends[11][:2], step)
    if kind == "POINT":
        return [tuple(entity.dxf.location)[:2]]
    if kind in ("SOLID", "TRACE", "3DFACE"):
        corners = [tuple(entity[i])[:2] for i in ((0, 1, 3, 2) if kind != "3DFACE" else (0, 1, 2, 3))]
        out = []
        for i in range(4):
            out += along(corners[i], corners[(i + 1) % 4], step)
        return out
    if kind in ("CIRCLE", "ARC", "ELLIPSE", "LWPOLYLINE", "POLYLINE"):
        return [(v.x, v.y) for v in ezpath.make_path(entity).flattening(step / 4)]
    return []


def walk(doc, entities, step, out, depth=0):
    for e in entities:
        kind = e.dxftype()
        if hidden(doc, layer_of(e)):
            continue
        if kind in ("INSERT", "DIMENSION") and depth < 16:
            try:
                walk(doc, e.virtual_entities(), step, out, depth + 1)
            except Exception:  # a block this reader cannot place
                pass
            if kind == "INSERT":
                for attrib in e.attribs:
                    walk(doc, [attrib], step, out, depth + 1)
            continue
        out += samples(e, step)


def main():
    doc = ezdxf.readfile(sys.argv[1])
    msp = doc.modelspace()
    points = []
    counts = {"HIDDEN": 0, "UNDRAWN": 0, "DRAWN": 0}
    xs, ys = [], []
    for e in msp:
        if hidden(doc, layer_of(e)):
            counts["HIDDEN"] += 1
        elif e.dxftype() not in DRAWN_KINDS and not getattr(e, "proxy_graphic", None):  # proxy graphics are drawn
            counts["UNDRAWN"] += 1
        else:
            counts["DRAWN"] += 1
    extmin, extmax = doc.header.get("$EXTMIN", (1e20, 1e20)), doc.header.get("$EXTMAX", (-1e20, -1e20))
    if not all(abs(v) < 1e19 for v in (*extmin[:2], *extmax[:2])) or extmax[0] < extmin[0]:
        box = bbox.extents(msp)  # no extents in the header: those of the entities
        extmin, extmax = box.extmin, box.extmax
    size = max(extmax[0] - extmin[0], extmax[1] - extmin[1], 1e-6)
    walk(doc, msp, STEP * size, points)
    for x, y in points:
        print(f"P {x:.9g} {y:.9g}")
    counts["PAPER"] = len(doc.layouts.active_layout()) if doc.dxfversion > "AC1009" else 0
    for name, n in counts.items():
        print(f"{name} {n}")


def write(path):
    doc = ezdxf.new("R2000")
    msp = doc.modelspace()
    doc.layers.add("HIDE", color=3).off()
    doc.layers.add("ICE", color=4).freeze()
    msp.add_line((0, 0), (10, 5))
    msp.add_lwpolyline([(0, 0, 0, 0, 0.5), (5, 0), (5, 5)], format="xyseb", close=True)
    msp.add_arc((20, 20), 5, 10, 200)
    msp.add_circle((30, 5), 3, dxfattribs={"color": 1})
    msp.add_text("ABC", dxfattribs={"height": 2, "rotation": 30, "insert": (0, 20)})
    block = doc.blocks.new("B")
    block.add_line((0, 0), (2, 0))
    block.add_circle((1, 1), 1)
    msp.add_blockref("B", (40, 40), dxfattribs={"xscale": 2, "yscale": 2, "rotation": 45})
    msp.add_blockref("B", (40, 10), dxfattribs={"xscale": 3, "yscale": 1})
    msp.add_line((0, 30), (10, 30), dxfattribs={"layer": "HIDE"})
    msp.add_line((0, 32), (10, 32), dxfattribs={"layer": "ICE"})
    msp.add_solid([(50, 0), (55, 0), (50, 5), (55, 5)])
    msp.add_ellipse((10, 40), (5, 0), 0.5)
    msp.add_ellipse((25, 40), (0, 4), 0.25, start_param=0.5, end_param=4)
    doc.layout("Layout1").add_line((0, 0), (100, 100))
    doc.saveas(path)


if sys.argv[1] == "--write":
    write(sys.argv[2])
else:
    main()
