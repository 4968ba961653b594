/*
 * Implements device contexts, drawing calls and GDI objects over two kinds of output. A context
 * with a recording turns drawing calls into metafile records and draws nothing, while its
 * attribute setters both change the context and append a record. Otherwise points are mapped from
 * logical to device coordinates and passed to the context's surface; without a surface, drawing
 * calls succeed and do nothing. Curves become chains of device points and share the fill and
 * stroke code of polygons and polylines. Selecting a bitmap into a context makes the bitmap's
 * surface the one drawn on.
 */
#include "platform/win/gdi.h"

#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <vector>

#include "platform/win/gdi_object.h"
#include "platform/win/metafile.h"
#include "platform/win/raster.h"

namespace win {

namespace {

const LOGPEN kBlackPen{PS_SOLID, 0, RGB(0, 0, 0)};

// Stand for "the stock pen, brush, font" when SelectObject hands back what it replaced.
GdiObject stockPen{GdiObject::Pen, kBlackPen, {}, nullptr, nullptr};
// The stock objects are recognised by address: SelectObject turns them into an empty slot and
// DeleteObject refuses them.
GdiObject stockBrush{GdiObject::Brush, {}, LOGBRUSH{}, nullptr, nullptr};
GdiObject stockFont{GdiObject::Font, {}, {}, nullptr, nullptr, LOGFONT{12, 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 0, 0, "System"}};

bool usesExtents(int mode) { return mode == MM_ANISOTROPIC || mode == MM_ISOTROPIC; }

long scale(long v, int num, int den) {
    // Rounds to the nearest, halves away from zero: 3 * 100 / 200 gives 2. den must not be 0.
    return std::lround(static_cast<double>(v) * num / den);
}

const LOGPEN& currentPen(HDC dc) { return dc->pen ? dc->pen->pen : kBlackPen; }

// The pen's width in device pixels, never below 1. It is scaled by the horizontal extents in the
// extent modes alone: width 10 with a viewport of 300 over a window of 1000 gives 3.
int penPixels(HDC dc) {
    const LOGPEN& p = currentPen(dc);
    if (p.width <= 1 || !usesExtents(dc->mapMode)) return p.width <= 1 ? 1 : p.width;
    const long w = std::labs(scale(p.width, dc->viewportExt.x, dc->windowExt.x));
    return w < 1 ? 1 : static_cast<int>(w);
}

// Record parameters are 16-bit words, so just the low 16 bits of a value survive.
short word(int v) { return static_cast<short>(v); }

void recordPoint(HDC dc, WORD function, int x, int y) {
    const short params[2] = {word(y), word(x)};
    dc->recording->appendRecord(function, params, 2);
}

// A point list record: count, then x, y pairs.
void recordPoints(HDC dc, WORD function, const POINT* points, int count) {
    // One word for the count and two per point: 3 points take 7 words.
    std::vector<short> params(1 + 2 * static_cast<std::size_t>(count));
    params[0] = word(count);
    for (int i = 0; i < count; ++i) {
        params[1 + 2 * static_cast<std::size_t>(i)] = word(points[i].x);
        params[2 + 2 * static_cast<std::size_t>(i)] = word(points[i].y);
    }
    dc->recording->appendRecord(function, params.data(), params.size());
}

}  // namespace

// A null surface is allowed: the context then draws nothing until a bitmap is selected into it.
HDC CreateSurfaceDC(Surface* surface) {
    auto* dc = new DeviceContext;
    dc->surface = surface;
    return dc;
}

BOOL DeleteDC(HDC dc) {
    if (!dc) return 0;
    // The bitmap's surface is used here, so a selected bitmap must still exist when its context is
    // deleted.
    if (dc->bitmap) dc->bitmap->surface->finish();
    delete dc;
    return 1;
}

int SetMapMode(HDC dc, int mode) {
    if (dc->recording) {
        const short param = word(mode);
        dc->recording->appendRecord(META_SETMAPMODE, &param, 1);
    }
    const int old = dc->mapMode;
    // A mode outside the range returns 0 and leaves the current one in force.
    if (mode < MM_TEXT || mode > MM_ANISOTROPIC) return 0;
    dc->mapMode = mode;
    return old;
}

namespace {
// Sets a point field of the context (recorded, y before x, into a recording one).
DWORD setPair(HDC dc, WORD function, POINT& field, int x, int y, bool nonZero) {
    if (dc->recording) recordPoint(dc, function, x, y);
    // The old pair is packed with x in the low word and y in the high word: (2, 3) gives
    // 0x00030002.
    const DWORD old = static_cast<DWORD>(static_cast<WORD>(field.x)) |
                      (static_cast<DWORD>(static_cast<WORD>(field.y)) << 16);
    if (nonZero && (x == 0 || y == 0)) return 0;  // a zero extent is refused, as GDI refuses it
    field = POINT{x, y};
    // 0 means refusal, so an old pair of (0, 0) is reported as 1.
    return old == 0 ? 1 : old;
}
}  // namespace

// Extents must not be 0 because the mapping divides by the window's; origins may be anything.
DWORD SetWindowExt(HDC dc, int x, int y) { return setPair(dc, META_SETWINDOWEXT, dc->windowExt, x, y, true); }
DWORD SetWindowOrg(HDC dc, int x, int y) { return setPair(dc, META_SETWINDOWORG, dc->windowOrg, x, y, false); }
DWORD SetViewportExt(HDC dc, int x, int y) { return setPair(dc, META_SETVIEWPORTEXT, dc->viewportExt, x, y, true); }
DWORD SetViewportOrg(HDC dc, int x, int y) { return setPair(dc, META_SETVIEWPORTORG, dc->viewportOrg, x, y, false); }

namespace {
// The device point of a logical point given in fractions, under the context's mapping.
POINT devicePoint(HDC dc, double x, double y) {
    // In the other modes a logical unit is one pixel, and neither origins nor extents take part.
    if (!usesExtents(dc->mapMode)) return POINT{static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y))};
    int vx = dc->viewportExt.x, vy = dc->viewportExt.y;
    if (dc->mapMode == MM_ISOTROPIC) {
        // The same scale in both directions: the smaller one, signs kept.
        const double sx = std::fabs(static_cast<double>(vx) / dc->windowExt.x);
        const double sy = std::fabs(static_cast<double>(vy) / dc->windowExt.y);
        // With a window of 100 by 100 and a viewport of 200 by 300 the scales are 2 and 3, so vy
        // becomes 200 and both directions scale by 2.
        if (sx > sy) vx = static_cast<int>(std::lround(std::copysign(sy * std::abs(dc->windowExt.x), vx)));
        else vy = static_cast<int>(std::lround(std::copysign(sx * std::abs(dc->windowExt.y), vy)));
    }
    // The window origin is taken off before scaling and the viewport origin added after: x 150
    // with window origin 100, extents 200 over 100 and viewport origin 10 gives 110.
    return POINT{static_cast<int>(std::lround((x - dc->windowOrg.x) * vx / dc->windowExt.x)) + dc->viewportOrg.x,
                 static_cast<int>(std::lround((y - dc->windowOrg.y) * vy / dc->windowExt.y)) + dc->viewportOrg.y};
}
}  // namespace

POINT LPtoDP(HDC dc, POINT p) {
    if (!usesExtents(dc->mapMode)) return p;
    return devicePoint(dc, p.x, p.y);
}

DWORD MoveTo(HDC dc, int x, int y) {
    const DWORD old = static_cast<DWORD>(static_cast<WORD>(dc->position.x)) |
                      (static_cast<DWORD>(static_cast<WORD>(dc->position.y)) << 16);
    // While recording, the context's own position is not moved, so the value returned is the one
    // from before the recorded moves.
    if (dc->recording) {
        recordPoint(dc, META_MOVETO, x, y);
        return old;
    }
    dc->position = POINT{x, y};
    if (dc->surface) dc->surface->moveTo(LPtoDP(dc, dc->position));
    return old;
}

BOOL LineTo(HDC dc, int x, int y) {
    if (dc->recording) {
        recordPoint(dc, META_LINETO, x, y);
        return 1;
    }
    const POINT from = dc->position;
    // The position advances even when nothing is drawn, with a null pen or no surface, so that the
    // next line starts at the right place.
    dc->position = POINT{x, y};
    if (!dc->surface || currentPen(dc).style == PS_NULL) return 1;
    const POINT a = LPtoDP(dc, from), b = LPtoDP(dc, dc->position);
    const int width = penPixels(dc);
    if (dc->surface->shows(a, b, width)) dc->surface->lineTo(a, b, currentPen(dc), width);
    return 1;
}

namespace {

// A chain through device points on the context's surface.
void strokeChain(HDC dc, const POINT* device, std::size_t count, bool closed) {
    if (count < 2 || currentPen(dc).style == PS_NULL) return;
    const int width = penPixels(dc);
    Surface& surface = *dc->surface;
    surface.moveTo(device[0]);
    // Each lineTo gets both of its ends, so a segment left out does not shift the ones after it.
    for (std::size_t i = 1; i < count; ++i)
        if (surface.shows(device[i - 1], device[i], width)) surface.lineTo(device[i - 1], device[i], currentPen(dc), width);
    if (closed && surface.shows(device[count - 1], device[0], width))
        surface.lineTo(device[count - 1], device[0], currentPen(dc), width);
}

// Filled with the brush (when it is solid), then outlined with the pen.
void fillAndStroke(HDC dc, const std::vector<POINT>& device, bool closed) {
    // The fill comes first so that the outline lies on top of it. It needs a closed chain of at
    // least 3 points.
    const LOGBRUSH brush = dc->brush ? dc->brush->brush : LOGBRUSH{};
    if (closed && device.size() >= 3 && brush.style == BS_SOLID) {
        // The bounding box decides in one test whether the polygon is worth filling.
        POINT low = device[0], high = device[0];
        for (const POINT& p : device) {
            low = POINT{std::min(low.x, p.x), std::min(low.y, p.y)};
            high = POINT{std::max(high.x, p.x), std::max(high.y, p.y)};
        }
        if (dc->surface->shows(low, high, 1))
            dc->surface->fillPolygon(device.data(), static_cast<int>(device.size()), brush.color);
    }
    strokeChain(dc, device.data(), device.size(), closed);
}

// A chain through the points on a surface context, or its record; the current position stays.
BOOL drawChain(HDC dc, const POINT* points, int count, bool closed) {
    // Fewer than two points are refused before anything is recorded or drawn.
    if (count < 2) return 0;
    if (dc->recording) {
        recordPoints(dc, closed ? META_POLYGON : META_POLYLINE, points, count);
        return 1;
    }
    if (!dc->surface) return 1;
    std::vector<POINT> device(static_cast<std::size_t>(count));
    // All points are mapped up front, so filling and stroking work on the same rounded pixels.
    for (int i = 0; i < count; ++i) device[static_cast<std::size_t>(i)] = LPtoDP(dc, points[i]);
    fillAndStroke(dc, device, closed);
    return 1;
}

constexpr double kPi = 3.14159265358979323846;

// Device points along the ellipse in the logical box, counterclockwise on the screen from angle
// a0 to a1 (radians), close enough that no chord strays half a pixel from the curve.
std::vector<POINT> ellipsePoints(HDC dc, const RECT& box, double a0, double a1) {
    const double cx = (box.left + box.right) / 2.0, cy = (box.top + box.bottom) / 2.0;
    const double rx = std::fabs(box.right - box.left) / 2.0, ry = std::fabs(box.bottom - box.top) / 2.0;
    // Mapping the centre and a corner of the box gives the radii in pixels as differences, with
    // the origins cancelled out.
    const POINT c = devicePoint(dc, cx, cy), e = devicePoint(dc, cx + rx, cy + ry);
    const double radius = std::max(std::abs(e.x - c.x), std::abs(e.y - c.y));
    // A chord over angle s lies r * (1 - cos(s / 2)) from its arc; setting that to half a pixel
    // gives this step. For r = 50 it is about 0.283, so a full turn takes 23 chords. Up to a
    // radius of 1 quarter turns do, which also keeps acos within its domain.
    const double step = radius > 1 ? 2 * std::acos(1 - 0.5 / radius) : kPi / 2;
    // At least 2 chords, and at most 2048 however large the ellipse is.
    const int n = std::clamp(static_cast<int>(std::ceil((a1 - a0) / step)), 2, 2048);
    std::vector<POINT> points;
    points.reserve(static_cast<std::size_t>(n) + 1);
    for (int i = 0; i <= n; ++i) {
        const double a = a0 + (a1 - a0) * i / n;
        const POINT p = devicePoint(dc, cx + rx * std::cos(a), cy - ry * std::sin(a));
        // Neighbours that round to the same pixel are merged, so a tiny ellipse may leave a single
        // point, which strokeChain does not draw.
        if (points.empty() || p.x != points.back().x || p.y != points.back().y) points.push_back(p);
    }
    return points;
}

// The angle of a logical point seen from the box's centre, counterclockwise on the screen.
double angleFromCentre(const RECT& box, int x, int y) {
    // Just the direction from the centre counts, so the point need not lie on the ellipse. y is
    // subtracted from the centre because it grows downwards.
    return std::atan2((box.top + box.bottom) / 2.0 - y, x - (box.left + box.right) / 2.0);
}

// Parameters are stored in the reverse of the call's order, so what follows the box in the call
// (`before`) comes first and left comes last.
void recordBox(HDC dc, WORD function, const RECT& box, std::initializer_list<int> before) {
    std::vector<short> params;
    for (int v : before) params.push_back(word(v));
    for (int v : {box.bottom, box.right, box.top, box.left}) params.push_back(word(v));
    dc->recording->appendRecord(function, params.data(), params.size());
}

void recordColor(HDC dc, WORD function, COLORREF color) {
    // The low word goes first: 0x00030201 is stored as 0x0201, 0x0003.
    const short params[2] = {word(static_cast<int>(color & 0xFFFF)), word(static_cast<int>(color >> 16))};
    dc->recording->appendRecord(function, params, 2);
}

void recordWord(HDC dc, WORD function, int value) {
    const short param = word(value);
    dc->recording->appendRecord(function, &param, 1);
}

}  // namespace

BOOL Polyline(HDC dc, const POINT* points, int count) { return drawChain(dc, points, count, false); }

BOOL Polygon(HDC dc, const POINT* points, int count) { return drawChain(dc, points, count, true); }

BOOL Arc(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd) {
    const RECT box{left, top, right, bottom};
    if (dc->recording) {
        recordBox(dc, META_ARC, box, {yEnd, xEnd, yStart, xStart});
        return 1;
    }
    if (!dc->surface) return 1;
    const double a0 = angleFromCentre(box, xStart, yStart);
    // atan2 gives angles from -pi to pi, so the end is raised by full turns until it lies past the
    // start. From 90 to 0 degrees it becomes 360, a sweep of 270; equal angles give the whole
    // ellipse.
    double a1 = angleFromCentre(box, xEnd, yEnd);
    while (a1 <= a0) a1 += 2 * kPi;
    const std::vector<POINT> device = ellipsePoints(dc, box, a0, a1);
    strokeChain(dc, device.data(), device.size(), false);
    return 1;
}

BOOL Ellipse(HDC dc, int left, int top, int right, int bottom) {
    const RECT box{left, top, right, bottom};
    if (dc->recording) {
        recordBox(dc, META_ELLIPSE, box, {});
        return 1;
    }
    if (!dc->surface) return 1;
    std::vector<POINT> device = ellipsePoints(dc, box, 0, 2 * kPi);
    // strokeChain draws the closing edge itself, so the repeated point is not needed.
    if (device.size() > 1) device.pop_back();  // the first point again
    fillAndStroke(dc, device, true);
    return 1;
}

BOOL TextOut(HDC dc, int x, int y, const char* text, int count) {
    if (count < 0) return 0;
    if (dc->recording) {
        // count, the bytes (an even number of them), then y and x.
        std::vector<short> params(1 + (static_cast<std::size_t>(count) + 1) / 2 + 2);
        // For 5 bytes there are 6 words: the count, 3 of text with the last half filled, y and x.
        params[0] = word(count);
        for (int i = 0; i < count; ++i) {
            const auto byte = static_cast<unsigned char>(text[i]);
            short& w = params[1 + static_cast<std::size_t>(i) / 2];
            // The even byte goes in the low half and the odd one above it, so "AB" becomes 0x4241.
            w = word(i % 2 ? (static_cast<WORD>(w) | (byte << 8)) : byte);
        }
        params[params.size() - 2] = word(y);
        params[params.size() - 1] = word(x);
        dc->recording->appendRecord(META_TEXTOUT, params.data(), params.size());
        return 1;
    }
    if (!dc->surface || count == 0) return 1;
    const LOGFONT& font = dc->font ? dc->font->font : stockFont.font;
    const POINT at = LPtoDP(dc, POINT{x, y});
    // Mapping a second point one font height above the first turns the height into pixels under
    // the same scale, whatever its sign.
    const POINT top = LPtoDP(dc, POINT{x, y - std::abs(font.height)});
    // A cell height holds some room above the characters.
    const int cell = std::abs(at.y - top.y);
    // A negative height is that of the characters and is used as it is; a positive one is a cell
    // height, of which 4/5 is taken, so a cell of 20 pixels gives 16.
    const int pixels = font.height < 0 ? cell : cell * 4 / 5;
    if (pixels < 1) return 1;
    // The text lies within its length in characters of its height around the point.
    if (!dc->surface->shows(at, at, pixels * (count + 1))) return 1;
    dc->surface->text(at, text, count, TextLook{pixels, font.escapement, dc->textColor, dc->textAlign, font.faceName, font.charSet});
    return 1;
}

// The colour is stored in the context even while recording, so the next call returns it as the old
// one.
COLORREF SetTextColor(HDC dc, COLORREF color) {
    const COLORREF old = dc->textColor;
    dc->textColor = color;
    if (dc->recording) recordColor(dc, META_SETTEXTCOLOR, color);
    return old;
}

UINT SetTextAlign(HDC dc, UINT align) {
    const UINT old = dc->textAlign;
    dc->textAlign = align;
    if (dc->recording) recordWord(dc, META_SETTEXTALIGN, static_cast<int>(align));
    return old;
}

int SetBkMode(HDC dc, int mode) {
    const int old = dc->bkMode;
    dc->bkMode = mode;
    if (dc->recording) recordWord(dc, META_SETBKMODE, mode);
    return old;
}

HPEN CreatePen(int style, int width, COLORREF color) { return CreatePenIndirect(LOGPEN{style, width, color}); }

// The caller owns the new object and releases it with DeleteObject, after selecting something else
// in its place.
HPEN CreatePenIndirect(const LOGPEN& pen) {
    return new GdiObject{GdiObject::Pen, pen, {}, nullptr, nullptr};
}

HBRUSH CreateBrushIndirect(const LOGBRUSH& brush) {
    return new GdiObject{GdiObject::Brush, {}, brush, nullptr, nullptr};
}

HFONT CreateFontIndirect(const LOGFONT& font) {
    return new GdiObject{GdiObject::Font, {}, {}, nullptr, nullptr, font};
}

// Puts the object in the slot of its kind and returns what was there, so that the caller can
// select it back later. For a pen, brush or font an empty slot is reported as the stock object;
// for a bitmap it is null.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    if (!dc || !object) return nullptr;
    if (object->kind == GdiObject::Bitmap) {
        if (dc->recording) return nullptr;
        HGDIOBJ old = dc->bitmap;
        // The old bitmap's surface is finished before drawing moves to the new one.
        if (old) old->surface->finish();
        dc->bitmap = object;
        // The context merely borrows the surface, so the bitmap must outlive its selection. As
        // null cannot be selected, the last bitmap is released by deleting the context first.
        dc->surface = object->surface.get();
        return old;
    }
    GdiObject* stock = object->kind == GdiObject::Brush ? &stockBrush : object->kind == GdiObject::Font ? &stockFont
                                                                                                        : &stockPen;
    HGDIOBJ& slot = object->kind == GdiObject::Brush ? dc->brush : object->kind == GdiObject::Font ? dc->font
                                                                                                   : dc->pen;
    HGDIOBJ old = slot ? slot : stock;
    // Selecting the stock object back empties the slot, which the drawing code reads as the
    // default.
    slot = object == stock ? nullptr : object;
    if (dc->recording) recordSelectObject(dc, object);
    return old;
}

BOOL DeleteObject(HGDIOBJ object) {
    if (!object || object == &stockPen || object == &stockBrush || object == &stockFont) return 0;
    // The recording side is told while the object still exists, as it is handed the pointer.
    recordDeleteObject(object);
    delete object;
    return 1;
}

HBITMAP CreateCompatibleBitmap(HDC, int width, int height) {
    if (width <= 0 || height <= 0) return nullptr;
    auto image = std::make_unique<QImage>(width, height, QImage::Format_RGB32);
    // QImage reports a failed allocation as a null image, not by throwing.
    if (image->isNull()) return nullptr;
    image->fill(Qt::white);
    auto* bmp = new GdiObject{GdiObject::Bitmap, {}, {}, std::move(image), nullptr};
    // The surface paints into the image owned by the same object, so it is made from bmp->image
    // after the move, when the local pointer is already empty.
    bmp->surface = std::make_unique<RasterSurface>(bmp->image.get());
    return bmp;
}

HDC CreateCompatibleDC(HDC) { return CreateSurfaceDC(nullptr); }

}  // namespace win
