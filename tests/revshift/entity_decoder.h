// Reads the entity records of an AC1006 (Release 10) drawing as the file format lays them out:
// the entity section and the block section, record by record, every field of every type. A
// record is whole only when its flags and opts hold no bit the AC1006 layout of its type leaves
// undefined and the fields they announce fill its length exactly.
#pragma once
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace dwgtest {

struct R10Entity {
    uint32_t offset = 0;  // file position of the record
    uint8_t type = 0;     // type code without the erased bit
    bool erased = false;
    uint8_t flags = 0;
    uint16_t length = 0, layer = 0, opts = 0;
    int color = -1;     // -1: no color field
    int linetype = -1;  // -1: no linetype field
    double elevation = 0, thickness = 0;
    std::vector<uint8_t> handle;  // the handle bytes when flags bit 5 is set
    bool hasHandle = false;
    std::vector<double> xs, ys, zs;  // the points, z only where the record has one
    std::map<std::string, double> reals;
    std::map<std::string, int> ints;
    std::map<std::string, std::string> texts;
    std::string problem;  // set when the fields do not fill the record exactly
};

namespace r10detail {

struct Cursor {
    const std::vector<uint8_t>& b;
    std::size_t at, end;
    bool over = false;
    bool have(std::size_t n) {
        if (at + n > end) {
            over = true;
            return false;
        }
        return true;
    }
    unsigned u8() { return have(1) ? b[at++] : 0; }
    unsigned u16() {
        unsigned lo = u8();
        return lo | u8() << 8;
    }
    uint32_t u32() {
        uint32_t lo = u16();
        return lo | uint32_t(u16()) << 16;
    }
    double f64() {
        if (!have(8)) return 0;
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits |= uint64_t(b[at + i]) << (8 * i);
        at += 8;
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    }
    std::string str() {
        unsigned n = u16();
        if (!have(n)) return {};
        std::string s(reinterpret_cast<const char*>(&b[at]), n);
        at += n;
        return s;
    }
};

inline bool bit(const R10Entity& e, int n) { return (e.opts >> n & 1) != 0; }

// The opts bits that have a meaning in the AC1006 record of a type (0 for a type without
// option bits or without an AC1006 record).
inline uint16_t definedOpts(uint8_t type) {
    switch (type) {
        case 1:
        case 2:
        case 3:
        case 8:
        case 9:
        case 11:
        case 12:
        case 21:
        case 22: return 0x0001;
        case 4: return 0x001F;  // rotation, style, width factor, oblique, extrusion
        case 7: return 0x00FF;  // the text options from bit 0
        case 14:
        case 16:
        case 19: return 0x01FF;
        case 15: return 0x01FE;  // the text options from bit 1
        case 20: return 0x003F;
        case 23: return 0x61FF;  // bits 0 to 8, direction angle 13, extrusion 14
        default: return 0;
    }
}

// The flags bits an AC1006 record of a type may carry: color, linetype, elevation (no-z on
// LINE, POINT, 3DLINE, 3DFACE), thickness, handle; records up to a SEQEND following an INSERT
// (its attributes) or a POLYLINE (its vertices).
inline uint8_t definedFlags(uint8_t type) { return type == 14 || type == 19 ? 0xAF : 0x2F; }

inline void point(R10Entity& e, Cursor& c, bool withZ) {
    e.xs.push_back(c.f64());
    e.ys.push_back(c.f64());
    if (withZ) e.zs.push_back(c.f64());
}

inline void extrusion(R10Entity& e, Cursor& c, int n) {
    if (!bit(e, n)) return;
    e.reals["extrusionX"] = c.f64();
    e.reals["extrusionY"] = c.f64();
    e.reals["extrusionZ"] = c.f64();
}

inline void real(R10Entity& e, Cursor& c, const char* name, int n = -1) {
    if (n < 0 || bit(e, n)) e.reals[name] = c.f64();
}

inline void textOptions(R10Entity& e, Cursor& c, int b) {
    real(e, c, "rotation", b);
    real(e, c, "widthFactor", b + 1);
    real(e, c, "oblique", b + 2);
    if (bit(e, b + 3)) e.ints["style"] = int(c.u8());
    if (bit(e, b + 4)) e.ints["generation"] = int(c.u8());
    if (bit(e, b + 5)) e.ints["horizontalJustification"] = int(c.u8());
    real(e, c, "alignX", b + 6);
    real(e, c, "alignY", b + 6);
    extrusion(e, c, b + 7);
}

inline void typeFields(R10Entity& e, Cursor& c) {
    bool noZ = (e.flags & 0x04) != 0;
    switch (e.type) {
        case 1:
        case 21:
            point(e, c, !noZ);
            point(e, c, !noZ);
            extrusion(e, c, 0);
            break;
        case 2:
            point(e, c, !noZ);
            if (bit(e, 0)) {
                extrusion(e, c, 0);
                real(e, c, "pointAngle");
            }
            break;
        case 3:
            point(e, c, false);
            real(e, c, "radius");
            extrusion(e, c, 0);
            break;
        case 4:
            point(e, c, false);
            real(e, c, "size");
            e.ints["shapeNumber"] = int(c.u8());
            real(e, c, "rotation", 0);
            if (bit(e, 1)) e.ints["shapeStyle"] = int(c.u8());
            real(e, c, "widthFactor", 2);
            real(e, c, "oblique", 3);
            extrusion(e, c, 4);
            break;
        case 7:
            point(e, c, false);
            real(e, c, "height");
            e.texts["value"] = c.str();
            textOptions(e, c, 0);
            break;
        case 8:
            point(e, c, false);
            real(e, c, "radius");
            real(e, c, "startAngle");
            real(e, c, "endAngle");
            extrusion(e, c, 0);
            break;
        case 9:
        case 11:
            for (int i = 0; i < 4; ++i) point(e, c, false);
            extrusion(e, c, 0);
            break;
        case 12:
            point(e, c, false);
            real(e, c, "baseZ", 0);
            break;
        case 13: break;
        case 14:
            e.ints["blockIndex"] = int(c.u16());
            point(e, c, false);
            real(e, c, "xScale", 0);
            real(e, c, "yScale", 1);
            real(e, c, "rotation", 2);
            real(e, c, "zScale", 3);
            if (bit(e, 4)) e.ints["columns"] = int(c.u16());
            if (bit(e, 5)) e.ints["rows"] = int(c.u16());
            real(e, c, "columnSpacing", 6);
            real(e, c, "rowSpacing", 7);
            extrusion(e, c, 8);
            break;
        case 15:
            point(e, c, false);
            real(e, c, "height");
            e.texts["defaultValue"] = c.str();
            e.texts["prompt"] = c.str();
            e.texts["tag"] = c.str();
            e.ints["attributeFlags"] = int(c.u8());
            textOptions(e, c, 1);
            break;
        case 16:
            point(e, c, false);
            real(e, c, "height");
            e.texts["value"] = c.str();
            e.texts["tag"] = c.str();
            e.ints["attributeFlags"] = int(c.u8());
            if (bit(e, 0)) e.ints["fieldLength"] = int(c.u8());
            textOptions(e, c, 1);
            break;
        case 17:
            if (c.end - c.at == 4) e.ints["owner"] = int(c.u32());
            break;
        case 19:
            if (bit(e, 0)) e.ints["polylineFlags"] = int(c.u8());
            real(e, c, "startWidth", 1);
            real(e, c, "endWidth", 2);
            extrusion(e, c, 3);
            for (int n = 4; n <= 8; ++n)
                if (bit(e, n)) e.ints["mesh" + std::to_string(n)] = int(c.u16());
            break;
        case 20:
            point(e, c, false);
            real(e, c, "startWidth", 0);
            real(e, c, "endWidth", 1);
            real(e, c, "bulge", 2);
            if (bit(e, 3)) e.ints["vertexFlags"] = int(c.u8());
            real(e, c, "tangent", 4);
            extrusion(e, c, 5);
            break;
        case 22:
            for (int i = 0; i < 4; ++i) point(e, c, !noZ);
            if (bit(e, 0)) e.ints["invisibleEdges"] = int(c.u16());
            break;
        case 23:
            e.ints["blockIndex"] = int(c.u16());
            point(e, c, true);                  // definition point
            point(e, c, false);                 // text point
            if (bit(e, 0)) point(e, c, false);  // clone point
            if (bit(e, 1)) e.ints["dimensionType"] = int(c.u8());
            if (bit(e, 2)) e.texts["dimensionText"] = c.str();
            for (int n = 3; n <= 5; ++n)
                if (bit(e, n)) point(e, c, true);  // points 13, 14, 15
            if (bit(e, 6)) point(e, c, false);     // point 16
            real(e, c, "leaderLength", 7);
            real(e, c, "dimensionAngle", 8);
            real(e, c, "directionAngle", 13);
            extrusion(e, c, 14);
            break;
        default: e.problem = "unknown type " + std::to_string(e.type); break;
    }
}

}  // namespace r10detail

// One record at offset; the type byte must be an entity type.
inline R10Entity decodeR10Entity(const std::vector<uint8_t>& bytes, std::size_t offset) {
    R10Entity e;
    e.offset = uint32_t(offset);
    if (offset + 8 > bytes.size()) {
        e.problem = "record header past the end";
        return e;
    }
    r10detail::Cursor c{bytes, offset, bytes.size()};
    unsigned typeByte = c.u8();
    e.type = uint8_t(typeByte & 0x7F);
    e.erased = (typeByte & 0x80) != 0;
    e.flags = uint8_t(c.u8());
    e.length = uint16_t(c.u16());
    e.layer = uint16_t(c.u16());
    e.opts = uint16_t(c.u16());
    if (e.length < 8 || offset + e.length > bytes.size()) {
        e.problem = "bad record length " + std::to_string(e.length);
        return e;
    }
    c.end = offset + e.length;
    if (e.flags & 0x01) e.color = int(c.u8());
    if (e.flags & 0x02) e.linetype = int(c.u8());
    bool zFlag = e.type == 1 || e.type == 2 || e.type == 21 || e.type == 22;
    if ((e.flags & 0x04) && !zFlag) e.elevation = c.f64();
    if (e.flags & 0x08) e.thickness = c.f64();
    if (e.flags & 0x20) {
        e.hasHandle = true;
        unsigned n = c.u8();
        if (n > 8) e.problem = "handle of " + std::to_string(n) + " bytes";
        for (unsigned i = 0; i < n; ++i) e.handle.push_back(uint8_t(c.u8()));
    }
    if (e.problem.empty() && (e.flags & ~r10detail::definedFlags(e.type)))
        e.problem = "flags bits not defined for type " + std::to_string(e.type);
    if (e.problem.empty() && (e.opts & ~r10detail::definedOpts(e.type)))
        e.problem = "opts bits not defined for type " + std::to_string(e.type);
    r10detail::typeFields(e, c);
    if (e.problem.empty() && (c.over || c.at != c.end))
        e.problem = "fields do not fill the record of type " + std::to_string(e.type);
    return e;
}

// Every record from start up to end.
inline std::vector<R10Entity> decodeR10Entities(const std::vector<uint8_t>& bytes,
                                                std::size_t start, std::size_t end) {
    std::vector<R10Entity> list;
    for (std::size_t at = start; at < end;) {
        R10Entity e = decodeR10Entity(bytes, at);
        list.push_back(e);
        if (!e.problem.empty() && e.length < 8) break;
        at += e.length;
    }
    return list;
}

}  // namespace dwgtest
