// What a GDI object handle stands for (inside the layer only).
#pragma once
#include <QImage>
#include <memory>

#include "platform/win/gdi.h"
#include "platform/win/raster.h"

namespace win {

struct GdiObject {
    enum Kind { Pen, Brush, Bitmap } kind;
    LOGPEN pen;
    LOGBRUSH brush;
    std::unique_ptr<QImage> image;           // Bitmap
    std::unique_ptr<RasterSurface> surface;  // Bitmap: draws on image
};

}  // namespace win
