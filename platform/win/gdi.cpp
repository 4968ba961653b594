#include "platform/win/gdi.h"

#include <QImage>
#include <cmath>
#include <memory>
#include <vector>

#include "platform/win/gdi_object.h"
#include "platform/win/metafile.h"
#include "platform/win/raster.h"

namespace win {

namespace {

const LOGPEN kBlackPen{PS_SOLID, 0, RGB(0, 0, 0)};

// Stands for "the stock pen" when SelectObject hands back what it replaced.
GdiObject stockPen{GdiObject::Pen, kBlackPen, {}, nullptr, nullptr};
GdiObject stockBrush{GdiObject::Brush, {}, LOGBRUSH{}, nullptr, nullptr};

bool usesExtents(int mode) { return mode == MM_ANISOTROPIC || mode == MM_ISOTROPIC; }

long scale(long v, int num, int den) {
    return std::lround(static_cast<double>(v) * num / den);
}

const LOGPEN& currentPen(HDC dc) { return dc->pen ? dc->pen->pen : kBlackPen; }

int penPixels(HDC dc) {
    const LOGPEN& p = currentPen(dc);
    if (p.width <= 1 || !usesExtents(dc->mapMode)) return p.width <= 1 ? 1 : p.width;
    const long w = std::labs(scale(p.width, dc->viewportExt.x, dc->windowExt.x));
    return w < 1 ? 1 : static_cast<int>(w);
}

void recordPoint(HDC dc, WORD function, int x, int y) {
    const short params[2] = {static_cast<short>(y), static_cast<short>(x)};
    dc->recording->appendRecord(function, params, 2);
}

}  // namespace

HDC CreateSurfaceDC(Surface* surface) {
    auto* dc = new DeviceContext;
    dc->surface = surface;
    return dc;
}

BOOL DeleteDC(HDC dc) {
    if (!dc) return 0;
    if (dc->bitmap) dc->bitmap->surface->finish();
    delete dc;
    return 1;
}

int SetMapMode(HDC dc, int mode) {
    const int old = dc->mapMode;
    if (mode < MM_TEXT || mode > MM_ANISOTROPIC) return 0;
    dc->mapMode = mode;
    return old;
}

namespace {
DWORD setPair(POINT& field, int x, int y, bool nonZero) {
    const DWORD old = static_cast<DWORD>(static_cast<WORD>(field.x)) |
                      (static_cast<DWORD>(static_cast<WORD>(field.y)) << 16);
    if (nonZero && (x == 0 || y == 0)) return 0;  // a zero extent is refused, as GDI refuses it
    field = POINT{x, y};
    return old == 0 ? 1 : old;
}
}  // namespace

DWORD SetWindowExt(HDC dc, int x, int y) { return setPair(dc->windowExt, x, y, true); }
DWORD SetWindowOrg(HDC dc, int x, int y) { return setPair(dc->windowOrg, x, y, false); }
DWORD SetViewportExt(HDC dc, int x, int y) { return setPair(dc->viewportExt, x, y, true); }
DWORD SetViewportOrg(HDC dc, int x, int y) { return setPair(dc->viewportOrg, x, y, false); }

POINT LPtoDP(HDC dc, POINT p) {
    if (!usesExtents(dc->mapMode)) return p;
    int vx = dc->viewportExt.x, vy = dc->viewportExt.y;
    if (dc->mapMode == MM_ISOTROPIC) {
        // The same scale in both directions: the smaller one, signs kept.
        const double sx = std::fabs(static_cast<double>(vx) / dc->windowExt.x);
        const double sy = std::fabs(static_cast<double>(vy) / dc->windowExt.y);
        if (sx > sy) vx = static_cast<int>(std::lround(std::copysign(sy * std::abs(dc->windowExt.x), vx)));
        else vy = static_cast<int>(std::lround(std::copysign(sx * std::abs(dc->windowExt.y), vy)));
    }
    return POINT{static_cast<int>(scale(p.x - dc->windowOrg.x, vx, dc->windowExt.x)) + dc->viewportOrg.x,
                 static_cast<int>(scale(p.y - dc->windowOrg.y, vy, dc->windowExt.y)) + dc->viewportOrg.y};
}

DWORD MoveTo(HDC dc, int x, int y) {
    const DWORD old = static_cast<DWORD>(static_cast<WORD>(dc->position.x)) |
                      (static_cast<DWORD>(static_cast<WORD>(dc->position.y)) << 16);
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
    dc->position = POINT{x, y};
    if (dc->surface && currentPen(dc).style != PS_NULL)
        dc->surface->lineTo(LPtoDP(dc, from), LPtoDP(dc, dc->position), currentPen(dc), penPixels(dc));
    return 1;
}

namespace {
// A chain through the points on a surface context; the current position stays.
BOOL drawChain(HDC dc, const POINT* points, int count, bool closed) {
    if (count < 2) return 0;
    if (!dc->surface || currentPen(dc).style == PS_NULL) return 1;
    const int width = penPixels(dc);
    POINT prev = LPtoDP(dc, points[0]);
    const POINT first = prev;
    dc->surface->moveTo(prev);
    for (int i = 1; i < count; ++i) {
        const POINT p = LPtoDP(dc, points[i]);
        dc->surface->lineTo(prev, p, currentPen(dc), width);
        prev = p;
    }
    if (closed) dc->surface->lineTo(prev, first, currentPen(dc), width);
    return 1;
}
}  // namespace

BOOL Polyline(HDC dc, const POINT* points, int count) { return drawChain(dc, points, count, false); }

BOOL Polygon(HDC dc, const POINT* points, int count) {
    const LOGBRUSH brush = dc->brush ? dc->brush->brush : LOGBRUSH{};
    if (dc->surface && count >= 3 && brush.style == BS_SOLID) {
        std::vector<POINT> device(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) device[i] = LPtoDP(dc, points[i]);
        dc->surface->fillPolygon(device.data(), count, brush.color);
    }
    return drawChain(dc, points, count, true);
}

HPEN CreatePen(int style, int width, COLORREF color) { return CreatePenIndirect(LOGPEN{style, width, color}); }

HPEN CreatePenIndirect(const LOGPEN& pen) {
    return new GdiObject{GdiObject::Pen, pen, {}, nullptr, nullptr};
}

HBRUSH CreateBrushIndirect(const LOGBRUSH& brush) {
    return new GdiObject{GdiObject::Brush, {}, brush, nullptr, nullptr};
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    if (!dc || !object) return nullptr;
    if (object->kind == GdiObject::Bitmap) {
        HGDIOBJ old = dc->bitmap;
        if (old) old->surface->finish();
        dc->bitmap = object;
        dc->surface = object->surface.get();
        return old;
    }
    if (object->kind == GdiObject::Brush) {
        HGDIOBJ old = dc->brush ? dc->brush : &stockBrush;
        dc->brush = object == &stockBrush ? nullptr : object;
        return old;
    }
    HGDIOBJ old = dc->pen ? dc->pen : &stockPen;
    dc->pen = object == &stockPen ? nullptr : object;
    return old;
}

BOOL DeleteObject(HGDIOBJ object) {
    if (!object || object == &stockPen || object == &stockBrush) return 0;
    delete object;
    return 1;
}

HBITMAP CreateCompatibleBitmap(HDC, int width, int height) {
    if (width <= 0 || height <= 0) return nullptr;
    auto image = std::make_unique<QImage>(width, height, QImage::Format_RGB32);
    if (image->isNull()) return nullptr;
    image->fill(Qt::white);
    auto* bmp = new GdiObject{GdiObject::Bitmap, {}, {}, std::move(image), nullptr};
    bmp->surface = std::make_unique<RasterSurface>(bmp->image.get());
    return bmp;
}

HDC CreateCompatibleDC(HDC) { return CreateSurfaceDC(nullptr); }

}  // namespace win
