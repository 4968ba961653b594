// Any bytes as a DXF file, read by DRAWPANE's reader and drawn on its two targets: a paint
// context (MM_TEXT: device points are the logical points) on a surface that records moves and
// lines, and a memory metafile, read back from its disk form by the file format. Properties:
// the reading ends (each pass of the reader's loop moves on in the file, so it draws at most
// one move or line per line of the file); both targets get the same moves and lines in the same
// order and nothing else; every line starts where the last move or line ended; every point lies
// in the 16-bit logical range. Read again through readDxfDrawing: the lines and polylines give
// the same metafile while the file reads as a DXF file; the whole drawing (text or binary DXF)
// ends too, with a whole metafile whose picture is the one the paint target got, every point in
// the 16-bit range.
#include <climits>
#include <cstdint>
#include <string>

#include "drawpane/dxf_reader.h"
#include "drawpane/dxf_whole.h"
#include "fuzz/fuzz_kit.h"
#include "fuzz/stroke_surface.h"
#include "platform/win/metafile.h"
#include "tests/drawpane/wmf_decoder.h"

namespace {

using fuzzkit::require;
using fuzzkit::Stroke;

// Lines as the reader takes them at the most: ended by LF, or cut after kLineBufferBytes - 1
// bytes (a longer line is one line, its rest passed over).
std::size_t lineCount(const unsigned char* data, std::size_t size) {
    std::size_t lines = 0, length = 0;
    for (std::size_t i = 0; i < size; ++i) {
        ++length;
        if (data[i] == '\n' || length == drawpane::kLineBufferBytes - 1) {
            ++lines;
            length = 0;
        }
    }
    return lines + (length > 0 ? 1 : 0);
}

bool in16Bits(int v) { return v >= INT16_MIN && v <= INT16_MAX; }

struct Reading {
    int result;
    std::vector<Stroke> painted;
    std::vector<unsigned char> bits;
    win::HMETAFILE picture;
};

// readDxfDrawing onto a stroke surface and a metafile (kept in picture).
Reading readDrawing(const std::string& path, bool whole) {
    fuzzkit::StrokeSurface surface;
    win::HDC paintDC = win::CreateSurfaceDC(&surface);
    win::HDC metafileDC = win::CreateMetaFile(nullptr);
    drawpane::extents = {};
    drawpane::DxfReading reading;
    reading.whole = whole;
    reading.blockBudget = 20000;  // blocks inserting each other: a small picture is enough here
    const int result = drawpane::readDxfDrawing(path.c_str(), paintDC, metafileDC, reading);
    win::DeleteDC(paintDC);
    win::HMETAFILE mf = win::CloseMetaFile(metafileDC);
    return Reading{result, surface.strokes, win::GetMetaFileBits(mf), mf};
}

std::vector<Stroke> playedOnSurface(win::HMETAFILE mf) {
    fuzzkit::StrokeSurface surface;
    win::HDC dc = win::CreateSurfaceDC(&surface);
    win::PlayMetaFile(dc, mf);
    win::DeleteDC(dc);
    return surface.strokes;
}

void checkReadings(const std::string& path, const std::vector<unsigned char>& describedBits) {
    Reading lines = readDrawing(path, false);
    require(lines.result == drawpane::dxfRead || lines.result == drawpane::dxfNotDxf || lines.result == drawpane::dxfBinaryDxf,
            "lines: read, not a DXF file, or a binary one");
    if (lines.result == drawpane::dxfRead) require(lines.bits == describedBits, "lines: the described metafile");
    win::DeleteMetaFile(lines.picture);

    Reading whole = readDrawing(path, true);
    require(whole.result == drawpane::dxfRead || whole.result == drawpane::dxfNotDxf, "whole: read, or not a DXF file");
    const kit::WmfFile wmf = kit::decodeWmf(std::string(whole.bits.begin(), whole.bits.end()));
    require(wmf.ok && wmf.sizeWords * 2 == whole.bits.size(), "whole: the metafile is whole");
    require(playedOnSurface(whole.picture) == whole.painted, "whole: the metafile's picture is the painted one");
    for (const Stroke& s : whole.painted)
        require(s.kind == 'F' || (in16Bits(s.x) && in16Bits(s.y)), "whole: points lie in the 16-bit logical range");
    win::DeleteMetaFile(whole.picture);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string path = fuzzkit::scratchDir() + "in.dxf";
    fuzzkit::writeFile(path, data, size);
    fuzzkit::StrokeSurface surface;
    win::HDC paintDC = win::CreateSurfaceDC(&surface);
    win::HDC metafileDC = win::CreateMetaFile(nullptr);
    drawpane::extents = {};
    const int result = drawpane::readDxfFile(path.c_str(), paintDC, metafileDC);
    win::DeleteDC(paintDC);
    win::HMETAFILE mf = win::CloseMetaFile(metafileDC);
    const std::vector<unsigned char> bits = win::GetMetaFileBits(mf);
    win::DeleteMetaFile(mf);
    require(result == 1, "the reader answers 1");
    checkReadings(path, bits);
    fuzzkit::clearScratch();

    const std::vector<Stroke>& painted = surface.strokes;
    require(painted.size() <= lineCount(data, size), "at most one move or line per line of the file");
    int atX = 0, atY = 0;
    for (const Stroke& s : painted) {
        require(s.kind != 'F', "the reader fills nothing");
        require(in16Bits(s.x) && in16Bits(s.y), "points lie in the 16-bit logical range");
        if (s.kind == 'L') require(s.fromX == atX && s.fromY == atY, "a line starts where the last one ended");
        atX = s.x;
        atY = s.y;
    }

    const kit::WmfFile wmf = kit::decodeWmf(std::string(bits.begin(), bits.end()));
    require(wmf.ok && wmf.type == 1 && wmf.headerSize == 9 && wmf.sizeWords * 2 == bits.size(),
            "the metafile is whole: header, records, META_EOF at its end");
    require(wmf.records.size() == painted.size() + 1, "the metafile holds one record per move or line");
    require(wmf.maxRecord == (painted.empty() ? 3u : 5u), "the header names the largest record");
    for (std::size_t i = 0; i < painted.size(); ++i) {
        const kit::WmfRecord& r = wmf.records[i];
        const std::uint16_t function = painted[i].kind == 'M' ? win::META_MOVETO : win::META_LINETO;
        require(r.function == function && r.params.size() == 2 && r.params[1] == painted[i].x &&
                    r.params[0] == painted[i].y,
                "the metafile has the paint target's moves and lines in order");
    }
    return 0;
}
