#include "drawpane/dxf_whole.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/win/file.h"
#include "platform/win/gdi.h"
#include "platform/win/window.h"

namespace drawpane {

using namespace win;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = kPi / 180;

// ---- colours ----

// Indexes 10 to 249: 24 hues 15 degrees apart, each in five levels, every second one pale.
constexpr int kAciLevels[] = {255, 165, 127, 76, 38};
constexpr COLORREF kAciFirst[10] = {RGB(0, 0, 0),     RGB(255, 0, 0),   RGB(255, 255, 0), RGB(0, 255, 0),
                                    RGB(0, 255, 255), RGB(0, 0, 255),   RGB(255, 0, 255), RGB(0, 0, 0),
                                    RGB(128, 128, 128), RGB(192, 192, 192)};
constexpr int kAciGreys[] = {51, 91, 132, 173, 214, 255};

// ---- group pairs ----

struct Pair {
    int code = 0;
    char value[kLineBufferBytes] = "";
};

// A group code line: blanks, an optional sign, at most six digits, blanks.
bool parseCode(const char* line, int& code) {
    const char* p = line;
    while (*p == ' ' || *p == '\t') ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    int v = 0, digits = 0;
    while (*p >= '0' && *p <= '9' && digits < 7) {
        v = v * 10 + (*p++ - '0');
        ++digits;
    }
    while (*p == ' ' || *p == '\t') ++p;
    if (digits == 0 || digits > 6 || *p != '\0') return false;
    code = negative ? -v : v;
    return true;
}

// The next pair; false at the end of the file, after a read failure, and at a code line that
// is no number (the input is then no DXF file).
bool readPair(DxfInput& input, Pair& pair) {
    char codeLine[kLineBufferBytes];
    if (!readLine(input, codeLine, kLineBufferBytes)) return false;
    if (!parseCode(codeLine, pair.code)) {
        input.notDxf = true;
        return false;
    }
    if (!readLine(input, pair.value, kLineBufferBytes)) return false;
    if (pair.code != 1) {  // names and numbers: trailing blanks are not part of them
        std::size_t n = std::strlen(pair.value);
        while (n > 0 && (pair.value[n - 1] == ' ' || pair.value[n - 1] == '\t')) pair.value[--n] = '\0';
    }
    return true;
}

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
    shPolyline, shVertex, shSeqend, shInsert, shDimension, shEllipse, shOther,
};
struct EntityKind {
    const char* name;
    Shape shape;
    std::uint32_t needed;
    bool vertexList;  // every group 10 starts a vertex; 42 is its bulge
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
    {"ELLIPSE", shEllipse, needs({10, 20, 11, 21, 40}), false},
};
constexpr EntityKind kOtherKind{"", shOther, 0, false};

struct Vertex {
    double x = 0, y = 0, bulge = 0;
};

struct Record {
    const EntityKind* kind = &kOtherKind;
    std::uint32_t seen = 0;
    std::string text[3];
    double x[4] = {}, y[4] = {};
    double real[8] = {};
    int integer[8] = {};
    std::vector<Vertex> vertices;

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

double toReal(const char* text) {
    const double v = std::strtod(text, nullptr);
    return std::isfinite(v) ? v : 0;
}

// The field of a group code, -1 for a group that is not kept.
int fieldOf(int code) { return code >= 0 && code < kMaxFieldCode ? kFieldTable.index[code] : -1; }

// Keeps a group of field f: its text as it stands, or its number (from the text of a DXF
// file's group, or a drawing's own value).
void keep(Record& r, int f, const char* text, double number) {
    const GroupField& field = kFields[f];
    if (!std::isfinite(number)) number = 0;
    const int code = field.code;
    if (r.kind->vertexList && (code == 10 || code == 20 || code == 42)) {
        if (code == 10) r.vertices.push_back(Vertex{number, 0, 0});
        else if (!r.vertices.empty()) (code == 20 ? r.vertices.back().y : r.vertices.back().bulge) = number;
        r.seen |= std::uint32_t{1} << f;
        return;
    }
    switch (field.kind) {
        case fText: r.text[field.slot] = text; break;
        case fX: r.x[field.slot] = number; break;
        case fY: r.y[field.slot] = number; break;
        case fReal: r.real[field.slot] = number; break;
        case fInt: r.integer[field.slot] = std::fabs(number) < 1e9 ? static_cast<int>(number) : 0; break;
    }
    r.seen |= std::uint32_t{1} << f;
}

void store(Record& r, const Pair& pair) {
    const int f = fieldOf(pair.code);
    if (f >= 0) keep(r, f, pair.value, kFields[f].kind == fText ? 0 : std::strtod(pair.value, nullptr));
}

const EntityKind* kindOf(const char* name) {
    for (const EntityKind& k : kKinds)
        if (std::strcmp(k.name, name) == 0) return &k;
    return &kOtherKind;
}

// ---- geometry ----

struct Pt {
    double x = 0, y = 0;
};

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

// What the drawing is made of once blocks are placed, in drawing units; the colour is set
// before each piece.
class Sink {
public:
    virtual ~Sink() = default;
    virtual void color(COLORREF) {}
    virtual void line(Pt a, Pt b) = 0;
    virtual void chain(const std::vector<Pt>& points, bool closed) = 0;
    // Counterclockwise from a0 to a1 (radians, a1 > a0); a whole circle when full.
    virtual void arc(Pt centre, double radius, double a0, double a1, bool full) = 0;
    virtual void solid(const Pt* points, int count) = 0;
    // align: TA_ flags; rotation in radians.
    virtual void text(Pt at, double height, double rotation, const std::string& text, UINT align) = 0;
    virtual void point(Pt p) = 0;
};

// The extents of what is drawn.
class BoundsSink : public Sink {
public:
    DrawingExtents box{1e300, 1e300, -1e300, -1e300};
    bool empty() const { return box.extMinX > box.extMaxX; }
    void add(Pt p) {
        box.extMinX = std::min(box.extMinX, p.x);
        box.extMinY = std::min(box.extMinY, p.y);
        box.extMaxX = std::max(box.extMaxX, p.x);
        box.extMaxY = std::max(box.extMaxY, p.y);
    }
    void line(Pt a, Pt b) override {
        add(a);
        add(b);
    }
    void chain(const std::vector<Pt>& points, bool) override {
        for (Pt p : points) add(p);
    }
    void arc(Pt c, double r, double a0, double a1, bool full) override {
        if (full) a1 = a0 + 2 * kPi;
        add(Pt{c.x + r * std::cos(a0), c.y + r * std::sin(a0)});
        add(Pt{c.x + r * std::cos(a1), c.y + r * std::sin(a1)});
        // The quadrant points the sweep passes.
        for (double q = std::ceil(a0 / (kPi / 2)) * (kPi / 2); q < a1; q += kPi / 2)
            add(Pt{c.x + r * std::cos(q), c.y + r * std::sin(q)});
    }
    void solid(const Pt* points, int count) override {
        for (int i = 0; i < count; ++i) add(points[i]);
    }
    void text(Pt at, double height, double rotation, const std::string& s, UINT) override {
        // About the size of the text in a plain font, whatever its alignment.
        const double width = 0.6 * height * static_cast<double>(s.size());
        add(at);
        add(Pt{at.x + width * std::cos(rotation), at.y + width * std::sin(rotation)});
        add(Pt{at.x - height * std::sin(rotation), at.y + height * std::cos(rotation)});
    }
    void point(Pt p) override { add(p); }
};

// Draws on the paint and the metafile context, mapped from the drawing's extents onto the
// logical square, with a pen (and brush for solids, a font for text) of each colour.
class GdiSink : public Sink {
public:
    GdiSink(HDC paintDC, HDC metafileDC, const DrawingExtents& mapped) : dcs_{paintDC, metafileDC}, mapped_(mapped) {}
    ~GdiSink() override {
        for (std::size_t i = 0; i < 2; ++i)
            for (HGDIOBJ o : original_[i])
                if (o) SelectObject(dcs_[i], o);
        for (auto& p : pens_) DeleteObject(p.second);
        for (auto& b : brushes_) DeleteObject(b.second);
        for (auto& f : fonts_) DeleteObject(f.second);
        if (hollow_) DeleteObject(hollow_);
    }

    void color(COLORREF c) override { color_ = c; }

    void line(Pt a, Pt b) override {
        usePen();
        const POINT p = logical(a), q = logical(b);
        for (HDC dc : dcs_) {
            MoveTo(dc, p.x, p.y);
            LineTo(dc, q.x, q.y);
        }
    }
    void chain(const std::vector<Pt>& points, bool closed) override {
        if (points.size() < 2) return;
        usePen();
        logicalPoints(points.data(), points.size());
        if (closed) points_.push_back(points_.front());
        for (HDC dc : dcs_) Polyline(dc, points_.data(), static_cast<int>(points_.size()));
    }
    void arc(Pt c, double r, double a0, double a1, bool full) override {
        usePen();
        const POINT centre = logical(c);
        const double radius = std::round(std::fabs(r) / range() * kLogicalSize);  // a negative one as its size
        if (std::fabs(centre.x) + radius > 32767 || std::fabs(centre.y) + radius > 32767) {
            flattened(c, r, a0, full ? a0 + 2 * kPi : a1, radius);  // a box beyond 16 bits
            return;
        }
        const int rl = static_cast<int>(radius);
        const RECT box{centre.x - rl, centre.y - rl, centre.x + rl, centre.y + rl};
        if (full) {
            useBrush(hollowBrush());
            for (HDC dc : dcs_) Ellipse(dc, box.left, box.top, box.right, box.bottom);
            return;
        }
        // The ends on the circle itself: GDI takes any point of each ray, other readers of
        // metafiles take the points as the arc's ends.
        const POINT s = rayPoint(centre, a0, radius), e = rayPoint(centre, a1, radius);
        for (HDC dc : dcs_) Arc(dc, box.left, box.top, box.right, box.bottom, s.x, s.y, e.x, e.y);
    }
    void solid(const Pt* points, int count) override {
        usePen();
        useBrush(solidBrush());
        logicalPoints(points, static_cast<std::size_t>(count));
        for (HDC dc : dcs_) Polygon(dc, points_.data(), count);
    }
    void text(Pt at, double height, double rotation, const std::string& s, UINT align) override {
        // The text height is that of the capitals: about 0.72 of the font's character height.
        const long em = std::lround(height / range() * kLogicalSize / 0.72);
        if (em < 1 || s.empty()) return;
        if (em > 32767) return;
        long tenths = std::lround(rotation / kDegree * 10) % 3600;
        if (tenths < 0) tenths += 3600;
        useFont(static_cast<int>(em), static_cast<int>(tenths));
        const POINT p = logical(at);
        for (std::size_t i = 0; i < 2; ++i) {
            if (!textSetUp_) SetBkMode(dcs_[i], TRANSPARENT);
            if (!textSetUp_ || textColor_ != color_) SetTextColor(dcs_[i], color_);
            if (!textSetUp_ || align_ != align) SetTextAlign(dcs_[i], align);
            TextOut(dcs_[i], p.x, p.y, s.data(), static_cast<int>(s.size()));
        }
        textSetUp_ = true;
        textColor_ = color_;
        align_ = align;
    }
    void point(Pt p) override {
        usePen();
        const POINT q = logical(p);
        const int x = q.x < 32767 ? q.x + 1 : q.x - 1;  // a unit long, within 16 bits
        for (HDC dc : dcs_) {
            MoveTo(dc, q.x, q.y);
            LineTo(dc, x, q.y);
        }
    }

private:
    double range() const { return mapped_.extMaxX - mapped_.extMinX; }
    POINT logical(Pt p) const { return wholeLogical(mapped_, p.x, p.y); }
    static POINT rayPoint(POINT c, double angle, double reach) {
        const auto clamp16 = [](double v) { return static_cast<int>(std::clamp(std::lround(v), -32768L, 32767L)); };
        return POINT{clamp16(c.x + reach * std::cos(angle)), clamp16(c.y - reach * std::sin(angle))};
    }
    // An arc as a chain close to it (no chord half a logical unit away), its points held in 16 bits.
    void flattened(Pt c, double r, double a0, double a1, double logicalRadius) {
        const double step = logicalRadius > 1 ? 2 * std::acos(1 - 0.5 / logicalRadius) : kPi / 2;
        // A radius so large that the step is 0 takes the most points (no cast of infinity).
        const double wanted = std::ceil((a1 - a0) / step);
        const int n = wanted < 2 ? 2 : wanted < 4096 ? static_cast<int>(wanted) : 4096;
        points_.clear();
        for (int i = 0; i <= n; ++i) {
            const double a = a0 + (a1 - a0) * i / n;
            points_.push_back(logical(Pt{c.x + r * std::cos(a), c.y + r * std::sin(a)}));
        }
        for (HDC dc : dcs_) Polyline(dc, points_.data(), static_cast<int>(points_.size()));
    }
    void logicalPoints(const Pt* points, std::size_t count) {
        points_.clear();
        for (std::size_t i = 0; i < count; ++i) points_.push_back(logical(points[i]));
    }
    void select(HGDIOBJ object, int kind) {
        for (std::size_t i = 0; i < 2; ++i) {
            HGDIOBJ old = SelectObject(dcs_[i], object);
            if (!original_[i][kind]) original_[i][kind] = old;
        }
    }
    void usePen() {
        if (pen_ && penColor_ == color_) return;
        HPEN& pen = pens_[color_];
        if (!pen) pen = CreatePen(PS_SOLID, 0, color_);
        select(pen, 0);
        pen_ = pen;
        penColor_ = color_;
    }
    HBRUSH hollowBrush() {
        if (!hollow_) hollow_ = CreateBrushIndirect(LOGBRUSH{BS_NULL, 0});
        return hollow_;
    }
    HBRUSH solidBrush() {
        HBRUSH& brush = brushes_[color_];
        if (!brush) brush = CreateBrushIndirect(LOGBRUSH{BS_SOLID, color_});
        return brush;
    }
    void useBrush(HBRUSH brush) {
        if (brush_ == brush) return;
        select(brush, 1);
        brush_ = brush;
    }
    void useFont(int em, int tenths) {
        HFONT& font = fonts_[{em, tenths}];
        if (!font) {
            LOGFONT f;
            f.height = -em;
            f.escapement = f.orientation = tenths;
            std::strcpy(f.faceName, "Arial");
            font = CreateFontIndirect(f);
        }
        if (font_ == font) return;
        select(font, 2);
        font_ = font;
    }

    HDC dcs_[2];
    DrawingExtents mapped_;
    COLORREF color_ = RGB(0, 0, 0);
    std::map<COLORREF, HPEN> pens_;
    std::map<COLORREF, HBRUSH> brushes_;
    std::map<std::pair<int, int>, HFONT> fonts_;
    HBRUSH hollow_ = nullptr;
    HGDIOBJ pen_ = nullptr, brush_ = nullptr, font_ = nullptr;
    COLORREF penColor_ = 0;
    HGDIOBJ original_[2][3] = {};  // per context: pen, brush, font
    bool textSetUp_ = false;
    COLORREF textColor_ = 0;
    UINT align_ = 0;
    std::vector<POINT> points_;
};

// Passes the drawing on, and while `counting` takes each point drawn from the budget.
class CountingSink : public Sink {
public:
    CountingSink(Sink& inner, long& left) : inner_(inner), left_(left) {}
    bool counting = false;
    void color(COLORREF c) override { inner_.color(c); }
    void line(Pt a, Pt b) override {
        spend(2);
        inner_.line(a, b);
    }
    void chain(const std::vector<Pt>& points, bool closed) override {
        spend(static_cast<long>(points.size()));
        inner_.chain(points, closed);
    }
    void arc(Pt c, double r, double a0, double a1, bool full) override {
        spend(2);
        inner_.arc(c, r, a0, a1, full);
    }
    void solid(const Pt* points, int count) override {
        spend(count);
        inner_.solid(points, count);
    }
    void text(Pt at, double height, double rotation, const std::string& s, UINT align) override {
        spend(1);
        inner_.text(at, height, rotation, s, align);
    }
    void point(Pt p) override {
        spend(1);
        inner_.point(p);
    }

private:
    void spend(long points) {
        if (counting) left_ -= points;
    }
    Sink& inner_;
    long& left_;
};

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
// underline and overline switches (%%u, %%o) are dropped.
std::string plainText(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s.compare(i, 2, "%%") != 0 || i + 2 >= s.size()) {
            out += s[i];
            continue;
        }
        const char c = static_cast<char>(s[i + 2] | 0x20);
        i += 2;
        if (c == 'd') out += '\xB0';
        else if (c == 'p') out += '\xB1';
        else if (c == 'c') out += '\xD8';
        else if (s[i] == '%') out += '%';
        else if (s[i] >= '0' && s[i] <= '9') {
            int code = 0;
            std::size_t n = 0;
            while (n < 3 && i + n < s.size() && s[i + n] >= '0' && s[i + n] <= '9') code = code * 10 + (s[i + n++] - '0');
            if (code > 0 && code < 256) out += static_cast<char>(code);
            i += n - 1;
        }
    }
    return out;
}

class Painter {
public:
    Painter(Sink& sink, const std::unordered_map<std::string, Layer>& layers,
            const std::unordered_map<std::string, Block>& blocks, long blockBudget)
        : placesLeft_(blockBudget), sink_(sink, placesLeft_), layers_(layers), blocks_(blocks) {}

    long drawn = 0;
    long skipped = 0;

    // A record of the ENTITIES section.
    // A record of the ENTITIES section; the vertices and end of a polyline and the attributes
    // of an insert count as part of it.
    void top(const Record& r) {
        const bool counted = r.kind->shape != shVertex && r.kind->shape != shSeqend && std::strcmp(r.kind->name, "ATTRIB") != 0;
        const bool done = entity(r, Placement{}, topPolyline_, true);
        if (counted) ++(done ? drawn : skipped);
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
        if (shape == shOther || (r.seen & r.kind->needed) != r.kind->needed) return false;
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
    PolylineState topPolyline_;
    std::vector<Pt> run_;
};

// ---- the file ----

// Extents that hold a drawing (AutoCAD writes 1e20 and -1e20 for none).
bool holdsDrawing(const DrawingExtents& h) {
    for (double v : {h.extMinX, h.extMinY, h.extMaxX, h.extMaxY})
        if (!(std::fabs(v) < 1e19)) return false;
    if (h.extMinX > h.extMaxX || h.extMinY > h.extMaxY) return false;
    return !(h.extMinX == h.extMaxX && h.extMinY == h.extMaxY);
}

// A LAYER table entry: colour 0 stands for 7, a negative one for a layer that is off.
Layer tableLayer(int color, int flags) { return Layer{color == 0 ? 7 : color, (flags & 1) != 0 || color < 0}; }

class WholeReader {
public:
    explicit WholeReader(DxfInput& input) : input_(input) {}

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
            painter.top(record_);
            if (!more) return;
        }
    }

    bool rewindToEntities() {
        if (_llseek(input_.file, entitiesStart_, FILE_BEGIN) != entitiesStart_) return false;
        return next();
    }

    // The header's extents when they hold a drawing.
    bool headerExtents(DrawingExtents& e) const {
        if (!(haveMin_ && haveMax_) || !holdsDrawing(header_)) return false;
        e = header_;
        return true;
    }

    std::unordered_map<std::string, Layer> layers;
    std::unordered_map<std::string, Block> blocks;

private:
    bool next() { return readPair(input_, pair_); }

    bool atSectionEnd() const { return pair_.code == 0 && (std::strcmp(pair_.value, "ENDSEC") == 0 || std::strcmp(pair_.value, "EOF") == 0); }

    // The groups of one record from its group 0 to the next; false when the file ends first.
    bool readRecord(Record& r) {
        r.kind = kindOf(pair_.value);
        r.seen = 0;
        r.vertices.clear();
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
            if (!next()) return;
            if (!extMin && !extMax) continue;
            double& x = extMin ? header_.extMinX : header_.extMaxX;
            double& y = extMin ? header_.extMinY : header_.extMaxY;
            bool haveX = false, haveY = false;
            while (pair_.code == 10 || pair_.code == 20 || pair_.code == 30) {
                if (pair_.code == 10) x = toReal(pair_.value), haveX = true;
                if (pair_.code == 20) y = toReal(pair_.value), haveY = true;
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
            if (!readRecord(record_)) return;
            if (layer && record_.has(2)) {
                layers[record_.text[tName]] = tableLayer(record_.integerOr(iColor, 62, 7), record_.integerOr(iFlags, 70, 0));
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
            } else if (block && record_.kind != &kOtherKind) {
                block->records.push_back(record_);
            }
        }
    }

    DxfInput& input_;
    Pair pair_;
    Record record_;
    long entitiesStart_ = 0;
    DrawingExtents header_;
    bool haveMin_ = false, haveMax_ = false;
};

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

struct GroupDrawing::Parts {
    explicit Parts(long budget) : blockBudget(budget) {}
    long blockBudget;
    std::unordered_map<std::string, Layer> layers;
    std::unordered_map<std::string, Block> blocks;
    Block* block = nullptr;  // the definition being handed over
    Record record;
    bool open = false;       // record holds a record not yet ended
    DrawingExtents own;
    bool known = false;      // own holds the drawing's extents
    BoundsSink bounds;
    std::unique_ptr<GdiSink> gdi;
    std::unique_ptr<Painter> painter;  // of the entities: measuring or painting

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

void GroupDrawing::record(const char* kind) {
    parts_->end();
    Record& r = parts_->record;
    r.kind = kindOf(kind);
    r.seen = 0;
    r.vertices.clear();
    parts_->open = true;
}

void GroupDrawing::group(int code, const char* text) {
    const int f = fieldOf(code);
    if (f < 0) return;
    // As a DXF line holds it: kLineBufferBytes - 1 characters at the most.
    char line[kLineBufferBytes];
    std::snprintf(line, sizeof line, "%s", text);
    keep(parts_->record, f, line, kFields[f].kind == fText ? 0 : std::strtod(line, nullptr));
}

void GroupDrawing::group(int code, double value) {
    const int f = fieldOf(code);
    if (f >= 0 && kFields[f].kind != fText) keep(parts_->record, f, "", value);
}

bool GroupDrawing::measure(const DrawingExtents& header) {
    parts_->end();
    parts_->known = holdsDrawing(header);
    if (parts_->known) {
        parts_->own = header;
        return false;
    }
    parts_->painter = std::make_unique<Painter>(parts_->bounds, parts_->layers, parts_->blocks, parts_->blockBudget);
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
    reading.mapped = squared(p.known ? p.own : DrawingExtents{0, 0, 1, 1});
    p.gdi = std::make_unique<GdiSink>(paintDC, metafileDC, reading.mapped);
    p.painter = std::make_unique<Painter>(*p.gdi, p.layers, p.blocks, p.blockBudget);
}

void GroupDrawing::finish(DxfReading& reading) {
    parts_->end();
    if (!parts_->painter) return;
    reading.drawn = parts_->painter->drawn;
    reading.skipped = parts_->painter->skipped;
    parts_->painter.reset();
    parts_->gdi.reset();
}

void readWholeDrawing(DxfInput& input, HDC paintDC, HDC metafileDC, DxfReading& reading) {
    WholeReader reader(input);
    const bool entities = reader.readUpToEntities();
    if (input.notDxf || input.readError) return;
    DrawingExtents own;
    bool known = reader.headerExtents(own);
    if (!known && entities) {
        BoundsSink bounds;
        Painter measure(bounds, reader.layers, reader.blocks, reading.blockBudget);
        reader.readEntities(measure);
        if (input.notDxf || input.readError) return;
        known = !bounds.empty();
        if (known) own = bounds.box;
        if (!reader.rewindToEntities()) return;
    }
    reading.mapped = squared(known ? own : DrawingExtents{0, 0, 1, 1});
    if (!entities) return;
    GdiSink sink(paintDC, metafileDC, reading.mapped);
    Painter painter(sink, reader.layers, reader.blocks, reading.blockBudget);
    reader.readEntities(painter);
    reading.drawn = painter.drawn;
    reading.skipped = painter.skipped;
}

}  // namespace drawpane
