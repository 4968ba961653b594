#include "drawpane/dxf_whole.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <tuple>
#include <utility>
#include <vector>

#include "drawpane/whole_picture.h"
#include "drawpane/whole_sink.h"
#include "drawpane/dxf_pairs.h"
#include "platform/win/codepage.h"
#include "platform/win/file.h"
#include "platform/win/gdi.h"
#include "platform/win/window.h"
#include "drawpane/whole_figure.h"

namespace drawpane {

using namespace win;
using namespace whole;

namespace {

// ---- colours ----

// Indexes 10 to 249: 24 hues 15 degrees apart, each in five levels, every second one pale.
constexpr int kAciLevels[] = {255, 165, 127, 76, 38};
constexpr COLORREF kAciFirst[10] = {RGB(0, 0, 0),     RGB(255, 0, 0),   RGB(255, 255, 0), RGB(0, 255, 0),
                                    RGB(0, 255, 255), RGB(0, 0, 255),   RGB(255, 0, 255), RGB(0, 0, 0),
                                    RGB(128, 128, 128), RGB(192, 192, 192)};
constexpr int kAciGreys[] = {51, 91, 132, 173, 214, 255};

// ---- records: an entity (or table entry, block header) and the groups it holds ----

enum FieldKind { fText, fX, fY, fReal, fInt };
struct GroupField {
    int code;
    FieldKind kind;
    int slot;
};
enum { tText, tName, tLayer };                       // text slots: groups 1, 2, 8
enum { rHeight, rScaleX, rScaleY, rScaleZ, rColumnGap, rRowGap, rAngle, rEndAngle };  // 40-45, 50, 51
enum { iColor, iFollows, iSpace, iFlags, iRows, iHorizontal, iVertical, iVerticalAttribute };  // 62, 66, 67, 70-74
constexpr GroupField kFields[] = {
    {1, fText, tText},      {2, fText, tName},       {8, fText, tLayer},      {10, fX, 0},
    {11, fX, 1},            {12, fX, 2},             {13, fX, 3},             {20, fY, 0},
    {21, fY, 1},            {22, fY, 2},             {23, fY, 3},             {40, fReal, rHeight},
    {41, fReal, rScaleX},   {42, fReal, rScaleY},    {43, fReal, rScaleZ},    {44, fReal, rColumnGap},
    {45, fReal, rRowGap},   {50, fReal, rAngle},     {51, fReal, rEndAngle},  {62, fInt, iColor},
    {66, fInt, iFollows},   {67, fInt, iSpace},      {70, fInt, iFlags},      {71, fInt, iRows},
    {72, fInt, iHorizontal},
    {73, fInt, iVertical},  {74, fInt, iVerticalAttribute},
};
constexpr int kMaxFieldCode = 100;

constexpr int fieldIndex(int code) {
    for (int i = 0; i < static_cast<int>(std::size(kFields)); ++i)
        if (kFields[i].code == code) return i;
    return -1;
}
constexpr std::uint32_t bit(int code) { return std::uint32_t{1} << fieldIndex(code); }
constexpr std::uint32_t needs(std::initializer_list<int> codes) {
    std::uint32_t mask = 0;
    for (int c : codes) mask |= bit(c);
    return mask;
}

// What each kind of entity is drawn as, and the groups it cannot be drawn without.
enum Shape {
    shLine, shPoint, shCircle, shArc, shSolid, shFace, shText, shAttdef, shLwpolyline,
    shPolyline, shVertex, shSeqend, shInsert, shDimension, shEllipse, shFigure, shOther,
};
struct EntityKind {
    const char* name;
    Shape shape;
    std::uint32_t needed;
    bool vertexList;  // every group 10 starts a vertex; 42 is its bulge
    figure::Maker figure = nullptr;  // made from all its groups (kept in the record)
};
constexpr EntityKind kKinds[] = {
    {"LINE", shLine, needs({10, 20, 11, 21}), false},
    {"3DLINE", shLine, needs({10, 20, 11, 21}), false},
    {"POINT", shPoint, needs({10, 20}), false},
    {"CIRCLE", shCircle, needs({10, 20, 40}), false},
    {"ARC", shArc, needs({10, 20, 40, 50, 51}), false},
    {"SOLID", shSolid, needs({10, 20, 11, 21, 12, 22}), false},
    {"TRACE", shSolid, needs({10, 20, 11, 21, 12, 22}), false},
    {"3DFACE", shFace, needs({10, 20, 11, 21, 12, 22}), false},
    {"TEXT", shText, needs({10, 20, 40, 1}), false},
    {"ATTRIB", shText, needs({10, 20, 40, 1}), false},
    {"ATTDEF", shAttdef, needs({10, 20, 40, 2}), false},
    {"LWPOLYLINE", shLwpolyline, needs({10, 20}), true},
    {"POLYLINE", shPolyline, 0, false},
    {"VERTEX", shVertex, needs({10, 20}), false},
    {"SEQEND", shSeqend, 0, false},
    {"INSERT", shInsert, needs({2}), false},
    {"DIMENSION", shDimension, needs({2}), false},
    {"ARC_DIMENSION", shDimension, needs({2}), false},
    {"LARGE_RADIAL_DIMENSION", shDimension, needs({2}), false},
    {"MTEXT", shFigure, 0, false, figure::mtext},
    {"TOLERANCE", shFigure, 0, false, figure::tolerance},
    {"LEADER", shFigure, 0, false, figure::leader},
    {"MULTILEADER", shFigure, 0, false, figure::multileader},
    {"MLEADER", shFigure, 0, false, figure::multileader},
    {"ACAD_TABLE", shFigure, 0, false, figure::table},
    {"SHAPE", shFigure, 0, false, figure::shape},
    {"ELLIPSE", shEllipse, needs({10, 20, 11, 21, 40}), false},
};
// Kinds not drawn otherwise: their proxy graphics, when they have them.
constexpr EntityKind kOtherKind{"", shOther, 0, false, figure::proxyGraphics};

struct Vertex {
    double x = 0, y = 0, bulge = 0;
};

struct Record {
    const EntityKind* kind = &kOtherKind;
    std::string type;  // the group 0 value
    std::uint32_t seen = 0;
    std::string text[3];
    double x[4] = {}, y[4] = {};
    double real[8] = {};
    int integer[8] = {};
    std::vector<Vertex> vertices;
    figure::Groups groups;  // every group, for the kinds made into figures

    bool has(int code) const { return (seen & bit(code)) != 0; }
    double realOr(int slot, int code, double otherwise) const { return has(code) ? real[slot] : otherwise; }
    int integerOr(int slot, int code, int otherwise) const { return has(code) ? integer[slot] : otherwise; }
    const std::string& layer() const {
        static const std::string zero = "0";
        return has(8) ? text[tLayer] : zero;
    }
};

// Field slot for each group code below kMaxFieldCode, -1 for the others.
struct FieldTable {
    int index[kMaxFieldCode];
    constexpr FieldTable() : index{} {
        for (int& i : index) i = -1;
        for (int i = 0; i < static_cast<int>(std::size(kFields)); ++i) index[kFields[i].code] = i;
    }
};
constexpr FieldTable kFieldTable;

// A numeric group's value (readPair has checked it is a finite number).
int toInt(const Pair& pair) { return std::fabs(pair.number) < 1e9 ? static_cast<int>(pair.number) : 0; }
double toReal(const Pair& pair) { return pair.number; }

void store(Record& r, const Pair& pair) {
    if (r.kind->figure) r.groups.push_back(figure::Group{pair.code, pair.value});
    if (pair.code < 0 || pair.code >= kMaxFieldCode) return;
    const int f = kFieldTable.index[pair.code];
    if (f < 0) return;
    const GroupField& field = kFields[f];
    if (r.kind->vertexList && (pair.code == 10 || pair.code == 20 || pair.code == 42)) {
        if (pair.code == 10) r.vertices.push_back(Vertex{toReal(pair), 0, 0});
        else if (!r.vertices.empty()) (pair.code == 20 ? r.vertices.back().y : r.vertices.back().bulge) = toReal(pair);
        r.seen |= std::uint32_t{1} << f;
        return;
    }
    switch (field.kind) {
        case fText: r.text[field.slot] = pair.value; break;
        case fX: r.x[field.slot] = toReal(pair); break;
        case fY: r.y[field.slot] = toReal(pair); break;
        case fReal: r.real[field.slot] = toReal(pair); break;
        case fInt: r.integer[field.slot] = toInt(pair); break;
    }
    r.seen |= std::uint32_t{1} << f;
}

const EntityKind* kindOf(const char* name) {
    for (const EntityKind& k : kKinds)
        if (std::strcmp(k.name, name) == 0) return &k;
    return &kOtherKind;
}

// ---- geometry ----

// x' = a x + b y + e, y' = c x + d y + f.
struct Transform {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    Pt operator()(Pt p) const { return Pt{a * p.x + b * p.y + e, c * p.x + d * p.y + f}; }
    Transform then(const Transform& outer) const {  // outer after this
        return Transform{outer.a * a + outer.b * c, outer.a * b + outer.b * d, outer.c * a + outer.d * c,
                         outer.c * b + outer.d * d, outer.a * e + outer.b * f + outer.e, outer.c * e + outer.d * f + outer.f};
    }
    double det() const { return a * d - b * c; }
    // Keeps circles circles: a rotation with one scale, mirrored or not.
    bool similar() const {
        const double tolerance = 1e-9 * (std::fabs(a) + std::fabs(b) + std::fabs(c) + std::fabs(d));
        return det() >= 0 ? std::fabs(a - d) <= tolerance && std::fabs(b + c) <= tolerance
                          : std::fabs(a + d) <= tolerance && std::fabs(b - c) <= tolerance;
    }
    double scale() const { return std::hypot(a, c); }
    double rotation() const { return std::atan2(c, a); }  // radians
};

Transform translation(double x, double y) { return Transform{1, 0, 0, 1, x, y}; }
Transform rotationBy(double radians) {
    return Transform{std::cos(radians), -std::sin(radians), std::sin(radians), std::cos(radians), 0, 0};
}
Transform scaling(double x, double y) { return Transform{x, 0, 0, y, 0, 0}; }

// ---- the drawing ----

struct Layer {
    int color = 7;
    bool hidden = false;  // frozen or off
};

struct Block {
    Pt base;
    std::vector<Record> records;
};

// How a block is placed: the transform, the colour BYBLOCK stands for, and the layer that
// the block's entities on layer 0 take.
struct Placement {
    Transform t;
    int byBlockColor = 7;
    const Layer* layerZero = nullptr;
    int depth = 0;
};

// A POLYLINE in progress: its vertices up to SEQEND.
struct PolylineState {
    bool open = false;
    bool visible = false;
    bool closed = false;
    COLORREF color = 0;
    std::vector<Vertex> vertices;
};

// Text codes: %%d degree, %%p plus-minus, %%c diameter, %%% a percent sign, %%nnn a character;
// underline and overline switches (%%u, %%o) are dropped. In and out UTF-8 (%%nnn the
// character of that number).
std::string plainText(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s.compare(i, 2, "%%") != 0 || i + 2 >= s.size()) {
            out += s[i];
            continue;
        }
        const char c = static_cast<char>(s[i + 2] | 0x20);
        i += 2;
        if (c == 'd') out += "\u00B0";
        else if (c == 'p') out += "\u00B1";
        else if (c == 'c') out += "\u00D8";
        else if (s[i] == '%') out += '%';
        else if (s[i] >= '0' && s[i] <= '9') {
            int code = 0;
            std::size_t n = 0;
            while (n < 3 && i + n < s.size() && s[i + n] >= '0' && s[i + n] <= '9') code = code * 10 + (s[i + n++] - '0');
            if (code > 0 && code < 128) out += static_cast<char>(code);
            else if (code >= 128 && code < 256) out += {static_cast<char>(0xC0 | code >> 6), static_cast<char>(0x80 | (code & 0x3F))};
            i += n - 1;
        }
    }
    return out;
}

class Painter {
public:
    Painter(Sink& sink, const std::unordered_map<std::string, Layer>& layers,
            const std::unordered_map<std::string, Block>& blocks, const figure::Tables& tables, long blockBudget)
        : placesLeft_(blockBudget), sink_(sink, placesLeft_), layers_(layers), blocks_(blocks), tables_(tables) {}

    long drawn = 0;
    long skipped = 0;
    bool budgetSpent() const { return placesLeft_ <= 0; }
    KindCounts drawnKinds, skippedKinds;

    // A record of the ENTITIES section.
    // A record of the ENTITIES section; the vertices and end of a polyline and the attributes
    // of an insert count as part of it.
    void top(const Record& r) {
        const bool counted = r.kind->shape != shVertex && r.kind->shape != shSeqend && std::strcmp(r.kind->name, "ATTRIB") != 0;
        const bool done = entity(r, Placement{}, topPolyline_, true);
        if (!counted) return;
        ++(done ? drawn : skipped);
        ++(done ? drawnKinds : skippedKinds)[r.type];
    }

private:
    const Layer* layerOf(const Record& r, const Placement& place) const {
        static const Layer standard;
        if (place.layerZero && r.layer() == "0") return place.layerZero;
        const auto it = layers_.find(r.layer());
        return it == layers_.end() ? &standard : &it->second;
    }

    int colorIndex(const Record& r, const Placement& place, const Layer& layer) const {
        const int c = r.integerOr(iColor, 62, 256);
        if (c == 0) return place.byBlockColor;
        if (c == 256 || c < 0) return std::abs(layer.color);
        return c;
    }

    // Draws one record under the placement; false when it is not drawn (hidden, incomplete,
    // of a kind not drawn).
    bool entity(const Record& r, const Placement& place, PolylineState& poly, bool topLevel) {
        sink_.counting = place.depth > 0;
        const Shape shape = r.kind->shape;
        if (shape == shVertex) {
            if (poly.open) poly.vertices.push_back(Vertex{r.x[0], r.y[0], r.realOr(rScaleY, 42, 0)});
            return poly.open;
        }
        if (shape == shSeqend) {
            if (poly.open && poly.visible) {
                sink_.color(poly.color);
                vertices(poly.vertices, poly.closed, place);
            }
            const bool was = poly.open;
            poly.open = false;
            return was;
        }
        if (shape == shOther && !figure::hasProxyGraphics(r.groups)) return false;
        if ((r.seen & r.kind->needed) != r.kind->needed) return false;
        if (topLevel && r.integerOr(iSpace, 67, 0) == 1) return false;  // of the paper space
        const Layer& layer = *layerOf(r, place);
        const int index = colorIndex(r, place, layer);
        if (shape == shPolyline) {
            poly = PolylineState{true, !layer.hidden, (r.integerOr(iFlags, 70, 0) & 1) != 0, aciColor(index), {}};
            return !layer.hidden;
        }
        if (layer.hidden) return false;
        sink_.color(aciColor(index));
        const Transform& t = place.t;
        const Pt p0{r.x[0], r.y[0]}, p1{r.x[1], r.y[1]}, p2{r.x[2], r.y[2]};
        switch (shape) {
            case shLine: sink_.line(t(p0), t(p1)); return true;
            case shPoint: sink_.point(t(p0)); return true;
            case shCircle: arc(p0, r.real[rHeight], 0, 2 * kPi, true, t); return true;
            case shArc: {
                // Angles of any size, as turns of at most one circle counterclockwise.
                const double a0 = std::fmod(r.real[rAngle], 360) * kDegree;
                double a1 = std::fmod(r.real[rEndAngle], 360) * kDegree;
                if (a1 <= a0) a1 += 2 * kPi;
                arc(p0, r.real[rHeight], a0, a1, false, t);
                return true;
            }
            case shSolid: {
                // Corners 1, 2, 4, 3 in order; a triangle when the fourth is absent or the third.
                const Pt p3 = r.has(13) ? Pt{r.x[3], r.y[3]} : p2;
                const bool triangle = p3.x == p2.x && p3.y == p2.y;
                const Pt corners[4] = {t(p0), t(p1), t(p3), t(p2)};
                const Pt three[3] = {t(p0), t(p1), t(p2)};
                sink_.solid(triangle ? three : corners, triangle ? 3 : 4);
                return true;
            }
            case shFace: {
                const Pt corners[4] = {p0, p1, p2, r.has(13) ? Pt{r.x[3], r.y[3]} : p2};
                const int invisible = r.integerOr(iFlags, 70, 0);
                for (int e = 0; e < 4; ++e) {
                    const Pt a = corners[e], b = corners[(e + 1) % 4];
                    if (!(invisible & (1 << e)) && (a.x != b.x || a.y != b.y)) sink_.line(t(a), t(b));
                }
                return true;
            }
            case shText: return text(r, t, r.text[tText], std::strcmp(r.kind->name, "ATTRIB") == 0);
            case shAttdef: return topLevel && text(r, t, r.text[tName], true);
            case shLwpolyline: vertices(r.vertices, (r.integerOr(iFlags, 70, 0) & 1) != 0, place); return true;
            case shInsert: return insert(r, place, layer, index);
            case shDimension: return placeBlock(r.text[tName], Transform{}, place, layer, index);
            case shEllipse: return ellipse(r, t);
            case shFigure: case shOther: return drawFigure(r, place, layer, index);
            default: return false;
        }
    }

    bool text(const Record& r, const Transform& t, const std::string& value, bool attribute) {
        if (attribute && (r.integerOr(iFlags, 70, 0) & 1)) return false;  // an invisible attribute
        const int horizontal = r.integerOr(iHorizontal, 72, 0);
        const int vertical = attribute ? r.integerOr(iVerticalAttribute, 74, 0) : r.integerOr(iVertical, 73, 0);
        const bool aligned = (horizontal != 0 || vertical != 0) && r.has(11) && horizontal != 3 && horizontal != 5;
        Pt at = aligned ? Pt{r.x[1], r.y[1]} : Pt{r.x[0], r.y[0]};
        const double rotation = r.realOr(rAngle, 50, 0) * kDegree;
        const double height = r.real[rHeight];
        UINT align = horizontal == 1 || horizontal == 4 ? TA_CENTER : horizontal == 2 ? TA_RIGHT : TA_LEFT;
        if (!aligned) align = TA_LEFT;
        const int v = horizontal == 4 ? 2 : vertical;
        if (aligned && v == 2) {  // middle: the baseline half the height below
            at = Pt{at.x + std::sin(rotation) * height / 2, at.y - std::cos(rotation) * height / 2};
        }
        align |= aligned && v == 1 ? TA_BOTTOM : aligned && v == 3 ? TA_TOP : TA_BASELINE;
        const double scale = std::hypot(t.b, t.d);
        sink_.text(t(at), height * scale, rotation + t.rotation(), plainText(value), align);
        return true;
    }

    // A kind made into a figure (or, when that holds nothing, from its proxy graphics).
    bool drawFigure(const Record& r, const Placement& place, const Layer& layer, int index) {
        figure::Figure f;
        if (!r.kind->figure(r.groups, tables_, f)) {
            f.clear();
            if (r.kind->figure == figure::proxyGraphics || !figure::proxyGraphics(r.groups, tables_, f)) return false;
        }
        const auto indexOf = [&](int c) {
            return c == figure::kEntityColor ? index : c == figure::kByBlock ? place.byBlockColor
                                             : c == figure::kByLayer ? std::abs(layer.color) : c;
        };
        const Transform& t = place.t;
        for (const figure::Stroke& s : f.strokes) {
            sink_.color(aciColor(indexOf(s.color)));
            run_.clear();
            for (const figure::Point& p : s.points) run_.push_back(t(Pt{p.x, p.y}));
            if (s.filled && run_.size() >= 3) sink_.solid(run_.data(), static_cast<int>(run_.size()));
            else sink_.chain(run_, s.closed);
        }
        run_.clear();
        for (const figure::Arc& a : f.arcs) {
            sink_.color(aciColor(indexOf(a.color)));
            arc(Pt{a.centre.x, a.centre.y}, a.radius, a.a0, a.a1, a.full, t);
        }
        const double scale = std::hypot(t.b, t.d);
        for (const figure::Run& x : f.runs) {
            sink_.color(aciColor(indexOf(x.color)));
            const UINT align = x.align == figure::Align::centre ? TA_CENTER : x.align == figure::Align::right ? TA_RIGHT : TA_LEFT;
            sink_.text(t(Pt{x.at.x, x.at.y}), x.height * scale, x.rotation + t.rotation(), plainText(x.text), align | TA_BASELINE);
        }
        for (const figure::Placed& b : f.blocks) {
            const auto found = blocks_.find(b.name);
            if (found == blocks_.end()) continue;
            const Pt base = found->second.base;
            const Transform local = translation(-base.x, -base.y).then(Transform{b.a, b.b, b.c, b.d, b.e, b.f});
            placeBlock(b.name, local, place, layer, indexOf(b.color));
        }
        return true;
    }

    // A chain of vertices: straight runs as chains, bulges as arcs.
    void vertices(const std::vector<Vertex>& v, bool closed, const Placement& place) {
        const std::size_t n = v.size();
        if (n < 2) return;
        const Transform& t = place.t;
        run_.clear();
        const std::size_t segments = closed ? n : n - 1;
        bool allStraight = true;
        for (std::size_t i = 0; i < segments; ++i) allStraight = allStraight && v[i].bulge == 0;
        if (allStraight) {
            for (const Vertex& x : v) run_.push_back(t(Pt{x.x, x.y}));
            sink_.chain(run_, closed);
            return;
        }
        for (std::size_t i = 0; i < segments; ++i) {
            const Vertex& a = v[i];
            const Vertex& b = v[(i + 1) % n];
            if (a.bulge == 0) {
                if (run_.empty()) run_.push_back(t(Pt{a.x, a.y}));
                run_.push_back(t(Pt{b.x, b.y}));
                continue;
            }
            if (!run_.empty()) sink_.chain(run_, false);
            run_.clear();
            bulgeArc(a, b, t);
        }
        if (!run_.empty()) sink_.chain(run_, false);
    }

    // The arc from a to b whose bulge (the tangent of a quarter of its angle) a holds.
    void bulgeArc(Vertex a, Vertex b, const Transform& t) {
        if (a.bulge < 0) {  // clockwise from a: counterclockwise from b
            std::swap(a, b);
            b.bulge = -b.bulge;
            a.bulge = b.bulge;
        }
        const double dx = b.x - a.x, dy = b.y - a.y, chord = std::hypot(dx, dy);
        if (chord == 0) return;
        const double angle = 4 * std::atan(a.bulge);
        const double offset = chord / 2 / std::tan(angle / 2);  // from the chord's middle to the centre, leftwards
        const Pt centre{(a.x + b.x) / 2 - dy / chord * offset, (a.y + b.y) / 2 + dx / chord * offset};
        const double radius = chord / 2 / std::sin(angle / 2);
        const double a0 = std::atan2(a.y - centre.y, a.x - centre.x);
        double a1 = std::atan2(b.y - centre.y, b.x - centre.x);
        while (a1 <= a0) a1 += 2 * kPi;
        arc(centre, radius, a0, a1, false, t);
    }

    // An ELLIPSE: the centre, the end of the major axis from it (11, 21), the minor axis as a
    // ratio of the major (40), from parameter 41 to 42 (radians; the whole ellipse without them).
    bool ellipse(const Record& r, const Transform& t) {
        const double mx = r.x[1], my = r.y[1], ratio = r.real[rHeight];
        const double t0 = std::fmod(r.realOr(rScaleX, 41, 0), 2 * kPi);
        double t1 = std::fmod(r.realOr(rScaleY, 42, 2 * kPi), 2 * kPi);
        if (t1 <= t0) t1 += 2 * kPi;
        const int steps = std::clamp(static_cast<int>((t1 - t0) / (2 * kPi) * 96), 8, 96);
        run_.clear();
        for (int i = 0; i <= steps; ++i) {
            const double a = t0 + (t1 - t0) * i / steps, c = std::cos(a), s = std::sin(a) * ratio;
            run_.push_back(t(Pt{r.x[0] + mx * c - my * s, r.y[0] + my * c + mx * s}));
        }
        sink_.chain(run_, false);
        run_.clear();
        return true;
    }

    // An arc under the transform: an arc again while it keeps circles, else a chain.
    void arc(Pt c, double radius, double a0, double a1, bool full, const Transform& t) {
        if (t.similar()) {
            const double rot = t.rotation();
            if (t.det() >= 0) sink_.arc(t(c), radius * t.scale(), a0 + rot, a1 + rot, full);
            else sink_.arc(t(c), radius * t.scale(), rot - a1, rot - a0, full);
            return;
        }
        const int steps = std::clamp(static_cast<int>((a1 - a0) / (2 * kPi) * 96), 8, 96);
        run_.clear();
        for (int i = 0; i <= steps; ++i) {
            const double a = a0 + (a1 - a0) * i / steps;
            run_.push_back(t(Pt{c.x + radius * std::cos(a), c.y + radius * std::sin(a)}));
        }
        sink_.chain(run_, false);
        run_.clear();
    }

    bool insert(const Record& r, const Placement& place, const Layer& layer, int index) {
        const auto found = blocks_.find(r.text[tName]);
        if (found == blocks_.end()) return false;
        const Pt base = found->second.base;
        // An array of copies (MINSERT): 10000 at the most.
        const int columns = std::clamp(r.integerOr(iFlags, 70, 1), 1, 10000);
        const int rows = std::clamp(r.integerOr(iRows, 71, 1), 1, 10000 / columns);
        const double sx = r.realOr(rScaleX, 41, 1), sy = r.realOr(rScaleY, 42, 1);
        const double angle = r.realOr(rAngle, 50, 0) * kDegree;
        bool any = false;
        for (int row = 0; row < rows && placesLeft_ > 0; ++row)
            for (int col = 0; col < columns && placesLeft_ > 0; ++col) {
                const Transform local = translation(-base.x, -base.y)
                                            .then(scaling(sx, sy))
                                            .then(translation(col * r.real[rColumnGap], row * r.real[rRowGap]))
                                            .then(rotationBy(angle))
                                            .then(translation(r.x[0], r.y[0]));
                any = placeBlock(r.text[tName], local, place, layer, index) || any;
            }
        return any;
    }

    bool placeBlock(const std::string& name, const Transform& local, const Placement& outer, const Layer& layer,
                    int index) {
        const auto found = blocks_.find(name);
        if (found == blocks_.end() || outer.depth >= kInsertDepth || placesLeft_ <= 0) return false;
        const Placement inner{local.then(outer.t), index, &layer, outer.depth + 1};
        PolylineState poly;
        for (const Record& r : found->second.records) {
            if (placesLeft_-- <= 0) break;
            entity(r, inner, poly, false);
        }
        return true;
    }

    long placesLeft_;  // of the block budget
    CountingSink sink_;
    const std::unordered_map<std::string, Layer>& layers_;
    const std::unordered_map<std::string, Block>& blocks_;
    const figure::Tables& tables_;
    PolylineState topPolyline_;
    std::vector<Pt> run_;
};

// ---- the file ----

class WholeReader {
public:
    explicit WholeReader(DxfInput& input) : input_(input) { input_.codePage = &ansi_; }
    ~WholeReader() { input_.codePage = nullptr; }

    // HEADER, TABLES and BLOCKS, up to the start of ENTITIES; false when there is none.
    bool readUpToEntities() {
        if (!next()) return false;
        for (;;) {
            if (pair_.code != 0 || std::strcmp(pair_.value, "SECTION") != 0) {
                if (pair_.code == 0 && std::strcmp(pair_.value, "EOF") == 0) return false;
                if (!next()) return false;
                continue;
            }
            if (!next()) return false;
            if (pair_.code != 2) continue;
            const std::string section = pair_.value;
            if (section == "ENTITIES") return next();
            if (!next()) return false;
            if (section == "HEADER") readHeader();
            else if (section == "TABLES") readTables();
            else if (section == "BLOCKS") readBlocks();
            if (input_.notDxf || input_.readError) return false;
        }
    }

    // The entities from the start of ENTITIES to its end.
    void readEntities(Painter& painter) {
        while (pair_.code == 0 && std::strcmp(pair_.value, "ENDSEC") != 0 && std::strcmp(pair_.value, "EOF") != 0) {
            MSG msg;
            PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);
            const bool more = readRecord(record_);
            painter.top(record_);
            if (!more) return;
        }
    }

    // The pairs after ENTITIES up to the end of the file's mark (0 EOF) or the file's end.
    void readToEnd() {
        while (!ended_ && next()) {
        }
    }

    // Where the file ends when it ends before its end of file mark (binary: the byte), else 0.
    long endedEarly() const {
        if (ended_ || input_.notDxf || input_.readError) return 0;
        return input_.binary ? _llseek(input_.file, 0, FILE_CURRENT) : input_.lines;
    }

    std::string version, codePage;  // $ACADVER, $DWGCODEPAGE

    // The header's extents when they hold a drawing (AutoCAD writes 1e20 and -1e20 for none).
    bool headerExtents(DrawingExtents& e) const {
        if (!(haveMin_ && haveMax_)) return false;
        const DrawingExtents& h = header_;
        for (double v : {h.extMinX, h.extMinY, h.extMaxX, h.extMaxY})
            if (!(std::fabs(v) < 1e19)) return false;
        if (h.extMinX > h.extMaxX || h.extMinY > h.extMaxY) return false;
        if (h.extMinX == h.extMaxX && h.extMinY == h.extMaxY) return false;
        e = h;
        return true;
    }

    std::unordered_map<std::string, Layer> layers;
    std::unordered_map<std::string, Block> blocks;
    figure::Tables tables;

private:
    bool next() {
        if (!readPair(input_, pair_)) return false;
        if (pair_.code == 0 && std::strcmp(pair_.value, "EOF") == 0) ended_ = true;
        return true;
    }

    // $ACADVER (UTF-8 text from AC1021 on) and $DWGCODEPAGE (the code page of earlier files).
    void encodingOf(const char* name) {
        if (std::strcmp(name, "$ACADVER") == 0) {
            version = pair_.value;
            input_.utf8 = version >= "AC1021";
        } else if (std::strcmp(name, "$DWGCODEPAGE") == 0) {
            codePage = pair_.value;
            const unsigned number = codePageNumber(pair_.value);
            auto page = std::make_unique<CodePage>(number != 0 ? number : 1252);
            if (page->known()) {
                own_ = std::move(page);
                input_.codePage = own_.get();
            }
        }
    }

    bool atSectionEnd() const { return pair_.code == 0 && (std::strcmp(pair_.value, "ENDSEC") == 0 || std::strcmp(pair_.value, "EOF") == 0); }

    // The groups of one record from its group 0 to the next; false when the file ends first.
    bool readRecord(Record& r) {
        r.kind = kindOf(pair_.value);
        r.type = pair_.value;
        r.seen = 0;
        r.vertices.clear();
        r.groups.clear();
        for (;;) {
            if (!next()) return false;
            if (pair_.code == 0) return true;
            store(r, pair_);
        }
    }

    void readHeader() {
        while (!atSectionEnd()) {
            const bool extMin = pair_.code == 9 && std::strcmp(pair_.value, "$EXTMIN") == 0;
            const bool extMax = pair_.code == 9 && std::strcmp(pair_.value, "$EXTMAX") == 0;
            char name[16] = "";
            if (pair_.code == 9) std::snprintf(name, sizeof name, "%s", pair_.value);
            if (!next()) return;
            if (name[0] && pair_.code != 9) encodingOf(name);
            if (!extMin && !extMax) continue;
            double& x = extMin ? header_.extMinX : header_.extMaxX;
            double& y = extMin ? header_.extMinY : header_.extMaxY;
            bool haveX = false, haveY = false;
            while (pair_.code == 10 || pair_.code == 20 || pair_.code == 30) {
                if (pair_.code == 10) x = toReal(pair_), haveX = true;
                if (pair_.code == 20) y = toReal(pair_), haveY = true;
                if (!next()) return;
            }
            (extMin ? haveMin_ : haveMax_) = haveX && haveY;
        }
    }

    void readTables() {
        while (!atSectionEnd()) {
            if (pair_.code != 0) {
                if (!next()) return;
                continue;
            }
            const bool layer = std::strcmp(pair_.value, "LAYER") == 0;
            const std::string entry = pair_.value;
            if (!readRecord(record_)) return;
            if (layer && record_.has(2)) {
                const int color = record_.integerOr(iColor, 62, 7);
                const bool frozen = (record_.integerOr(iFlags, 70, 0) & 1) != 0;
                layers[record_.text[tName]] = Layer{color == 0 ? 7 : color, frozen || color < 0};
            } else {
                tables.entry(entry, record_.groups);
            }
        }
    }

    void readBlocks() {
        Block* block = nullptr;
        while (!atSectionEnd()) {
            if (pair_.code != 0) {
                if (!next()) return;
                continue;
            }
            const bool begins = std::strcmp(pair_.value, "BLOCK") == 0;
            const bool ends = std::strcmp(pair_.value, "ENDBLK") == 0;
            if (!readRecord(record_)) return;
            if (begins) {
                block = &blocks[record_.text[tName]];
                *block = Block{Pt{record_.x[0], record_.y[0]}, {}};
            } else if (ends) {
                block = nullptr;
            } else if (block && (record_.kind != &kOtherKind || figure::hasProxyGraphics(record_.groups))) {
                block->records.push_back(record_);
            }
        }
    }

    DxfInput& input_;
    CodePage ansi_{1252};
    std::unique_ptr<CodePage> own_;
    Pair pair_;
    Record record_;
    bool ended_ = false;
    DrawingExtents header_;
    bool haveMin_ = false, haveMax_ = false;
};

// Whether the extents hold the box, give or take a hundredth of their size.
bool holds(const DrawingExtents& e, const DrawingExtents& box) {
    const double slack = 0.01 * std::max(e.extMaxX - e.extMinX, e.extMaxY - e.extMinY);
    return box.extMinX >= e.extMinX - slack && box.extMinY >= e.extMinY - slack && box.extMaxX <= e.extMaxX + slack &&
           box.extMaxY <= e.extMaxY + slack;
}

// Extents widened to a square about their middle (so that the logical square keeps the
// drawing's proportions); an empty range counts as one drawing unit.
DrawingExtents squared(DrawingExtents e) {
    const double w = e.extMaxX - e.extMinX, h = e.extMaxY - e.extMinY;
    const double side = std::max({w, h, 0.0}) > 0 ? std::max(w, h) : 1;
    const double cx = (e.extMinX + e.extMaxX) / 2, cy = (e.extMinY + e.extMaxY) / 2;
    return DrawingExtents{cx - side / 2, cy - side / 2, cx + side / 2, cy + side / 2};
}

}  // namespace

POINT wholeLogical(const DrawingExtents& mapped, double x, double y) {
    const double side = mapped.extMaxX - mapped.extMinX;
    const auto axis = [](double v) {
        if (std::isnan(v)) return 0;
        return static_cast<int>(std::clamp(v, -32768.0, 32767.0) + (v < 0 ? -0.5 : 0.5));
    };
    return POINT{axis((x - mapped.extMinX) / side * kLogicalSize), axis(kLogicalSize - (y - mapped.extMinY) / side * kLogicalSize)};
}

COLORREF aciColor(int index) {
    if (index >= 1 && index <= 9) return kAciFirst[index];
    if (index >= 250 && index <= 255) {
        const int g = kAciGreys[index - 250];
        return RGB(g, g, g);
    }
    if (index < 10 || index > 249) return RGB(0, 0, 0);
    const int hue = (index - 10) / 10 * 15;  // degrees
    const int shade = (index - 10) % 10;
    const double level = kAciLevels[shade / 2];
    const bool pale = shade % 2 == 1;
    // The hue's channels at full saturation, in 0..1.
    const double h = hue / 60.0;
    const double rising = h - std::floor(h), falling = 1 - rising;
    const int sector = static_cast<int>(h);
    const double channels[6][3] = {{1, rising, 0}, {falling, 1, 0}, {0, 1, rising},
                                   {0, falling, 1}, {rising, 0, 1}, {1, 0, falling}};
    int rgb[3];
    for (int i = 0; i < 3; ++i) {
        const double c = channels[sector][i];
        rgb[i] = static_cast<int>(level * (pale ? 0.5 + 0.5 * c : c));
    }
    return RGB(rgb[0], rgb[1], rgb[2]);
}

void readWholeDrawing(DxfInput& input, HDC paintDC, HDC metafileDC, DxfReading& reading) {
    WholeReader reader(input);
    const bool entities = reader.readUpToEntities();
    reading.version = reader.version;
    reading.codePage = reader.codePage;
    reading.headerExtents = reader.headerExtents(reading.header);
    if (input.notDxf || input.readError) return;
    // Read once into the picture; drawn on the contexts from there once its extents are known.
    auto picture = std::make_shared<WholePicture>();
    RecordingSink recording(*picture);
    if (entities) {
        Painter painter(recording, reader.layers, reader.blocks, reader.tables, reading.blockBudget);
        reader.readEntities(painter);
        reading.drawn = painter.drawn;
        reading.skipped = painter.skipped;
        reading.drawnKinds = std::move(painter.drawnKinds);
        reading.skippedKinds = std::move(painter.skippedKinds);
        if (painter.budgetSpent())
            reading.cut = "the drawing expands to more than " + std::to_string(reading.blockBudget) +
                          " placed block entities; picture cut";
        else if (recording.full())
            reading.cut = "the drawing expands to more than " + std::to_string(RecordingSink::kLimit * 16 / 1000000) +
                          " MB of lines and text; picture cut";
    }
    // The header's extents while they hold what is drawn, else those of what is drawn.
    DrawingExtents own{0, 0, 1, 1};
    const bool header = reader.headerExtents(own);
    if (!recording.bounds.empty() && !(header && holds(own, recording.bounds.box))) own = recording.bounds.box;
    if (!header && !recording.bounds.empty()) {
        reading.drawnExtents = true;
        reading.drawnBox = own;
    }
    picture->extents = own;
    reading.mapped = squared(own);
    const HDC nowhere = reading.pictureOnly ? CreateSurfaceDC(nullptr) : nullptr;
    {
        GdiSink sink(nowhere ? nowhere : paintDC, metafileDC, reading.mapped);
        picture->replay(sink);
    }
    if (nowhere) DeleteDC(nowhere);
    reading.picture = std::move(picture);
    reader.readToEnd();
    reading.endsEarly = reader.endedEarly();
}

}  // namespace drawpane
