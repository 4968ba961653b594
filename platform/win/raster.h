// Surfaces that show drawings: a Qt image, an SVG document. Text is drawn in one plain font
// whatever face the context names.
#pragma once
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <functional>
#include <memory>
#include <string>

#include "platform/win/codepage.h"
#include "platform/win/gdi.h"

namespace win {

// Draws on an image with square line ends, as GDI draws: without antialiasing, or smooth (for
// the screen: lines antialiased, a line along a pixel row or column still covering exactly
// the pixels it covers without). Text needs a QGuiApplication (the offscreen platform will
// do); without one it is left out.
class RasterSurface : public Surface {
public:
    explicit RasterSurface(QImage* image, bool smooth = false) : image_(image), smooth_(smooth) {}
    ~RasterSurface() override { finish(); }
    void lineTo(POINT from, POINT to, const LOGPEN& pen, int widthPixels) override;
    void fillPolygon(const POINT* points, int count, COLORREF color) override;
    void text(POINT at, const char* text, int count, const TextLook& look) override;
    bool shows(POINT a, POINT b, int margin) const override;
    // The whole surface filled with `ground`, then the picture drawn into the target rectangle
    // (device pixels; scaled to it).
    void image(const QImage& picture, const QRectF& target, COLORREF ground);
    double pixelRatio() const { return image_->devicePixelRatio(); }
    // Ends the painter so that the image may be read, resized or replaced.
    void finish();

private:
    QImage* image_;
    bool smooth_;
    void begin();
    QPainter painter_;
    LOGPEN pen_{-1, -1, 0};
    int widthPixels_ = -1;
    int fontPixels_ = -1;  // the font of the last text
    QFont font_;
    std::unique_ptr<QFontMetrics> metrics_;
    CharSetText charSets_;
};

// Collects the drawing as an SVG document of width x height pixels on a ground of one colour.
class SvgSurface : public Surface {
public:
    SvgSurface(int width, int height, COLORREF ground = RGB(255, 255, 255));
    void lineTo(POINT from, POINT to, const LOGPEN& pen, int widthPixels) override;
    void fillPolygon(const POINT* points, int count, COLORREF color) override;
    void text(POINT at, const char* text, int count, const TextLook& look) override;
    std::string document();
    // Bytes of the document so far.
    std::size_t size() const { return body_.size() + path_.size(); }

private:
    void closePath();
    int width_;
    int height_;
    COLORREF ground_;
    std::string body_;
    std::string path_;
    POINT end_{};
    LOGPEN pen_{-1, -1, 0};
    int widthPixels_ = -1;
    CharSetText charSets_;
};

// RasterSurface::image on the surface of a paint context; nothing on other contexts.
void showImage(HDC dc, const QImage& picture, const QRectF& target, COLORREF ground);
// Device pixels to a unit of the context's surface (the screen's pixel ratio), 1 off the screen.
double pixelRatio(HDC dc);

// The picture played onto a white width x height image under the caller's mapping `map`
// (called with the context and the size), encoded as PNG into `png`; false when no image of
// that size can be made.
using MappingFunction = void (*)(HDC dc, int width, int height);
// A white width x height image given to `draw`, then encoded as PNG (an application for fonts
// made if there is none); false when no image of that size can be made.
bool imageAsPng(int width, int height, const std::function<void(QImage&)>& draw, std::string& png);
bool pngOfPicture(HMETAFILE picture, int width, int height, MappingFunction map, std::string& png);
// The same as an SVG document.
std::string svgOfPicture(HMETAFILE picture, int width, int height, MappingFunction map);

}  // namespace win
