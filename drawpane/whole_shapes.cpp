// Multilines, images and wipeouts of the whole drawing.
#include <algorithm>
#include <cmath>

#include "drawpane/whole_geom.h"

namespace drawpane {

namespace {

// Turns parsed DXF groups into plain geometry in drawing units. mlineStyleOf gathers a style's
// offsets and cap flags, and mlineChains combines them with a multiline's own groups into one
// chain per element, plus cap lines. imageFrame stands apart: it places a picture's clip outline
// in the drawing and keeps the clip's bounding box in pixels. The limits here bound what counts
// read from a file can make the loops do or store.
constexpr int kMostVertices = 100000;
constexpr int kMostElements = 16;

}  // namespace

MlineStyle mlineStyleOf(const Groups& groups) {
    MlineStyle s;
    int flags = 0;
    for (const Group& g : groups) {
        if (g.code == 70) flags = groupInt(g);
        if (g.code == 49 && s.offsets.size() < kMostElements) s.offsets.push_back(groupReal(g));
        // A 62 ahead of the first 49 belongs to no element and is dropped; after that there are
        // never more colours than offsets.
        if (g.code == 62 && !s.offsets.empty() && s.colors.size() < s.offsets.size()) s.colors.push_back(groupInt(g));
    }
    s.startCap = (flags & 0x10) != 0;
    s.endCap = (flags & 0x100) != 0;
    return s;
}

// Rebuilds `out` from scratch. A null `style` is allowed: elements without stored parameters then
// run through the vertices themselves, and no caps are added.
bool mlineChains(const Groups& groups, const MlineStyle* style, std::vector<Chain>& out) {
    out.clear();
    GroupCursor c(groups);
    if (!c.seek(40)) return false;
    const double scale = c.real(40);
    const int justification = c.integer(70);
    const int flags = c.integer(71);
    const int count = std::clamp(c.integer(72), 0, kMostVertices);
    const int elements = std::clamp(c.integer(73), 0, kMostElements);
    if (elements == 0 || count < 1) return false;
    out.assign(static_cast<std::size_t>(elements), Chain{});
    for (int i = 0; i < count && c.seek(11); ++i) {
        const Pt vertex = c.point(11), direction = c.point(12), miter = c.point(13);
        for (int e = 0; e < elements; ++e) {
            const int params = std::clamp(c.integer(74), 0, 1000);
            double along = 0;
            bool given = false;
            for (int k = 0; k < params; ++k) {
                const double v = c.real(41);
                // Only the first parameter places the element; the others are still read, in file
                // order.
                if (k == 0) along = v, given = true;
            }
            const int fills = std::clamp(c.integer(75), 0, 1000);
            for (int k = 0; k < fills; ++k) c.real(42);
            if (!given && style && e < static_cast<int>(style->offsets.size())) {
                // From the style: the offset across the segment, taken along the miter.
                const double across = direction.x * miter.y - direction.y * miter.x;
                double shift = 0;  // the justification's line: top (0), zero (1) or bottom (2)
                if (justification == 0) shift = *std::max_element(style->offsets.begin(), style->offsets.end());
                if (justification == 2) shift = *std::min_element(style->offsets.begin(), style->offsets.end());
                if (std::fabs(across) > 1e-9) along = (style->offsets[static_cast<std::size_t>(e)] - shift) * scale / across;
            }
            out[static_cast<std::size_t>(e)].push_back(Pt{vertex.x + miter.x * along, vertex.y + miter.y * along});
        }
    }
    const bool closed = (flags & 2) != 0;
    for (Chain& chain : out)
        if (closed && chain.size() > 2) chain.push_back(chain.front());
    // Caps go after the element chains, so the first `elements` entries still match the style's
    // offsets by index.
    if (style && !closed && elements > 1 && !out[0].empty()) {
        // Caps across the outermost elements (the first and the last of the style).
        const Chain first = out.front(), last = out.back();
        // `first` and `last` are copies because push_back may reallocate `out`. Bits 4 and 8 of
        // the multiline's flags suppress the start and end cap.
        if (style->startCap && !(flags & 4)) out.push_back(Chain{first.front(), last.front()});
        if (style->endCap && !(flags & 8)) out.push_back(Chain{first.back(), last.back()});
    }
    // Each vertex adds a point to every element, so the first chain speaks for all.
    return !out[0].empty();
}

bool imageFrame(const Groups& groups, ImageFrame& out) {
    out = ImageFrame{};
    Pt insert, size;
    std::vector<Pt> clip;
    int clipType = 1;
    for (const Group& g : groups) {
        switch (g.code) {
            case 10: insert.x = groupReal(g); break;
            case 20: insert.y = groupReal(g); break;
            case 11: out.u.x = groupReal(g); break;
            case 21: out.u.y = groupReal(g); break;
            case 12: out.v.x = groupReal(g); break;
            case 22: out.v.y = groupReal(g); break;
            case 13: size.x = groupReal(g); break;
            case 23: size.y = groupReal(g); break;
            case 71: clipType = groupInt(g); break;
            case 340: out.definition = g.value; break;
            case 14:
                if (clip.size() < static_cast<std::size_t>(kMostVertices)) clip.push_back(Pt{groupReal(g), 0});
                break;
            case 24:
                // A 24 completes the latest 14, so their order matters.
                if (!clip.empty()) clip.back().y = groupReal(g);
                break;
            default: break;
        }
    }
    out.origin = insert;
    out.width = size.x;
    out.height = size.y;
    // On false the outline is empty, though the fields read so far are set.
    if (!(size.x > 0 && size.y > 0)) return false;
    // Clipping vertices count pixels from the picture's upper left corner at (-0.5, -0.5).
    const auto place = [&](Pt p) {
        // Pixel rows count down while v points up: in a picture 50 high, y = -0.5 becomes 50, the
        // top edge.
        const double x = p.x + 0.5, y = size.y - (p.y + 0.5);
        return Pt{insert.x + out.u.x * x + out.v.x * y, insert.y + out.u.y * x + out.v.y * y};
    };
    // Two vertices are opposite corners of a rectangle.
    if (clipType == 1 && clip.size() == 2) clip = {clip[0], Pt{clip[1].x, clip[0].y}, clip[1], Pt{clip[0].x, clip[1].y}};
    if (clip.size() < 3) clip = {Pt{-0.5, -0.5}, Pt{size.x - 0.5, -0.5}, Pt{size.x - 0.5, size.y - 0.5}, Pt{-0.5, size.y - 0.5}};
    // Starts inverted so the first vertex sets both corners.
    out.clipLow = Pt{size.x, size.y};
    out.clipHigh = Pt{0, 0};
    for (const Pt& p : clip) {
        out.outline.push_back(place(p));
        // The box is clamped to the picture, the outline is not: in a width of 100, clip x from
        // -10.5 to 19.5 gives 0 to 20.
        out.clipLow = Pt{std::clamp(std::min(out.clipLow.x, p.x + 0.5), 0.0, size.x), std::clamp(std::min(out.clipLow.y, p.y + 0.5), 0.0, size.y)};
        out.clipHigh = Pt{std::clamp(std::max(out.clipHigh.x, p.x + 0.5), 0.0, size.x), std::clamp(std::max(out.clipHigh.y, p.y + 0.5), 0.0, size.y)};
    }
    if (out.outline.size() > 2 && (out.outline.front().x != out.outline.back().x || out.outline.front().y != out.outline.back().y))
        out.outline.push_back(out.outline.front());
    return true;
}

}  // namespace drawpane
