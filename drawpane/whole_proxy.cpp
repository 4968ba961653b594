// Proxy graphics: the picture AutoCAD stores with an entity that other programs may not know
// (ACAD_PROXY_ENTITY, custom objects, ACIS bodies): a byte count (group 92, or 160 from 2010
// on) and the bytes in 310 chunks of hex digits. The bytes: the total size and the number of
// primitives (two 32-bit words), then each primitive as its size in bytes (the 8 of its own
// header included), its type, and its fields, little endian. Circles, arcs, polylines,
// polygons, meshes, shells, texts, the colour and fill attributes and the transform stack are
// drawn; the other primitives (rays, xlines, clipping, the bit-coded LWPOLYLINE) are passed over.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "drawpane/whole_figure.h"

namespace drawpane::figure {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kCircleSteps = 72;

struct P3 {
    double x = 0, y = 0, z = 0;
};
P3 operator-(P3 a, P3 b) { return P3{a.x - b.x, a.y - b.y, a.z - b.z}; }
P3 cross(P3 a, P3 b) { return P3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double dot(P3 a, P3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
P3 unit(P3 a) {
    const double n = std::sqrt(dot(a, a));
    return n > 0 ? P3{a.x / n, a.y / n, a.z / n} : P3{0, 0, 1};
}

// The fields of each primitive, one letter a field: P a point (three doubles), D a double,
// L a 32-bit word, S a string ending in NUL, U one in UTF-16 ending in two NULs (both padded
// to four bytes), V a count and as many points, W the same and a normal after them, X a
// matrix of 16 doubles, G a mesh (rows, columns, their points), H a shell (a count and
// points, a count of face words and the words).
struct PrimitiveLayout {
    int type;
    const char* fields;
};
enum Primitive {
    pCircle = 2,
    pCircle3,
    pArc,
    pArc3,
    pPolyline,
    pPolygon,
    pMesh,
    pShell,
    pText,
    pText2,
    pColor = 14,
    pFill = 20,
    pTrueColor = 22,
    pPushMatrix = 29,
    pPushMatrix2,
    pPopMatrix,
    pPolylineNormals,
    pUnicodeText = 36,
    pUnicodeText2 = 38,
};
constexpr PrimitiveLayout kLayouts[] = {
    {pCircle, "PDP"},
    {pCircle3, "PPP"},
    {pArc, "PDPPD"},
    {pArc3, "PPP"},
    {pPolyline, "V"},
    {pPolygon, "V"},
    {pMesh, "G"},
    {pShell, "H"},
    {pText, "PPPDDDS"},
    {pText2, "PPPSLLD"},
    {pColor, "L"},
    {pFill, "L"},
    {pTrueColor, "L"},
    {pPushMatrix, "X"},
    {pPushMatrix2, ""},
    {pPopMatrix, ""},
    {pPolylineNormals, "W"},
    {pUnicodeText, "PPPDDDU"},
    {pUnicodeText2, "PPPULLD"},
};

// What one primitive's fields held, in the order read.
struct Fields {
    std::vector<P3> points;
    std::vector<double> reals;
    std::vector<std::uint32_t> words;
    std::string text;
};

class Bytes {
public:
    Bytes(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}
    bool ok() const { return ok_; }
    std::uint32_t word() {
        if (!take(4)) return 0;
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | data_[at_ - 4 + static_cast<std::size_t>(i)];
        return v;
    }
    double real() {
        std::uint64_t bits = word();
        bits |= static_cast<std::uint64_t>(word()) << 32;
        double v;
        std::memcpy(&v, &bits, sizeof v);
        if (!std::isfinite(v)) ok_ = false;
        return v;
    }
    P3 point() {
        const double x = real(), y = real(), z = real();
        return P3{x, y, z};
    }
    // A string of `unit`-byte characters up to its NUL, padded to four bytes; UTF-16 as the
    // viewer's other text, one byte a character (Latin-1; others as '?').
    std::string string(int unit) {
        std::string out;
        for (;;) {
            if (!take(static_cast<std::size_t>(unit))) return out;
            unsigned c = data_[at_ - static_cast<std::size_t>(unit)];
            if (unit == 2) c |= static_cast<unsigned>(data_[at_ - 1]) << 8;
            if (c == 0) break;
            out += static_cast<char>(c < 0x100 ? c : '?');
        }
        at_ = std::min(size_, (at_ + 3) / 4 * 4);
        return out;
    }
    // A count that the rest of the bytes can hold, `each` bytes an item.
    std::uint32_t count(std::size_t each) {
        const std::uint32_t n = word();
        if (ok_ && n > (size_ - at_) / each) ok_ = false;
        return ok_ ? n : 0;
    }

private:
    bool take(std::size_t n) {
        if (!ok_ || size_ - at_ < n) return ok_ = false;
        at_ += n;
        return true;
    }
    const unsigned char* data_;
    std::size_t size_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

bool readFields(Bytes& in, const char* layout, Fields& f) {
    for (const char* c = layout; *c && in.ok(); ++c) {
        switch (*c) {
            case 'P': f.points.push_back(in.point()); break;
            case 'D': f.reals.push_back(in.real()); break;
            case 'L': f.words.push_back(in.word()); break;
            case 'S': f.text = in.string(1); break;
            case 'U': f.text = in.string(2); break;
            case 'V':
            case 'W': {
                const std::uint32_t n = in.count(24) + (*c == 'W' ? 1 : 0);
                for (std::uint32_t i = 0; i < n && in.ok(); ++i) f.points.push_back(in.point());
                if (*c == 'W' && !f.points.empty()) f.points.pop_back();  // the normal
                break;
            }
            case 'X':
                for (int i = 0; i < 16; ++i) f.reals.push_back(in.real());
                break;
            case 'G': {
                const std::uint32_t rows = in.word(), columns = in.word();
                f.words = {rows, columns};
                if (columns == 0 || rows > 65536 || columns > 65536) return rows == 0;
                const std::uint32_t n = rows * columns;
                for (std::uint32_t i = 0; i < n && in.ok(); ++i) f.points.push_back(in.point());
                break;
            }
            case 'H': {
                const std::uint32_t n = in.count(24);
                for (std::uint32_t i = 0; i < n && in.ok(); ++i) f.points.push_back(in.point());
                const std::uint32_t words = in.count(4);
                for (std::uint32_t i = 0; i < words && in.ok(); ++i) f.words.push_back(in.word());
                break;
            }
            default: break;
        }
    }
    return in.ok();
}

// The affine part of a 4 by 4 matrix (rows; x' = m0 x + m1 y + m2 z + m3, ...).
using Matrix = std::array<double, 12>;
constexpr Matrix kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

class ProxyPainter {
public:
    explicit ProxyPainter(Figure& out) : out_(out) { matrices_.push_back(kIdentity); }

    void primitive(int type, const Fields& f) {
        switch (type) {
            case pCircle: circle(f.points[0], f.reals[0], f.points[1], 0, 2 * kPi, nullptr, true); break;
            case pCircle3: through(f.points[0], f.points[1], f.points[2], true); break;
            case pArc: circle(f.points[0], f.reals[0], f.points[1], 0, f.reals[1], &f.points[2], false); break;
            case pArc3: through(f.points[0], f.points[1], f.points[2], false); break;
            case pPolyline:
            case pPolylineNormals: chain(f.points, false); break;
            case pPolygon: chain(f.points, true); break;
            case pMesh: mesh(f.words[0], f.words[1], f.points); break;
            case pShell: shell(f.points, f.words); break;
            case pText:
            case pText2:
            case pUnicodeText:
            case pUnicodeText2: text(f.points[0], f.points[2], f.reals[0], f.text); break;
            case pColor: color_ = f.words[0] <= 256 ? static_cast<int>(f.words[0]) : kByLayer; break;
            case pTrueColor:
                if (const int c = rawColor(f.words[0]); c != kEntityColor) color_ = c;
                break;
            case pFill: fill_ = f.words[0] != 0; break;
            case pPushMatrix: {
                Matrix m;
                for (int i = 0; i < 12; ++i) m[static_cast<std::size_t>(i)] = f.reals[static_cast<std::size_t>(i)];
                matrices_.push_back(compose(matrices_.back(), m));
                break;
            }
            case pPushMatrix2: matrices_.push_back(matrices_.back()); break;
            case pPopMatrix:
                if (matrices_.size() > 1) matrices_.pop_back();
                break;
            default: break;
        }
    }

private:
    static Matrix compose(const Matrix& outer, const Matrix& inner) {
        Matrix m{};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) {
                double v = c == 3 ? outer[static_cast<std::size_t>(r * 4 + 3)] : 0;
                for (int k = 0; k < 3; ++k)
                    v += outer[static_cast<std::size_t>(r * 4 + k)] * inner[static_cast<std::size_t>(k * 4 + c)];
                m[static_cast<std::size_t>(r * 4 + c)] = v;
            }
        return m;
    }
    Point map(P3 p) const {
        const Matrix& m = matrices_.back();
        return Point{m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3], m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7]};
    }
    Point direction(P3 d) const {
        const Matrix& m = matrices_.back();
        return Point{m[0] * d.x + m[1] * d.y + m[2] * d.z, m[4] * d.x + m[5] * d.y + m[6] * d.z};
    }

    void chain(const std::vector<P3>& points, bool closed) {
        if (points.empty()) return;
        Stroke s{{}, closed || (fill_ && points.size() > 2), fill_ && points.size() > 2, color_};
        for (const P3& p : points) s.points.push_back(map(p));
        if (s.points.size() == 1) s.points.push_back(s.points[0]);
        out_.strokes.push_back(std::move(s));
        fill_ = false;
    }

    // The circle about c in the plane of `normal`, from the start direction (or the plane's
    // own x axis) through `sweep` radians counterclockwise about the normal.
    void circle(P3 c, double r, P3 normal, double a0, double sweep, const P3* start, bool closed) {
        if (!(r > 0) || r > 1e12) return;
        const P3 n = unit(normal);
        P3 u;
        if (start) {
            u = unit(*start - P3{n.x * dot(*start, n), n.y * dot(*start, n), n.z * dot(*start, n)});
        } else {  // the arbitrary axis of the DXF format
            const P3 w = std::fabs(n.x) < 1.0 / 64 && std::fabs(n.y) < 1.0 / 64 ? P3{0, 1, 0} : P3{0, 0, 1};
            u = unit(cross(w, n));
        }
        const P3 v = cross(n, u);
        sweep = std::clamp(sweep, -2 * kPi, 2 * kPi);
        const int steps =
            std::clamp(static_cast<int>(std::ceil(std::fabs(sweep) / (2 * kPi) * kCircleSteps)), 4, kCircleSteps);
        std::vector<P3> points;
        for (int i = 0; i <= (closed ? steps - 1 : steps); ++i) {
            const double a = a0 + sweep * i / steps, cs = std::cos(a), sn = std::sin(a);
            points.push_back(
                P3{c.x + r * (cs * u.x + sn * v.x), c.y + r * (cs * u.y + sn * v.y), c.z + r * (cs * u.z + sn * v.z)});
        }
        chain(points, closed);
    }

    // The circle or arc from a through b to c.
    void through(P3 a, P3 b, P3 c, bool closed) {
        const P3 ab = b - a, ac = c - a, n = cross(ab, ac);
        const double nn = dot(n, n);
        if (nn == 0) {
            chain({a, b, c}, false);
            return;
        }
        // The centre: a + (|ac|^2 (n x ab) + |ab|^2 (ac x n)) / (2 |n|^2).
        const P3 p = cross(n, ab), q = cross(ac, n);
        const double k1 = dot(ac, ac), k2 = dot(ab, ab);
        const P3 centre{a.x + (k1 * p.x + k2 * q.x) / (2 * nn), a.y + (k1 * p.y + k2 * q.y) / (2 * nn),
                        a.z + (k1 * p.z + k2 * q.z) / (2 * nn)};
        const P3 toA = a - centre, toC = c - centre;
        const double r = std::sqrt(dot(toA, toA));
        const P3 un = unit(n);
        double sweep = std::atan2(dot(cross(toA, toC), un), dot(toA, toC));
        if (sweep <= 0) sweep += 2 * kPi;
        circle(centre, r, un, 0, closed ? 2 * kPi : sweep, &toA, closed);
    }

    void mesh(std::uint32_t rows, std::uint32_t columns, const std::vector<P3>& points) {
        if (static_cast<std::size_t>(rows) * columns != points.size()) return;
        for (std::uint32_t r = 0; r < rows; ++r)
            chain(std::vector<P3>(points.begin() + r * columns, points.begin() + (r + 1) * columns), false);
        for (std::uint32_t c = 0; c < columns; ++c) {
            std::vector<P3> line;
            for (std::uint32_t r = 0; r < rows; ++r) line.push_back(points[r * columns + c]);
            chain(line, false);
        }
    }

    // Faces as a count (negative for a hole) and that many vertex numbers; edges drawn.
    void shell(const std::vector<P3>& points, const std::vector<std::uint32_t>& words) {
        for (std::size_t i = 0; i < words.size();) {
            const auto count = static_cast<std::size_t>(std::abs(static_cast<std::int32_t>(words[i++])));
            std::vector<P3> face;
            for (std::size_t k = 0; k < count && i < words.size(); ++k, ++i)
                if (words[i] < points.size()) face.push_back(points[words[i]]);
            fill_ = false;
            chain(face, true);
        }
    }

    void text(P3 at, P3 towards, double height, const std::string& s) {
        if (s.empty() || !(height > 0)) return;
        const Point d = direction(towards), up = direction(unit(P3{-towards.y, towards.x, 0}));
        const double scale = std::hypot(up.x, up.y);
        out_.runs.push_back(Run{map(at), height * (scale > 0 ? scale : 1),
                                std::hypot(d.x, d.y) > 0 ? std::atan2(d.y, d.x) : 0, s, Align::left, color_});
    }

    Figure& out_;
    std::vector<Matrix> matrices_;
    int color_ = kEntityColor;
    bool fill_ = false;
};

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The bytes of the first byte count (92 or 160) that 310 chunks follow.
std::vector<unsigned char> graphicsBytes(const Groups& groups) {
    std::vector<unsigned char> out;
    for (std::size_t i = 0; i + 1 < groups.size(); ++i) {
        if ((groups[i].code != 92 && groups[i].code != 160) || groups[i + 1].code != 310) continue;
        const double count = std::strtod(groups[i].value.c_str(), nullptr);
        if (!(count > 0 && count < 1e9)) continue;
        const auto declared = static_cast<std::size_t>(count);
        for (std::size_t k = i + 1; k < groups.size() && groups[k].code == 310 && out.size() < declared; ++k) {
            const std::string& hex = groups[k].value;
            for (std::size_t j = 0; j + 1 < hex.size(); j += 2) {
                const int hi = hexDigit(hex[j]), lo = hexDigit(hex[j + 1]);
                if (hi < 0 || lo < 0) break;
                out.push_back(static_cast<unsigned char>(hi << 4 | lo));
            }
        }
        if (out.size() > declared) out.resize(declared);
        return out;
    }
    return out;
}

}  // namespace

bool hasProxyGraphics(const Groups& groups) {
    for (std::size_t i = 0; i + 1 < groups.size(); ++i)
        if ((groups[i].code == 92 || groups[i].code == 160) && groups[i + 1].code == 310) return true;
    return false;
}

bool proxyGraphics(const Groups& groups, const Tables&, Figure& out) {
    const std::vector<unsigned char> bytes = graphicsBytes(groups);
    if (bytes.size() < 8) return false;
    ProxyPainter painter(out);
    Fields fields;
    for (std::size_t at = 8; at + 8 <= bytes.size();) {
        Bytes head(bytes.data() + at, 8);
        const std::uint32_t size = head.word(), type = head.word();
        if (size < 8 || size > bytes.size() - at) break;
        const auto layout = std::find_if(std::begin(kLayouts), std::end(kLayouts),
                                         [&](const PrimitiveLayout& l) { return l.type == static_cast<int>(type); });
        if (layout != std::end(kLayouts)) {
            Bytes body(bytes.data() + at + 8, size - 8);
            fields = Fields{};
            if (readFields(body, layout->fields, fields)) painter.primitive(layout->type, fields);
        }
        at += size;
    }
    return !out.empty();
}

}  // namespace drawpane::figure
