/*
 * Drawings end up here on one of two surfaces: a QPainter over a QImage, or the growing text of an
 * SVG document. Both take lines, filled polygons and text in pixel coordinates and compare the pen
 * with the last one, the raster to spare setting it again, the SVG to gather lines of one pen into
 * one path. A metafile reaches them by being played into a context made on the surface, after the
 * caller's mapping is set. The raster's painter stays active between calls, so it must be ended
 * before the image is read, saved or replaced. Picture files are also read here, into rows of
 * COLORREF values.
 */
#include "platform/win/raster.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPen>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <unistd.h>

#include "platform/files/input.h"

#include "platform/win/metafile.h"

namespace win {

namespace {

Qt::PenStyle qtStyle(int style) {
    switch (style) {
        case PS_DASH: return Qt::DashLine;
        case PS_DOT: return Qt::DotLine;
        case PS_DASHDOT: return Qt::DashDotLine;
        case PS_DASHDOTDOT: return Qt::DashDotDotLine;
        default: return Qt::SolidLine;
    }
}

// A COLORREF has red in its lowest byte and blue in its third: 0x0000FF is pure red, the reverse
// of Qt's QRgb.
QColor qtColor(COLORREF c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

const char kPlainFont[] = "DejaVu Sans";

// TA_CENTER (6) includes the bit of TA_RIGHT (2), so the whole field is compared; testing single
// bits would take centred text for right-aligned.
bool centred(UINT align) { return (align & TA_CENTER) == TA_CENTER; }
bool rightAligned(UINT align) { return (align & TA_CENTER) == TA_RIGHT; }

bool samePen(const LOGPEN& a, const LOGPEN& b) {
    return a.style == b.style && a.width == b.width && a.color == b.color;
}

}  // namespace

// Starts the painter on the first drawing call and again after finish(). A new painter has Qt's
// default pen, so pen_ gets a style no caller passes and the next lineTo sets its pen afresh.
void RasterSurface::begin() {
    if (painter_.isActive()) return;
    painter_.begin(image_);
    painter_.setRenderHint(QPainter::Antialiasing, smooth_);
    pen_ = LOGPEN{-1, -1, 0};
}

void RasterSurface::fillPolygon(const POINT* points, int count, COLORREF color) {
    begin();
    QPolygon polygon(count);
    for (int i = 0; i < count; ++i) polygon.setPoint(i, points[i].x, points[i].y);
    // save and restore bring back the pen that pen_ and widthPixels_ describe; without them the
    // next line of the same pen would be drawn with no pen at all.
    painter_.save();
    painter_.setPen(Qt::NoPen);
    painter_.setBrush(qtColor(color));
    painter_.drawPolygon(polygon);
    painter_.restore();
}

// The square cap carries the line half its width past both ends, so that the end pixel is covered
// as well.
void RasterSurface::lineTo(POINT from, POINT to, const LOGPEN& pen, int widthPixels) {
    begin();
    if (!samePen(pen, pen_) || widthPixels != widthPixels_) {
        QPen p(qtColor(pen.color), widthPixels, qtStyle(pen.style), Qt::SquareCap, Qt::MiterJoin);
        painter_.setPen(p);
        pen_ = pen;
        widthPixels_ = widthPixels;
    }
    if (!smooth_) {
        painter_.drawLine(from.x, from.y, to.x, to.y);
        return;
    }
    // Through the pixels' centres, as the pixels an unsmoothed line sets.
    painter_.drawLine(QPointF(from.x + 0.5, from.y + 0.5), QPointF(to.x + 0.5, to.y + 0.5));
}

// Draws the bytes around the anchor point `at`: alignment becomes an offset from it, and
// escapement a turn about it.
void RasterSurface::text(POINT at, const char* bytes, int count, const TextLook& look) {
    if (!QGuiApplication::instance()) return;  // fonts need the application (offscreen will do)
    begin();
    // Font and metrics are rebuilt just when the pixel height changes, the one property of the
    // look that the font depends on.
    if (look.pixelHeight != fontPixels_) {
        font_ = QFont(QString::fromLatin1(kPlainFont));
        font_.setPixelSize(look.pixelHeight);
        metrics_ = std::make_unique<QFontMetrics>(font_);
        fontPixels_ = look.pixelHeight;
    }
    std::string utf8;
    charSets_.decode(look.charSet, std::string_view(bytes, static_cast<std::size_t>(count)), utf8);
    const QString s = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    // Left-aligned text needs no width, so measuring the string is spared.
    const bool left = !centred(look.align) && !rightAligned(look.align);
    const int width = left ? 0 : metrics_->horizontalAdvance(s);
    const int dx = centred(look.align) ? -width / 2 : rightAligned(look.align) ? -width
                                                                               : 0;
    // TA_BASELINE (24) contains the bit of TA_BOTTOM (8) and serves here as the mask of the
    // vertical alignment; what is neither of the two counts as top.
    const UINT vertical = look.align & TA_BASELINE;
    // Qt places text by its baseline: text hung from its top moves down by the ascent, text
    // standing on its bottom moves up by the descent.
    const int dy = vertical == TA_BASELINE ? 0 : vertical == TA_BOTTOM ? -metrics_->descent()
                                                                       : metrics_->ascent();
    painter_.save();
    painter_.setFont(font_);
    painter_.setPen(qtColor(look.color));
    // The origin is moved to the anchor before turning, so that dx and dy run along the turned
    // text. Escapement is in tenths of a degree counterclockwise and Qt turns clockwise: 900
    // becomes -90 degrees.
    painter_.translate(at.x, at.y);
    if (look.escapement != 0) painter_.rotate(-look.escapement / 10.0);
    painter_.drawText(QPoint(dx, dy), s);
    painter_.restore();
}

// Tests the box around both points against the image, widened by the margin and two pixels. A
// slanting line may pass although it misses the image, but one that touches it is not refused.
// With width 100 and margin 1, a line is out when both x are below -3 or both at least 103.
bool RasterSurface::shows(POINT a, POINT b, int margin) const {
    const long m = margin + 2L;
    return std::max<long>(a.x, b.x) >= -m && std::min<long>(a.x, b.x) < image_->width() + m &&
           std::max<long>(a.y, b.y) >= -m && std::min<long>(a.y, b.y) < image_->height() + m;
}

void RasterSurface::image(const QImage& picture, const QRectF& target, COLORREF ground) {
    begin();
    painter_.save();
    painter_.resetTransform();
    // The painter counts in device independent units: an image of 800 x 600 pixels at ratio 2 is
    // covered by a 400 x 300 rectangle.
    painter_.fillRect(QRectF(QPointF(0, 0), image_->deviceIndependentSize()), qtColor(ground));
    // Without smoothing, an enlarged picture keeps hard pixel edges.
    painter_.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter_.drawImage(target, picture);
    painter_.restore();
}

void showImage(HDC dc, const QImage& picture, const QRectF& target, COLORREF ground) {
    // The cast gives nullptr for a null surface as well as for one of another class, so both cases
    // end here.
    if (auto* raster = dynamic_cast<RasterSurface*>(dc ? dc->surface : nullptr)) raster->image(picture, target, ground);
}

double pixelRatio(HDC dc) {
    const auto* raster = dynamic_cast<const RasterSurface*>(dc ? dc->surface : nullptr);
    return raster ? raster->pixelRatio() : 1;
}

// May be called repeatedly; the next drawing call starts the painter again.
void RasterSurface::finish() {
    if (painter_.isActive()) painter_.end();
}

SvgSurface::SvgSurface(int width, int height, COLORREF ground) : width_(width), height_(height), ground_(ground) {}

// Moves the collected path into the body with pen_ and widthPixels_, the pen it was drawn with. It
// must therefore run before these change, and before another element is written, or the drawing
// order would be lost.
void SvgSurface::closePath() {
    if (path_.empty()) return;
    char head[160];
    std::snprintf(head, sizeof head,
                  "<path fill=\"none\" stroke=\"#%02x%02x%02x\" stroke-width=\"%d\"%s d=\"",
                  pen_.color & 0xFF, (pen_.color >> 8) & 0xFF, (pen_.color >> 16) & 0xFF,
                  widthPixels_, pen_.style == PS_SOLID ? "" : " stroke-dasharray=\"4 2\"");
    body_ += head;
    body_ += path_;
    body_ += "\"/>\n";
    path_.clear();
}

// Joins lines that continue each other: (0,0)-(10,0) and (10,0)-(10,5) give "M0 0 L10 0 L10 5",
// and a line from (20,20) then goes on with " M20 20" in the same path.
void SvgSurface::lineTo(POINT from, POINT to, const LOGPEN& pen, int widthPixels) {
    if (!samePen(pen, pen_) || widthPixels != widthPixels_) {
        closePath();
        pen_ = pen;
        widthPixels_ = widthPixels;
    }
    char step[64];
    if (path_.empty() || from.x != end_.x || from.y != end_.y) {
        std::snprintf(step, sizeof step, "%sM%d %d", path_.empty() ? "" : " ", from.x, from.y);
        path_ += step;
    }
    std::snprintf(step, sizeof step, " L%d %d", to.x, to.y);
    path_ += step;
    end_ = to;
}

void SvgSurface::fillPolygon(const POINT* points, int count, COLORREF color) {
    // Later SVG elements cover earlier ones, so the lines drawn before the polygon have to be
    // written out first.
    closePath();
    char step[64];
    std::snprintf(step, sizeof step, "<polygon fill=\"#%02x%02x%02x\" fill-rule=\"evenodd\" points=\"", color & 0xFF, (color >> 8) & 0xFF,
                  (color >> 16) & 0xFF);
    body_ += step;
    for (int i = 0; i < count; ++i) {
        std::snprintf(step, sizeof step, "%s%d,%d", i ? " " : "", points[i].x, points[i].y);
        body_ += step;
    }
    body_ += "\"/>\n";
}

void SvgSurface::text(POINT at, const char* bytes, int count, const TextLook& look) {
    closePath();
    const UINT vertical = look.align & TA_BASELINE;
    char head[320];
    // The viewer does the aligning, through text-anchor and dominant-baseline, so no font is
    // needed here. The rotation names the anchor as its centre and has the sign turned, as in
    // RasterSurface::text.
    std::snprintf(head, sizeof head,
                  "<text x=\"%d\" y=\"%d\" font-family=\"%s\" font-size=\"%d\" fill=\"#%02x%02x%02x\"%s%s"
                  " transform=\"rotate(%g %d %d)\">",
                  at.x, at.y, kPlainFont, look.pixelHeight, look.color & 0xFF, (look.color >> 8) & 0xFF,
                  (look.color >> 16) & 0xFF,
                  centred(look.align) ? " text-anchor=\"middle\"" : rightAligned(look.align) ? " text-anchor=\"end\""
                                                                                             : "",
                  vertical == TA_BASELINE ? "" : vertical == TA_BOTTOM ? " dominant-baseline=\"text-after-edge\""
                                                                       : " dominant-baseline=\"hanging\"",
                  -look.escapement / 10.0, at.x, at.y);
    body_ += head;
    // The bytes of the font's character set as UTF-8, XML's own characters escaped.
    std::string utf8;
    charSets_.decode(look.charSet, std::string_view(bytes, static_cast<std::size_t>(count)), utf8);
    // The bytes of longer UTF-8 characters are 0x80 and above and pass unchanged; the unsigned
    // value keeps them from counting as below 0x20. Control characters become spaces, since XML
    // 1.0 forbids most of them.
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '<') body_ += "&lt;";
        else if (c == '>') body_ += "&gt;";
        else if (c == '&') body_ += "&amp;";
        else if (c < 0x20) body_ += ' ';
        else body_ += ch;
    }
    body_ += "</text>\n";
}

// Writes out the pending path and wraps the body. The body itself stays, so drawing may go on and
// the document be asked for again.
std::string SvgSurface::document() {
    closePath();
    char head[288];
    // Seven characters of "#rrggbb" and the closing zero fill this exactly.
    char fill[8] = "white";
    if (ground_ != RGB(255, 255, 255))
        std::snprintf(fill, sizeof fill, "#%02x%02x%02x", ground_ & 0xFF, (ground_ >> 8) & 0xFF, (ground_ >> 16) & 0xFF);
    std::snprintf(head, sizeof head,
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
                  "viewBox=\"0 0 %d %d\">\n<rect width=\"%d\" height=\"%d\" fill=\"%s\"/>\n",
                  width_, height_, width_, height_, width_, height_, fill);
    return head + body_ + "</svg>\n";
}

namespace {
// The mapping is set before playing, as the records' coordinates go through it. The context is
// deleted here, the surface stays the caller's.
void playOnto(Surface* surface, HMETAFILE picture, int width, int height, MappingFunction map) {
    const HDC dc = CreateSurfaceDC(surface);
    map(dc, width, height);
    PlayMetaFile(dc, picture);
    DeleteDC(dc);
}
}  // namespace

bool imageAsPng(int width, int height, const std::function<void(QImage&)>& draw, std::string& png) {
    // Text needs fonts, and fonts an application: without a window, one on the offscreen platform.
    static int argc = 3;
    // Static and writable, because QGuiApplication keeps referring to argc and argv after its
    // constructor.
    static char name[] = "drawpane", option[] = "-platform", platform[] = "offscreen";
    static char* argv[] = {name, option, platform, nullptr};
    std::unique_ptr<QGuiApplication> fonts;
    if (!QCoreApplication::instance()) {
        // Its notes about the session (no runtime folder, ...) are not the export's to print.
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        fonts = std::make_unique<QGuiApplication>(argc, argv);
    }
    // The image is null for an empty size or one that cannot be allocated; `draw` is then not
    // called.
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull()) return false;
    image.fill(Qt::white);
    draw(image);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return false;
    png.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return true;
}

bool pngOfPicture(HMETAFILE picture, int width, int height, MappingFunction map, std::string& png) {
    return imageAsPng(
        width, height, [&](QImage& image) {
            // The surface lives just within this call: its destructor ends the painter before the
            // image is encoded.
            RasterSurface raster(&image);
            playOnto(&raster, picture, width, height, map);
        },
        png);
}

// Reads in blocks until the end or until the limit is passed, so a huge file costs at most one
// block beyond it: with a limit of 100000, reading stops at 131072 bytes and the file is refused.
bool readPictureFile(const std::string& path, long mostBytes, int& width, int& height, std::vector<COLORREF>& pixels) {
    int fd = -1;
    if (dos::openInputDescriptor(path, fd) != 0) return false;
    QByteArray bytes;
    char block[65536];
    ssize_t n = 0;
    while (bytes.size() <= mostBytes && (n = ::read(fd, block, sizeof block)) > 0) bytes.append(block, static_cast<qsizetype>(n));
    ::close(fd);
    if (n < 0 || bytes.size() > mostBytes) return false;
    QImage image;
    if (!image.loadFromData(bytes)) return false;
    // Brings each pixel to 32 bits, which lets the rows below be read as QRgb whatever format the
    // file had.
    image = image.convertToFormat(QImage::Format_RGB32);
    width = image.width();
    height = image.height();
    pixels.clear();
    pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    // Rows run from top to bottom without padding: pixel (x, y) is at y * width + x.
    for (int y = 0; y < height; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x) pixels.push_back(RGB(qRed(row[x]), qGreen(row[x]), qBlue(row[x])));
    }
    return width > 0 && height > 0;
}

std::string svgOfPicture(HMETAFILE picture, int width, int height, MappingFunction map) {
    SvgSurface svg(width, height);
    playOnto(&svg, picture, width, height, map);
    return svg.document();
}

}  // namespace win
