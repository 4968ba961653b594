// DRAWPANE, whole drawing: the geometry of the entity kinds read from their groups (splines,
// hatches, multilines, images and wipeouts, helices) and of linetypes, as points and chains in
// the entity's own coordinates, for the painter to place and draw.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "drawpane/whole_point.h"

namespace drawpane {

// One group of a record as the file holds it, in the file's order.
struct Group {
    int code = 0;
    std::string value;
};
using Groups = std::vector<Group>;

double groupReal(const Group& g);
int groupInt(const Group& g);
// A count from a length: held within lo to hi (lo for what is no number).
int boundedCount(double v, int lo, int hi);

using Chain = std::vector<Pt>;

// Walks the groups in order.
class GroupCursor {
public:
    explicit GroupCursor(const Groups& g) : g_(g) {}
    bool atEnd() const { return i_ >= g_.size(); }
    int code() const { return atEnd() ? -1 : g_[i_].code; }
    int codeAfter() const { return i_ + 1 < g_.size() ? g_[i_ + 1].code : -1; }
    // The value of the next group of `code` (0 when none is left), the groups before it passed.
    double real(int code) {
        while (!atEnd() && g_[i_].code != code) ++i_;
        return atEnd() ? 0 : groupReal(g_[i_++]);
    }
    int integer(int code) {  // 0 beyond a billion either way
        const double v = real(code);
        return v > -1e9 && v < 1e9 ? static_cast<int>(v) : 0;
    }
    Pt point(int xCode) {
        const double x = real(xCode);
        return Pt{x, real(xCode + 10)};
    }
    // The next group's value when it has `code`, else `otherwise` (nothing passed).
    double optional(int code, double otherwise) {
        if (code != this->code()) return otherwise;
        return groupReal(g_[i_++]);
    }
    // Passes to the first group of `code`; false when there is none.
    bool seek(int code) {
        while (!atEnd() && g_[i_].code != code) ++i_;
        return !atEnd();
    }

private:
    const Groups& g_;
    std::size_t i_ = 0;
};

// A B-spline: degree, control points, knots (count + degree + 1 of them, or none: uniform and
// clamped) and weights (none: all 1).
struct Nurbs {
    int degree = 3;
    std::vector<Pt> control;
    std::vector<double> knots, weights;
};
// The curve as a chain, `perSpan` points on each knot span; the control polygon when the
// knots do not fit (fewer than count + degree + 1, or decreasing).
void flattenNurbs(const Nurbs& spline, int perSpan, Chain& out);
// A smooth curve through the points (a cubic in chord length), with the end tangents when given
// (zero vectors: free ends).
void throughPoints(const std::vector<Pt>& points, Pt startTangent, Pt endTangent, int perSpan, Chain& out);

// A SPLINE (or the spline of a HELIX): from its control points, knots and weights, else from its
// fit points; false when it has neither.
bool splineChain(const Groups& groups, Chain& out);
// A HELIX seen along its axis: its spline, else the circle of its radius through its start.
bool helixChain(const Groups& groups, Chain& out);

// A HATCH: its boundary loops and, for a pattern, the pattern's lines clipped to them (even-odd,
// or the outermost loops alone in the "ignore" style). `finest`: the shortest length worth
// drawing (0: the loops alone, no pattern lines); a pattern finer than that, or of more lines
// than can be drawn, is filled instead.
struct HatchShape {
    bool solid = false;
    std::vector<Chain> loops;
    std::vector<std::pair<Pt, Pt>> lines;
    std::vector<Pt> dots;
};
bool hatchShape(const Groups& groups, double finest, HatchShape& out);

// An MLINE: one chain per element of its style, from its vertices, miters and element
// parameters (with the offsets of the MLINESTYLE when the parameters are missing), and the
// end caps when its style draws them; the elements' chains first, in the style's order.
struct MlineStyle {
    std::vector<double> offsets;
    std::vector<int> colors;  // of the elements: colour numbers (0 and 256: the entity's)
    bool startCap = false, endCap = false;
};
bool mlineChains(const Groups& groups, const MlineStyle* style, std::vector<Chain>& out);
// The element offsets and caps of an MLINESTYLE object.
MlineStyle mlineStyleOf(const Groups& groups);

// The outline of an IMAGE or a WIPEOUT (its clipping boundary, else its frame), and the frame's
// corner and pixel vectors for placing the picture.
struct ImageFrame {
    Chain outline;
    Pt origin, u, v;               // the lower left corner of the picture, one pixel to the right, one up
    double width = 0, height = 0;  // in pixels
    Pt clipLow, clipHigh;          // the box of the clipping boundary, in pixels rightwards and downwards
    std::string definition;        // the handle of its IMAGEDEF
};
bool imageFrame(const Groups& groups, ImageFrame& out);

// The picture of an image as cells of one colour each (at most `most` along either side of the
// picture, neighbours of one colour in a row merged), from its file; false when the file cannot
// be read as a picture.
struct PictureCell {
    Pt corners[4];
    unsigned color;  // a COLORREF
};
constexpr int kMostPictureCells = 400;
bool pictureCells(const std::string& path, const ImageFrame& frame, int most, std::vector<PictureCell>& out);
// The file of that name (the last part of a Windows or POSIX path) in the folder.
std::string pictureBeside(const std::string& folder, const std::string& name);
// The folder of a path ("." for a bare name).
std::string folderOf(const std::string& path);

// A linetype's pattern in drawing units: dashes (> 0), gaps (< 0) and dots (0).
struct Linetype {
    std::vector<double> elements;
    double length() const;
};
// The pattern of an LTYPE table entry (empty for a continuous line).
Linetype linetypeOf(const Groups& groups);
// The pieces of a chain drawn in the pattern scaled by `scale`: dashes as chains, dots as
// points; false (nothing given) when the pattern is too fine for `finest` or would give more
// than `limit` pieces, and the chain is drawn whole instead.
bool dashed(const Chain& chain, const Linetype& type, double scale, double finest, long limit,
            std::vector<Chain>& dashes, std::vector<Pt>& dots);

}  // namespace drawpane
