// drawpane --info FILE: what a DXF file holds, as the whole drawing reads it.
#include <cstdio>
#include <cstring>
#include <string>

#include "drawpane/dxf_reader.h"
#include "drawpane/viewer.h"
#include "platform/dos/program.h"
#include "platform/win/gdi.h"
#include "platform/win/metafile.h"

namespace drawpane {

using namespace win;

namespace {

// Prints a summary of a drawing to standard output and returns 0, or 1 when it cannot be read or
// has faults. printInfo runs the same dxfReader as the export, in whole mode, on contexts whose
// picture is thrown away, and uses what the reader left in the DxfReading. The release table and
// the small text helpers turn that record's version and kind counts into words.
struct Release {
    const char* version;
    const char* name;
};
constexpr Release kReleases[] = {
    {"AC2.10", "Release 2.1"},
    {"AC1002", "Release 2.5"},
    {"AC1003", "Release 2.6"},
    {"AC1004", "Release 9"},
    {"AC1006", "Release 10"},
    {"AC1009", "Release 11/12"},
    {"AC1012", "Release 13"},
    {"AC1014", "Release 14"},
    {"AC1015", "AutoCAD 2000"},
    {"AC1018", "AutoCAD 2004"},
    {"AC1021", "AutoCAD 2007"},
    {"AC1024", "AutoCAD 2010"},
    {"AC1027", "AutoCAD 2013"},
    {"AC1032", "AutoCAD 2018"},
};

std::string versionText(const DxfReading& r) {
    if (r.version.empty()) return "none in the header";
    for (const Release& release : kReleases)
        if (r.version == release.version) return r.version + " (" + release.name + ")";
    // A version the table does not list is printed bare, while AC1009 has become "AC1009 (Release
    // 11/12)" above.
    return r.version;
}

std::string countsText(long total, const KindCounts& kinds) {
    std::string text = std::to_string(total);
    // Without kinds the total stands alone, with no colon after it.
    if (!kinds.empty()) text += ": " + kindCountsText(kinds);
    return text;
}

}  // namespace

int printInfo(const char* path) {
    if (const int e = inputCause(path)) {
        dos::reportFailure("drawpane", path, readingFailure(dxfNotOpened, e));
        return 1;
    }
    const HDC metafileDC = CreateMetaFile(nullptr);
    const HDC paintDC = CreateSurfaceDC(nullptr);
    DxfReading reading;
    reading.whole = true;
    const int result = dxfReader(path, paintDC, metafileDC, reading);
    DeleteDC(paintDC);
    // The recording is a by-product here. It is closed and deleted before the result is tested, so
    // the failure return has nothing left to free.
    DeleteMetaFile(CloseMetaFile(metafileDC));
    if (result != dxfRead) {
        dos::reportFailure("drawpane", path, result == dxfNotDrawing ? reading.refusal : std::string(readingFailure(result, reading.cause)));
        return 1;
    }
    const auto box = [](const DrawingExtents& e) {
        char text[128];
        // Adding 0.0 turns a negative zero into a plain one: %g prints -0.0 as "-0", but -0.0 +
        // 0.0 as "0".
        std::snprintf(text, sizeof text, "%g,%g to %g,%g", e.extMinX + 0.0, e.extMinY + 0.0, e.extMaxX + 0.0, e.extMaxY + 0.0);
        return std::string(text);
    };
    std::printf("file: %s\n", path);
    std::printf("format: %s\n", reading.drawingFile ? "AutoCAD drawing (DWG)" : reading.binary ? "binary DXF"
                                                                                               : "text DXF");
    std::printf("version: %s\n", versionText(reading).c_str());
    if (!reading.drawingFile)
        std::printf("code page: %s\n", reading.codePage.empty() ? "none in the header" : reading.codePage.c_str());
    // The header's extents come first; the box of what was drawn is shown only when the header
    // gives none.
    if (reading.headerExtents) std::printf("extents: %s\n", box(reading.header).c_str());
    else if (reading.drawnExtents) std::printf("extents: none in the header; drawn %s\n", box(reading.drawnBox).c_str());
    else std::printf("extents: none\n");
    std::printf("drawn: %s\n", countsText(reading.drawn, reading.drawnKinds).c_str());
    std::printf("skipped: %s\n", countsText(reading.skipped, reading.skippedKinds).c_str());
    // Flushed so that the summary is out before a report of faults follows it.
    std::fflush(stdout);
    const std::string faults = readingFaults(reading);
    if (faults.empty()) return 0;
    dos::reportFailure("drawpane", path, faults);
    return 1;
}

}  // namespace drawpane
