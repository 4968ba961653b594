// The pictures of images in the whole drawing.
#include <algorithm>
#include <cmath>

#include "drawpane/whole_geom.h"
#include "platform/win/raster.h"

namespace drawpane {

namespace {

// Turns a picture file into flat coloured quads placed in the drawing. The path helpers split off
// a folder and look for a picture's bare name in it; pictureCells then reads the pixels, samples
// them on a grid no finer than asked, joins equal neighbours in a row and maps each run through
// the image's frame.
constexpr long kMostPictureBytes = 64L << 20;

// Four bits a channel: neighbours of nearly one colour merge, and few brushes are made.
unsigned coarse(win::COLORREF c) {
    // Copying the high four bits into the low ones keeps the full range: 0x93 and 0x9C both give
    // 0x99, while 0xFF stays 0xFF.
    const unsigned r = c & 0xF0, g = (c >> 8) & 0xF0, b = (c >> 16) & 0xF0;
    return (r | r >> 4) | (g | g >> 4) << 8 | (b | b >> 4) << 16;
}

}  // namespace

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string pictureBeside(const std::string& folder, const std::string& name) {
    // Backslash and colon also end a folder, so C:\pics\a.png leaves a.png.
    const std::size_t cut = name.find_last_of("/\\:");
    const std::string base = cut == std::string::npos ? name : name.substr(cut + 1);
    return folder + "/" + base;
}

bool pictureCells(const std::string& path, const ImageFrame& f, int most, std::vector<PictureCell>& out) {
    out.clear();
    int width = 0, height = 0;
    std::vector<win::COLORREF> pixels;
    if (f.width <= 0 || f.height <= 0 || !win::readPictureFile(path, kMostPictureBytes, width, height, pixels)) return false;
    most = std::max(1, most);
    const double longer = std::max(f.width, f.height);
    // The longer side gets at most `most` cells and neither side more than its pixels: a 200 by
    // 100 frame with most 50 gives up to 50 by 25.
    const int cols = std::max(1, static_cast<int>(std::min<double>({static_cast<double>(width), most * f.width / longer})));
    const int rows = std::max(1, static_cast<int>(std::min<double>({static_cast<double>(height), most * f.height / longer})));
    // A point of the picture, x rightwards and y downwards in pixels of the frame.
    const auto place = [&](double x, double y) {
        // Rows count down from the top while f.v points up from the origin, hence the flip.
        const double up = f.height - y;
        return Pt{f.origin.x + f.u.x * x + f.v.x * up, f.origin.y + f.u.y * x + f.v.y * up};
    };
    // The cells within the box of the clipping boundary, cut to it.
    for (int j = 0; j < rows; ++j) {
        // Samples the pixel under the cell's middle; with 100 pixels in 25 rows, row 0 reads pixel
        // row 2.
        const int sy = std::min(height - 1, static_cast<int>((j + 0.5) * height / rows));
        const double y0 = std::max(f.clipLow.y, f.height * j / rows), y1 = std::min(f.clipHigh.y, f.height * (j + 1) / rows);
        if (y1 <= y0) continue;
        for (int i = 0; i < cols;) {
            const unsigned colour = coarse(pixels[static_cast<std::size_t>(sy) * static_cast<std::size_t>(width) +
                                                  static_cast<std::size_t>(std::min(width - 1, static_cast<int>((i + 0.5) * width / cols)))]);
            int k = i + 1;
            while (k < cols &&
                   coarse(pixels[static_cast<std::size_t>(sy) * static_cast<std::size_t>(width) +
                                 static_cast<std::size_t>(std::min(width - 1, static_cast<int>((k + 0.5) * width / cols)))]) == colour)
                ++k;
            const double x0 = std::max(f.clipLow.x, f.width * i / cols), x1 = std::min(f.clipHigh.x, f.width * k / cols);
            if (x1 > x0) out.push_back(PictureCell{{place(x0, y0), place(x1, y0), place(x1, y1), place(x0, y1)}, colour});
            i = k;
        }
    }
    // Also true when clipping leaves no cells.
    return true;
}

}  // namespace drawpane
