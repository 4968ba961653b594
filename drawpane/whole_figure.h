// DRAWPANE: the annotation kinds of the whole drawing (multiline text, tolerances, leaders,
// multileaders, shapes) and proxy graphics, each made from the groups of its record into a
// figure of strokes, arcs, runs of text and placed blocks in drawing units, which the whole
// drawing's painter places and draws.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "drawpane/whole_geom.h"

namespace drawpane::figure {

struct Point {
    double x = 0, y = 0;
};

using drawpane::Group;
using drawpane::Groups;

// The colour of a piece: an AutoCAD colour index, kByLayer, kByBlock, or the entity's own.
constexpr int kEntityColor = -1;
constexpr int kByBlock = 0;
constexpr int kByLayer = 256;

struct Stroke {
    std::vector<Point> points;
    bool closed = false;
    bool filled = false;  // a filled polygon (three points or more)
    int color = kEntityColor;
};
// Counterclockwise from a0 to a1 (radians, a1 > a0); a whole circle when full.
struct Arc {
    Point centre;
    double radius = 0, a0 = 0, a1 = 0;
    bool full = false;
    int color = kEntityColor;
};
enum class Align {
    left,
    centre,
    right
};
// A run of text on its baseline; height is that of the capitals, rotation in radians.
struct Run {
    Point at;
    double height = 0, rotation = 0;
    std::string text;
    Align align = Align::left;
    int color = kEntityColor;
};
// A block placed by x' = a x + b y + e, y' = c x + d y + f from the block's own coordinates
// less its base point.
struct Placed {
    std::string name;
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    int color = kEntityColor;
};

struct Figure {
    std::vector<Stroke> strokes;
    std::vector<Arc> arcs;
    std::vector<Run> runs;
    std::vector<Placed> blocks;
    bool empty() const { return strokes.empty() && arcs.empty() && runs.empty() && blocks.empty(); }
    void clear() {
        strokes.clear();
        arcs.clear();
        runs.clear();
        blocks.clear();
    }
};

// What of the tables the figures need: dimension styles by name, block names by the handle
// of their block record.
struct DimStyle {
    double scale = 1;          // DIMSCALE
    double arrow = 0.18;       // DIMASZ
    double textHeight = 0.18;  // DIMTXT
    double gap = 0.09;         // DIMGAP
    int textAbove = 1;         // DIMTAD
    std::string leaderArrow;   // DIMLDRBLK: the handle of the arrow's block record; none for closed filled
};
struct Tables {
    std::unordered_map<std::string, DimStyle> dimStyles;
    std::unordered_map<std::string, std::string> blockNames;
    const DimStyle& dimStyle(const std::string& name) const;
    // Reads an entry of the table `table` (DIMSTYLE, BLOCK_RECORD; others are passed over).
    void entry(std::string_view table, const Groups& groups);
};

using Maker = bool (*)(const Groups&, const Tables&, Figure&);

// Each kind's figure; false when the record holds nothing to draw.
bool mtext(const Groups& groups, const Tables& tables, Figure& out);
bool tolerance(const Groups& groups, const Tables& tables, Figure& out);
bool leader(const Groups& groups, const Tables& tables, Figure& out);
bool multileader(const Groups& groups, const Tables& tables, Figure& out);
bool shape(const Groups& groups, const Tables& tables, Figure& out);
// A table: its block (group 2) at its insertion point.
bool table(const Groups& groups, const Tables& tables, Figure& out);
// The proxy graphics a record carries (a byte count in group 92 or 160, then 310 chunks).
bool proxyGraphics(const Groups& groups, const Tables& tables, Figure& out);
bool hasProxyGraphics(const Groups& groups);

// The lines of an MTEXT value laid out from its top left corner (y up, 0 at the top): runs
// of text and the underline and overline strokes; width 0 for no wrapping. The size of the
// whole goes to width and height.
struct Layout {
    std::vector<Run> runs;
    std::vector<Stroke> strokes;
    double width = 0, height = 0;
    // Each line's baseline and height, whether a column break (\N) begins it; the line of
    // each run and stroke.
    struct Line {
        double baseline = 0, height = 0;
        bool columnBreak = false;
    };
    std::vector<Line> lines;
    std::vector<std::size_t> runLine, strokeLine;
};
Layout layOut(std::string_view value, double charHeight, double referenceWidth, double spacing, Align align);
// Moves a layout to the drawing: its attachment point (1 to 9: top, middle, bottom rows of
// left, centre, right) at `at`, turned by `rotation` (radians) about it.
void place(Layout& layout, int attachment, double boxWidth, Point at, double rotation, Figure& out);
// An estimate of the width of text in the viewer's font, its capitals `height` high.
double textWidth(std::string_view text, double height);

// A colour as MULTILEADER and proxy graphics keep it: the kind in the high byte (by layer,
// by block, an index in the low byte; others, true colours, as the entity's own).
int rawColor(long long raw);

// Shared by the kinds: the numbers of the groups.
double real(const Groups& groups, int code, double otherwise);
int integer(const Groups& groups, int code, int otherwise);
const std::string* text(const Groups& groups, int code);

}  // namespace drawpane::figure
