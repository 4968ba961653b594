// DRAWPANE: the whole drawing kept as what it is made of, in drawing units (recorded once while
// the file is read), and drawn from there at any size, zoom and ground, on an image or as SVG,
// within a budget of the work a picture may cost.
#pragma once
#include <QImage>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "drawpane/dxf_reader.h"
#include "drawpane/whole_sink.h"

namespace drawpane {

struct WholePicture {
    enum Kind : std::uint8_t {
        line,
        chain,
        closedChain,
        arc,
        circle,
        solid,
        text,
        point,
        area,
        ray
    };
    // points[first ...]: a line's two ends, a chain's or solid's `count` points; an arc's
    // centre, {radius, 0}, {a0, a1}; a text's place and {height, rotation}, count its index; an
    // area's loops as one even-odd polygon (Sink::fill's bridged); a ray's point, its direction
    // and {1 both ways, else 0}.
    struct Item {
        Kind kind;
        win::COLORREF color;
        std::uint32_t first;
        std::uint32_t count;
    };
    struct Text {
        std::string text;
        win::UINT align;
    };
    std::vector<Item> items;
    std::vector<whole::Pt> points;
    std::vector<Text> texts;
    DrawingExtents extents{0, 0, 1, 1};  // what the picture shows whole (without its margin)

    // The recorded drawing again, call for call.
    void replay(whole::Sink& sink) const;
};

// Records what reaches it into a picture, and the extents of it, up to a size: `limit` in units
// of 16 bytes (an item, a point, 16 bytes of text); what comes after is left out.
class RecordingSink : public whole::Sink {
public:
    static constexpr long kLimit = 12'000'000;
    explicit RecordingSink(WholePicture& picture, long limit = kLimit) : picture_(picture), left_(limit) {}
    whole::BoundsSink bounds;
    bool full() const { return left_ < 0; }
    void color(win::COLORREF c) override { color_ = c; }
    void line(whole::Pt a, whole::Pt b) override;
    void chain(const std::vector<whole::Pt>& points, bool closed) override;
    void arc(whole::Pt centre, double radius, double a0, double a1, bool full) override;
    void solid(const whole::Pt* points, int count) override;
    void text(whole::Pt at, double height, double rotation, const std::string& text, win::UINT align) override;
    void point(whole::Pt p) override;
    void fill(const std::vector<whole::Chain>& loops) override;
    void ray(whole::Pt p, whole::Pt d, bool both) override;

private:
    bool add(WholePicture::Kind kind, std::uint32_t count, long units);
    WholePicture& picture_;
    long left_;
    win::COLORREF color_ = 0;
};

// Dark: the ground of CAD screens, colour 7 white. Light: for print, colour 7 black, every
// colour darker than its ground by a contrast ratio of 3 at least.
enum class Ground {
    dark,
    light
};
QRgb groundColor(Ground ground);
// The colour shown for a colour of the recorded drawing (where colour 7 is black, and
// whole::kGroundColor the ground's).
QRgb shownColor(win::COLORREF color, Ground ground);
// The WCAG contrast ratio of two colours (1 to 21).
double contrastRatio(QRgb a, QRgb b);

// Drawing units onto device pixels: x' = ox + sx x, y' = oy - sy y.
struct WholeMapping {
    double sx = 1, sy = 1, ox = 0, oy = 0;
};
// The extents onto a width x height area inside a margin, centred; in proportion or stretched.
WholeMapping fitWhole(const DrawingExtents& extents, double width, double height, bool proportional);

// The most a picture may cost; a drawing that needs more is cut there.
struct RenderBudget {
    long segments = 30'000'000;      // straight pieces of lines, chains and curves
    long long pixels = 400'000'000;  // pixels of lines drawn and of areas filled
    long glyphs = 2'000'000;         // characters of text
    std::size_t bytes = 64u << 20;   // of an SVG document
};
struct Rendered {
    std::string cut;         // "the drawing expands to more than N ...; picture cut", or empty
    bool cancelled = false;  // `stop` said so before the end
};
// Draws the picture on the image (filled with the ground first; device pixels, whatever its
// pixel ratio), in bands of rows on threads of their own. `stop`, asked now and then (from
// those threads), ends the drawing early.
Rendered renderWhole(const WholePicture& picture, QImage& image, const WholeMapping& mapping, Ground ground,
                     const RenderBudget& budget = {}, const std::function<bool()>& stop = {});
// The same as an SVG document of width x height pixels.
std::string svgWhole(const WholePicture& picture, int width, int height, const WholeMapping& mapping, Ground ground,
                     Rendered& rendered, const RenderBudget& budget = {});

}  // namespace drawpane
