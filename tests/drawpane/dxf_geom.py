#!/usr/bin/python3
"""Drawings of the geometry kinds (splines, hatches, rays and construction lines, multilines,
wipeouts, images, helices, linetypes, polyline widths) written by an independent DXF program
(ezdxf), and where that program puts their ink.

Usage: dxf_geom.py --write DIR [KIND]  writes KIND-VERSION.dxf files into DIR (of every kind, or
                                   of one), and the picture an image names beside them; one file
                                   name a line on stdout
       dxf_geom.py --layouts DIR  writes drawings of layouts (see write_layouts)
       dxf_geom.py --bare IN OUT  writes IN without its multilines' element parameters
       dxf_geom.py FILE...        prints for each FILE "F FILE", then one a line:
  P x y    a point the drawing inks (on a curve, a pattern line, a dash, inside a fill)
  E x y    a point it leaves empty (a hole of a hatch, a gap of a dash, under a wipeout, beside a
           wide polyline)
  EXT x0 y0 x1 y1   the extents of what is drawn, rays and construction lines left out
"""
import math
import os
import struct
import sys
import zlib

import ezdxf
from ezdxf import bbox
from ezdxf import path as ezpath
from ezdxf.render import hatching
from ezdxf.render.linetypes import LineTypeRenderer

VERSIONS = ["R2000", "R2004", "R2007", "R2010", "R2013", "R2018"]


def png(path, width, height, pixel):
    """A small RGB PNG file; pixel(x, y) gives (r, g, b), y from the top."""
    rows = b"".join(b"\0" + bytes(c for x in range(width) for c in pixel(x, y)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def frame(msp, size=100):
    """Lines around the drawing, so that its extents are known (not sampled: on the extents)."""
    for a, b in [((0, 0), (size, 0)), ((size, 0), (size, size)), ((size, size), (0, size)), ((0, size), (0, 0))]:
        msp.add_line(a, b, dxfattribs={"layer": "FRAME"})


def splines(doc):
    msp = doc.modelspace()
    frame(msp)
    msp.add_open_spline([(10, 10), (20, 40), (40, 5), (60, 45), (80, 10)], degree=3)
    msp.add_rational_spline([(10, 60), (30, 95), (50, 60)], weights=[1, 3, 1], degree=2)
    msp.add_spline([(55, 55), (65, 80), (75, 60), (90, 90)])  # fit points only
    msp.add_open_spline([(20, 70), (30, 75), (35, 85), (25, 90), (15, 82), (20, 70)], degree=2, dxfattribs={"color": 3})


def hatches(doc):
    msp = doc.modelspace()
    frame(msp)
    solid = msp.add_hatch(color=1)  # a square with a square island
    solid.paths.add_polyline_path([(5, 5), (45, 5), (45, 45), (5, 45)], is_closed=True, flags=1)
    solid.paths.add_polyline_path([(15, 15), (35, 15), (35, 35), (15, 35)], is_closed=True, flags=16)
    edges = msp.add_hatch(color=3)  # lines, an arc, an elliptic arc and a spline
    path = edges.paths.add_edge_path()
    path.add_line((55, 5), (95, 5))
    path.add_arc((95, 15), 10, -90, 90)
    path.add_line((95, 25), (80, 25))
    path.add_ellipse((70, 25), (10, 0), 0.5, 0, 180)
    path.add_spline(control_points=[(60, 25), (58, 18), (52, 12), (55, 5)], degree=3)
    pattern = msp.add_hatch(color=5)  # ANSI31 with an island
    pattern.set_pattern_fill("ANSI31", scale=0.5)
    pattern.paths.add_polyline_path([(5, 55), (45, 55), (45, 95), (5, 95)], is_closed=True, flags=1)
    pattern.paths.add_polyline_path([(18, 68), (32, 68), (32, 82), (18, 82)], is_closed=True, flags=16)
    dashes = msp.add_hatch(color=6)  # a pattern of dashes, turned
    dashes.set_pattern_fill("DASH", scale=1, angle=30)
    dashes.paths.add_polyline_path([(55, 55, 0.4), (95, 55), (95, 95), (55, 95)], is_closed=True)
    block = doc.blocks.new("HATCHED")  # a hatch in a block, placed turned and scaled
    inner = block.add_hatch(color=2)
    inner.paths.add_polyline_path([(0, 0), (4, 0), (0, 4)], is_closed=True)
    msp.add_blockref("HATCHED", (50, 50), dxfattribs={"rotation": 45, "xscale": 1.5, "yscale": 1.5})


def hatch_edges(doc):
    """Clockwise edges, the outer style with an island in an island, a hatch seen from below, and
    (from R2010 on, where the file holds fit points) a spline edge through fit points."""
    msp = doc.modelspace()
    frame(msp)
    outer = msp.add_hatch(color=1)
    outer.dxf.hatch_style = 1
    path = outer.paths.add_edge_path(flags=1)
    path.add_line((10, 10), (10, 40))
    path.add_arc((25, 40), 15, 180, 0, ccw=False)
    path.add_line((40, 40), (40, 10))
    path.add_line((40, 10), (10, 10))
    outer.paths.add_edge_path().add_ellipse((25, 30), (10, 0), 0.5, 0, 360, ccw=False)
    outer.paths.add_polyline_path([(23, 29), (27, 29), (27, 31), (23, 31)], is_closed=True)
    below = msp.add_hatch(color=3, dxfattribs={"extrusion": (0, 0, -1)})
    below.paths.add_polyline_path([(-90, 10), (-60, 10), (-60, 40)], is_closed=True)
    if doc.dxfversion >= "AC1024":
        fit = msp.add_hatch(color=5)
        path = fit.paths.add_edge_path()
        path.add_spline(fit_points=[(10, 60), (20, 85), (40, 70), (55, 90)], start_tangent=(0, 1), end_tangent=(1, 0))
        path.add_line((55, 90), (55, 60))
        path.add_line((55, 60), (10, 60))


def seen_from_below(doc):
    """Entities in their own coordinates with the extrusion (0, 0, -1) a mirror in 3D leaves:
    their x runs the other way."""
    msp = doc.modelspace()
    frame(msp)
    below = {"extrusion": (0, 0, -1)}
    msp.add_arc((-20, 20), 10, 0, 120, dxfattribs=below)
    msp.add_circle((-70, 20), 8, dxfattribs=below)
    if doc.dxfversion > "AC1009":
        msp.add_lwpolyline([(-10, 50, 0.5), (-40, 50), (-40, 70)], format="xyb", dxfattribs=below)
    else:
        msp.add_polyline2d([(-10, 50, 0, 0, 0.5), (-40, 50), (-40, 70)], format="xyseb", dxfattribs=below)
    block = doc.blocks.new("FLAG")
    block.add_line((0, 0), (0, 10))
    block.add_line((0, 10), (6, 8))
    block.add_arc((0, 5), 3, -90, 90)
    msp.add_blockref("FLAG", (-70, 60), dxfattribs={"rotation": 30, **below})


def rays(doc):
    msp = doc.modelspace()
    frame(msp)
    msp.add_ray((50, 50), (1, 2), dxfattribs={"color": 1})
    msp.add_xline((20, 30), (1, -0.3), dxfattribs={"color": 3})


def mlines(doc):
    msp = doc.modelspace()
    frame(msp)
    style = doc.mline_styles.new("THREE")
    style.elements.append(1.0, 1)
    style.elements.append(0.0, 2)
    style.elements.append(-1.0, 3)
    msp.add_mline([(10, 10), (50, 20), (60, 60)], dxfattribs={"scale_factor": 3})
    msp.add_mline([(20, 70), (80, 70), (80, 90), (20, 90)], close=True, dxfattribs={"style_name": "THREE", "scale_factor": 4})


def wipeouts(doc):
    msp = doc.modelspace()
    frame(msp)
    for y in range(10, 100, 10):
        msp.add_line((5, y), (95, y))
    msp.add_wipeout([(30, 33), (70, 33), (70, 67), (30, 67)])
    msp.add_wipeout([(10, 75), (25, 95), (40, 75)])


def framed_wipeouts(doc):
    wipeouts(doc)
    doc.objects.set_wipeout_variables(frame=1)


def images(doc, folder):
    msp = doc.modelspace()
    frame(msp)
    # Left half red, right half blue, a green band along the top.
    png(os.path.join(folder, "picture.png"), 40, 20,
        lambda x, y: (0, 200, 0) if y < 4 else (220, 0, 0) if x < 20 else (0, 0, 220))
    definition = doc.add_image_def(filename="C:\\Drawings\\picture.png", size_in_pixel=(40, 20))
    msp.add_image(definition, (10, 10), (60, 30))
    msp.add_image(definition, (60, 50), (30, 15), rotation=30)
    clipped = msp.add_image(definition, (60, 10), (30, 15))  # its left half, less a pixel
    clipped.set_boundary_path([(0, 0), (19, 19)])
    missing = doc.add_image_def(filename="missing.png", size_in_pixel=(10, 10))
    msp.add_image(missing, (10, 60), (20, 20))


def helices(doc):
    msp = doc.modelspace()
    frame(msp)
    helix = msp.add_helix(radius=30, pitch=5, turns=3)
    helix.translate(50, 50, 0)


def linetypes(doc):
    msp = doc.modelspace()
    frame(msp)
    doc.header["$LTSCALE"] = 5
    doc.layers.add("DASHES", linetype="DASHED")
    msp.add_line((5, 10), (95, 10), dxfattribs={"linetype": "DASHED"})
    msp.add_line((5, 20), (95, 20), dxfattribs={"linetype": "DASHDOT", "ltscale": 1.5})
    msp.add_line((5, 30), (95, 30), dxfattribs={"layer": "DASHES"})  # BYLAYER
    msp.add_circle((50, 60), 25, dxfattribs={"linetype": "CENTER"})
    block = doc.blocks.new("DASHED")
    block.add_line((0, 0), (90, 0), dxfattribs={"linetype": "BYBLOCK"})
    msp.add_blockref("DASHED", (5, 95), dxfattribs={"linetype": "DASHED2"})


def widths(doc):
    msp = doc.modelspace()
    frame(msp)
    if doc.dxfversion > "AC1009":
        msp.add_lwpolyline([(10, 10), (90, 10), (90, 40)], dxfattribs={"const_width": 4})
        msp.add_lwpolyline([(10, 60, 1, 8, 0), (50, 60, 8, 1, 0.5), (90, 60)], format="xyseb")
    else:
        msp.add_polyline2d([(10, 10), (90, 10), (90, 40)], dxfattribs={"default_start_width": 4, "default_end_width": 4})
        msp.add_polyline2d([(10, 60, 1, 8, 0), (50, 60, 8, 1, 0.5), (90, 60)], format="xyseb")


KINDS = {"spline": splines, "hatch": hatches, "hatchedge": hatch_edges, "below": seen_from_below, "ray": rays, "mline": mlines, "wipeout": wipeouts, "wipeoutframe": framed_wipeouts,
         "image": images, "helix": helices, "linetype": linetypes, "width": widths}


def write(folder, only=None):
    for kind, make in KINDS.items():
        if only and kind != only:
            continue
        versions = ["R12", "R2000", "R2018"] if kind in ("linetype", "width", "below") else VERSIONS
        for version in versions:
            doc = ezdxf.new(version, setup=True)
            if kind == "image":
                make(doc, folder)
            else:
                make(doc)
            name = os.path.join(folder, f"{kind}-{version}.dxf")
            doc.saveas(name)
            print(name)


# ---- where the ink lies ----

def along(a, b, step):
    n = max(1, int(math.dist(a, b) / step))
    return [(a[0] + (b[0] - a[0]) * i / n, a[1] + (b[1] - a[1]) * i / n) for i in range(n + 1)]


def curve(entity, step):
    points = [(v.x, v.y) for v in ezpath.make_path(entity).flattening(step / 4)]
    return [p for a, b in zip(points, points[1:]) for p in along(a, b, step)]


def inside(polygon, p):
    result = False
    for i in range(len(polygon)):
        a, b = polygon[i], polygon[i - 1]
        if (a[1] > p[1]) != (b[1] > p[1]) and p[0] < (b[0] - a[0]) * (p[1] - a[1]) / (b[1] - a[1]) + a[0]:
            result = not result
    return result


def grid(box, step):
    (x0, y0), (x1, y1) = (box[0].x, box[0].y), (box[1].x, box[1].y)
    y = y0 + step / 2
    while y < y1:
        x = x0 + step / 2
        while x < x1:
            yield (x, y)
            x += step
        y += step


def polygons_of(entity):
    return [[(v.x, v.y) for v in p.flattening(0.05)] for p in ezpath.from_hatch(entity)]


def far_from(point, segments, distance):
    return all(math.dist(point, closest(a, b, point)) > distance for a, b in segments)


def closest(a, b, p):
    dx, dy = b[0] - a[0], b[1] - a[1]
    length = dx * dx + dy * dy
    t = 0 if length == 0 else max(0, min(1, ((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / length))
    return (a[0] + dx * t, a[1] + dy * t)


def outline(entity, step, ink, empty, doc):
    kind = entity.dxftype()
    if entity.dxf.get("layer") == "FRAME":
        return
    if kind in ("LINE", "LWPOLYLINE", "POLYLINE", "CIRCLE", "SPLINE", "HELIX"):
        lt = entity.dxf.get("linetype", "BYLAYER").upper()
        if lt == "BYLAYER":
            lt = doc.layers.get(entity.dxf.layer).dxf.linetype.upper()
        widths = kind == "LWPOLYLINE" and entity.has_width or kind == "POLYLINE" and any(
            v.dxf.start_width or v.dxf.end_width for v in entity.vertices) or kind == "POLYLINE" and entity.dxf.default_start_width
        if widths:
            wide(entity, step, ink, empty)
        elif lt in ("BYLAYER", "BYBLOCK", "CONTINUOUS"):
            ink += curve(entity, step)
        else:
            dashes(entity, lt, step, ink, empty, doc)
    elif kind == "HATCH":
        polygons = polygons_of(entity)
        # The loops of the hatch style: 0 all, 1 the outermost and their islands, 2 the outermost.
        depth = [sum(inside(q, p[0]) for q in polygons if q is not p) for p in polygons]
        style = entity.dxf.hatch_style
        polygons = [p for p, d in zip(polygons, depth) if style == 0 or d <= 2 - style]
        if entity.dxf.solid_fill:
            box = bbox.extents([entity])
            for p in grid((box.extmin, box.extmax), step):
                edge = min(math.dist(p, closest(a, b, p)) for poly in polygons for a, b in zip(poly, poly[1:] + poly[:1]))
                if edge < step:
                    continue
                (ink if sum(inside(poly, p) for poly in polygons) % 2 else empty).append(p)
        else:
            segments = [((a.x, a.y), (b.x, b.y)) for a, b in hatching.hatch_entity(entity)]
            for a, b in segments:
                if math.dist(a, b) > step:
                    ink += along(a, b, step)[1:-1]
            box = bbox.extents([entity])
            for p in grid((box.extmin, box.extmax), step * 1.7):
                if far_from(p, segments, step * 0.6):
                    empty.append(p)
    elif kind in ("RAY", "XLINE"):
        s, d = entity.dxf.start, entity.dxf.unit_vector
        for i in range(-400, 401):
            t = i * step / 2
            if kind == "RAY" and t < 0:
                continue
            p = (s.x + d.x * t, s.y + d.y * t)
            if 0 < p[0] < 100 and 0 < p[1] < 100:
                ink.append(p)
    elif kind == "MLINE":
        for e in entity.virtual_entities():
            ink += along((e.dxf.start.x, e.dxf.start.y), (e.dxf.end.x, e.dxf.end.y), step)
    elif kind == "WIPEOUT":
        polygon = [(v.x, v.y) for v in entity.boundary_path_wcs()]
        if any(o.dxftype() == "WIPEOUTVARIABLES" and o.dxf.get("frame", 0) for o in doc.objects):
            for a, b in zip(polygon, polygon[1:] + polygon[:1]):
                ink += along(a, b, step)
        box = bbox.extents([entity])
        for p in grid((box.extmin, box.extmax), step):
            if inside(polygon, p) and min(math.dist(p, closest(a, b, p)) for a, b in zip(polygon, polygon[1:] + polygon[:1])) > step:
                empty.append(p)
    elif kind == "IMAGE":
        polygon = [(v.x, v.y) for v in entity.boundary_path_wcs()]
        for a, b in zip(polygon, polygon[1:] + polygon[:1]):
            ink += along(a, b, step)
    elif kind == "INSERT":
        for e in entity.virtual_entities():
            if e.dxf.get("linetype", "").upper() == "BYBLOCK":
                e.dxf.linetype = entity.dxf.linetype
            outline(e, step, ink, empty, doc)


def dashes(entity, name, step, ink, empty, doc):
    scale = doc.header.get("$LTSCALE", 1) * entity.dxf.get("ltscale", 1)
    pattern = doc.linetypes.get(name).pattern_tags.tags
    elements = [abs(t.value) * scale for t in pattern if t.code == 49]  # dash, gap, dash, ...
    renderer = LineTypeRenderer(elements)
    vertices = list(ezpath.make_path(entity).flattening(0.01))
    pieces = [(a, b) for a, b in renderer.line_segments(vertices)]
    for a, b in pieces:
        if math.dist(a, b) > 1.5 * step:
            ink += along((a.x, a.y), (b.x, b.y), step)[1:-1]
    # The middles of the gaps of lines longer than a sample (a pixel or more from the dashes);
    # not with dots, which the other program leaves out.
    dotted = any(t.code == 49 and t.value == 0 for t in pattern)
    for (_, a), (b, _) in ([] if dotted or entity.dxftype() != "LINE" else zip(pieces, pieces[1:])):
        if math.dist(a, b) > 1.2 * step:
            empty.append(((a.x + b.x) / 2, (a.y + b.y) / 2))


def wide(entity, step, ink, empty):
    """Samples across a wide polyline's straight segments: inside the band inked, beyond it empty."""
    if entity.dxftype() == "LWPOLYLINE":
        points = [(x, y, s or entity.dxf.const_width, e or entity.dxf.const_width, b) for x, y, s, e, b in entity.get_points("xyseb")]
    else:
        points = [(v.dxf.location.x, v.dxf.location.y, v.dxf.get("start_width", entity.dxf.default_start_width),
                   v.dxf.get("end_width", entity.dxf.default_end_width), v.dxf.bulge) for v in entity.vertices]
    for (x0, y0, s, e, b), (x1, y1, *_) in zip(points, points[1:]):
        if b:
            continue
        length = math.dist((x0, y0), (x1, y1))
        nx, ny = -(y1 - y0) / length, (x1 - x0) / length
        for i in range(1, 10):
            t = i / 10
            w = (s + (e - s) * t) / 2
            cx, cy = x0 + (x1 - x0) * t, y0 + (y1 - y0) * t
            for side in (-1, 1):
                ink.append((cx + side * nx * w * 0.7, cy + side * ny * w * 0.7))
                if w > step:
                    empty.append((cx + side * nx * (w + 1.5 * step), cy + side * ny * (w + 1.5 * step)))


def main(path):
    print(f"F {path}")
    doc = ezdxf.readfile(path)
    msp = doc.modelspace()
    step = 1.0  # the drawings are 100 units across
    ink, empty = [], []
    for e in msp:
        outline(e, step, ink, empty, doc)
    # What the wipeouts (drawn last here) cover is not inked.
    covers = [[(v.x, v.y) for v in e.boundary_path_wcs()] for e in msp if e.dxftype() == "WIPEOUT"]
    ink = [p for p in ink if not any(inside(c, p) and min(math.dist(p, closest(a, b, p)) for a, b in zip(c, c[1:] + c[:1])) > 0.01
                                     for c in covers)]
    for x, y in ink:
        print(f"P {x:.9g} {y:.9g}")
    for x, y in empty:
        print(f"E {x:.9g} {y:.9g}")


def write_layouts(folder):
    """Drawings whose model space is empty or not: empty.dxf (model space and Layout1 empty, a
    circle in Layout2), both.dxf (a line in model space, a circle in Layout1), r12.dxf (a circle in
    the paper space alone)."""
    doc = ezdxf.new("R2010")
    doc.layouts.new("Layout2").add_circle((50, 50), 20)
    doc.saveas(os.path.join(folder, "empty.dxf"))
    doc = ezdxf.new("R2018")
    doc.modelspace().add_line((0, 0), (100, 0))
    doc.layout("Layout1").add_circle((50, 50), 20)
    doc.saveas(os.path.join(folder, "both.dxf"))
    doc = ezdxf.new("R12")
    doc.layout().add_circle((50, 50), 20)
    doc.saveas(os.path.join(folder, "r12.dxf"))


def bare(source, target):
    """The drawing with its multilines' element parameters left out (their counts 0)."""
    with open(source) as f:
        lines = f.read().splitlines()
    out, kind = [], ""
    for code, value in zip(lines[0::2], lines[1::2]):
        if code.strip() == "0":
            kind = value.strip()
        if kind == "MLINE" and code.strip() == "41":
            continue
        if kind == "MLINE" and code.strip() == "74":
            value = "0"
        out += [code, value]
    with open(target, "w") as f:
        f.write("\n".join(out) + "\n")


if sys.argv[1] == "--write":
    write(sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else None)
elif sys.argv[1] == "--bare":
    bare(sys.argv[2], sys.argv[3])
elif sys.argv[1] == "--layouts":
    write_layouts(sys.argv[2])
else:
    for name in sys.argv[1:]:
        main(name)
