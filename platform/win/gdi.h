// GDI: device contexts with the Windows mapping modes, pens, brushes and fonts; lines,
// polylines, polygons, arcs, ellipses and text.
#pragma once
#include "platform/win/types.h"

namespace win {

using HFONT = GdiObject*;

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

// A font as GDI keeps it (the fields a metafile records). height < 0: the character height,
// > 0: the cell height, in logical units; escapement in tenths of a degree, counterclockwise.
constexpr int LF_FACESIZE = 32;
struct LOGFONT {
    int height = 0;
    int width = 0;
    int escapement = 0;
    int orientation = 0;
    int weight = 400;
    unsigned char italic = 0, underline = 0, strikeOut = 0, charSet = 0;
    unsigned char outPrecision = 0, clipPrecision = 0, quality = 0, pitchAndFamily = 0;
    char faceName[LF_FACESIZE] = "";
};

// Text alignment (SetTextAlign) and background modes.
enum : UINT {
    TA_LEFT = 0,
    TA_RIGHT = 2,
    TA_CENTER = 6,
    TA_TOP = 0,
    TA_BOTTOM = 8,
    TA_BASELINE = 24
};
enum : int {
    TRANSPARENT = 1,
    OPAQUE = 2
};

// Text as a surface draws it: at a device point, the reference point as `align` says.
struct TextLook {
    int pixelHeight;  // the character height (the font's em) in device pixels
    int escapement;   // tenths of a degree, counterclockwise on the screen
    COLORREF color;
    UINT align;
    const char* faceName;
    unsigned char charSet = 0;  // the code page of the text's bytes (ANSI_CHARSET: 1252)
};

// What a device context draws on, in device coordinates. A surface that draws nothing
// (nullptr in the context) discards the drawing. Arcs and ellipses reach it as lines and
// polygons; a surface without text ignores text.
class Surface {
public:
    virtual ~Surface() = default;
    virtual void moveTo(POINT) {}
    virtual void lineTo(POINT from, POINT to, const LOGPEN& pen, int widthPixels) = 0;
    virtual void fillPolygon(const POINT* points, int count, COLORREF color) = 0;
    // text holds count bytes in the Windows Latin-1 code page.
    virtual void text(POINT, const char*, int, const TextLook&) {}
    // False when nothing drawn within `margin` pixels of the box from a to b could show: the
    // context then leaves that drawing out.
    virtual bool shows(POINT, POINT, int) const { return true; }
};

struct DeviceContext {
    int mapMode = MM_TEXT;
    POINT windowOrg{0, 0};
    POINT windowExt{1, 1};
    POINT viewportOrg{0, 0};
    POINT viewportExt{1, 1};
    POINT position{0, 0};    // logical
    HPEN pen = nullptr;      // nullptr: the stock black pen
    HBRUSH brush = nullptr;  // nullptr: the stock white brush
    HFONT font = nullptr;    // nullptr: the system font
    COLORREF textColor = RGB(0, 0, 0);
    UINT textAlign = TA_LEFT | TA_TOP;
    int bkMode = OPAQUE;
    Surface* surface = nullptr;
    Metafile* recording = nullptr;  // set on a metafile's recording context
    HBITMAP bitmap = nullptr;       // selected into a memory context
};

// A context drawing on `surface` (nullptr: nowhere), MM_TEXT, stock pen. Release with DeleteDC.
HDC CreateSurfaceDC(Surface* surface);
BOOL DeleteDC(HDC dc);

// On a metafile's recording context the mapping calls are recorded too.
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
// The part of the ellipse in the box from the ray through the start point counterclockwise to
// the ray through the end point (the whole ellipse when they are the same ray); the current
// position stays.
BOOL Arc(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd);
// The ellipse in the box, filled with the brush, outlined with the pen.
BOOL Ellipse(HDC dc, int left, int top, int right, int bottom);
// count bytes of text at (x, y) with the font, the text colour and the text alignment.
BOOL TextOut(HDC dc, int x, int y, const char* text, int count);
COLORREF SetTextColor(HDC dc, COLORREF color);
UINT SetTextAlign(HDC dc, UINT align);
int SetBkMode(HDC dc, int mode);

HPEN CreatePen(int style, int width, COLORREF color);
HPEN CreatePenIndirect(const LOGPEN& pen);
HBRUSH CreateBrushIndirect(const LOGBRUSH& brush);
HFONT CreateFontIndirect(const LOGFONT& font);
// Selects a pen, a brush, a font or, into a memory context, a bitmap; returns the one it
// replaces (for the stock pen, brush and font a handle that selects them back). Into a
// metafile's recording context an object is recorded (created in the metafile's object table
// the first time, then selected), as GDI records it.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// Deletes an object; a metafile being recorded that holds it records the deletion.
BOOL DeleteObject(HGDIOBJ object);

// Bitmaps: white when created, drawn through a memory context they are selected into.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
HDC CreateCompatibleDC(HDC dc);

}  // namespace win
