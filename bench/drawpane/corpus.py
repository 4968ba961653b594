#!/usr/bin/env python3
"""Writes the corpus of the whole-drawing benchmark with ezdxf: drawings of DXF R12 to R2018 of
lines, polylines, circles, arcs, texts and inserts of a block, from 500 to 20,000 entities
(ezdxf's drawing add-on takes minutes beyond). Usage: corpus.py FOLDER"""
import math
import random
import sys

import ezdxf

SIZES = [("R12", 500), ("R2000", 1000), ("R2004", 2000), ("R2010", 5000), ("R2013", 10000), ("R2018", 20000)]


def write(folder, version, count):
    rnd = random.Random(count)
    doc = ezdxf.new(version)
    doc.layers.add("PARTS", color=3)
    doc.layers.add("NOTES", color=2)
    block = doc.blocks.new("BOLT")
    block.add_circle((0, 0), 2)
    block.add_line((-3, 0), (3, 0))
    block.add_line((0, -3), (0, 3))
    msp = doc.modelspace()
    side = math.sqrt(count) * 10
    for i in range(count):
        x, y = rnd.uniform(0, side), rnd.uniform(0, side)
        kind = i % 6
        if kind == 0:
            msp.add_line((x, y), (x + rnd.uniform(-20, 20), y + rnd.uniform(-20, 20)), dxfattribs={"color": 1 + i % 7})
        elif kind == 1:
            points = [(x + 4 * k, y + rnd.uniform(-4, 4)) for k in range(6)]
            if version == "R12":
                msp.add_polyline2d(points, dxfattribs={"layer": "PARTS"})
            else:
                msp.add_lwpolyline(points, dxfattribs={"layer": "PARTS"})
        elif kind == 2:
            msp.add_circle((x, y), rnd.uniform(1, 8))
        elif kind == 3:
            msp.add_arc((x, y), rnd.uniform(1, 8), rnd.uniform(0, 360), rnd.uniform(0, 360), dxfattribs={"color": 5})
        elif kind == 4:
            msp.add_text("P%d" % i, dxfattribs={"height": 2.5, "layer": "NOTES"}).set_placement((x, y))
        else:
            msp.add_blockref("BOLT", (x, y), dxfattribs={"rotation": rnd.uniform(0, 360)})
    name = "%s/%s-%d.dxf" % (folder, version.lower(), count)
    doc.saveas(name)
    print(name)


def main():
    folder = sys.argv[1]
    for version, count in SIZES:
        write(folder, version, count)


if __name__ == "__main__":
    main()
