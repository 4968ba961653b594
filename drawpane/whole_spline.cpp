// Splines and helices of the whole drawing.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "drawpane/whole_geom.h"

namespace drawpane {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kPerSpan = 16;
constexpr std::size_t kMostControlPoints = 100000;

// The point at u (knots[span] <= u <= knots[span + 1]) by de Boor's steps on weighted points.
Pt deBoor(const Nurbs& s, std::size_t span, double u, const std::vector<double>& w) {
    const int p = s.degree;
    // These arrays hold 32 entries, so the degree must not exceed 31; flattenNurbs clamps it
    // before calling. It also keeps span between p and n - 1, so that points span - p to span
    // exist: degree 3 and span 5 use points 2 to 5.
    double hx[32], hy[32], hw[32];
    for (int j = 0; j <= p; ++j) {
        const std::size_t i = span - static_cast<std::size_t>(p) + static_cast<std::size_t>(j);
        // Points are multiplied by their weights, blended together with them, and divided by the
        // blended weight at the end; this is what makes the curve rational.
        hw[j] = w[i];
        hx[j] = s.control[i].x * w[i];
        hy[j] = s.control[i].y * w[i];
    }
    for (int r = 1; r <= p; ++r)
        for (int j = p; j >= r; --j) {
            const std::size_t i = span - static_cast<std::size_t>(p) + static_cast<std::size_t>(j);
            const double lo = s.knots[i], hi = s.knots[i + static_cast<std::size_t>(p - r) + 1];
            // Repeated knots can make this interval empty; a = 0 then avoids a division by zero.
            const double a = hi > lo ? (u - lo) / (hi - lo) : 0;
            // j runs downwards because entry j - 1 must still hold the previous round's value when
            // entry j is overwritten.
            hx[j] = (1 - a) * hx[j - 1] + a * hx[j];
            hy[j] = (1 - a) * hy[j - 1] + a * hy[j];
            hw[j] = (1 - a) * hw[j - 1] + a * hw[j];
        }
    if (hw[p] == 0) return Pt{hx[p], hy[p]};
    return Pt{hx[p] / hw[p], hy[p] / hw[p]};
}

}  // namespace

// Text that does not start with a number reads as 0, and infinities and NaN become 0 too, so
// callers get a finite value.
double groupReal(const Group& g) {
    const double v = std::strtod(g.value.c_str(), nullptr);
    return std::isfinite(v) ? v : 0;
}

int groupInt(const Group& g) {
    const double v = std::strtod(g.value.c_str(), nullptr);
    // The number is cut towards zero, so 3.7 gives 3. The limit is tested first because casting a
    // double outside the range of int is undefined.
    return std::isfinite(v) && std::fabs(v) < 1e9 ? static_cast<int>(v) : 0;
}

int boundedCount(double v, int lo, int hi) {
    // Written as a negation so that NaN, which fails the comparison, gives lo and does not reach
    // the cast.
    if (!(v >= lo)) return lo;
    return v >= hi ? hi : static_cast<int>(v);
}

// Samples perSpan steps in each knot span that is not empty, and falls back to the control points
// themselves when the knots cannot be used. perSpan must be at least 1, and out must not be
// given.control, because it is cleared first.
void flattenNurbs(const Nurbs& given, int perSpan, Chain& out) {
    out.clear();
    const std::size_t n = given.control.size();
    if (n < 2) {
        out = given.control;
        return;
    }
    Nurbs s = given;
    // A curve of degree p needs p + 1 control points, so degree 5 with 3 points drops to 2.
    s.degree = std::clamp(s.degree, 1, std::min(31, static_cast<int>(n) - 1));
    const std::size_t p = static_cast<std::size_t>(s.degree);
    if (s.knots.empty()) {  // clamped and uniform
        // Five points of degree 3 get the knots 0 0 0 0 1 2 2 2 2. The p + 1 equal knots at each
        // end make the curve start and finish on its outer control points.
        for (std::size_t i = 0; i < n + p + 1; ++i)
            s.knots.push_back(i <= p ? 0 : i >= n ? static_cast<double>(n - p)
                                                  : static_cast<double>(i - p));
    }
    // The spans below read up to n + p + 1 knots in non-decreasing order; surplus knots are
    // accepted.
    bool fits = s.knots.size() >= n + p + 1;
    for (std::size_t i = 1; fits && i < s.knots.size(); ++i) fits = s.knots[i] >= s.knots[i - 1];
    if (!fits) {
        out = s.control;
        return;
    }
    std::vector<double> w(n, 1.0);
    // Missing weights, and those not above 0, count as 1.
    for (std::size_t i = 0; i < n && i < s.weights.size(); ++i)
        if (s.weights[i] > 0) w[i] = s.weights[i];
    for (std::size_t span = p; span < n; ++span) {
        const double u0 = s.knots[span], u1 = s.knots[span + 1];
        if (u1 <= u0) continue;
        // Later spans skip k = 0, since the span before already ended at that knot. Two spans of
        // 16 steps give 17 + 16 = 33 points.
        const int first = out.empty() ? 0 : 1;
        for (int k = first; k <= perSpan; ++k) out.push_back(deBoor(s, span, u0 + (u1 - u0) * k / perSpan, w));
    }
    if (out.empty()) out = s.control;
}

// Solves for a derivative at each point, then samples the cubic pieces between neighbours. A zero
// tangent means none was given; of any other only the direction counts.
void throughPoints(const std::vector<Pt>& pts, Pt startTangent, Pt endTangent, int perSpan, Chain& out) {
    out.clear();
    // Only neighbours are compared, so a closing copy of the first point stays. A chord of length
    // 0 would be a divisor in the rows below.
    std::vector<Pt> q;
    for (const Pt& p : pts)  // repeated points give no span
        if (q.empty() || std::hypot(p.x - q.back().x, p.y - q.back().y) > 0) q.push_back(p);
    const std::size_t n = q.size();
    // Two points without tangents are a plain segment; with a tangent they still go through the
    // solver and can bend.
    if (n < 3 && startTangent.x == 0 && startTangent.y == 0 && endTangent.x == 0 && endTangent.y == 0) {
        out = q;
        return;
    }
    if (n < 2) {
        out = q;
        return;
    }
    // Chord lengths as parameters; first derivatives d solved from the C2 conditions
    // h[i] d[i-1] + 2 (h[i-1] + h[i]) d[i] + h[i-1] d[i+1] = 3 (h[i] s[i-1] + h[i-1] s[i]),
    // with the end tangents given or estimated (unit length: chord length is about arc length).
    std::vector<double> h(n - 1);
    for (std::size_t i = 0; i + 1 < n; ++i) h[i] = std::hypot(q[i + 1].x - q[i].x, q[i + 1].y - q[i].y);
    const auto unit = [](Pt t) {
        const double l = std::hypot(t.x, t.y);
        return l > 0 ? Pt{t.x / l, t.y / l} : Pt{};
    };
    // Free ends: Akima's tangents from the chords next to the end (and two more beyond it,
    // continued from those), as CAD programs estimate them.
    const auto chord = [&](long k) {
        const long last = static_cast<long>(n) - 2;  // chords 0 to last
        const auto at = [&](long i) { return Pt{q[static_cast<std::size_t>(i) + 1].x - q[static_cast<std::size_t>(i)].x,
                                                q[static_cast<std::size_t>(i) + 1].y - q[static_cast<std::size_t>(i)].y}; };
        if (k >= 0 && k <= last) return at(k);
        // Chords (1, 0) and (1, 1) at the start continue backwards as (1, -1) and (1, -2). With a
        // single chord a and b are the same, so it is simply repeated.
        const Pt a = k < 0 ? at(0) : at(last), b = k < 0 ? at(std::min(1L, last)) : at(std::max(0L, last - 1));
        const double m = k == -1 || k == last + 1 ? 1 : 2;  // one or two chords beyond the end
        return Pt{a.x + m * (a.x - b.x), a.y + m * (a.y - b.y)};
    };
    const auto akima = [&](long k) {
        const auto cross = [](Pt a, Pt b) { return std::fabs(a.x * b.y - a.y * b.x); };
        const double a = cross(chord(k - 2), chord(k - 1)), b = cross(chord(k), chord(k + 1));
        // The straighter side weighs more: if the two chords before the point are parallel, a is 0
        // and the tangent follows them. Chords (1, -2), (1, -1), (1, 0), (1, 1) give a = b = 1, so
        // w = 0.5 and the tangent is (1, -0.5).
        const double w = a + b > 0 ? a / (a + b) : 0.5;
        const Pt before = chord(k - 1), after = chord(k);
        return Pt{(1 - w) * before.x + w * after.x, (1 - w) * before.y + w * after.y};
    };
    const bool fixedStart = startTangent.x != 0 || startTangent.y != 0;
    const bool fixedEnd = endTangent.x != 0 || endTangent.y != 0;
    if (!fixedStart) startTangent = akima(0);
    if (!fixedEnd) endTangent = akima(static_cast<long>(n) - 1);
    std::vector<Pt> d(n);
    for (int axis = 0; axis < 2; ++axis) {
        const auto at = [&](std::size_t i) { return axis == 0 ? q[i].x : q[i].y; };
        std::vector<double> a(n), b(n), c(n), r(n);
        // Rows: the end tangents (of unit length: chord length is about arc length); the inner
        // rows C2.
        b[0] = 1, c[0] = 0, r[0] = axis == 0 ? unit(startTangent).x : unit(startTangent).y;
        a[n - 1] = 0, b[n - 1] = 1, r[n - 1] = axis == 0 ? unit(endTangent).x : unit(endTangent).y;
        for (std::size_t i = 1; i + 1 < n; ++i) {
            const double si = (at(i + 1) - at(i)) / h[i], sp = (at(i) - at(i - 1)) / h[i - 1];
            a[i] = h[i];
            b[i] = 2 * (h[i - 1] + h[i]);
            c[i] = h[i - 1];
            r[i] = 3 * (h[i] * sp + h[i - 1] * si);
        }
        // No row exchange is needed: in the inner rows b is twice the sum of a and c, so the
        // divisor stays above 0.
        for (std::size_t i = 1; i < n; ++i) {  // tridiagonal elimination
            const double m = a[i] / b[i - 1];
            b[i] -= m * c[i - 1];
            r[i] -= m * r[i - 1];
        }
        std::vector<double> x(n);
        x[n - 1] = r[n - 1] / b[n - 1];
        for (std::size_t i = n - 1; i-- > 0;) x[i] = (r[i] - c[i] * x[i + 1]) / b[i];
        for (std::size_t i = 0; i < n; ++i) (axis == 0 ? d[i].x : d[i].y) = x[i];
    }
    out.push_back(q[0]);
    for (std::size_t i = 0; i + 1 < n; ++i)
        for (int k = 1; k <= perSpan; ++k) {
            // Derivatives are per unit of chord length, hence the factor h[i] for t from 0 to 1.
            // At t = 1 only h01 is left, so each piece ends on its given point.
            const double t = static_cast<double>(k) / perSpan, t2 = t * t, t3 = t2 * t;
            const double h00 = 2 * t3 - 3 * t2 + 1, h10 = t3 - 2 * t2 + t, h01 = -2 * t3 + 3 * t2, h11 = t3 - t2;
            out.push_back(Pt{h00 * q[i].x + h10 * h[i] * d[i].x + h01 * q[i + 1].x + h11 * h[i] * d[i + 1].x,
                             h00 * q[i].y + h10 * h[i] * d[i].y + h01 * q[i + 1].y + h11 * h[i] * d[i + 1].y});
        }
}

// Control points win over fit points. With fewer than two of either it returns false and leaves
// out untouched, which helixChain relies on to try its own groups.
bool splineChain(const Groups& groups, Chain& out) {
    Nurbs s;
    std::vector<Pt> fit;
    Pt startTangent, endTangent;
    int flags = 0;
    for (const Group& g : groups) {
        // Codes 10 to 21 after this marker give the helix's base and start, which would otherwise
        // be added to the control and fit points.
        if (g.code == 100 && g.value == "AcDbHelix") break;  // the helix's own groups follow
        switch (g.code) {
            case 70: flags = groupInt(g); break;
            case 71: s.degree = groupInt(g); break;
            case 40: s.knots.push_back(groupReal(g)); break;
            case 41: s.weights.push_back(groupReal(g)); break;
            case 10:
                // Code 10 starts a point and code 20 completes the latest one, so the order of the
                // groups matters.
                if (s.control.size() < kMostControlPoints) s.control.push_back(Pt{groupReal(g), 0});
                break;
            case 20:
                if (!s.control.empty()) s.control.back().y = groupReal(g);
                break;
            case 11:
                if (fit.size() < kMostControlPoints) fit.push_back(Pt{groupReal(g), 0});
                break;
            case 21:
                if (!fit.empty()) fit.back().y = groupReal(g);
                break;
            case 12: startTangent.x = groupReal(g); break;
            case 22: startTangent.y = groupReal(g); break;
            case 13: endTangent.x = groupReal(g); break;
            case 23: endTangent.y = groupReal(g); break;
            default: break;
        }
    }
    // Without bit 4 the weights read are dropped, and flattenNurbs then uses 1 for each.
    if (!(flags & 4)) s.weights.clear();
    if (s.control.size() >= 2) {
        flattenNurbs(s, kPerSpan, out);
        return true;
    }
    if (fit.size() >= 2) {
        // Bit 1 closes the curve by repeating the first point; if the data already ends there,
        // throughPoints drops the copy.
        if (flags & 1) fit.push_back(fit.front());
        throughPoints(fit, startTangent, endTangent, kPerSpan, out);
        return true;
    }
    return false;
}

// Without a usable spline the helix becomes one full circle around its base through its start
// point, heights being ignored: base (0, 0) and start (3, 4) give radius 5.
bool helixChain(const Groups& groups, Chain& out) {
    if (splineChain(groups, out)) return true;
    bool helix = false;
    Pt base, start;
    for (const Group& g : groups) {
        if (g.code == 100) helix = g.value == "AcDbHelix";
        if (!helix) continue;
        if (g.code == 10) base.x = groupReal(g);
        if (g.code == 20) base.y = groupReal(g);
        if (g.code == 11) start.x = groupReal(g);
        if (g.code == 21) start.y = groupReal(g);
    }
    const double r = std::hypot(start.x - base.x, start.y - base.y);
    if (!helix || r == 0) return false;
    const double a0 = std::atan2(start.y - base.y, start.x - base.x);
    out.clear();
    // Steps of 3.75 degrees make 97 points, the last back on the first to close the circle.
    for (int i = 0; i <= 96; ++i) {
        const double a = a0 + 2 * kPi * i / 96;
        out.push_back(Pt{base.x + r * std::cos(a), base.y + r * std::sin(a)});
    }
    return true;
}

}  // namespace drawpane
