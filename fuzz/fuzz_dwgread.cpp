// Any bytes as a drawing, read by DRAWPANE (readDwgDrawing: the whole drawing, then the lines and
// polylines) onto a paint context on a surface that records moves, lines and fills, and a memory
// metafile read back from its disk form by the file format. Properties: each reading ends with
// the drawing read or refused, a refusal in the converter's words and a reading without any; a
// refused drawing draws nothing; the metafile is whole and its picture is the painted one, every
// point in the 16-bit logical range; a drawing the converter converts is read.
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "drawpane/dwg_whole.h"
#include "fuzz/drawing_budget.h"
#include "fuzz/fuzz_kit.h"
#include "fuzz/stroke_surface.h"
#include "platform/win/metafile.h"
#include "revshift/core/convert.h"
#include "tests/drawpane/wmf_decoder.h"

namespace {

using fuzzkit::require;
using fuzzkit::Stroke;
using fuzzkit::playedOnSurface;

bool in16Bits(int v) { return v >= INT16_MIN && v <= INT16_MAX; }

// One reading, checked; its result.
int checkedReading(const std::string& path, bool whole) {
    fuzzkit::StrokeSurface surface;
    win::HDC paintDC = win::CreateSurfaceDC(&surface);
    win::HDC metafileDC = win::CreateMetaFile(nullptr);
    drawpane::DxfReading reading;
    reading.whole = whole;
    reading.blockBudget = 20000;  // blocks inserting each other: a small picture is enough here
    const int result = drawpane::readDwgDrawing(path.c_str(), paintDC, metafileDC, reading);
    win::DeleteDC(paintDC);
    win::HMETAFILE mf = win::CloseMetaFile(metafileDC);
    const std::vector<unsigned char> bits = win::GetMetaFileBits(mf);
    require(result == drawpane::dxfRead || result == drawpane::dxfNotDrawing, "read, or refused as no drawing");
    require(reading.refusal.empty() == (result == drawpane::dxfRead), "a refusal has words, a reading none");
    if (result == drawpane::dxfNotDrawing) require(surface.strokes.empty(), "a refused drawing draws nothing");
    const kit::WmfFile wmf = kit::decodeWmf(std::string(bits.begin(), bits.end()));
    require(wmf.ok && wmf.sizeWords * 2 == bits.size(), "the metafile is whole");
    require(playedOnSurface(mf) == surface.strokes, "the metafile's picture is the painted one");
    for (const Stroke& s : surface.strokes)
        require(s.kind == 'F' || (in16Bits(s.x) && in16Bits(s.y)), "points lie in the 16-bit logical range");
    win::DeleteMetaFile(mf);
    return result;
}

struct NoSink final : revshift::OutputSink {
    int write(const void*, std::size_t) override { return 0; }
    int seek(long) override { return 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    if (fuzzkit::drawingTooCostly(data, size)) return -1;
    const std::string path = fuzzkit::scratchDir() + "in.dwg";
    fuzzkit::writeFile(path, data, size);
    const int whole = checkedReading(path, true);
    checkedReading(path, false);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    require(fd >= 0, "the input opens");
    const auto conversion = std::make_unique<revshift::Conversion>();
    NoSink sink;
    const revshift::ConversionStatus converted = revshift::convert(*conversion, fd, sink).status;
    ::close(fd);
    if (converted == revshift::ConversionStatus::converted) require(whole == drawpane::dxfRead, "a drawing the converter converts is read");
    fuzzkit::clearScratch();
    return 0;
}
