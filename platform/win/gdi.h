// GDI: device contexts with the Windows mapping modes, pens, move-to / line-to drawing.
#pragma once
#include "platform/win/types.h"

namespace win {

// A pen as GDI keeps it: style, width in logical units (0 and 1: one pixel), colour.
struct LOGPEN {
    int style = PS_SOLID;
    int width = 0;
    COLORREF color = RGB(0, 0, 0);
};

// A brush: BS_SOLID fills with its colour, BS_NULL (and hatches, here) leaves the inside.
struct LOGBRUSH {
    int style = BS_SOLID;
    COLORREF color = RGB(255, 255, 255);
};

// What a device context draws on, in device coordinates. A surface that draws nothing
// (nullptr in the context) discards the drawing.
class Surface {
public:
    virtual ~Surface() = default;
    virtual void moveTo(POINT) {}
    virtual void lineTo(POINT from, POINT to, const LOGPEN& pen, int widthPixels) = 0;
    virtual void fillPolygon(const POINT* points, int count, COLORREF color) = 0;
};

struct DeviceContext {
    int mapMode = MM_TEXT;
    POINT windowOrg{0, 0};
    POINT windowExt{1, 1};
    POINT viewportOrg{0, 0};
    POINT viewportExt{1, 1};
    POINT position{0, 0};  // logical
    HPEN pen = nullptr;    // nullptr: the stock black pen
    HBRUSH brush = nullptr;  // nullptr: the stock white brush
    Surface* surface = nullptr;
    Metafile* recording = nullptr;         // set on a metafile's recording context
    HBITMAP bitmap = nullptr;              // selected into a memory context
};

// A context drawing on `surface` (nullptr: nowhere), MM_TEXT, stock pen. Release with DeleteDC.
HDC CreateSurfaceDC(Surface* surface);
BOOL DeleteDC(HDC dc);

int SetMapMode(HDC dc, int mode);
DWORD SetWindowExt(HDC dc, int x, int y);
DWORD SetWindowOrg(HDC dc, int x, int y);
DWORD SetViewportExt(HDC dc, int x, int y);
DWORD SetViewportOrg(HDC dc, int x, int y);
// The device point of a logical point under the context's mapping.
POINT LPtoDP(HDC dc, POINT p);

DWORD MoveTo(HDC dc, int x, int y);
BOOL LineTo(HDC dc, int x, int y);
BOOL Polyline(HDC dc, const POINT* points, int count);
// Filled with the brush, outlined with the pen.
BOOL Polygon(HDC dc, const POINT* points, int count);

HPEN CreatePen(int style, int width, COLORREF color);
HPEN CreatePenIndirect(const LOGPEN& pen);
HBRUSH CreateBrushIndirect(const LOGBRUSH& brush);
// Selects a pen, a brush or, into a memory context, a bitmap; returns the one it replaces (for
// the stock pen and brush a handle that selects them back).
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);

// Bitmaps: white when created, drawn through a memory context they are selected into.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
HDC CreateCompatibleDC(HDC dc);

}  // namespace win
