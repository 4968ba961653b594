// Hatches of the whole drawing: boundary paths, solid fills and pattern lines.
#include <algorithm>
#include <cmath>

#include "drawpane/whole_geom.h"

namespace drawpane {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = kPi / 180;
constexpr long kMostPatternLines = 20000;  // lines of all families together
constexpr long kMostPieces = 400000;       // dashes and dots of all lines
constexpr long kMostCrossings = 2000000;   // of the boundary with the lines of one family
constexpr std::size_t kMostLoopPoints = 200000;
constexpr std::size_t kMostStyledLoops = 1000;

int steps(double sweep) { return boundedCount(std::fabs(sweep) / (2 * kPi) * 72, 4, 72); }

// Points of an elliptical arc from parameter t0 to t1 (either way round), the first one left out
// when the chain already ends there.
void ellipticArc(Pt c, Pt major, double ratio, double t0, double t1, Chain& out) {
    const Pt minor{-major.y * ratio, major.x * ratio};
    const int n = steps(t1 - t0);
    for (int i = 0; i <= n; ++i) {
        const double t = t0 + (t1 - t0) * i / n;
        out.push_back(Pt{c.x + major.x * std::cos(t) + minor.x * std::sin(t), c.y + major.y * std::cos(t) + minor.y * std::sin(t)});
    }
}

// The bulge arc from a to b (the end b left out).
void bulge(Pt a, Pt b, double bulgeValue, Chain& out) {
    const double dx = b.x - a.x, dy = b.y - a.y, chord = std::hypot(dx, dy);
    if (bulgeValue == 0 || chord == 0) {
        out.push_back(a);
        return;
    }
    const double angle = 4 * std::atan(bulgeValue);  // signed: counterclockwise when positive
    const double offset = chord / 2 / std::tan(angle / 2);
    const Pt c{(a.x + b.x) / 2 - dy / chord * offset, (a.y + b.y) / 2 + dx / chord * offset};
    const double r = std::hypot(a.x - c.x, a.y - c.y), a0 = std::atan2(a.y - c.y, a.x - c.x);
    const int n = steps(angle);
    for (int i = 0; i < n; ++i) {
        const double t = a0 + angle * i / n;
        out.push_back(Pt{c.x + r * std::cos(t), c.y + r * std::sin(t)});
    }
}

// Sweeps from degrees s to e: counterclockwise, or clockwise (the file then holds the angles
// mirrored), as radians.
void sweep(double s, double e, bool ccw, double& t0, double& t1) {
    if (!ccw) s = -s, e = -e;
    s = std::fmod(s, 360);
    e = std::fmod(e, 360);
    // Degrees the way the arc goes, up to one turn (a whole turn when the ends meet).
    double span = std::fmod((ccw ? e - s : s - e) + 720, 360);
    if (span <= 0) span = 360;
    t0 = s * kDegree;
    t1 = (ccw ? s + span : s - span) * kDegree;
}

void edgeSpline(GroupCursor& c, bool lastEdge, Chain& out) {
    Nurbs s;
    s.degree = c.integer(94);
    const bool rational = c.integer(73) != 0;
    c.integer(74);
    const int knots = std::clamp(c.integer(95), 0, 100000);
    const int controls = std::clamp(c.integer(96), 0, 100000);
    for (int i = 0; i < knots; ++i) s.knots.push_back(c.real(40));
    for (int i = 0; i < controls; ++i) {
        s.control.push_back(c.point(10));
        s.weights.push_back(rational ? c.optional(42, 1) : 1);
    }
    // Fit points (from R2010 on); a 97 ending the last edge is the path's count of sources.
    if (c.code() == 97 && (!lastEdge || c.codeAfter() == 97 || c.codeAfter() == 11 || c.codeAfter() == 12)) {
        const int fit = std::clamp(c.integer(97), 0, 100000);
        std::vector<Pt> points;
        for (int i = 0; i < fit; ++i) points.push_back(c.point(11));
        Pt t0, t1;
        if (c.code() == 12) t0 = c.point(12);
        if (c.code() == 13) t1 = c.point(13);
        if (controls < 2 && fit >= 2) {
            Chain through;
            throughPoints(points, t0, t1, 16, through);
            out.insert(out.end(), through.begin(), through.end());
            return;
        }
    }
    Chain curve;
    flattenNurbs(s, 16, curve);
    out.insert(out.end(), curve.begin(), curve.end());
}

bool readPath(GroupCursor& c, Chain& loop) {
    const int flags = c.integer(92);
    if (flags & 2) {  // a polyline
        const bool bulges = c.integer(72) != 0;
        c.integer(73);
        const int n = std::clamp(c.integer(93), 0, 1000000);
        std::vector<std::pair<Pt, double>> v;
        for (int i = 0; i < n && !c.atEnd(); ++i) {
            const Pt p = c.point(10);
            v.emplace_back(p, bulges ? c.optional(42, 0) : 0);
        }
        for (std::size_t i = 0; i < v.size() && loop.size() < kMostLoopPoints; ++i)
            bulge(v[i].first, v[(i + 1) % v.size()].first, v[i].second, loop);
    } else {
        const int edges = std::clamp(c.integer(93), 0, 1000000);
        for (int e = 0; e < edges && !c.atEnd() && loop.size() < kMostLoopPoints; ++e) {
            const int type = c.integer(72);
            if (type == 1) {
                loop.push_back(c.point(10));
                loop.push_back(c.point(11));
            } else if (type == 2) {
                const Pt centre = c.point(10);
                const double r = c.real(40), s = c.real(50), t = c.real(51);
                double t0, t1;
                sweep(s, t, c.integer(73) != 0, t0, t1);
                ellipticArc(centre, Pt{r, 0}, 1, t0, t1, loop);
            } else if (type == 3) {
                const Pt centre = c.point(10), major = c.point(11);
                const double ratio = c.real(40), s = c.real(50), t = c.real(51);
                double t0, t1;
                sweep(s, t, c.integer(73) != 0, t0, t1);
                ellipticArc(centre, major, ratio, t0, t1, loop);
            } else if (type == 4) {
                edgeSpline(c, e + 1 == edges, loop);
            } else {
                return false;
            }
        }
    }
    const int sources = c.code() == 97 ? c.integer(97) : 0;
    for (int i = 0; i < sources && c.code() == 330; ++i) c.real(330);
    return true;
}

// Even-odd: whether p lies inside the loop.
bool inside(const Chain& loop, Pt p) {
    bool in = false;
    for (std::size_t i = 0, j = loop.size() - 1; i < loop.size(); j = i++) {
        const Pt a = loop[i], b = loop[j];
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) in = !in;
    }
    return in;
}

// The loops of a hatch style: 0 all (even-odd), 1 the outermost and their islands, 2 the outermost.
std::vector<Chain> styled(std::vector<Chain> loops, int style) {
    // Each loop's depth is counted against every other one: with very many, all are kept.
    if ((style != 1 && style != 2) || loops.size() > kMostStyledLoops) return loops;
    std::vector<Chain> kept;
    for (std::size_t i = 0; i < loops.size(); ++i) {
        int depth = 0;
        for (std::size_t j = 0; j < loops.size(); ++j)
            if (j != i && !loops[i].empty() && inside(loops[j], loops[i].front())) ++depth;
        if (depth <= 2 - style) kept.push_back(loops[i]);
    }
    return kept;
}

struct PatternLine {
    double angle = 0;
    Pt base, offset;
    std::vector<double> dashes;
};

// The pattern lines of one family inside the loops.
bool family(const PatternLine& f, const std::vector<Chain>& loops, double finest, long& linesLeft, long& piecesLeft,
            HatchShape& out) {
    const Pt d{std::cos(f.angle), std::sin(f.angle)};
    Pt n{-d.y, d.x};
    double spacing = f.offset.x * n.x + f.offset.y * n.y;
    if (spacing < 0) {  // measured the way the lines follow each other
        n = Pt{-n.x, -n.y};
        spacing = -spacing;
    }
    if (!std::isfinite(spacing) || spacing == 0) return true;
    if (spacing < finest) return false;
    double lo = 1e300, hi = -1e300;
    for (const Chain& l : loops)
        for (const Pt& p : l) {
            const double k = ((p.x - f.base.x) * n.x + (p.y - f.base.y) * n.y) / spacing;
            lo = std::min(lo, k);
            hi = std::max(hi, k);
        }
    if (!(lo <= hi) || !(std::fabs(lo) < 1e15) || !(std::fabs(hi) < 1e15)) return true;  // lines beyond counting
    if (hi - lo > static_cast<double>(linesLeft)) return false;
    const long first = static_cast<long>(std::ceil(lo)), last = static_cast<long>(std::floor(hi));
    if (last - first + 1 > linesLeft) return false;
    linesLeft -= last - first + 1;
    double period = 0;
    bool inked = f.dashes.empty();
    for (double e : f.dashes) {
        period += std::fabs(e);
        inked = inked || e >= 0;
    }
    if (!inked) return true;  // gaps alone
    const bool plain = f.dashes.empty() || period < 2 * finest;
    const auto origin = [&](double k) { return Pt{f.base.x + f.offset.x * k, f.base.y + f.offset.y * k}; };
    // Where the boundary crosses each line, along it: each edge adds a crossing to the lines
    // between its ends (line k holds the points whose projection on n is k spacings).
    std::vector<std::vector<double>> crossings(static_cast<std::size_t>(last - first + 1));
    long crossingsLeft = kMostCrossings;
    for (const Chain& l : loops)
        for (std::size_t i = 0; i < l.size(); ++i) {
            const Pt a = l[i], b = l[(i + 1) % l.size()];
            const double ka = ((a.x - f.base.x) * n.x + (a.y - f.base.y) * n.y) / spacing;
            const double kb = ((b.x - f.base.x) * n.x + (b.y - f.base.y) * n.y) / spacing;
            if (!std::isfinite(ka) || !std::isfinite(kb)) continue;
            const double low = static_cast<double>(first), high = static_cast<double>(last);
            const long k0 = static_cast<long>(std::clamp(std::ceil(std::min(ka, kb)), low, high + 1));
            const long k1 = static_cast<long>(std::clamp(std::ceil(std::max(ka, kb)) - 1, low - 1, high));
            for (long line = k0; line <= k1; ++line) {
                if (--crossingsLeft < 0) return false;
                const double k = static_cast<double>(line), t = (ka - k) / (ka - kb);
                const Pt o = origin(k);
                crossings[static_cast<std::size_t>(line - first)].push_back((a.x + (b.x - a.x) * t - o.x) * d.x +
                                                                            (a.y + (b.y - a.y) * t - o.y) * d.y);
            }
        }
    for (long line = first; line <= last; ++line) {
        const double k = static_cast<double>(line);
        const Pt o = origin(k);
        std::vector<double>& cuts = crossings[static_cast<std::size_t>(line - first)];
        std::sort(cuts.begin(), cuts.end());
        const auto at = [&](double s) { return Pt{o.x + d.x * s, o.y + d.y * s}; };
        for (std::size_t i = 0; i + 1 < cuts.size(); i += 2) {
            const double s0 = cuts[i], s1 = cuts[i + 1];
            if (plain) {
                if (--piecesLeft < 0) return true;
                out.lines.emplace_back(at(s0), at(s1));
                continue;
            }
            // The dashes start at the line's own origin (the base point moved k offsets, which
            // shifts them along the line too).
            double s = std::floor(s0 / period) * period;
            for (std::size_t e = 0; s < s1; e = (e + 1) % f.dashes.size()) {
                const double len = std::fabs(f.dashes[e]);
                if (f.dashes[e] >= 0) {
                    const double a = std::max(s, s0), b = std::min(s + len, s1);
                    if (f.dashes[e] == 0 && s >= s0) {
                        if (--piecesLeft < 0) return true;
                        out.dots.push_back(at(s));
                    } else if (b > a) {
                        if (--piecesLeft < 0) return true;
                        out.lines.emplace_back(at(a), at(b));
                    }
                }
                s += len;
            }
        }
    }
    return true;
}

}  // namespace

bool hatchShape(const Groups& groups, double finest, HatchShape& out) {
    out = HatchShape{};
    GroupCursor c(groups);
    std::string pattern;
    int solid = 0;
    double normalZ = 1;
    for (const Group& g : groups) {
        if (g.code == 91) break;
        if (g.code == 2) pattern = g.value;
        if (g.code == 70) solid = groupInt(g);
        if (g.code == 230) normalZ = groupReal(g);
    }
    if (!c.seek(91)) return false;
    const int paths = std::clamp(c.integer(91), 0, 100000);
    std::vector<Chain> loops;
    for (int i = 0; i < paths && !c.atEnd(); ++i) {
        Chain loop;
        if (!readPath(c, loop)) break;
        if (loop.size() >= 2) loops.push_back(std::move(loop));
    }
    const int style = c.integer(75);
    std::vector<PatternLine> lines;
    if (c.seek(78)) {
        const int count = std::clamp(c.integer(78), 0, 1000);
        for (int i = 0; i < count && c.code() == 53; ++i) {
            PatternLine l;
            l.angle = c.real(53) * kDegree;
            l.base = Pt{c.real(43), c.real(44)};
            l.offset = Pt{c.real(45), c.real(46)};
            const int dashes = std::clamp(c.integer(79), 0, 1000);
            for (int k = 0; k < dashes && c.code() == 49; ++k) l.dashes.push_back(c.real(49));
            lines.push_back(l);
        }
    }
    out.loops = styled(std::move(loops), style);
    out.solid = solid == 1 || pattern == "SOLID";
    if (!out.solid && finest > 0 && !out.loops.empty()) {
        long linesLeft = kMostPatternLines, piecesLeft = kMostPieces;
        for (const PatternLine& l : lines)
            if (!family(l, out.loops, finest, linesLeft, piecesLeft, out)) {
                out.solid = true;  // too fine to draw line by line: it looks filled
                out.lines.clear();
                out.dots.clear();
                break;
            }
    }
    if (normalZ < 0) {  // seen from below: the entity's x runs the other way
        for (Chain& l : out.loops)
            for (Pt& p : l) p.x = -p.x;
        for (auto& [a, b] : out.lines) a.x = -a.x, b.x = -b.x;
        for (Pt& p : out.dots) p.x = -p.x;
    }
    return !out.loops.empty();
}

}  // namespace drawpane
