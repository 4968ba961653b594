#!/usr/bin/python3
"""What a DXF file holds, counted by an independent reader (ezdxf).

Usage: dxf_census.py FILE  prints, one a line, sorted within each kind:
  LAYER name                    each layer of the LAYER table
  ENTITY kind n                 entities of the ENTITIES section (both spaces) by kind; the
                                vertices of a POLYLINE count as VERTEX, the attributes of an
                                INSERT as ATTRIB
  BLOCK name kind n             the entities of each block definition by kind (the model and
                                paper space blocks left out)
  HEADER name x y               the drawing limits and extents ($LIMMIN, $LIMMAX, $EXTMIN,
                                $EXTMAX) in plan, to 4 decimals
"""
import collections
import sys

import ezdxf


def kinds(entities):
    counts = collections.Counter()
    for e in entities:
        counts[e.dxftype()] += 1
        if e.dxftype() == "POLYLINE":
            counts["VERTEX"] += len(e.vertices)
        if e.dxftype() == "INSERT":
            counts["ATTRIB"] += len(e.attribs)
    return counts


def written_layers(path):
    """The names of the LAYER table entries the file itself holds (ezdxf adds the standard
    layers an older file lacks, such as DEFPOINTS)."""
    with open(path, encoding="latin-1") as f:
        values = [line.strip() for line in f]
    names, entry = set(), False
    for code, value in zip(values[0::2], values[1::2]):
        if code == "0":
            entry = value == "LAYER"
        elif code == "2" and entry:
            names.add(value.upper())
    return names


doc = ezdxf.readfile(sys.argv[1])
written = written_layers(sys.argv[1])
lines = ["LAYER " + layer.dxf.name for layer in doc.layers if layer.dxf.name.upper() in written]
for name in ("$LIMMIN", "$LIMMAX", "$EXTMIN", "$EXTMAX"):
    if name in doc.header:
        xy = list(doc.header[name])[:2]
        lines.append("HEADER %s %s" % (name[1:], " ".join("%.4f" % (round(v, 4) + 0.0) for v in xy)))
spaces = [doc.modelspace()] + [layout for layout in doc.layouts if layout.name != "Model"]
counts = collections.Counter()
for space in spaces:
    counts.update(kinds(space))
lines += ["ENTITY %s %d" % (kind, n) for kind, n in counts.items() if n]
for block in doc.blocks:
    if block.name.lower() in ("*model_space", "*paper_space", "$model_space", "$paper_space"):
        continue
    lines += ["BLOCK %s %s %d" % (block.name, kind, n) for kind, n in kinds(block).items() if n]
print("\n".join(sorted(lines)))
