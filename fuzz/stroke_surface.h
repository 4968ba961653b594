// A drawing target for the DRAWPANE targets that records what it is asked: moves, lines (with
// the point they start from) and polygon fills, in device points.
#pragma once
#include <vector>

#include "platform/win/gdi.h"
#include "platform/win/metafile.h"

namespace fuzzkit {

struct Stroke {
    char kind;  // 'M' move, 'L' line to, 'F' fill of `count` points
    int x, y;
    int fromX = 0, fromY = 0;  // 'L': where the line starts
    int count = 0;
    bool operator==(const Stroke&) const = default;
};

class StrokeSurface : public win::Surface {
public:
    void moveTo(win::POINT p) override { strokes.push_back({'M', p.x, p.y}); }
    void lineTo(win::POINT from, win::POINT to, const win::LOGPEN&, int) override {
        strokes.push_back({'L', to.x, to.y, from.x, from.y});
    }
    void fillPolygon(const win::POINT* points, int count, win::COLORREF) override {
        strokes.push_back({'F', count > 0 ? points[0].x : 0, count > 0 ? points[0].y : 0, 0, 0, count});
    }
    std::vector<Stroke> strokes;
};

// What a metafile draws played on a stroke surface.
inline std::vector<Stroke> playedOnSurface(win::HMETAFILE mf) {
    StrokeSurface surface;
    win::HDC dc = win::CreateSurfaceDC(&surface);
    win::PlayMetaFile(dc, mf);
    win::DeleteDC(dc);
    return surface.strokes;
}

}  // namespace fuzzkit
