// DRAWPANE: where the whole drawing goes once blocks are placed: its extents, the two device
// contexts, the block budget (internal to the whole drawing's files).
#pragma once
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "drawpane/dxf_reader.h"
#include "drawpane/dxf_whole.h"
#include "platform/win/codepage.h"
#include "platform/win/gdi.h"

namespace drawpane::whole {

using namespace win;

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = kPi / 180;
// The colour of the ground, whichever it is (a WIPEOUT's): white in the metafile.
constexpr COLORREF kGroundColor = 0x01FFFFFF;

struct Pt {
    double x = 0, y = 0;
};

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
    // align: TA_ flags; rotation in radians; the text in UTF-8.
    virtual void text(Pt at, double height, double rotation, const std::string& text, UINT align) = 0;
    virtual void point(Pt p) = 0;
};

// Characters of UTF-8 text.
inline std::size_t characters(const std::string& s) {
    std::size_t n = 0;
    for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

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
        const double width = 0.6 * height * static_cast<double>(characters(s));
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

    void color(COLORREF c) override { color_ = c == kGroundColor ? RGB(255, 255, 255) : c; }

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
        const double radius = std::round(r / range() * kLogicalSize);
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
        // The UTF-8 text as the bytes of a font's character set that holds it.
        const unsigned char charSet = charSets_.encode(s, bytes_);
        useFont(static_cast<int>(em), static_cast<int>(tenths), charSet);
        const POINT p = logical(at);
        for (std::size_t i = 0; i < 2; ++i) {
            if (!textSetUp_) SetBkMode(dcs_[i], TRANSPARENT);
            if (!textSetUp_ || textColor_ != color_) SetTextColor(dcs_[i], color_);
            if (!textSetUp_ || align_ != align) SetTextAlign(dcs_[i], align);
            TextOut(dcs_[i], p.x, p.y, bytes_.data(), static_cast<int>(bytes_.size()));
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
        // (A radius too large for the step to be told from 0 takes the most points.)
        const int n = static_cast<int>(std::clamp(std::ceil((a1 - a0) / step), 2.0, 4096.0));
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
    void useFont(int em, int tenths, unsigned char charSet) {
        HFONT& font = fonts_[{em, tenths, charSet}];
        if (!font) {
            LOGFONT f;
            f.height = -em;
            f.escapement = f.orientation = tenths;
            f.charSet = charSet;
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
    std::map<std::tuple<int, int, unsigned char>, HFONT> fonts_;
    CharSetText charSets_;
    std::string bytes_;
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

}  // namespace drawpane::whole
