// Annotations: feature control frames (TOLERANCE), leaders (LEADER, MULTILEADER) with their
// arrowheads, text and blocks, tables through their blocks, and shapes as markers.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <utility>

#include "drawpane/whole_figure.h"

namespace drawpane::figure {

namespace {

// These operators and length let the code below treat points as plane vectors as well as
// positions.
Point operator+(Point a, Point b) { return Point{a.x + b.x, a.y + b.y}; }
Point operator-(Point a, Point b) { return Point{a.x - b.x, a.y - b.y}; }
Point operator*(Point a, double k) { return Point{a.x * k, a.y * k}; }
double length(Point a) { return std::hypot(a.x, a.y); }

// A coordinate pair keeps its y under the x code plus 10, so codeX 10 reads groups 10 and 20. A
// missing group counts as 0.
Point point(const Groups& groups, int codeX) {
    return Point{real(groups, codeX, 0), real(groups, codeX + 10, 0)};
}

// An arrowhead, its tip at `tip`, pointing away from `from`: the block of the arrow's block
// record (its x axis towards the tip, one unit the size), or else closed and filled.
void arrowhead(Point tip, Point from, double size, int color, const std::string& block, const Tables& tables,
               Figure& out) {
    // The vector runs from the tip back along the line, so u points away from the tip and the
    // head's body lies on the leader itself.
    const Point d = from - tip;
    const double n = length(d);
    // The negated test also turns away a size that is not a number, and the zero length must be
    // caught before the division below.
    if (!(size > 0) || n == 0) return;
    const Point u = d * (1 / n);
    if (const auto name = tables.blockNames.find(block); !block.empty() && name != tables.blockNames.end()) {
        // The block's x axis maps to -u times size and its y axis to that turned a quarter
        // counterclockwise, with the block's base point on the tip. With tip (0,0), from (10,0)
        // and size 2 the matrix is -2, 0, 0, -2, so block point (-1,0) lands on the line at (2,0).
        out.blocks.push_back(
            Placed{name->second, -u.x * size, u.y * size, -u.y * size, -u.x * size, tip.x, tip.y, color});
        return;
    }
    // Half the base is a sixth of the size, so the head is three times as long as it is wide. For
    // size 3 along the x axis the base corners are (3, 0.5) and (3, -0.5).
    const Point across{-u.y * size / 6, u.x * size / 6};
    const Point base = tip + u * size;
    out.strokes.push_back(Stroke{{tip, base + across, base - across}, true, true, color});
}

// A curve through the points (a leader drawn as a spline): cubic pieces with the tangent
// at each point along its neighbours' chord, parameters by chord length.
std::vector<Point> smooth(const std::vector<Point>& p) {
    const std::size_t n = p.size();
    // Two points have no neighbour to bend towards, so they stay a straight line; this also covers
    // an empty list before p[0] is read.
    if (n < 3) return p;
    std::vector<double> t(n, 0);
    // The small floor keeps the parameters strictly increasing when two points coincide, so
    // neither the tangents nor the steps divide by zero.
    for (std::size_t i = 1; i < n; ++i) t[i] = t[i - 1] + std::max(length(p[i] - p[i - 1]), 1e-12);
    std::vector<Point> m(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The first and last points have one neighbour only, so their tangent is the chord of the
        // end piece.
        const std::size_t a = i == 0 ? 0 : i - 1, b = i + 1 == n ? i : i + 1;
        m[i] = (p[b] - p[a]) * (1 / (t[b] - t[a]));
    }
    constexpr int kSteps = 16;
    std::vector<Point> out{p[0]};
    // Cubic Hermite pieces: each starts at k = 1 because its first point is the end of the piece
    // before. At s = 1 only the p[i + 1] term remains, so the curve passes through the given
    // points; three points give 1 + 2 * 16 = 33.
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const double h = t[i + 1] - t[i];
        for (int k = 1; k <= kSteps; ++k) {
            const double s = static_cast<double>(k) / kSteps, s2 = s * s, s3 = s2 * s;
            out.push_back(p[i] * (2 * s3 - 3 * s2 + 1) + m[i] * ((s3 - 2 * s2 + s) * h) + p[i + 1] * (3 * s2 - 2 * s3) +
                          m[i + 1] * ((s3 - s2) * h));
        }
    }
    return out;
}

// The dimension style of a record (group 3) with the overrides its extended data holds
// (1000 DSTYLE, then pairs of 1070 variable code and value).
DimStyle dimStyleOf(const Groups& groups, const Tables& tables) {
    const std::string* name = text(groups, 3);
    // A copy, so that the overrides change this record's style and leave the shared table as it
    // was.
    DimStyle s = tables.dimStyle(name ? *name : "STANDARD");
    bool overrides = false;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const Group& g = groups[i];
        // Each 1000 string sets the state anew, so a later string other than DSTYLE ends the
        // overrides. The 1070 groups outside them are not read as variables.
        if (g.code == 1000) overrides = g.value == "DSTYLE";
        if (!overrides || g.code != 1070 || i + 1 >= groups.size()) continue;
        const int variable = std::atoi(g.value.c_str());
        if (variable == 341) {  // a handle (1005)
            // The increment passes the handle along with its code; the loop's own step then goes
            // on to the next pair.
            s.leaderArrow = groups[++i].value;
            continue;
        }
        const double v = std::strtod(groups[i + 1].value.c_str(), nullptr);
        if (!std::isfinite(v)) continue;
        // A variable not listed here is still passed with its value by the increment below.
        // Otherwise a value that is itself a 1070 group, such as 40, would be taken for the next
        // variable code.
        if (variable == 40) s.scale = v;
        else if (variable == 41) s.arrow = v;
        else if (variable == 140) s.textHeight = v;
        else if (variable == 147) s.gap = v;
        else if (variable == 77) s.textAbove = std::fabs(v) < 2e9 ? static_cast<int>(v) : s.textAbove;
        ++i;
    }
    // The callers multiply text height, gap and arrow size by the scale, so a zero would shrink
    // them all to nothing.
    if (s.scale == 0) s.scale = 1;
    return s;
}

// The geometric characteristics of the GDT font drawn in a square cell (0 to 1 both ways, y
// up): M starts a line at x y, L goes on to x y, O is a circle about x y of radius r, A an arc
// about x y of radius r from a0 to a1 degrees.
struct Glyph {
    char letter;
    const char* path;
};
// Each path with lines opens them with an M. An L extends whichever stroke is last in the figure,
// and when a glyph is drawn that is the frame of its cell.
constexpr Glyph kGlyphs[] = {
    {'a', "M.8 .25 L.2 .25 L.7 .75"},                       // angularity
    {'b', "M.2 .25 L.8 .25 M.5 .25 L.5 .8"},                // perpendicularity
    {'c', "M.2 .3 L.65 .3 L.8 .7 L.35 .7 L.2 .3"},          // flatness
    {'d', "A.5 .3 .3 0 180 M.2 .3 L.8 .3"},                 // profile of a surface
    {'e', "O.5 .5 .28"},                                    // circularity
    {'f', "M.3 .25 L.5 .8 M.5 .25 L.7 .8"},                 // parallelism
    {'g', "O.5 .5 .2 M.2 .2 L.42 .8 M.58 .2 L.8 .8"},       // cylindricity
    {'h', "M.25 .25 L.75 .75 M.55 .72 L.75 .75 L.72 .55"},  // circular runout
    {'i', "M.3 .3 L.7 .3 M.2 .5 L.8 .5 M.3 .7 L.7 .7"},     // symmetry
    {'j', "O.5 .5 .22 M.5 .15 L.5 .85 M.15 .5 L.85 .5"},    // position
    {'k', "A.5 .3 .3 0 180"},                               // profile of a line
    {'r', "O.5 .5 .14 O.5 .5 .3"},                          // concentricity
    {'t', "M.2 .25 L.45 .25 M.2 .25 L.45 .75 M.45 .25 L.7 .75 "
          "M.3 .72 L.45 .75 L.48 .6 M.55 .72 L.7 .75 L.73 .6"},  // total runout
    {'u', "M.2 .5 L.8 .5"},                                      // straightness
};

// The diameter and the modifiers as text, other symbols as their letters.
std::string modifier(char c) {
    // A letter that has a drawn glyph also comes through here and is returned as itself, which
    // gives its cell a text to fall back on.
    switch (c) {
        case 'n': return "%%c";
        case 'm': return "(M)";
        case 'l': return "(L)";
        case 's': return "(S)";
        case 'p': return "(P)";
        default: return std::string(1, c);
    }
}

// One compartment of a row. When glyph is set it is drawn in place of the text; the text is filled
// all the same, since a cell with blank text is skipped.
struct Cell {
    std::string text;
    const Glyph* glyph = nullptr;  // a characteristic alone in its cell
};

// The cells of a feature control frame's row: %%v between them, a symbol of the GDT font
// as {\Fgdt;x}.
std::vector<Cell> cells(std::string_view row) {
    // There is at least one cell from the start, so out.back() is valid throughout. The row
    // {\Fgdt;j}%%v{\Fgdt;n}0.5{\Fgdt;m}%%vA gives the position glyph, then %%c0.5(M), then A.
    std::vector<Cell> out(1);
    for (std::size_t i = 0; i < row.size();) {
        if (row.compare(i, 3, "%%v") == 0 || row.compare(i, 3, "%%V") == 0) {
            out.emplace_back();
            i += 3;
        } else if (row.compare(i, 7, "{\\Fgdt;") == 0 || row.compare(i, 7, "{\\fgdt;") == 0) {
            // Without a closing brace find gives npos, and the minimum takes the rest of the row
            // as symbols; i then goes past the end and the loop stops.
            const std::size_t end = std::min(row.find('}', i), row.size());
            const std::string_view symbols = row.substr(i + 7, end - i - 7);
            const auto glyph = std::find_if(std::begin(kGlyphs), std::end(kGlyphs), [&](const Glyph& g) {
                return symbols.size() == 1 && symbols[0] == g.letter;
            });
            // A glyph is taken only as the first thing in its cell, and only when the braces hold
            // a single letter of the table.
            if (glyph != std::end(kGlyphs) && out.back().text.empty()) out.back().glyph = glyph;
            for (const char c : symbols) out.back().text += modifier(c);
            i = end + 1;
        } else {
            if (out.back().glyph) out.back().glyph = nullptr;  // more than the symbol: as text
            out.back().text += row[i++];
        }
    }
    return out;
}

// A glyph's path in the square cell `map` takes from its units to the drawing.
template <typename Map>
void drawGlyph(const Glyph& glyph, const Map& map, double side, double rotation, Figure& out) {
    const char* p = glyph.path;
    // Reads one number and moves p behind it. strtod skips leading spaces, and the path must hold
    // a number at this place or p would not advance.
    const auto next = [&p] {
        char* end = nullptr;
        const double v = std::strtod(p, &end);
        p = end;
        return v;
    };
    // The spaces between commands match neither branch and are passed over one at a time.
    while (*p) {
        const char op = *p++;
        if (op == 'M' || op == 'L') {
            // Separate declarators are evaluated in order, so x is read before y; two calls to
            // next() as arguments of one function would have no such guarantee.
            const double x = next(), y = next();
            if (op == 'M' || out.strokes.empty()) out.strokes.push_back(Stroke{});
            out.strokes.back().points.push_back(map(x, y));
        } else if (op == 'O' || op == 'A') {
            const double x = next(), y = next(), r = next();
            const double a0 = op == 'A' ? next() : 0, a1 = op == 'A' ? next() : 360;
            constexpr double kDegree = 3.14159265358979323846 / 180;
            // The map moves and turns points only, so the radius has to be scaled by the cell's
            // side and the angles turned by the rotation here.
            out.arcs.push_back(Arc{map(x, y), r * side, a0 * kDegree + rotation, a1 * kDegree + rotation, op == 'O'});
        }
    }
}

// The numbers of a MULTILEADER's context data (between 300 CONTEXT_DATA{ and 301 }) outside
// its leaders: the scale, the text and the block.
struct MleaderContext {
    double scale = 1, charHeight = 0, arrowSize = 0, width = 0, spacing = 1, blockRotation = 0;
    Point textAt, textDirection{1, 0}, blockAt, blockScale{1, 1};
};
// The group code of each real in the context, paired with the member it fills; a further number
// needs only a row here and its member.
constexpr std::pair<int, double MleaderContext::*> kContextReals[] = {
    {40, &MleaderContext::scale},
    {41, &MleaderContext::charHeight},
    {140, &MleaderContext::arrowSize},
    {43, &MleaderContext::width},
    {45, &MleaderContext::spacing},
    {46, &MleaderContext::blockRotation},
};
// The codes are those of x; setContext finds y at the code plus 10, so 12 and 22 both fill textAt.
constexpr std::pair<int, Point MleaderContext::*> kContextPoints[] = {
    {12, &MleaderContext::textAt},
    {13, &MleaderContext::textDirection},
    {15, &MleaderContext::blockAt},
    {16, &MleaderContext::blockScale},
};

// Returns true when the code belonged to a table and has been stored, which tells the caller to
// leave that group alone. A code in these tables therefore never reaches the caller's own switch.
bool setContext(MleaderContext& c, int code, double v) {
    for (const auto& [k, field] : kContextReals)
        if (k == code) return c.*field = v, true;
    for (const auto& [k, field] : kContextPoints) {
        if (k == code) return (c.*field).x = v, true;
        if (k + 10 == code) return (c.*field).y = v, true;
    }
    return false;
}

}  // namespace

int rawColor(long long raw) {
    // Masking after the shift gives the same kind byte whether the number is written unsigned or
    // as a negative 32-bit value: -1073741824 is 0xC0000000, so it yields 0xC0, by layer.
    switch ((raw >> 24) & 0xFF) {
        case 0xC0: return kByLayer;
        case 0xC1: return kByBlock;
        case 0xC3: return static_cast<int>(raw & 0xFF);
        default: return kEntityColor;
    }
}

bool tolerance(const Groups& groups, const Tables& tables, Figure& out) {
    const std::string* value = text(groups, 1);
    if (!value || value->empty()) return false;
    const DimStyle style = dimStyleOf(groups, tables);
    // The gap is at least a quarter of the text height, which keeps text off the frame when the
    // style's gap is zero or negative. The default style gives h = 0.18 and gap = 0.09.
    const double h = style.textHeight * style.scale, gap = std::max(style.gap * style.scale, h / 4);
    if (!(h > 0)) return false;
    const double rowHeight = 2 * h;
    const Point at = point(groups, 10);
    // Only the ratio of the direction's parts counts, so it need not be of unit length. Without
    // group 11 the frame lies level.
    const double rotation = text(groups, 11) ? std::atan2(real(groups, 21, 0), real(groups, 11, 1)) : 0;
    const double cs = std::cos(rotation), sn = std::sin(rotation);
    // Takes frame coordinates, x along the row and y up from the insertion point, to the drawing.
    // Everything below is laid out unrotated and goes through this map.
    const auto map = [&](double x, double y) { return Point{at.x + x * cs - y * sn, at.y + x * sn + y * cs}; };
    // Rows from top to bottom, the insertion point halfway up the left side of the first.
    std::vector<std::string_view> rows;
    std::string_view rest = *value;
    for (;;) {
        // The two characters ^J separate rows. The part after the last one is a row too, and an
        // empty row draws nothing but still takes its height.
        const std::size_t split = rest.find("^J");
        rows.push_back(rest.substr(0, split));
        if (split == std::string_view::npos) break;
        rest = rest.substr(split + 2);
    }
    double top = rowHeight / 2;
    for (std::string_view row : rows) {
        double x = 0;
        for (const Cell& cell : cells(row)) {
            // The skip comes before x moves on, so a blank cell leaves no space and the next one
            // closes up to the left.
            if (cell.text.find_first_not_of(' ') == std::string::npos) continue;  // no datum: no frame
            // A glyph needs a square cell because its path is in units of 0 to 1 both ways. Text
            // gets a gap on both sides and never less than a square.
            const double width = cell.glyph ? rowHeight : std::max(textWidth(cell.text, h) + 2 * gap, rowHeight);
            out.strokes.push_back(Stroke{
                {map(x, top), map(x + width, top), map(x + width, top - rowHeight), map(x, top - rowHeight)}, true});
            if (cell.glyph) {
                // Copies for the lambda, named for the cell's lower left corner, from which the
                // glyph's units are measured.
                const double left = x, bottom = top - rowHeight;
                drawGlyph(
                    *cell.glyph, [&](double u, double v) { return map(left + u * rowHeight, bottom + v * rowHeight); },
                    rowHeight, rotation, out);
            } else {
                out.runs.push_back(
                    Run{map(x + width / 2, top - rowHeight / 2 - h / 2), h, rotation, cell.text, Align::centre});
            }
            x += width;
        }
        top -= rowHeight;
    }
    return !out.empty();
}

bool leader(const Groups& groups, const Tables& tables, Figure& out) {
    std::vector<Point> vertices;
    // Group 10 opens a vertex and the 20 after it completes it, so the order of the groups
    // matters. A 20 before any 10 is ignored.
    for (std::size_t i = 0; i < groups.size(); ++i)
        if (groups[i].code == 10) vertices.push_back(Point{std::strtod(groups[i].value.c_str(), nullptr), 0});
        else if (groups[i].code == 20 && !vertices.empty())
            vertices.back().y = std::strtod(groups[i].value.c_str(), nullptr);
    if (vertices.size() < 2) return false;
    const DimStyle style = dimStyleOf(groups, tables);
    // A hook line to the text: along the horizontal direction, the gap and the text's width.
    const double textWidth = real(groups, 41, 0);
    if (integer(groups, 73, 3) == 0 && integer(groups, 75, 0) == 1 && style.textAbove != 0 && textWidth > 0) {
        Point hook{real(groups, 211, 1), real(groups, 221, 0)};
        const double n = length(hook);
        if (n > 0) {
            // Dividing by n makes the length right for a direction of any size. A gap of 0.09 at
            // scale 1 and a text 2 wide give a hook of 2.09, reversed when group 74 is 1.
            hook = hook * ((integer(groups, 74, 0) == 1 ? -1 : 1) * (style.gap * style.scale + textWidth) / n);
            vertices.push_back(vertices.back() + hook);
        }
    }
    // The hook is already among the vertices, so a spline leader curves on through it.
    out.strokes.push_back(Stroke{integer(groups, 72, 0) == 1 ? smooth(vertices) : vertices, false});
    if (integer(groups, 71, 1) != 0)
        arrowhead(vertices[0], vertices[1], style.arrow * style.scale, kEntityColor, style.leaderArrow, tables, out);
    return true;
}

bool multileader(const Groups& groups, const Tables& tables, Figure& out) {
    // Where the reader stands in the nested sections. The same code means different things in
    // each: 304 is the text in the context but opens a line within a leader. Codes 300, 302 and
    // 304 go inwards; 305, 303 and 301 come back out.
    enum Where {
        outer,
        context,
        leaderData,
        leaderLine
    } where = outer;
    // One leader: its lines share the end point last, from which the dogleg runs on to the
    // content.
    struct Leader {
        Point last, dogleg{1, 0};
        double doglegLength = 0;
        std::vector<std::vector<Point>> lines;
    };
    std::vector<Leader> leaders;
    MleaderContext c;
    std::string content, blockHandle, arrowBlock;
    bool hasText = false, hasBlock = false, dogleg = true;
    int alignment = 1, textColor = kEntityColor, blockColor = kEntityColor, lineColor = kEntityColor, type = 1;
    int attachmentDirection = 0;
    for (const Group& g : groups) {
        const double v = std::strtod(g.value.c_str(), nullptr);
        // Converting a double outside the integer's range is undefined, so large values become 0
        // here and in k, as do infinities and NaN.
        const long long raw = std::fabs(v) < 9e18 ? static_cast<long long>(v) : 0;
        const int k = std::fabs(v) < 2e9 ? static_cast<int>(v) : 0;
        switch (where) {
            case outer:
                if (g.code == 300) where = context;
                else if (g.code == 170) type = k;
                else if (g.code == 91) lineColor = rawColor(raw);
                else if (g.code == 291) dogleg = v != 0;
                else if (g.code == 271) attachmentDirection = k;
                else if (g.code == 342) arrowBlock = g.value;
                break;
            case context:
                if (setContext(c, g.code, v)) break;
                switch (g.code) {
                    case 301: where = outer; break;
                    case 302:
                        where = leaderData;
                        // The leader is added on entering the section, and a line likewise on 304,
                        // so the back() calls in the inner states have an element to refer to.
                        leaders.emplace_back();
                        break;
                    case 290: hasText = v != 0; break;
                    case 296: hasBlock = v != 0; break;
                    case 304: content = g.value; break;
                    case 171: alignment = k; break;
                    case 90: textColor = rawColor(raw); break;
                    case 341: blockHandle = g.value; break;
                    case 93: blockColor = rawColor(raw); break;
                    default: break;
                }
                break;
            case leaderData:
                switch (g.code) {
                    case 303: where = context; break;
                    case 304:
                        where = leaderLine;
                        leaders.back().lines.emplace_back();
                        break;
                    case 10: leaders.back().last.x = v; break;
                    case 20: leaders.back().last.y = v; break;
                    case 11: leaders.back().dogleg.x = v; break;
                    case 21: leaders.back().dogleg.y = v; break;
                    case 40: leaders.back().doglegLength = v; break;
                    default: break;
                }
                break;
            case leaderLine:
                if (g.code == 305) where = leaderData;
                else if (g.code == 10) leaders.back().lines.back().push_back(Point{v, 0});
                else if (g.code == 20 && !leaders.back().lines.back().empty()) leaders.back().lines.back().back().y = v;
                break;
        }
    }
    // Type 0 draws no leaders, type 2 draws curves and the others straight lines; text and block
    // below are drawn regardless.
    if (type != 0) {
        for (const Leader& l : leaders) {
            Point toContent;  // the landing: the dogleg vector, its length the dogleg's
            // toContent stays zero when the dogleg is switched off, has no direction, or the
            // attachment direction is not 0. A vector (2,0) with length 0.5 gives (0.5,0).
            if (const double n = length(l.dogleg); n > 0 && attachmentDirection == 0 && dogleg)
                toContent = l.dogleg * (l.doglegLength / n);
            for (const std::vector<Point>& line : l.lines) {
                std::vector<Point> v = line;
                // The stored points of a line stop short of the shared end, so it is added here. A
                // line without points of its own has only this one and, lacking a dogleg, is
                // dropped below.
                v.push_back(l.last);
                if (length(toContent) > 0) v.push_back(l.last + toContent);
                if (v.size() < 2) continue;
                // Must come before the stroke, which may move v away and leave nothing to read the
                // tip from.
                arrowhead(v[0], v[1], c.arrowSize, lineColor, arrowBlock, tables, out);
                out.strokes.push_back(Stroke{type == 2 ? smooth(v) : std::move(v), false, false, lineColor});
            }
        }
    }
    if (hasText && !content.empty() && c.charHeight > 0) {
        // One number serves twice: 1 to 3 are the top row's attachment points, and one less is the
        // matching Align. So 2 is top centre with centred lines.
        const int attachment = std::clamp(alignment, 1, 3);
        const double width = c.width * c.scale;
        Layout layout =
            layOut(content, c.charHeight, width, std::clamp(c.spacing, 0.25, 4.0), static_cast<Align>(attachment - 1));
        // Only runs without a colour of their own take the text colour, so colours set inside the
        // content win.
        for (Run& r : layout.runs)
            if (r.color == kEntityColor) r.color = textColor;
        // Without a wrapping width the box is as wide as the laid out text, so that centre and
        // right attachments still have an edge to measure from.
        place(layout, attachment, width > 0 ? width : layout.width, c.textAt,
              std::atan2(c.textDirection.y, c.textDirection.x), out);
    }
    if (hasBlock) {
        const auto name = tables.blockNames.find(blockHandle);
        if (name != tables.blockNames.end()) {
            const double cs = std::cos(c.blockRotation), sn = std::sin(c.blockRotation);
            // Scales first, then turns. A quarter turn with scale (2,1) gives 0, -1, 2, 0, so
            // block point (1,0) goes to (0,2) from blockAt.
            out.blocks.push_back(Placed{name->second, cs * c.blockScale.x, -sn * c.blockScale.y, sn * c.blockScale.x,
                                        cs * c.blockScale.y, c.blockAt.x, c.blockAt.y, blockColor});
        }
    }
    return !out.empty();
}

bool table(const Groups& groups, const Tables&, Figure& out) {
    const std::string* name = text(groups, 2);
    if (!name) return false;
    const Point at = point(groups, 10);
    // The matrix 1, 0, 0, 1 keeps the block's own size and direction and only moves it to the
    // insertion point.
    out.blocks.push_back(Placed{*name, 1, 0, 0, 1, at.x, at.y});
    return true;
}

bool shape(const Groups& groups, const Tables&, Figure& out) {
    // No shape file at hand: a square of the shape's size with its diagonals, turned as it is.
    const double size = real(groups, 40, 0);
    if (!(size > 0)) return false;
    const Point at = point(groups, 10);
    const double rotation = real(groups, 50, 0) * 3.14159265358979323846 / 180;
    // The width factor stretches x alone. Its floor of 0.01 keeps a zero or negative factor from
    // flattening or mirroring the marker.
    const double sx = size * std::max(real(groups, 41, 1), 0.01);
    const double cs = std::cos(rotation), sn = std::sin(rotation);
    const auto map = [&](double x, double y) { return Point{at.x + x * cs - y * sn, at.y + x * sn + y * cs}; };
    // The insertion point is the lower left corner of the marker, and the rotation turns it about
    // that corner.
    out.strokes.push_back(Stroke{{map(0, 0), map(sx, 0), map(sx, size), map(0, size)}, true});
    out.strokes.push_back(Stroke{{map(0, 0), map(sx, size)}, false});
    out.strokes.push_back(Stroke{{map(sx, 0), map(0, size)}, false});
    return true;
}

}  // namespace drawpane::figure
