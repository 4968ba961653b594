#!/usr/bin/python3
"""Compares the entities of two DXF files as an independent reader (ezdxf) reads them.

Usage: dxf_compare.py OURS REFERENCE
OURS is audited (every error printed). Then the entities of both files, of the entity section
and of each block definition, are compared per kind and layer: their points, radii, angles,
texts, block names and the vertices of polylines and attributes of inserts. Release 9 DXF's
3DLINE, which ezdxf does not know, is read from the reference's tags as the LINE it is in
Release 12. A SHAPE's name is not compared (it lives in the shape file). The entries of the
VPORT, LTYPE, LAYER and STYLE tables are compared tag by tag, as both files hold them. Prints
"same" and exits 0 when all agree; else prints each difference and exits 1.
"""
import collections
import sys

import ezdxf
from ezdxf import recover

ATTRIBUTES = ("insert", "start", "end", "center", "location", "defpoint", "defpoint2",
              "defpoint3", "defpoint4", "text_midpoint", "vtx0", "vtx1", "vtx2", "vtx3",
              "radius", "start_angle", "end_angle", "height", "rotation", "text", "tag",
              "prompt", "name", "xscale", "yscale", "zscale", "halign", "valign", "align_point",
              "flags", "start_width", "end_width", "bulge", "thickness", "color", "linetype")


def rounded(value):
    if isinstance(value, float):
        return round(value, 6) + 0.0
    if hasattr(value, "__iter__") and not isinstance(value, str):
        return tuple(round(float(c), 6) + 0.0 for c in value)
    return value


def describe(e):
    kind = e.dxftype()
    fields = []
    for name in ATTRIBUTES:
        if kind == "SHAPE" and name == "name":
            continue
        if e.dxf.hasattr(name):
            value = e.dxf.get(name)
            if name in ("color",) and value == 256:
                continue
            if name == "linetype" and str(value).upper() == "BYLAYER":
                continue
            fields.append((name, rounded(value)))
    if kind == "POLYLINE":
        fields.append(("vertices", tuple(describe(v) for v in e.vertices)))
    if kind == "INSERT":
        fields.append(("attribs", tuple(sorted(describe(a) for a in e.attribs))))
    return tuple(fields)


def census(entities, where, into):
    for e in entities:
        into[(where, e.dxftype(), e.dxf.get("layer", "0").upper())].append(describe(e))


def pairs_of(path):
    with open(path, "rb") as f:
        tags = f.read().decode("latin-1").replace("\r\n", "\n").split("\n")
    return [(tags[i].strip(), tags[i + 1]) for i in range(0, len(tags) - 1, 2)]


def raw_tables(path):
    """The entries of the VPORT, LTYPE, LAYER and STYLE tables: {(table, name): tags}."""
    entries, current = {}, None
    for code, value in pairs_of(path):
        if code == "0":
            if current is not None:
                kind, tags = current
                name = dict(tags).get("2", "").upper()
                entries[(kind, name)] = tuple(tags)
            current = (value, []) if value in ("VPORT", "LTYPE", "LAYER", "STYLE") else None
            continue
        if current is not None and code != "5":
            try:
                value = round(float(value), 6) + 0.0 if code[0] in "1234" and len(code) == 2 else value.strip()
            except ValueError:
                value = value.strip()
            current[1].append((code, str(value).upper() if code in ("2", "3", "6") else value))
    return entries


def raw_3dlines(path):
    """The 3DLINE entities of the ENTITIES section, read from the tags: (layer, start, end)."""
    with open(path, "rb") as f:
        tags = f.read().decode("latin-1").replace("\r\n", "\n").split("\n")
    pairs = [(tags[i].strip(), tags[i + 1]) for i in range(0, len(tags) - 1, 2)]
    found, current, section = [], None, None
    for code, value in pairs:
        if code == "2" and current is None and section is None:
            section = value
        if code == "0":
            if current is not None:
                found.append(current)
                current = None
            if value == "ENDSEC":
                section = None
            elif value == "3DLINE" and section == "ENTITIES":
                current = {"layer": "0"}
            continue
        if current is not None:
            if code == "8":
                current["layer"] = value.strip().upper()
            elif code in ("10", "20", "30", "11", "21", "31"):
                current[code] = float(value)
    result = []
    for c in found:
        start = tuple(round(c.get(k, 0.0), 6) + 0.0 for k in ("10", "20", "30"))
        end = tuple(round(c.get(k, 0.0), 6) + 0.0 for k in ("11", "21", "31"))
        result.append((c["layer"], (("start", start), ("end", end))))
    return result


def read(path, reference):
    doc, auditor = recover.readfile(path) if reference else (ezdxf.readfile(path), None)
    found = collections.defaultdict(list)
    census(doc.modelspace(), "entities", found)
    for block in doc.blocks:
        if block.name.lower() in ("*model_space", "*paper_space", "$model_space", "$paper_space"):
            continue
        census(block, "block " + block.name.upper(), found)
    if reference:
        for layer, fields in raw_3dlines(path):
            found[("entities", "LINE", layer)].append(fields)
    return doc, {k: sorted(v) for k, v in found.items()}


ours_doc, ours = read(sys.argv[1], False)
auditor = ours_doc.audit()
problems = ["audit: %s" % error.message for error in auditor.errors]
_, reference = read(sys.argv[2], True)
ours_tables, reference_tables = raw_tables(sys.argv[1]), raw_tables(sys.argv[2])
for key in sorted(set(ours_tables) | set(reference_tables)):
    if ours_tables.get(key) != reference_tables.get(key):
        problems.append("table %s:\n  ours      %s\n  reference %s" % (key, ours_tables.get(key), reference_tables.get(key)))
for key in sorted(set(ours) | set(reference)):
    if ours.get(key) != reference.get(key):
        problems.append("%s:\n  ours      %s\n  reference %s" % (key, ours.get(key), reference.get(key)))
print("\n".join(problems) if problems else "same")
sys.exit(1 if problems else 0)
