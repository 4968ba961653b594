/*
 * Records a sink's drawing calls as a flat list of items over one shared point array, then hands
 * that list to another sink or draws it as an image or SVG. Recording also feeds bounding boxes.
 * For drawing, a Renderer maps drawing units to device pixels, cuts shapes to its area, charges
 * them against a budget and passes the rest to a Canvas. Images are split into bands of rows, with
 * one Renderer per band sharing pixel and glyph totals; SVG uses a single Renderer. The point
 * layout written by the recorder must match what replay and Renderer::draw read.
 */
#include "drawpane/whole_picture.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <atomic>
#include <memory>
#include <thread>
#include <unordered_map>

#include "platform/win/raster.h"

namespace drawpane {

using whole::Pt;
using whole::kPi;

// ---- the recording ----

void WholePicture::replay(whole::Sink& sink) const {
    // Reused for all chains, so that a chain needs a new allocation only when it is longer than
    // the earlier ones.
    std::vector<Pt> run;
    for (const Item& item : items) {
        sink.color(item.color);
        const Pt* p = points.data() + item.first;
        switch (item.kind) {
            case line: sink.line(p[0], p[1]); break;
            case chain:
            case closedChain:
                run.assign(p, p + item.count);
                sink.chain(run, item.kind == closedChain);
                break;
            case arc:
            // An arc occupies three points: the centre, the radius in the second one's x, and the
            // start and end angles as x and y of the third.
            case circle: sink.arc(p[0], p[1].x, p[2].x, p[2].y, item.kind == circle); break;
            case solid: sink.solid(p, static_cast<int>(item.count)); break;
            // For text, count is no point count but the index into texts; the second point holds
            // height and rotation.
            case text: sink.text(p[0], p[1].x, p[1].y, texts[item.count].text, texts[item.count].align); break;
            case point: sink.point(p[0]); break;
            case area: sink.fill({whole::Chain(p, p + item.count)}); break;
            case ray: sink.ray(p[0], p[1], p[2].x != 0); break;
        }
    }
}

bool RecordingSink::add(WholePicture::Kind kind, std::uint32_t count, long units) {
    // The extra 1 pays for the item itself. A refused item leaves left_ negative, so smaller items
    // after it are refused as well and the recording ends at one place instead of having gaps.
    left_ -= units + 1;
    if (left_ < 0) return false;
    // The current size of points becomes the item's first index, so callers must append their
    // points after this call and not before. A caller that gets false has to append nothing, or
    // later items would still be right but hold unused points between them.
    picture_.items.push_back(WholePicture::Item{kind, color_, static_cast<std::uint32_t>(picture_.points.size()), count});
    return true;
}

void RecordingSink::line(Pt a, Pt b) {
    if (!add(WholePicture::line, 2, 2)) return;
    bounds.line(a, b);
    picture_.points.push_back(a);
    picture_.points.push_back(b);
}

void RecordingSink::chain(const std::vector<Pt>& points, bool closed) {
    if (points.empty()) return;
    const auto n = static_cast<std::uint32_t>(points.size());
    if (!add(closed ? WholePicture::closedChain : WholePicture::chain, n, n)) return;
    bounds.chain(points, closed);
    picture_.points.insert(picture_.points.end(), points.begin(), points.end());
}

void RecordingSink::arc(Pt centre, double radius, double a0, double a1, bool full) {
    if (!add(full ? WholePicture::circle : WholePicture::arc, 3, 3)) return;
    bounds.arc(centre, radius, a0, a1, full);
    // Values that are not positions are packed into points as well: the radius with an unused y,
    // then the two angles. This keeps an item down to a start index and a count.
    picture_.points.insert(picture_.points.end(), {centre, Pt{radius, 0}, Pt{a0, a1}});
}

void RecordingSink::solid(const Pt* points, int count) {
    if (!add(WholePicture::solid, static_cast<std::uint32_t>(count), count)) return;
    bounds.solid(points, count);
    picture_.points.insert(picture_.points.end(), points, points + count);
}

void RecordingSink::text(Pt at, double height, double rotation, const std::string& s, win::UINT align) {
    // The text's index is taken before the string is appended below, so it names the slot about to
    // be filled. Long strings cost more: 40 bytes give 5 + 2 = 7 units, and 8 with the item's own.
    if (!add(WholePicture::text, static_cast<std::uint32_t>(picture_.texts.size()), 5 + static_cast<long>(s.size() / 16))) return;
    bounds.text(at, height, rotation, s, align);
    picture_.points.insert(picture_.points.end(), {at, Pt{height, rotation}});
    picture_.texts.push_back(WholePicture::Text{s, align});
}

void RecordingSink::point(Pt p) {
    if (!add(WholePicture::point, 1, 1)) return;
    bounds.point(p);
    picture_.points.push_back(p);
}

void RecordingSink::fill(const std::vector<whole::Chain>& loops) {
    // The loops are joined into one chain because an item can refer to just one run of points.
    // Fewer than three points enclose nothing and are dropped before they cost any budget.
    const whole::Chain all = whole::bridged(loops);
    if (all.size() < 3) return;
    const auto n = static_cast<std::uint32_t>(all.size());
    if (!add(WholePicture::area, n, n)) return;
    bounds.fill(loops);
    picture_.points.insert(picture_.points.end(), all.begin(), all.end());
}

void RecordingSink::ray(Pt p, Pt d, bool both) {
    if (!add(WholePicture::ray, 3, 3)) return;
    bounds.ray(p, d, both);
    // The third point carries the flag in its x as 1 or 0; readers test it against 0.
    picture_.points.insert(picture_.points.end(), {p, d, Pt{both ? 1.0 : 0.0, 0}});
}

// ---- colours ----

namespace {

// A COLORREF keeps red in its lowest byte, while a QRgb keeps it in the third, so the channels are
// taken apart and reassembled. 0x0000FF becomes pure red.
QRgb qtRgb(win::COLORREF c) { return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// Relative luminance from 0 (black) to 1 (white): each sRGB channel is made linear first, then
// weighted by how bright it looks.
double luminance(QRgb c) {
    const auto linear = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(c)) + 0.7152 * linear(qGreen(c)) + 0.0722 * linear(qBlue(c));
}

// Multiplying all three channels by one factor keeps their proportions, and so the hue apart from
// rounding down. The factor must lie in 0 to 1 to keep channels in range.
QRgb scaled(QRgb c, double f) {
    return qRgb(static_cast<int>(qRed(c) * f), static_cast<int>(qGreen(c) * f), static_cast<int>(qBlue(c) * f));
}

}  // namespace

// The result runs from 1 for equal colours to 21 for black against white, and the order of the
// arguments does not matter.
double contrastRatio(QRgb a, QRgb b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QRgb groundColor(Ground ground) { return ground == Ground::dark ? qRgb(0, 0, 0) : qRgb(255, 255, 255); }

// The ground colour itself stays the ground, so shapes in it cover what lies below. On a dark
// ground just black is swapped, for white; on a light ground white becomes black, and other
// colours too faint against white are darkened.
QRgb shownColor(win::COLORREF color, Ground ground) {
    if (color == whole::kGroundColor) return groundColor(ground);
    const QRgb c = qtRgb(color);
    if (ground == Ground::dark) return c == qRgb(0, 0, 0) ? qRgb(255, 255, 255) : c;
    if (c == qRgb(255, 255, 255)) return qRgb(0, 0, 0);
    const QRgb white = groundColor(Ground::light);
    if (contrastRatio(c, white) >= 3) return c;
    // The same hue darkened as little as reaches the contrast.
    double low = 0, high = 1;
    // Bisection on the factor: low always reaches contrast 3 (0 is black, with 21) and high does
    // not. Returning low therefore guarantees the contrast. Against white, a ratio of 3 means a
    // luminance of at most 1.05 / 3 - 0.05 = 0.30, so yellow at about 0.93 must go down a good
    // deal.
    for (int i = 0; i < 24; ++i) {
        const double mid = (low + high) / 2;
        (contrastRatio(scaled(c, mid), white) >= 3 ? low : high) = mid;
    }
    return scaled(c, low);
}

// ---- the mapping ----

WholeMapping fitWhole(const DrawingExtents& e, double width, double height, bool proportional) {
    // A margin of 3 % (at least 4 pixels) on every side.
    const double margin = std::max(4.0, 0.03 * std::min(width, height));
    // Very small targets still get at least one pixel of extent, which keeps the scales positive.
    const double w = std::max(1.0, width - 2 * margin), h = std::max(1.0, height - 2 * margin);
    double ew = e.extMaxX - e.extMinX, eh = e.extMaxY - e.extMinY;
    // A flat drawing borrows its other extent, and a single point counts as 1 by 1, so the
    // divisions below never meet zero. The negated tests also catch NaN.
    if (!(ew > 0) && !(eh > 0)) ew = eh = 1;
    if (!(ew > 0)) ew = eh;
    if (!(eh > 0)) eh = ew;
    WholeMapping m;
    m.sx = w / ew;
    m.sy = h / eh;
    if (proportional) m.sx = m.sy = std::min(m.sx, m.sy);
    const double cx = (e.extMinX + e.extMaxX) / 2, cy = (e.extMinY + e.extMaxY) / 2;
    // The centre of the extents lands on the centre of the target; oy has the opposite sign
    // because device y runs downwards. For extents 100 by 50 from the origin in 800 by 600,
    // proportional, the margin is 18 and the scale min(7.64, 11.28) = 7.64. Then ox = 400 - 382 =
    // 18, and x = 100 lands on 782.
    m.ox = width / 2 - m.sx * cx;
    m.oy = height / 2 + m.sy * cy;
    return m;
}

// ---- drawing ----

namespace {

// Where a picture goes, in device pixels.
class Canvas {
public:
    virtual ~Canvas() = default;
    virtual void color(QRgb c) = 0;
    virtual void stroke(const QPointF* points, int count) = 0;
    virtual void fill(const QPointF* points, int count) = 0;
    virtual void text(QPointF at, double em, double degrees, const std::string& s, win::UINT align) = 0;
    // Output size so far, compared with the byte budget. The default of 0 keeps that limit from
    // applying to canvases that do not grow.
    virtual std::size_t bytes() const { return 0; }
    virtual void flush() {}
};

constexpr char kPlainFont[] = "DejaVu Sans";
// Text of a smaller character height (pixels) is drawn as a stroke.
constexpr double kSmallestLetters = 5;

// Draws on the rows `top` to `top + band.height()` of an image whose rows from `top` on `band`
// shares: lines straight into the pixels (one pixel wide, as GDI draws them), areas and text
// through a painter.
class ImageCanvas : public Canvas {
public:
    // The pixel pointer is fetched before the painter starts on the same image, an order set by
    // the member declarations. The painter is shifted up by top, so callers use coordinates of the
    // whole image. The band must outlive the canvas.
    ImageCanvas(QImage& band, int top)
        : band_(band), top_(top), bits_(band.bits()), bytesPerLine_(band.bytesPerLine()), painter_(&band) {
        painter_.translate(0, -top);
        pen_ = QPen(QColor(0, 0, 0), 0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
        painter_.setPen(pen_);
    }
    void color(QRgb c) override {
        color_ = QColor(c);
        // Pixels are written raw, so the alpha byte has to be made opaque here.
        rgb_ = c | 0xFF000000u;
        pen_.setColor(color_);
        painter_.setPen(pen_);
    }
    void stroke(const QPointF* points, int count) override {
        for (int i = 1; i < count; ++i) line(points[i - 1], points[i]);
    }
    void fill(const QPointF* points, int count) override {
        flush();
        // Without a pen the outline adds nothing to the area. The pen is put back afterwards
        // because text is drawn with it.
        painter_.setPen(Qt::NoPen);
        painter_.setBrush(color_);
        painter_.drawPolygon(points, count);
        painter_.setPen(pen_);
    }
    void text(QPointF at, double em, double degrees, const std::string& s, win::UINT align) override {
        if (!QGuiApplication::instance()) return;  // fonts need the application
        flush();
        const int pixels = std::max(1, static_cast<int>(std::lround(em)));
        // Building a font and its metrics is costly, so both are kept until the pixel size
        // changes. The font is set before the save below, so the restore does not undo it.
        if (pixels != fontPixels_) {
            font_ = QFont(QString::fromLatin1(kPlainFont));
            font_.setPixelSize(pixels);
            metrics_ = std::make_unique<QFontMetricsF>(font_);
            fontPixels_ = pixels;
            painter_.setFont(font_);
        }
        const QString q = QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
        // The alignment bits overlap: TA_CENTER includes the bit of TA_RIGHT, and TA_BASELINE that
        // of TA_BOTTOM. Masking with the larger value and comparing for equality tells them apart;
        // testing single bits would not.
        const win::UINT horizontal = align & win::TA_CENTER, vertical = align & win::TA_BASELINE;
        const double width = horizontal == win::TA_LEFT ? 0 : metrics_->horizontalAdvance(q);
        const double dx = horizontal == win::TA_CENTER ? -width / 2 : horizontal == win::TA_RIGHT ? -width
                                                                                                  : 0;
        // drawText takes the baseline as its origin, so bottom alignment moves the text up by the
        // descent and top alignment moves it down by the ascent.
        const double dy = vertical == win::TA_BASELINE ? 0 : vertical == win::TA_BOTTOM ? -metrics_->descent()
                                                                                        : metrics_->ascent();
        painter_.save();
        painter_.translate(at);
        // Qt turns clockwise for positive angles, the text angle is counterclockwise. As the
        // rotation precedes the drawing, the alignment offsets turn with the text.
        if (degrees != 0) painter_.rotate(-degrees);
        painter_.drawText(QPointF(dx, dy), q);
        painter_.restore();
    }

private:
    // The pixels of the line from a to b (inside the band), one in each row or column.
    void line(QPointF a, QPointF b) {
        const double dx = b.x() - a.x(), dy = b.y() - a.y();
        // The longer axis sets the number of steps, so the line has no holes. From (0,0) to (4,2)
        // there are 4 steps of (1, 0.5), which paint (0,0), (1,1), (2,1), (3,2) and (4,2). With
        // zero steps one pixel is painted.
        const int steps = static_cast<int>(std::lround(std::max(std::abs(dx), std::abs(dy))));
        const double sx = steps ? dx / steps : 0, sy = steps ? dy / steps : 0;
        const int width = band_.width(), rows = band_.height();
        double x = a.x() + 0.5, y = a.y() + 0.5 - top_;
        for (int i = 0; i <= steps; ++i, x += sx, y += sy) {
            // Floor after adding a half rounds to the nearest pixel. A plain cast would pull
            // values between -1 and 0 into column or row 0, where the range test no longer rejects
            // them.
            const int px = static_cast<int>(std::floor(x)), py = static_cast<int>(std::floor(y));
            // Each pixel is written as one QRgb, so the image needs a format with 32 bits per
            // pixel.
            if (px >= 0 && py >= 0 && px < width && py < rows) reinterpret_cast<QRgb*>(bits_ + py * bytesPerLine_)[px] = rgb_;
        }
    }

    QImage& band_;
    int top_;
    uchar* bits_;
    qsizetype bytesPerLine_;
    QPainter painter_;
    QPen pen_;
    QColor color_;
    QRgb rgb_ = 0xFF000000u;
    // No real size equals -1, so the first text always builds the font.
    int fontPixels_ = -1;
    QFont font_;
    std::unique_ptr<QFontMetricsF> metrics_;
};

win::COLORREF colorRef(QRgb c) { return win::RGB(qRed(c), qGreen(c), qBlue(c)); }
win::POINT devicePoint(QPointF p) {
    return win::POINT{static_cast<int>(std::lround(p.x())), static_cast<int>(std::lround(p.y()))};
}

class SvgCanvas : public Canvas {
public:
    SvgCanvas(win::SvgSurface& svg) : svg_(svg) {}
    void color(QRgb c) override { pen_.color = colorRef(c); }
    void stroke(const QPointF* points, int count) override {
        // Each segment goes out as its own line, with ends rounded to whole pixels.
        for (int i = 1; i < count; ++i) svg_.lineTo(devicePoint(points[i - 1]), devicePoint(points[i]), pen_, 1);
    }
    void fill(const QPointF* points, int count) override {
        corners_.clear();
        for (int i = 0; i < count; ++i) corners_.push_back(devicePoint(points[i]));
        svg_.fillPolygon(corners_.data(), count, pen_.color);
    }
    void text(QPointF at, double em, double degrees, const std::string& s, win::UINT align) override {
        // The look takes its angle in tenths of a degree: 30 degrees become 300.
        const win::TextLook look{std::max(1, static_cast<int>(std::lround(em))), static_cast<int>(std::lround(degrees * 10)),
                                 pen_.color, align, kPlainFont};
        svg_.text(devicePoint(at), s.data(), static_cast<int>(s.size()), look);
    }
    std::size_t bytes() const override { return svg_.size(); }

private:
    win::SvgSurface& svg_;
    win::LOGPEN pen_;
    std::vector<win::POINT> corners_;
};

// What the drawings of one picture's parts have spent together.
struct Spent {
    // Atomic because the band threads add to these totals at the same time.
    std::atomic<long long> pixels{0}, glyphs{0};
};

// The picture's items onto a canvas of width x height pixels, cut to it, within the budget:
// its segments its own (each part of a picture goes through every item), its pixels and
// characters spent with the other parts'.
class Renderer {
public:
    // The area: device pixels from (0, top) to (width, bottom), and two more all round.
    Renderer(const WholePicture& picture, Canvas& canvas, const WholeMapping& m, Ground ground, double width, double top,
             double bottom, const RenderBudget& budget, Spent& spent)
        : picture_(picture), canvas_(canvas), m_(m), ground_(ground), budget_(budget), spent_(spent),
          left_(-2), top_(top - 2), right_(width + 2), bottom_(bottom + 2) {}

    Rendered run(const std::function<bool()>& stop) {
        Rendered r;
        win::COLORREF last = ~win::COLORREF{0};
        std::size_t n = 0;
        for (const WholePicture::Item& item : picture_.items) {
            // Stop and output size are looked at on every 4096th item, which keeps their cost low;
            // a picture with fewer items never asks stop.
            if ((++n & 4095) == 0) {
                if (stop && stop()) {
                    r.cancelled = true;
                    return r;
                }
                if (canvas_.bytes() > budget_.bytes) over(std::to_string(budget_.bytes) + " bytes of SVG");
            }
            // Set while an earlier item was drawn or by the size test just above; the items
            // already drawn stay.
            if (!cut_.empty()) break;
            if (item.color != last) {
                canvas_.color(colorOf(item.color));
                last = item.color;
            }
            draw(item);
        }
        canvas_.flush();
        // Small amounts not yet settled are added now, so a limit can still be reported after the
        // last item. The size test after it covers output written since the last check in the
        // loop.
        settle();
        if (cut_.empty() && canvas_.bytes() > budget_.bytes) over(std::to_string(budget_.bytes) + " bytes of SVG");
        r.cut = cut_;
        return r;
    }

private:
    QPointF map(Pt p) const { return QPointF(m_.ox + m_.sx * p.x, m_.oy - m_.sy * p.y); }

    void over(const std::string& what) {
        // The first limit reached supplies the message; later ones leave it alone.
        if (cut_.empty()) cut_ = "the drawing expands to more than " + what + "; picture cut";
    }

    QRgb colorOf(win::COLORREF c) {
        const auto found = colors_.find(c);
        if (found != colors_.end()) return found->second;
        // Remembered per colour, since shownColor may run a whole bisection.
        return colors_[c] = shownColor(c, ground_);
    }

    void draw(const WholePicture::Item& item) {
        const Pt* p = picture_.points.data() + item.first;
        switch (item.kind) {
            case WholePicture::line:
                device_.assign({map(p[0]), map(p[1])});
                strokeDevice(false);
                break;
            case WholePicture::chain:
            case WholePicture::closedChain:
                device_.clear();
                for (std::uint32_t i = 0; i < item.count; ++i) device_.push_back(map(p[i]));
                strokeDevice(item.kind == WholePicture::closedChain);
                break;
            case WholePicture::arc:
            case WholePicture::circle:
                // A circle ignores its stored end angle and always makes a full turn from the
                // start angle.
                arc(p[0], p[1].x, p[2].x, item.kind == WholePicture::circle ? p[2].x + 2 * kPi : p[2].y);
                break;
            case WholePicture::solid:
            case WholePicture::area:
                device_.clear();
                for (std::uint32_t i = 0; i < item.count; ++i) device_.push_back(map(p[i]));
                fillDevice();
                break;
            case WholePicture::ray: {
                // Far enough both ways to leave the area; strokeDevice cuts it to the area.
                const QPointF from = map(p[0]), toward = map(Pt{p[0].x + p[1].x, p[0].y + p[1].y});
                // Subtracting two mapped points puts the direction through the flipped y and any
                // unequal scales. Its length is then divided out, so just the direction of the
                // recorded vector matters; a zero or infinite one draws nothing.
                const QPointF d = toward - from;
                const double length = std::hypot(d.x(), d.y());
                if (!(length > 0) || !std::isfinite(length)) break;
                // The start's own distance is included, so a ray starting far outside still
                // reaches across the area.
                const double reach = 4 * (std::abs(right_ - left_) + std::abs(bottom_ - top_) +
                                          std::abs(from.x()) + std::abs(from.y()));
                const QPointF u = d / length;
                device_.assign({p[2].x != 0 ? from - u * reach : from, from + u * reach});
                strokeDevice(false);
                break;
            }
            case WholePicture::text: text(p[0], p[1].x, p[1].y, picture_.texts[item.count]); break;
            case WholePicture::point: {
                const QPointF q = map(p[0]);
                // A point becomes a stroke one pixel long to the right, because a run needs two
                // points to be drawn.
                device_.assign({q, q + QPointF(1, 0)});
                strokeDevice(false);
                break;
            }
        }
    }

    bool spendSegments(long n) {
        segments_ += n;
        if (segments_ > budget_.segments) over(std::to_string(budget_.segments) + " segments");
        return cut_.empty();
    }
    bool spendPixels(double n) {
        pixels_ += static_cast<long long>(n);
        // Local counts are passed on after 1/64 of the budget, so threads rarely touch the shared
        // totals. With a budget of 64 million that is after each million; the total may overshoot
        // by what the parts still hold.
        if (pixels_ > budget_.pixels / 64) settle();
        return cut_.empty();
    }
    bool spendGlyphs(long n) {
        glyphs_ += n;
        if (glyphs_ > budget_.glyphs / 64) settle();
        return cut_.empty();
    }
    // What this part spent goes to the picture's account.
    void settle() {
        // fetch_add returns the total from before, so this part's amount is added again to get the
        // new one. Each part learns of a shared limit when it settles.
        const long long pixels = spent_.pixels.fetch_add(pixels_) + pixels_;
        const long long glyphs = spent_.glyphs.fetch_add(glyphs_) + glyphs_;
        pixels_ = glyphs_ = 0;
        if (pixels > budget_.pixels) over(std::to_string(budget_.pixels) + " filled pixels");
        if (glyphs > budget_.glyphs) over(std::to_string(budget_.glyphs) + " glyphs");
    }

    // The part of segment a-b inside the area (Liang-Barsky); false when none is.
    bool clip(QPointF& a, QPointF& b) const {
        double t0 = 0, t1 = 1;
        const double dx = b.x() - a.x(), dy = b.y() - a.y();
        // A negative p means the segment enters across that edge, a positive one that it leaves;
        // zero means parallel, and then q alone decides. With left_ = -2, a segment from x = -12
        // to 8 gives t = -10 / -20 = 0.5, so its start moves to x = -2.
        const double p[4] = {-dx, dx, -dy, dy};
        const double q[4] = {a.x() - left_, right_ - a.x(), a.y() - top_, bottom_ - a.y()};
        for (int i = 0; i < 4; ++i) {
            if (p[i] == 0) {
                if (q[i] < 0) return false;
                continue;
            }
            const double t = q[i] / p[i];
            if (p[i] < 0) t0 = std::max(t0, t);
            else t1 = std::min(t1, t);
            if (t0 > t1) return false;
        }
        // Both new ends are computed from the old start, which the next line overwrites.
        const QPointF from = a;
        a = QPointF(from.x() + t0 * dx, from.y() + t0 * dy);
        b = QPointF(from.x() + t1 * dx, from.y() + t1 * dy);
        return true;
    }

    // device_ as lines, in runs of what lies inside the area.
    void strokeDevice(bool closed) {
        if (closed && device_.size() > 2) device_.push_back(device_.front());
        const std::size_t n = device_.size();
        // Segments are charged before clipping, since walking through them costs time even when
        // none is visible.
        if (n < 2 || !spendSegments(static_cast<long>(n - 1))) return;
        run_.clear();
        double length = 0;
        for (std::size_t i = 1; i < n; ++i) {
            QPointF a = device_[i - 1], b = device_[i];
            if (!clip(a, b)) {
                flushRun();
                continue;
            }
            // A start that differs from the end of the run means the line left the area in
            // between; joining on would draw a false line along the border.
            if (run_.empty() || run_.back() != a) {
                flushRun();
                run_.push_back(a);
            }
            run_.push_back(b);
            length += std::abs(b.x() - a.x()) + std::abs(b.y() - a.y());
        }
        if (!spendPixels(length + 1)) return;
        flushRun();
    }
    void flushRun() {
        if (run_.size() >= 2) canvas_.stroke(run_.data(), static_cast<int>(run_.size()));
        run_.clear();
    }

    // device_ filled, cut to the area (Sutherland-Hodgman).
    void fillDevice() {
        // Takes over device_ and leaves the clipped polygon in it; run_ serves as scratch space.
        if (device_.size() < 3 || !spendSegments(static_cast<long>(device_.size()))) return;
        const auto inside = [this](const QPointF& p, int edge) {
            switch (edge) {
                case 0: return p.x() >= left_;
                case 1: return p.x() <= right_;
                case 2: return p.y() >= top_;
                default: return p.y() <= bottom_;
            }
        };
        const auto cross = [this](const QPointF& a, const QPointF& b, int edge) {
            const double bound = edge == 0 ? left_ : edge == 1 ? right_
                                                 : edge == 2   ? top_
                                                               : bottom_;
            // Called for ends on opposite sides of the edge, so the divisor cannot be zero.
            const double t = edge < 2 ? (bound - a.x()) / (b.x() - a.x()) : (bound - a.y()) / (b.y() - a.y());
            return a + (b - a) * t;
        };
        for (int edge = 0; edge < 4 && !device_.empty(); ++edge) {
            run_.clear();
            for (std::size_t i = 0; i < device_.size(); ++i) {
                const QPointF& a = device_[i];
                const QPointF& b = device_[(i + 1) % device_.size()];
                const bool ia = inside(a, edge), ib = inside(b, edge);
                if (ia) run_.push_back(a);
                if (ia != ib) run_.push_back(cross(a, b, edge));
            }
            // The output for one edge is the input for the next.
            device_.swap(run_);
        }
        run_.clear();
        if (device_.size() < 3) return;
        double area = 0;
        for (std::size_t i = 0; i < device_.size(); ++i) {
            const QPointF& a = device_[i];
            const QPointF& b = device_[(i + 1) % device_.size()];
            // The shoelace sum is twice the signed area, hence the halving and the absolute value:
            // a 10 by 10 square sums to 200 either way round and is charged 101.
            area += a.x() * b.y() - b.x() * a.y();
        }
        if (!spendPixels(std::abs(area) / 2 + 1)) return;
        canvas_.fill(device_.data(), static_cast<int>(device_.size()));
    }

    // Counterclockwise from a0 to a1 (radians) as a chain no further than a quarter pixel
    // from the curve (at most 4096 pieces); left out when its box misses the area.
    void arc(Pt c, double r, double a0, double a1) {
        const QPointF centre = map(c);
        const double rx = std::abs(r * m_.sx), ry = std::abs(r * m_.sy);
        if (centre.x() + rx < left_ || centre.x() - rx > right_ || centre.y() + ry < top_ || centre.y() - ry > bottom_)
            return;
        const double reach = std::max(rx, ry);
        // A chord spanning angle s strays r(1 - cos(s/2)) from the curve; setting that to 0.25
        // gives this step. For radius 100 it is about 0.141, so a full circle takes 45 pieces.
        // Tiny radii take the fixed step, as acos would leave its domain.
        const double step = reach > 0.25 ? 2 * std::acos(1 - 0.25 / reach) : kPi / 2;
        const int n = std::clamp(static_cast<int>(std::ceil((a1 - a0) / step)), 4, 4096);
        device_.clear();
        for (int i = 0; i <= n; ++i) {
            const double a = a0 + (a1 - a0) * i / n;
            device_.push_back(QPointF(centre.x() + rx * std::cos(a), centre.y() - ry * std::sin(a)));
        }
        strokeDevice(false);
    }

    void text(Pt at, double height, double rotation, const WholePicture::Text& t) {
        // The text height is that of the capitals: about 0.72 of the font's character height.
        const double em = height * m_.sy / 0.72;
        if (!(em >= 1) || t.text.empty() || em > 1e5) return;
        const QPointF p = map(at);
        // Guesses 0.6 em per byte plus one em, applied in all directions because rotation and
        // alignment are not considered: 20 bytes at em 10 reach 130 pixels.
        const double reach = em * (0.6 * static_cast<double>(t.text.size()) + 1);
        if (p.x() + reach < left_ || p.x() - reach > right_ || p.y() + reach < top_ || p.y() - reach > bottom_) return;
        const double area = std::min(reach * em, (right_ - left_) * (bottom_ - top_));
        if (!spendPixels(area)) return;
        if (em >= kSmallestLetters) {
            // Each band the text may reach charges its characters again.
            if (!spendGlyphs(static_cast<long>(t.text.size()))) return;
            canvas_.text(p, em, rotation * 180 / kPi, t.text, t.align);
            return;
        }
        // Too small to read: a stroke where its letters would be, half their height up.
        const double length = 0.6 * em * static_cast<double>(t.text.size());
        const win::UINT horizontal = t.align & win::TA_CENTER;
        const double start = horizontal == win::TA_CENTER ? -length / 2 : horizontal == win::TA_RIGHT ? -length
                                                                                                      : 0;
        const double c = std::cos(rotation), s = std::sin(rotation), up = 0.35 * em;
        // In device coordinates the writing direction is (c, -s) and up is (-s, -c); both ends are
        // the anchor plus steps along these two.
        device_.assign({p + QPointF(start * c - up * s, -start * s - up * c),
                        p + QPointF((start + length) * c - up * s, -(start + length) * s - up * c)});
        strokeDevice(false);
    }

    const WholePicture& picture_;
    Canvas& canvas_;
    WholeMapping m_;
    Ground ground_;
    const RenderBudget& budget_;
    Spent& spent_;
    double left_, top_, right_, bottom_;
    long segments_ = 0;
    long long pixels_ = 0, glyphs_ = 0;  // not yet settled
    std::string cut_;
    std::unordered_map<win::COLORREF, QRgb> colors_;
    std::vector<QPointF> device_, run_;
};

}  // namespace

Rendered renderWhole(const WholePicture& picture, QImage& image, const WholeMapping& mapping, Ground ground,
                     const RenderBudget& budget, const std::function<bool()>& stop) {
    image.fill(groundColor(ground));
    // In bands of rows, one thread each; each band draws what reaches it, in the picture's order.
    const int width = image.width(), height = image.height();
    // At least 64 rows per band, and at most 8 bands; hardware_concurrency may return 0, which
    // becomes 1. With 16 threads and 600 rows this gives 8 bands of 75.
    const int bands = std::clamp(std::min(static_cast<int>(std::thread::hardware_concurrency()), height / 64), 1, 8);
    const int rows = (height + bands - 1) / bands;
    // Fetched once before any thread starts, because a non-const bits() may detach the image. The
    // threads then write to separate rows of this one buffer.
    uchar* const bits = image.bits();
    const qsizetype bytesPerLine = image.bytesPerLine();
    std::vector<Rendered> results(static_cast<std::size_t>(bands));
    std::vector<std::thread> threads;
    std::atomic<bool> stopped{false};
    Spent spent;
    const auto draw = [&](int i) {
        const int top = i * rows, count = std::min(rows, height - top);
        // An image without rows ends here and keeps a default result.
        if (count <= 0) return;
        QImage band(bits + top * bytesPerLine, width, count, bytesPerLine, image.format());
        ImageCanvas canvas(band, top);
        const auto stopBand = [&] {
            // Once one band has seen the stop, the others no longer call it. Until then stop may
            // be called from several threads at once.
            if (!stopped && stop && stop()) stopped = true;
            return stopped.load();
        };
        results[static_cast<std::size_t>(i)] =
            Renderer(picture, canvas, mapping, ground, width, top, top + count, budget, spent).run(stopBand);
    };
    for (int i = 1; i < bands; ++i) threads.emplace_back(draw, i);
    // The calling thread draws the first band itself; all threads are joined before the results
    // and the captured locals are used further.
    draw(0);
    for (std::thread& t : threads) t.join();
    Rendered all;
    for (const Rendered& r : results) {
        all.cancelled = all.cancelled || r.cancelled;
        if (all.cut.empty()) all.cut = r.cut;
    }
    all.cancelled = all.cancelled || stopped;
    return all;
}

std::string svgWhole(const WholePicture& picture, int width, int height, const WholeMapping& mapping, Ground ground,
                     Rendered& rendered, const RenderBudget& budget) {
    win::SvgSurface svg(width, height, colorRef(groundColor(ground)));
    SvgCanvas canvas(svg);
    Spent spent;
    // The empty stop function means this drawing is never cancelled. When a limit cuts it, the
    // document is still returned and rendered.cut gives the reason.
    rendered = Renderer(picture, canvas, mapping, ground, width, 0, height, budget, spent).run({});
    return svg.document();
}

}  // namespace drawpane
