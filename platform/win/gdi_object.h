// What a GDI object handle stands for (inside the layer only).
#pragma once
#include <QImage>
#include <memory>

#include "platform/win/gdi.h"
#include "platform/win/raster.h"

namespace win {

struct GdiObject {
    enum Kind {
        Pen,
        Brush,
        Bitmap,
        Font
    } kind;
    LOGPEN pen;
    LOGBRUSH brush;
    std::unique_ptr<QImage> image;           // Bitmap
    std::unique_ptr<RasterSurface> surface;  // Bitmap: draws on image
    LOGFONT font{};
};

// The metafile side of objects (metafile.cpp). Selecting into a recording context records the
// selection, after creating the object in the metafile's object table when it is not there.
void recordSelectObject(HDC dc, HGDIOBJ object);
// Every recording that holds the object records its deletion; their contexts let it go.
void recordDeleteObject(HGDIOBJ object);

}  // namespace win
