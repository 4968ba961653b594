#include "drawpane/dxf_whole.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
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
#include "drawpane/whole_geom.h"

namespace drawpane {

// Extents that hold a drawing (AutoCAD writes 1e20 and -1e20 for none).
bool holdsDrawing(const DrawingExtents& h) {
    for (double v : {h.extMinX, h.extMinY, h.extMaxX, h.extMaxY})
        if (!(std::fabs(v) < 1e19)) return false;
    if (h.extMinX > h.extMaxX || h.extMinY > h.extMaxY) return false;
    return !(h.extMinX == h.extMaxX && h.extMinY == h.extMaxY);
}

using namespace win;
using namespace whole;

namespace {

// ---- colours ----

// Indexes 10 to 249: 24 hues 15 degrees apart, each in five levels, every second one pale.
constexpr int kAciLevels[] = {255, 165, 127, 76, 38};
constexpr COLORREF kAciFirst[10] = {RGB(0, 0, 0), RGB(255, 0, 0), RGB(255, 255, 0), RGB(0, 255, 0),
                                    RGB(0, 255, 255), RGB(0, 0, 255), RGB(255, 0, 255), RGB(0, 0, 0),
                                    RGB(128, 128, 128), RGB(192, 192, 192)};
constexpr int kAciGreys[] = {51, 91, 132, 173, 214, 255};

// ---- records: an entity (or table entry, block header) and the groups it holds ----

enum FieldKind {
    fText,
    fX,
    fY,
    fReal,
    fInt
};
struct GroupField {
    int code;
    FieldKind kind;
    int slot;
};
enum {
    tText,
    tName,
    tLayer,
    tLinetype
};  // text slots: groups 1, 2, 8, 6
enum {
    rHeight,
    rScaleX,
    rScaleY,
    rScaleZ,
    rColumnGap,
    rRowGap,
    rAngle,
    rEndAngle,
    rLinetypeScale,
    rNormalZ
};  // 40-45, 50, 51, 48, 230
enum {
    iColor,
    iFollows,
    iSpace,
    iFlags,
    iRows,
    iHorizontal,
    iVertical,
    iVerticalAttribute
};  // 62, 66, 67, 70-74
constexpr GroupField kFields[] = {
    {1, fText, tText},
    {2, fText, tName},
    {8, fText, tLayer},
    {10, fX, 0},
    {11, fX, 1},
    {12, fX, 2},
    {13, fX, 3},
    {20, fY, 0},
    {21, fY, 1},
    {22, fY, 2},
    {23, fY, 3},
    {40, fReal, rHeight},
    {41, fReal, rScaleX},
    {42, fReal, rScaleY},
    {43, fReal, rScaleZ},
    {44, fReal, rColumnGap},
    {45, fReal, rRowGap},
    {50, fReal, rAngle},
    {51, fReal, rEndAngle},
    {62, fInt, iColor},
    {66, fInt, iFollows},
    {67, fInt, iSpace},
    {70, fInt, iFlags},
    {71, fInt, iRows},
    {72, fInt, iHorizontal},
    {73, fInt, iVertical},
    {74, fInt, iVerticalAttribute},
    {6, fText, tLinetype},
    {48, fReal, rLinetypeScale},
    {230, fReal, rNormalZ},
};
constexpr int kMaxFieldCode = 231;

// The position in kFields is also the group's bit number in Record::seen, so the table can hold 32
// entries at the most.
constexpr int fieldIndex(int code) {
    for (int i = 0; i < static_cast<int>(std::size(kFields)); ++i)
        if (kFields[i].code == code) return i;
    return -1;
}
// The code must be listed in kFields; for any other one fieldIndex gives -1, which is no valid
// shift count.
constexpr std::uint32_t bit(int code) { return std::uint32_t{1} << fieldIndex(code); }
// Codes 10 and 20 stand at positions 3 and 7 of kFields, so needs({10, 20}) is 8 + 128 = 136.
constexpr std::uint32_t needs(std::initializer_list<int> codes) {
    std::uint32_t mask = 0;
    for (int c : codes) mask |= bit(c);
    return mask;
}

// What each kind of entity is drawn as, and the groups it cannot be drawn without.
enum Shape {
    shLine,
    shPoint,
    shCircle,
    shArc,
    shSolid,
    shFace,
    shText,
    shAttdef,
    shLwpolyline,
    shPolyline,
    shVertex,
    shSeqend,
    shInsert,
    shDimension,
    shEllipse,
    shFigure,
    // kinds whose groups are kept as the file holds them
    shSpline,
    shHelix,
    shHatch,
    shRay,
    shXline,
    shMline,
    shWipeout,
    shImage,
    shOther,
};
constexpr bool keepsGroups(Shape s) { return s >= shSpline && s < shOther; }
// The kinds whose points are in their own coordinate system (its z the extrusion, group 230).
constexpr bool mirroredWhenFromBelow(Shape s) {
    return s == shCircle || s == shArc || s == shSolid || s == shText || s == shAttdef || s == shLwpolyline ||
           s == shPolyline || s == shInsert;
}
struct EntityKind {
    const char* name;
    Shape shape;
    std::uint32_t needed;
    bool vertexList;                 // every group 10 starts a vertex; 42 is its bulge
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
    {"SPLINE", shSpline, 0, false},
    {"HELIX", shHelix, 0, false},
    {"HATCH", shHatch, 0, false},
    {"RAY", shRay, needs({10, 20, 11, 21}), false},
    {"XLINE", shXline, needs({10, 20, 11, 21}), false},
    {"MLINE", shMline, 0, false},
    {"WIPEOUT", shWipeout, 0, false},
    {"IMAGE", shImage, 0, false},
};
// Kinds not drawn otherwise: their proxy graphics, when they have them.
constexpr EntityKind kOtherKind{"", shOther, 0, false, figure::proxyGraphics};

struct Vertex {
    double x = 0, y = 0, bulge = 0;
    double startWidth = -1, endWidth = -1;  // -1: the polyline's
};

struct Record {
    const EntityKind* kind = &kOtherKind;
    std::string type;  // the group 0 value
    std::uint32_t seen = 0;
    std::string text[4];
    double x[4] = {}, y[4] = {};
    double real[10] = {};
    int integer[8] = {};
    std::vector<Vertex> vertices;
    Groups groups;  // every group, of the kinds made into figures and of those that keep them

    bool has(int code) const { return (seen & bit(code)) != 0; }
    double realOr(int slot, int code, double otherwise) const { return has(code) ? real[slot] : otherwise; }
    int integerOr(int slot, int code, int otherwise) const { return has(code) ? integer[slot] : otherwise; }
    // An entity without group 8 is on layer 0. The name is static, so the returned reference stays
    // valid in both cases.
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
    if (r.kind->vertexList && (pair.code == 10 || pair.code == 20 || pair.code == 42 ||
                               (!r.vertices.empty() && (pair.code == 40 || pair.code == 41)))) {
        if (pair.code == 10) r.vertices.push_back(Vertex{toReal(pair), 0, 0});
        else if (pair.code == 40) r.vertices.back().startWidth = toReal(pair);
        else if (pair.code == 41) r.vertices.back().endWidth = toReal(pair);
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

// Never returns null, so callers can use the kind unchecked. The pointers lead into static tables
// and stay valid in copied records.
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
    // Multiplies out outer(this(p)), so steps chained with then apply in reading order.
    // translation(1, 0).then(scaling(2, 2)) takes the origin to (1, 0) and then to (2, 0), hence e
    // = 2.
    Transform then(const Transform& outer) const {  // outer after this
        return Transform{outer.a * a + outer.b * c, outer.a * b + outer.b * d, outer.c * a + outer.d * c,
                         outer.c * b + outer.d * d, outer.a * e + outer.b * f + outer.e, outer.c * e + outer.d * f + outer.f};
    }
    // Negative when the transform mirrors, which reverses the direction of arcs.
    double det() const { return a * d - b * c; }
    // Keeps circles circles: a rotation with one scale, mirrored or not.
    bool similar() const {
        // The tolerance grows with the coefficients, so rounding in chained rotations does not
        // spoil the test at any size. A quarter turn passes with a = d = 0 and b = -c; scaling(2,
        // 1) fails because a and d differ by 1.
        const double tolerance = 1e-9 * (std::fabs(a) + std::fabs(b) + std::fabs(c) + std::fabs(d));
        return det() >= 0 ? std::fabs(a - d) <= tolerance && std::fabs(b + c) <= tolerance
                          : std::fabs(a + d) <= tolerance && std::fabs(b - c) <= tolerance;
    }
    // The length that a unit step along x gets. It stands for the whole transform only when
    // similar holds.
    double scale() const { return std::hypot(a, c); }
    double rotation() const { return std::atan2(c, a); }  // radians
};

Transform translation(double x, double y) { return Transform{1, 0, 0, 1, x, y}; }
Transform rotationBy(double radians) {
    return Transform{std::cos(radians), -std::sin(radians), std::sin(radians), std::cos(radians), 0, 0};
}
Transform scaling(double x, double y) { return Transform{x, 0, 0, y, 0, 0}; }

// Passes the drawing on, lines and arcs in the linetype when one is set.
class DashSink : public Sink {
public:
    explicit DashSink(Sink& inner) : inner_(inner) {}
    const Linetype* type = nullptr;  // nullptr: continuous
    double scale = 1;                // of the pattern
    double finest = 0;               // the shortest dash worth drawing (0: none drawn)
    void color(COLORREF c) override { inner_.color(c); }
    void line(Pt a, Pt b) override {
        if (!type) return inner_.line(a, b);
        chain(Chain{a, b}, false);
    }
    void chain(const std::vector<Pt>& points, bool closed) override {
        if (!type || finest <= 0) return inner_.chain(points, closed);
        Chain all = points;
        if (closed && !all.empty()) all.push_back(all.front());
        if (!dashed(all, *type, scale, finest, kMostDashes, dashes_, dots_)) return inner_.chain(points, closed);
        for (const Chain& d : dashes_)
            if (d.size() >= 2) inner_.chain(d, false);
        for (const Pt& p : dots_) inner_.point(p);
    }
    void arc(Pt c, double r, double a0, double a1, bool full) override {
        if (!type || finest <= 0) return inner_.arc(c, r, a0, a1, full);
        if (full) a1 = a0 + 2 * kPi;
        const int n = boundedCount((a1 - a0) * r / finest / 4, 8, 720);
        Chain points;
        for (int i = 0; i <= n; ++i) {
            const double a = a0 + (a1 - a0) * i / n;
            points.push_back(Pt{c.x + r * std::cos(a), c.y + r * std::sin(a)});
        }
        chain(points, false);
    }
    void solid(const Pt* points, int count) override { inner_.solid(points, count); }
    void text(Pt at, double height, double rotation, const std::string& s, UINT align) override {
        inner_.text(at, height, rotation, s, align);
    }
    void point(Pt p) override { inner_.point(p); }
    void fill(const std::vector<Chain>& loops) override { inner_.fill(loops); }
    COLORREF ground() const override { return inner_.ground(); }
    void ray(Pt p, Pt d, bool both) override { inner_.ray(p, d, both); }

private:
    static constexpr long kMostDashes = 100000;  // of one entity
    Sink& inner_;
    std::vector<Chain> dashes_;
    std::vector<Pt> dots_;
};

// ---- the drawing ----

struct Layer {
    int color = 7;
    bool hidden = false;                  // frozen or off
    std::string linetype = "CONTINUOUS";  // upper case
};

// The objects of the OBJECTS section that entities refer to: styles of multilines, definitions
// of images, layouts.
struct Objects {
    std::unordered_map<std::string, MlineStyle> mlineStyles;  // by handle and by name
    std::unordered_map<std::string, std::string> imageFiles;  // file names by IMAGEDEF handle
    struct LayoutObject {
        std::string name, blockRecord;  // the handle of its block's record
        int order = 0;                  // of its tab
    };
    std::vector<LayoutObject> layouts;
    bool imageFrames = true, wipeoutFrames = true;  // shown (RASTERVARIABLES, WIPEOUTVARIABLES)
};
// The linetypes (by name in upper case), the drawing's linetype scale, the drawing's folder, and
// its objects (found when first wanted).
struct Styles {
    std::unordered_map<std::string, Linetype> linetypes;
    double linetypeScale = 1;
    std::string folder;  // of the drawing, where its pictures are looked for
    std::function<const Objects&()> objects;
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
    std::string byBlockLinetype = "CONTINUOUS";
};

// A POLYLINE in progress: its vertices up to SEQEND.
struct PolylineState {
    bool open = false;
    bool visible = false;
    bool closed = false;
    COLORREF color = 0;
    std::vector<Vertex> vertices;
    const Linetype* linetype = nullptr;
    double linetypeScale = 1;
    double startWidth = 0, endWidth = 0;  // of vertices without their own
    bool fromBelow = false;               // its x the other way (extrusion 0, 0, -1)
};

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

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
            const std::unordered_map<std::string, Block>& blocks, const figure::Tables& tables, const Styles& styles,
            long blockBudget)
        : placesLeft_(blockBudget), dash_(sink), sink_(dash_, placesLeft_), layers_(layers), blocks_(blocks), tables_(tables), styles_(styles) {}

    // The length of a logical unit in drawing units: what is finer is not drawn piece by piece
    // (0, when measuring: no dashes nor pattern lines).
    double unit = 0;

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
        if (counted && r.integerOr(iSpace, 67, 0) == 1) ++paperEntities;
        if (!counted) return;
        ++(done ? drawn : skipped);
        ++(done ? drawnKinds : skippedKinds)[r.type];
    }

    // The entities of a layout kept as a block, as those of the ENTITIES section (of its
    // space, whatever they say).
    void layoutBlock(const Block& block) {
        inLayoutBlock_ = true;
        for (const Record& r : block.records) top(r);
        inLayoutBlock_ = false;
    }

    bool paperSpace = false;  // the entities drawn are those of the paper space (67 = 1)
    long paperEntities = 0;   // of the paper space met

private:
    const Layer* layerOf(const Record& r, const Placement& place) const {
        static const Layer standard;
        // An entity on layer 0 inside a block takes over the layer of the insert, including
        // whether that layer is hidden.
        if (place.layerZero && r.layer() == "0") return place.layerZero;
        const auto it = layers_.find(r.layer());
        return it == layers_.end() ? &standard : &it->second;
    }

    // The name of the entity's linetype, BYLAYER and BYBLOCK resolved (until the next entity).
    const std::string& linetypeName(const Record& r, const Placement& place, const Layer& layer) {
        if (!r.has(6)) return layer.linetype;
        linetype_ = upper(r.text[tLinetype]);
        if (linetype_ == "BYLAYER") return layer.linetype;
        if (linetype_ == "BYBLOCK") return place.byBlockLinetype;
        return linetype_;
    }

    // Sets the dashes of the entity's linetype (none for a continuous line).
    void useLinetype(const std::string& name, double entityScale, const Transform& t) {
        if (name == "CONTINUOUS") {
            dash_.type = nullptr;
            return;
        }
        const auto found = styles_.linetypes.find(name);
        dash_.type = found == styles_.linetypes.end() || found->second.elements.empty() ? nullptr : &found->second;
        dash_.scale = styles_.linetypeScale * entityScale * t.scale();
        dash_.finest = unit;
    }

    int colorIndex(const Record& r, const Placement& place, const Layer& layer) const {
        // Without group 62 the colour is 256, meaning that of the layer. Index 0 takes the colour
        // of the enclosing insert, and 1 to 255 stand for themselves.
        const int c = r.integerOr(iColor, 62, 256);
        if (c == 0) return place.byBlockColor;
        // Layer colours keep the negative sign that marks a layer as off, so it is removed here.
        if (c == 256 || c < 0) return std::abs(layer.color);
        return c;
    }

    // Draws one record under the placement; false when it is not drawn (hidden, incomplete,
    // of a kind not drawn).
    bool entity(const Record& r, const Placement& place, PolylineState& poly, bool topLevel) {
        sink_.counting = place.depth > 0;
        const Shape shape = r.kind->shape;
        if (shape == shVertex) {
            if (poly.open)
                poly.vertices.push_back(Vertex{r.x[0], r.y[0], r.realOr(rScaleY, 42, 0), r.realOr(rHeight, 40, -1),
                                               r.realOr(rScaleX, 41, -1)});
            return poly.open;
        }
        if (shape == shSeqend) {
            if (poly.open && poly.visible) {
                sink_.color(poly.color);
                dash_.type = poly.linetype;
                dash_.scale = poly.linetypeScale;
                dash_.finest = unit;
                Placement at = place;
                if (poly.fromBelow) at.t = scaling(-1, 1).then(place.t);
                vertices(poly.vertices, poly.closed, at, poly.startWidth, poly.endWidth);
            }
            const bool was = poly.open;
            poly.open = false;
            return was;
        }
        if (shape == shOther && !figure::hasProxyGraphics(r.groups)) return false;
        if ((r.seen & r.kind->needed) != r.kind->needed) return false;
        if (topLevel && !inLayoutBlock_ && (r.integerOr(iSpace, 67, 0) == 1) != paperSpace) return false;  // of the other space
        const Layer& layer = *layerOf(r, place);
        const int index = colorIndex(r, place, layer);
        // The kinds given in their own coordinates seen from below (extrusion 0, 0, -1, as a
        // mirror in 3D leaves them) have their x the other way.
        const bool fromBelow = r.has(230) && r.real[rNormalZ] < 0 && mirroredWhenFromBelow(shape);
        std::optional<Placement> mirrored;
        if (fromBelow) {
            mirrored = place;
            mirrored->t = scaling(-1, 1).then(place.t);
        }
        const Placement& own = fromBelow ? *mirrored : place;
        const Transform& t = own.t;
        const std::string& linetype = linetypeName(r, place, layer);
        useLinetype(linetype, r.realOr(rLinetypeScale, 48, 1), t);
        if (shape == shPolyline) {
            poly = PolylineState{true, !layer.hidden, (r.integerOr(iFlags, 70, 0) & 1) != 0, aciColor(index), {}, dash_.type, dash_.scale, r.realOr(rHeight, 40, 0), r.realOr(rScaleX, 41, 0), fromBelow};
            return !layer.hidden;
        }
        if (layer.hidden) return false;
        sink_.color(color_ = aciColor(index));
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
            case shLwpolyline: {
                const double width = r.realOr(rScaleZ, 43, 0);
                vertices(r.vertices, (r.integerOr(iFlags, 70, 0) & 1) != 0, own, width, width);
                return true;
            }
            case shInsert: return insert(r, own, layer, index, std::string(linetype));  // kept while the block is drawn
            case shDimension: return placeBlock(r.text[tName], Transform{}, place, layer, index, std::string(linetype));
            case shEllipse: return ellipse(r, t);
            case shSpline: return curve(splineChain(r.groups, run_), t);
            case shHelix: return curve(helixChain(r.groups, run_), t);
            case shRay:
            case shXline: {
                const Pt base = t(p0), tip = t(Pt{p0.x + p1.x, p0.y + p1.y});
                sink_.ray(base, Pt{tip.x - base.x, tip.y - base.y}, shape == shXline);
                return true;
            }
            case shHatch: return hatch(r, t);
            case shMline: return mline(r, t);
            case shWipeout:
            case shImage: return image(r, t, shape == shWipeout);
            case shFigure:
            case shOther: return drawFigure(r, place, layer, index);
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
        UINT align = horizontal == 1 || horizontal == 4 ? TA_CENTER : horizontal == 2 ? TA_RIGHT
                                                                                      : TA_LEFT;
        if (!aligned) align = TA_LEFT;
        const int v = horizontal == 4 ? 2 : vertical;
        if (aligned && v == 2) {  // middle: the baseline half the height below
            at = Pt{at.x + std::sin(rotation) * height / 2, at.y - std::cos(rotation) * height / 2};
        }
        align |= aligned && v == 1 ? TA_BOTTOM : aligned && v == 3 ? TA_TOP
                                                                   : TA_BASELINE;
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
                                                   : c == figure::kByLayer   ? std::abs(layer.color)
                                                                             : c;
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
            const UINT align = x.align == figure::Align::centre ? TA_CENTER : x.align == figure::Align::right ? TA_RIGHT
                                                                                                              : TA_LEFT;
            sink_.text(t(Pt{x.at.x, x.at.y}), x.height * scale, x.rotation + t.rotation(), plainText(x.text), align | TA_BASELINE);
        }
        for (const figure::Placed& b : f.blocks) {
            const auto found = blocks_.find(b.name);
            if (found == blocks_.end()) continue;
            const Pt base = found->second.base;
            const Transform local = translation(-base.x, -base.y).then(Transform{b.a, b.b, b.c, b.d, b.e, b.f});
            placeBlock(b.name, local, place, layer, indexOf(b.color), linetype_);
        }
        return true;
    }

    // A curve's chain (in run_) placed.
    bool curve(bool made, const Transform& t) {
        if (!made) return false;
        for (Pt& p : run_) p = t(p);
        sink_.chain(run_, false);
        run_.clear();
        return true;
    }

    // A hatch: filled, or its pattern lines; the loops alone when it has no pattern lines (and
    // while measuring).
    bool hatch(const Record& r, const Transform& t) {
        HatchShape h;
        const double scale = t.scale();
        if (!hatchShape(r.groups, scale > 0 ? unit / scale : 0, h)) return false;
        dash_.type = nullptr;
        for (Chain& l : h.loops)
            for (Pt& p : l) p = t(p);
        if (h.solid) {
            sink_.fill(h.loops);
        } else if (h.lines.empty() && h.dots.empty()) {
            for (const Chain& l : h.loops) sink_.chain(l, true);
        } else {
            for (const auto& [a, b] : h.lines) sink_.line(t(a), t(b));
            for (const Pt& p : h.dots) sink_.point(t(p));
        }
        return true;
    }

    bool mline(const Record& r, const Transform& t) {
        const Objects& objects = styles_.objects();
        const MlineStyle* style = nullptr;
        for (const Group& g : r.groups)
            if (g.code == 340 && !style) {
                const auto found = objects.mlineStyles.find(g.value);
                if (found != objects.mlineStyles.end()) style = &found->second;
            }
        if (!style) {
            const auto found = objects.mlineStyles.find(upper(r.text[tName]));
            if (found != objects.mlineStyles.end()) style = &found->second;
        }
        std::vector<Chain> chains;
        if (!mlineChains(r.groups, style, chains)) return false;
        for (std::size_t i = 0; i < chains.size(); ++i) {
            const int element = style && i < style->colors.size() ? style->colors[i] : 256;
            sink_.color(element >= 1 && element <= 255 ? aciColor(element) : color_);
            for (Pt& p : chains[i]) p = t(p);
            sink_.chain(chains[i], false);
        }
        sink_.color(color_);
        return true;
    }

    // An image: its picture when its file is at hand, and its frame; a wipeout: filled with the
    // ground.
    bool image(const Record& r, const Transform& t, bool wipeout) {
        ImageFrame f;
        if (!imageFrame(r.groups, f)) return false;
        for (Pt& p : f.outline) p = t(p);
        dash_.type = nullptr;
        const Objects& objects = styles_.objects();
        if (wipeout) {
            sink_.color(sink_.ground());
            sink_.fill(std::vector<Chain>{f.outline});
            sink_.color(color_);
            if (objects.wipeoutFrames) sink_.chain(f.outline, false);
            return true;
        }
        // The frame as the drawing's settings say; always where the picture is missing, with
        // the name of its file.
        const auto file = objects.imageFiles.find(f.definition);
        const bool shown = file != objects.imageFiles.end() && unit > 0 && picture(file->second, f, t);
        if (objects.imageFrames || !shown) sink_.chain(f.outline, false);
        if (!shown && file != objects.imageFiles.end()) missingPicture(file->second, f, t);
        return true;
    }

    // The name of a picture not found, along the bottom of its frame.
    void missingPicture(const std::string& path, const ImageFrame& f, const Transform& t) {
        const std::size_t cut = path.find_last_of("/\\:");
        const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
        const double across = std::hypot(f.u.x, f.u.y) * f.width, up = std::hypot(f.v.x, f.v.y) * f.height;
        if (name.empty() || !(across > 0) || !(up > 0)) return;
        const double height = std::min(up / 12, across / (0.6 * static_cast<double>(name.size()) + 1));
        const Pt u{f.u.x / std::hypot(f.u.x, f.u.y), f.u.y / std::hypot(f.u.x, f.u.y)};
        const Pt v{f.v.x / std::hypot(f.v.x, f.v.y), f.v.y / std::hypot(f.v.x, f.v.y)};
        const Pt at{f.origin.x + (u.x + v.x) * height * 0.5, f.origin.y + (u.y + v.y) * height * 0.5};
        sink_.text(t(at), height * t.scale(), std::atan2(u.y, u.x) + t.rotation(), name, TA_LEFT | TA_BASELINE);
    }

    // The picture of an image as cells of its colours, at most about the detail the logical
    // range shows.
    bool picture(const std::string& name, const ImageFrame& f, const Transform& t) {
        std::vector<PictureCell> cells;
        const double across = std::max(std::hypot(f.u.x, f.u.y) * f.width, std::hypot(f.v.x, f.v.y) * f.height) * t.scale();
        const int most = boundedCount(across / unit, 1, kMostPictureCells);
        if (!pictureCells(pictureBeside(styles_.folder, name), f, most, cells)) return false;
        const COLORREF frame = color_;
        for (const PictureCell& c : cells) {
            sink_.color(c.color);
            const Pt corners[4] = {t(c.corners[0]), t(c.corners[1]), t(c.corners[2]), t(c.corners[3])};
            sink_.solid(corners, 4);
        }
        sink_.color(frame);
        return true;
    }

    // A chain of vertices: straight runs as chains, bulges as arcs; with widths, filled.
    void vertices(const std::vector<Vertex>& v, bool closed, const Placement& place, double startWidth, double endWidth) {
        const std::size_t n = v.size();
        if (n < 2) return;
        const Transform& t = place.t;
        double widest = std::max(startWidth, endWidth);
        for (const Vertex& x : v) widest = std::max({widest, x.startWidth, x.endWidth});
        if (widest > 0 && widest * t.scale() >= unit) return wide(v, closed, t, startWidth, endWidth);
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
            // Swapping the ends turns a clockwise arc into the same curve run counterclockwise,
            // the only direction the sinks take. The magnitude of the bulge then moves to the new
            // starting vertex.
            std::swap(a, b);
            b.bulge = -b.bulge;
            a.bulge = b.bulge;
        }
        const double dx = b.x - a.x, dy = b.y - a.y, chord = std::hypot(dx, dy);
        // Coinciding ends leave the direction undefined and would divide by zero below.
        if (chord == 0) return;
        const double angle = 4 * std::atan(a.bulge);
        // From (0, 0) to (2, 0) with bulge 1 the angle is a half turn, the offset practically 0,
        // the centre (1, 0) and the radius 1. Above a half turn the tangent is negative, which
        // puts the centre on the other side of the chord.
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
        // The default of a full turn is reduced to 0 by fmod and raised again on the next line, so
        // an ellipse without parameters runs from 0 once around.
        double t1 = std::fmod(r.realOr(rScaleY, 42, 2 * kPi), 2 * kPi);
        if (t1 <= t0) t1 += 2 * kPi;
        // 96 chords for a full turn and in proportion for a part, but at least 8: a quarter takes
        // 24.
        const int steps = std::clamp(static_cast<int>((t1 - t0) / (2 * kPi) * 96), 8, 96);
        run_.clear();
        for (int i = 0; i <= steps; ++i) {
            // (-my, mx) is the major axis turned by 90 degrees; multiplied by the ratio it is the
            // minor axis. A full ellipse ends on its first point, so the chain need not be closed.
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
        // Unequal scales turn the arc into part of an ellipse, which the sinks cannot draw
        // directly, so transformed points on it are joined instead.
        const int steps = std::clamp(static_cast<int>((a1 - a0) / (2 * kPi) * 96), 8, 96);
        run_.clear();
        for (int i = 0; i <= steps; ++i) {
            const double a = a0 + (a1 - a0) * i / steps;
            run_.push_back(t(Pt{c.x + radius * std::cos(a), c.y + radius * std::sin(a)}));
        }
        sink_.chain(run_, false);
        run_.clear();
    }

    // A polyline with widths: each segment a filled band from its start width to its end width.
    void wide(const std::vector<Vertex>& v, bool closed, const Transform& t, double startWidth, double endWidth) {
        const std::size_t n = v.size(), segments = closed ? n : n - 1;
        Chain band;
        for (std::size_t i = 0; i < segments; ++i) {
            const Vertex& a = v[i];
            const Vertex& b = v[(i + 1) % n];
            const double w0 = (a.startWidth >= 0 ? a.startWidth : startWidth) / 2;
            const double w1 = (a.endWidth >= 0 ? a.endWidth : endWidth) / 2;
            const double dx = b.x - a.x, dy = b.y - a.y, chord = std::hypot(dx, dy);
            if (chord == 0) continue;
            band.clear();
            if (a.bulge == 0) {
                const Pt nrm{-dy / chord, dx / chord};
                band = {Pt{a.x + nrm.x * w0, a.y + nrm.y * w0}, Pt{b.x + nrm.x * w1, b.y + nrm.y * w1},
                        Pt{b.x - nrm.x * w1, b.y - nrm.y * w1}, Pt{a.x - nrm.x * w0, a.y - nrm.y * w0}};
            } else {
                const double angle = 4 * std::atan(a.bulge);
                const double offset = chord / 2 / std::tan(angle / 2);
                const Pt c{(a.x + b.x) / 2 - dy / chord * offset, (a.y + b.y) / 2 + dx / chord * offset};
                const double r = std::hypot(a.x - c.x, a.y - c.y), a0 = std::atan2(a.y - c.y, a.x - c.x);
                const int steps = std::clamp(static_cast<int>(std::fabs(angle) / (2 * kPi) * 72), 4, 72);
                for (int side = 0; side < 2; ++side)
                    for (int k = 0; k <= steps; ++k) {
                        const int j = side == 0 ? k : steps - k;
                        const double w = w0 + (w1 - w0) * j / steps, at = a0 + angle * j / steps;
                        const double rr = side == 0 ? r + w : r - w;
                        band.push_back(Pt{c.x + rr * std::cos(at), c.y + rr * std::sin(at)});
                    }
            }
            for (Pt& p : band) p = t(p);
            sink_.solid(band.data(), static_cast<int>(band.size()));
            if (i + 1 < segments || closed) join(v, i, closed, t, w1, startWidth);
        }
    }

    // The corner after segment i where two straight wide segments meet: mitred (bevelled when
    // the mitre would reach beyond four widths).
    void join(const std::vector<Vertex>& v, std::size_t i, bool closed, const Transform& t, double w1, double startWidth) {
        const std::size_t n = v.size();
        if (!closed && i + 2 >= n) return;
        const Vertex& a = v[i];
        const Vertex& b = v[(i + 1) % n];
        const Vertex& c = v[(i + 2) % n];
        if (a.bulge != 0 || b.bulge != 0) return;
        const double w2 = (b.startWidth >= 0 ? b.startWidth : startWidth) / 2;
        const double l1 = std::hypot(b.x - a.x, b.y - a.y), l2 = std::hypot(c.x - b.x, c.y - b.y);
        if (l1 == 0 || l2 == 0 || (w1 <= 0 && w2 <= 0)) return;
        const Pt u1{(b.x - a.x) / l1, (b.y - a.y) / l1}, u2{(c.x - b.x) / l2, (c.y - b.y) / l2};
        const double cross = u1.x * u2.y - u1.y * u2.x;
        if (std::fabs(cross) < 1e-9) return;
        const double side = cross > 0 ? -1 : 1;  // the outside of the turn
        const Pt p1{b.x - u1.y * w1 * side, b.y + u1.x * w1 * side}, p2{b.x - u2.y * w2 * side, b.y + u2.x * w2 * side};
        const double along = ((p2.x - p1.x) * u2.y - (p2.y - p1.y) * u2.x) / cross;
        const Pt mitre{p1.x + u1.x * along, p1.y + u1.y * along};
        const bool bevel = std::hypot(mitre.x - b.x, mitre.y - b.y) > 4 * std::max(w1, w2);
        Pt corner[4] = {t(Pt{b.x, b.y}), t(p1), t(mitre), t(p2)};
        if (bevel) corner[2] = corner[3];
        sink_.solid(corner, bevel ? 3 : 4);
    }

    bool insert(const Record& r, const Placement& place, const Layer& layer, int index, const std::string& linetype) {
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
                any = placeBlock(r.text[tName], local, place, layer, index, linetype) || any;
            }
        return any;
    }

    bool placeBlock(const std::string& name, const Transform& local, const Placement& outer, const Layer& layer,
                    int index, const std::string& linetype) {
        const auto found = blocks_.find(name);
        if (found == blocks_.end() || outer.depth >= kInsertDepth || placesLeft_ <= 0) return false;
        const Placement inner{local.then(outer.t), index, &layer, outer.depth + 1, linetype};
        PolylineState poly;
        for (const Record& r : found->second.records) {
            if (placesLeft_-- <= 0) break;
            entity(r, inner, poly, false);
        }
        return true;
    }

    long placesLeft_;  // of the block budget
    DashSink dash_;
    CountingSink sink_;
    const std::unordered_map<std::string, Layer>& layers_;
    const std::unordered_map<std::string, Block>& blocks_;
    const figure::Tables& tables_;
    const Styles& styles_;
    COLORREF color_ = 0;    // of the entity
    std::string linetype_;  // the entity's own linetype name
    bool inLayoutBlock_ = false;
    PolylineState topPolyline_;
    // Shared by vertices, ellipse and arc. The latter two leave it empty, as vertices expects when
    // it goes on after an arc.
    std::vector<Pt> run_;
};

// ---- the file ----


// A LAYER table entry: colour 0 stands for 7, a negative one for a layer that is off.
Layer tableLayer(int color, int flags) { return Layer{color == 0 ? 7 : color, (flags & 1) != 0 || color < 0}; }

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
            if (section == "ENTITIES") {
                entitiesStart_ = _llseek(input_.file, 0, FILE_CURRENT);
                atEntities_ = input_;
                return next();
            }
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
            // Painted even when the file ended within the record; the groups read so far decide
            // whether it can be drawn.
            painter.top(record_);
            if (!more) return;
        }
    }

    // Back to the start of ENTITIES, the lines and faults counted as they were there.
    bool rewindToEntities() {
        if (_llseek(input_.file, entitiesStart_, FILE_BEGIN) != entitiesStart_) return false;
        input_.lines = atEntities_.lines;
        input_.nonNumbers = atEntities_.nonNumbers;
        input_.firstNonNumber = atEntities_.firstNonNumber;
        ended_ = false;
        return next();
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
        if (!(haveMin_ && haveMax_) || !holdsDrawing(header_)) return false;
        e = header_;
        return true;
    }

    std::unordered_map<std::string, Layer> layers;
    std::unordered_map<std::string, Block> blocks;
    figure::Tables tables;
    std::unordered_map<std::string, std::string> blockRecords;  // block names by handle
    Styles styles;

    // The layouts in the order of their tabs, model space first: names and the names of their
    // blocks (the active layout's entities are in the ENTITIES section, marked paper space).
    std::vector<std::pair<std::string, std::string>> layoutList() {
        std::vector<Objects::LayoutObject> found = objects().layouts;
        std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.order < b.order; });
        std::vector<std::pair<std::string, std::string>> out{{"Model", ""}};
        bool active = false;
        for (const Objects::LayoutObject& l : found) {
            const auto block = blockRecords.find(l.blockRecord);
            if (block == blockRecords.end() || upper(block->second) == "*MODEL_SPACE") continue;
            out.emplace_back(l.name, block->second);
            active = active || upper(block->second) == "*PAPER_SPACE";
        }
        if (!active) out.emplace_back("Paper space", "*Paper_Space");  // a drawing without layouts
        return out;
    }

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

    // The groups of one record from its group 0 to the next (all of them kept too for the kinds
    // that keep them, or when asked); false when the file ends first.
    bool readRecord(Record& r, bool keepGroups = false) {
        r.kind = kindOf(pair_.value);
        r.type = pair_.value;
        r.seen = 0;
        r.vertices.clear();
        r.groups.clear();
        const bool keep = (keepGroups || keepsGroups(r.kind->shape)) && !r.kind->figure;  // store() keeps a figure's
        for (;;) {
            if (!next()) return false;
            if (pair_.code == 0) return true;
            store(r, pair_);
            if (keep) r.groups.push_back(Group{pair_.code, pair_.value});
        }
    }

public:
    // The styles of multilines and the files of images, from the OBJECTS section, read when
    // first wanted; the reading then goes on where it was.
    const Objects& objects() {
        if (objectsRead_) return objects_;
        objectsRead_ = true;
        const long here = _llseek(input_.file, 0, FILE_CURRENT);
        const Pair at = pair_;
        const DxfInput before = input_;  // its place, faults and counts, as they were
        bool section = false;
        while (next()) {
            if (pair_.code == 0) section = std::strcmp(pair_.value, "SECTION") == 0;
            else if (section && pair_.code == 2 && std::strcmp(pair_.value, "OBJECTS") == 0) break;
        }
        Record r;
        if (input_.readError == 0 && !input_.notDxf && next()) {
            while (!atSectionEnd()) {
                if (pair_.code != 0) {
                    if (!next()) break;
                    continue;
                }
                const bool style = std::strcmp(pair_.value, "MLINESTYLE") == 0;
                const bool image = std::strcmp(pair_.value, "IMAGEDEF") == 0;
                const bool layout = std::strcmp(pair_.value, "LAYOUT") == 0;
                const bool rasterVariables = std::strcmp(pair_.value, "RASTERVARIABLES") == 0;
                const bool wipeoutVariables = std::strcmp(pair_.value, "WIPEOUTVARIABLES") == 0;
                const bool more = readRecord(r, style || image || layout);
                if (layout) {
                    Objects::LayoutObject l;
                    bool own = false;  // in the layout's own groups
                    for (const Group& g : r.groups) {
                        if (g.code == 100) own = g.value == "AcDbLayout";
                        if (own && g.code == 1) l.name = g.value;
                        if (own && g.code == 71) l.order = groupInt(g);
                        if (own && g.code == 330) l.blockRecord = g.value;
                    }
                    objects_.layouts.push_back(l);
                }
                std::string handle;
                for (const Group& g : r.groups)
                    if (g.code == 5) handle = g.value;
                if (style) {
                    const MlineStyle s = mlineStyleOf(r.groups);
                    objects_.mlineStyles[handle] = s;
                    if (r.has(2)) objects_.mlineStyles[upper(r.text[tName])] = s;
                }
                if (image && r.has(1)) objects_.imageFiles[handle] = r.text[tText];
                if ((rasterVariables || wipeoutVariables) && r.has(70)) {
                    // Frames: 0 not shown, 1 shown, 2 shown but not plotted.
                    if (rasterVariables) objects_.imageFrames = r.integer[iFlags] != 0;
                    if (wipeoutVariables) objects_.wipeoutFrames = r.integer[iFlags] != 0;
                }
                if (!more) break;
            }
        }
        _llseek(input_.file, here, FILE_BEGIN);
        pair_ = at;
        input_ = before;
        return objects_;
    }

private:
    void readHeader() {
        while (!atSectionEnd()) {
            if (pair_.code == 9 && std::strcmp(pair_.value, "$LTSCALE") == 0) {
                if (!next()) return;
                if (pair_.code == 40 && toReal(pair_) > 0) styles.linetypeScale = toReal(pair_);
                continue;
            }
            const bool extMin = pair_.code == 9 && std::strcmp(pair_.value, "$EXTMIN") == 0;
            const bool extMax = pair_.code == 9 && std::strcmp(pair_.value, "$EXTMAX") == 0;
            char name[16] = "";
            if (pair_.code == 9) {   // a longer name than any variable taken is cut
                const std::size_t n = std::min(std::strlen(pair_.value), sizeof name - 1);
                std::memcpy(name, pair_.value, n);
                name[n] = '\0';
            }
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
            const bool linetype = std::strcmp(pair_.value, "LTYPE") == 0;
            const bool blockRecord = std::strcmp(pair_.value, "BLOCK_RECORD") == 0;
            if (!readRecord(record_, linetype || blockRecord)) return;
            for (const Group& g : record_.groups)
                if (blockRecord && g.code == 5) blockRecords[g.value] = record_.text[tName];
            if (layer && record_.has(2)) {
                const int color = record_.integerOr(iColor, 62, 7);
                const bool frozen = (record_.integerOr(iFlags, 70, 0) & 1) != 0;
                layers[record_.text[tName]] =
                    Layer{color == 0 ? 7 : color, frozen || color < 0, record_.has(6) ? upper(record_.text[tLinetype]) : "CONTINUOUS"};
            } else {
                tables.entry(entry, record_.groups);
            }
            if (linetype && record_.has(2)) styles.linetypes[upper(record_.text[tName])] = linetypeOf(record_.groups);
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
    long entitiesStart_ = 0;
    DxfInput atEntities_{};
    bool ended_ = false;
    DrawingExtents header_;
    bool haveMin_ = false, haveMax_ = false;
    Objects objects_;
    bool objectsRead_ = false;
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
    // 0 to 100 by 0 to 50 gives a side of 100 about the middle (50, 25), so y runs from -25 to 75.
    const double side = std::max({w, h, 0.0}) > 0 ? std::max(w, h) : 1;
    const double cx = (e.extMinX + e.extMaxX) / 2, cy = (e.extMinY + e.extMaxY) / 2;
    return DrawingExtents{cx - side / 2, cy - side / 2, cx + side / 2, cy + side / 2};
}

}  // namespace

POINT wholeLogical(const DrawingExtents& mapped, double x, double y) {
    // Expects square extents with a side above zero, as squared() makes them, and so uses the
    // width for y as well.
    const double side = mapped.extMaxX - mapped.extMinX;
    const auto axis = [](double v) {
        if (std::isnan(v)) return 0;
        // Clamped before the cast, then rounded half away from zero by truncation: 2.6 becomes 3.1
        // and 3, and -2.6 becomes -3. At the limits the added half is cut off again, so the result
        // stays within 16 bits.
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
    const double channels[6][3] = {{1, rising, 0}, {falling, 1, 0}, {0, 1, rising}, {0, falling, 1}, {rising, 0, 1}, {1, 0, falling}};
    int rgb[3];
    for (int i = 0; i < 3; ++i) {
        const double c = channels[sector][i];
        rgb[i] = static_cast<int>(level * (pale ? 0.5 + 0.5 * c : c));
    }
    return RGB(rgb[0], rgb[1], rgb[2]);
}

namespace {

// Reads the entities of a layout (model space when `block` is empty) into the painter.
void paintLayout(WholeReader& reader, bool entities, const std::string& block, Painter& painter) {
    painter.paperSpace = !block.empty();
    if (block.empty() || upper(block) == "*PAPER_SPACE") {
        if (entities) reader.readEntities(painter);
        return;
    }
    const auto found = reader.blocks.find(block);
    if (found != reader.blocks.end()) painter.layoutBlock(found->second);
}

}  // namespace

struct GroupDrawing::Parts {
    explicit Parts(long budget) : blockBudget(budget) {
        styles.objects = [this]() -> const Objects& { return objects; };
    }
    long blockBudget;
    std::unordered_map<std::string, Layer> layers;
    std::unordered_map<std::string, Block> blocks;
    figure::Tables tables;
    Styles styles;           // no linetypes: the drawing's are not handed over
    Objects objects;         // none
    Block* block = nullptr;  // the definition being handed over
    Record record;
    bool open = false;  // record holds a record not yet ended
    DrawingExtents own;
    bool known = false;  // own holds the drawing's extents
    BoundsSink bounds;
    std::shared_ptr<WholePicture> picture;
    std::unique_ptr<RecordingSink> recording;
    std::unique_ptr<Painter> painter;  // of the entities: measuring or recording
    HDC paintDC = nullptr, metafileDC = nullptr;

    void end() {
        if (!open) return;
        open = false;
        if (block) {
            if (record.kind != &kOtherKind) block->records.push_back(record);
        } else if (painter) {
            painter->top(record);
        }
    }
};

GroupDrawing::GroupDrawing(long blockBudget) : parts_(std::make_unique<Parts>(blockBudget)) {}
GroupDrawing::~GroupDrawing() = default;

void GroupDrawing::layer(const std::string& name, int color, int flags) { parts_->layers[name] = tableLayer(color, flags); }

void GroupDrawing::beginBlock(const std::string& name, double baseX, double baseY) {
    parts_->end();
    parts_->block = &parts_->blocks[name];
    *parts_->block = Block{Pt{baseX, baseY}, {}};
}

void GroupDrawing::endBlock() {
    parts_->end();
    parts_->block = nullptr;
}

void GroupDrawing::record(const char* kind, const char* named) {
    parts_->end();
    Record& r = parts_->record;
    r.kind = kindOf(kind);
    r.type = named ? named : kind;
    r.seen = 0;
    r.vertices.clear();
    r.groups.clear();
    parts_->open = true;
}

void GroupDrawing::group(int code, const char* text) {
    Pair pair;
    pair.code = code;
    // As a DXF line holds it.
    std::snprintf(pair.value, sizeof pair.value, "%s", text);
    const double number = std::strtod(pair.value, nullptr);
    pair.number = std::isfinite(number) ? number : 0;
    store(parts_->record, pair);
}

void GroupDrawing::group(int code, double value) {
    Pair pair;
    pair.code = code;
    std::snprintf(pair.value, sizeof pair.value, "%.17g", value);
    pair.number = std::isfinite(value) ? value : 0;
    store(parts_->record, pair);
}

bool GroupDrawing::measure(const DrawingExtents& header) {
    parts_->end();
    parts_->known = holdsDrawing(header);
    if (parts_->known) {
        parts_->own = header;
        return false;
    }
    parts_->painter = std::make_unique<Painter>(parts_->bounds, parts_->layers, parts_->blocks, parts_->tables,
                                                parts_->styles, parts_->blockBudget);
    return true;
}

void GroupDrawing::paint(HDC paintDC, HDC metafileDC, DxfReading& reading) {
    Parts& p = *parts_;
    p.end();
    if (!p.known && p.painter && !p.bounds.empty()) {
        p.known = true;
        p.own = p.bounds.box;
    }
    p.painter.reset();
    p.paintDC = paintDC;
    p.metafileDC = metafileDC;
    p.picture = std::make_shared<WholePicture>();
    p.recording = std::make_unique<RecordingSink>(*p.picture);
    p.painter = std::make_unique<Painter>(*p.recording, p.layers, p.blocks, p.tables, p.styles, p.blockBudget);
    const DrawingExtents measured = squared(p.known ? p.own : DrawingExtents{0, 0, 1, 1});
    p.painter->unit = (measured.extMaxX - measured.extMinX) / kLogicalSize;
    reading.mapped = measured;
}

void GroupDrawing::finish(DxfReading& reading) {
    Parts& p = *parts_;
    p.end();
    if (!p.painter || !p.recording) return;
    reading.drawn = p.painter->drawn;
    reading.skipped = p.painter->skipped;
    reading.drawnKinds = std::move(p.painter->drawnKinds);
    reading.skippedKinds = std::move(p.painter->skippedKinds);
    if (p.painter->budgetSpent())
        reading.cut = "the drawing expands to more than " + std::to_string(p.blockBudget) +
                      " placed block entities; picture cut";
    // The header's extents while they hold what is drawn, else those of what is drawn.
    DrawingExtents own = p.known ? p.own : DrawingExtents{0, 0, 1, 1};
    if (!p.recording->bounds.empty() && !(p.known && holds(own, p.recording->bounds.box))) own = p.recording->bounds.box;
    p.picture->extents = own;
    reading.mapped = squared(own);
    const HDC nowhere = reading.pictureOnly ? CreateSurfaceDC(nullptr) : nullptr;
    {
        GdiSink sink(nowhere ? nowhere : p.paintDC, p.metafileDC, reading.mapped);
        p.picture->replay(sink);
    }
    if (nowhere) DeleteDC(nowhere);
    reading.picture = std::move(p.picture);
    p.painter.reset();
    p.recording.reset();
}

void readWholeDrawing(DxfInput& input, HDC paintDC, HDC metafileDC, DxfReading& reading) {
    WholeReader reader(input);
    reader.styles.objects = [&reader]() -> const Objects& { return reader.objects(); };
    if (reading.path) reader.styles.folder = folderOf(reading.path);
    const bool entities = reader.readUpToEntities();
    reading.version = reader.version;
    reading.codePage = reader.codePage;
    reading.headerExtents = reader.headerExtents(reading.header);
    if (input.notDxf || input.readError) return;
    // The layouts are found in the OBJECTS section: listed when wanted, at best once ENTITIES
    // has been read.
    std::vector<std::pair<std::string, std::string>> layouts{{"Model", ""}};
    bool listed = false;
    const auto list = [&]() {
        if (!listed) layouts = reader.layoutList();
        listed = true;
    };
    // The layout asked for (by name, in any case), else model space.
    std::size_t shown = 0;
    if (!reading.layout.empty()) list();
    for (std::size_t i = 0; i < layouts.size(); ++i)
        if (!reading.layout.empty() && upper(layouts[i].first) == upper(reading.layout)) shown = i;
    DrawingExtents own;
    bool known = shown == 0 && reader.headerExtents(own);
    long paper = -1;  // entities of the active layout, once counted
    const auto hasEntities = [&](std::size_t i) {
        if (i == 0) return true;
        const std::string& block = layouts[i].second;
        if (upper(block) == "*PAPER_SPACE") return paper != 0;
        const auto found = reader.blocks.find(block);
        return found != reader.blocks.end() && !found->second.records.empty();
    };
    for (int pass = 0; !known && pass < 2; ++pass) {
        BoundsSink bounds;
        Painter measure(bounds, reader.layers, reader.blocks, reader.tables, reader.styles, reading.blockBudget);
        paintLayout(reader, entities, layouts[shown].second, measure);
        if (input.notDxf || input.readError) return;
        if (entities && !reader.rewindToEntities()) return;
        if (shown == 0) paper = measure.paperEntities;
        known = !bounds.empty();
        if (known) own = bounds.box;
        // Nothing in model space: the first layout that has entities, unless one was asked for.
        if (shown != 0 || measure.drawn > 0 || !reading.layout.empty()) break;
        list();
        for (std::size_t i = 1; i < layouts.size() && shown == 0; ++i)
            if (hasEntities(i)) shown = i;
        if (shown == 0) break;
        known = false;
    }
    // Read once into the picture (in drawing units, dashes as fine as a logical unit of the
    // extents known so far); drawn on the contexts from there once its extents are known.
    auto picture = std::make_shared<WholePicture>();
    RecordingSink recording(*picture);
    Painter painter(recording, reader.layers, reader.blocks, reader.tables, reader.styles, reading.blockBudget);
    const DrawingExtents measured = squared(known ? own : DrawingExtents{0, 0, 1, 1});
    painter.unit = (measured.extMaxX - measured.extMinX) / kLogicalSize;
    paintLayout(reader, entities, layouts[shown].second, painter);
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
    if (input.notDxf || input.readError) return;
    if (shown == 0) paper = painter.paperEntities;
    list();
    for (std::size_t i = 0; i < layouts.size(); ++i)
        if (hasEntities(i)) reading.layouts.push_back(layouts[i].first);
    reading.shown = layouts[shown].first;
    // The header's extents while they hold what is drawn, else those of what is drawn.
    DrawingExtents header{0, 0, 1, 1};
    const bool fromHeader = shown == 0 && reader.headerExtents(header);
    own = header;
    if (!recording.bounds.empty() && !(fromHeader && holds(header, recording.bounds.box))) own = recording.bounds.box;
    if (!fromHeader && !recording.bounds.empty()) {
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
