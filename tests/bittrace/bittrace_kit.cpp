/*
 * Builds PCX images from pixel rows, runs shell commands and reads DXF drawings back for checking.
 * For an image, pcxFile writes the header, then packs each row into bit planes and run-length
 * encodes it. run captures the exit status and both output streams of a command, and readDxf
 * collects the traces of a drawing through dxflib callbacks. runsOf cuts pixel rows into stretches
 * of one colour. The functions share no state, so they can be called in any order.
 */
#include "bittrace_kit.h"

#include <dl_creationadapter.h>
#include <dl_dxf.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kit {

std::string pcxHeaderBytes(const PcxHeader& h) {
    std::string b(128, '\0');
    // PCX stores 16-bit values low byte first: 300 becomes 2Ch, 01h.
    auto word = [&b](int at, int v) {
        b[at] = static_cast<char>(v & 0xFF);
        b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
    };
    b[0] = 10;
    b[1] = 5;
    // Marks the rows as run-length encoded, which must agree with what encodeRuns produces.
    b[2] = 1;
    b[3] = static_cast<char>(h.bitsPerPixel);
    word(4, h.xmin);
    word(6, h.ymin);
    word(8, h.xmax);
    word(10, h.ymax);
    word(12, 300);
    word(14, 300);
    b[65] = static_cast<char>(h.planes);
    word(66, h.bytesPerLine);
    word(68, 1);
    return b;
}

std::vector<uint8_t> packScanLine(const std::vector<int>& pixels, int planes, int bytesPerLine) {
    std::vector<uint8_t> out(static_cast<std::size_t>(planes * bytesPerLine), 0);
    for (int m = 0; m < planes; ++m) {
        // Plane 0 takes the highest of four colour bits: colour 10 (binary 1010) sets its pixel in
        // planes 0 and 2. A single plane records only whether bit 8 is set.
        const int bit = planes == 1 ? 8 : 8 >> m;
        // The leftmost pixel is the top bit, so pixel 10 is bit 20h of byte 1. bytesPerLine must
        // hold the whole row, or the bits run into the next plane or past the end.
        for (std::size_t x = 0; x < pixels.size(); ++x)
            if (pixels[x] & bit) out[m * bytesPerLine + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
    return out;
}

std::string encodeRuns(const std::vector<uint8_t>& raw) {
    std::string out;
    for (std::size_t i = 0; i < raw.size();) {
        std::size_t n = 1;
        while (i + n < raw.size() && raw[i + n] == raw[i] && n < 63) ++n;
        // A byte from C0h up is a count, so a lone value in that range needs a count of 1: C5h
        // becomes C1h C5h, while a lone 12h stands for itself. The limit of 63 keeps the count
        // byte within FFh; 70 zero bytes become FFh 00h C7h 00h.
        if (n > 1 || raw[i] >= 0xC0) out += static_cast<char>(0xC0 + n);
        out += static_cast<char>(raw[i]);
        i += n;
    }
    return out;
}

// Needs at least one row, since at(0) throws on an empty image, and takes the width from the first
// row. Rows are encoded one by one, so no run crosses a row end.
std::string pcxFile(const Pixels& rows, int planes, int bytesPerLine) {
    PcxHeader h;
    h.planes = planes;
    h.bytesPerLine = bytesPerLine;
    h.xmax = static_cast<int>(rows.at(0).size()) - 1;
    h.ymax = static_cast<int>(rows.size()) - 1;
    std::string f = pcxHeaderBytes(h);
    for (const auto& row : rows) f += encodeRuns(packScanLine(row, planes, bytesPerLine));
    return f;
}

RunResult run(const std::string& dir, const std::string& command) {
    RunResult r;
    const std::string out = dir + "/.stdout", err = dir + "/.stderr";
    // The braces make the redirections cover a command line of several parts. The output paths are
    // opened after the cd, so dir should be absolute.
    const std::string line = "cd '" + dir + "' && { " + command + " ; } </dev/null >'" + out +
                             "' 2>'" + err + "'";
    const int raw = std::system(line.c_str());
    // A status of -1 means the command did not end by a normal exit.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = readBytes(out);
    r.err = readBytes(err);
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return r;
}

namespace {
// Keeps traces in full and only counts lines, solids and points. Colour and layer come from the
// attributes dxflib holds for the entity being reported.
struct Collector : DL_CreationAdapter {
    DxfContent content;
    void addTrace(const DL_TraceData& d) override {
        Trace t{};
        for (int i = 0; i < 4; ++i) {
            t.x[i] = d.x[i];
            t.y[i] = d.y[i];
        }
        t.colour = getAttributes().getColor();
        t.layer = getAttributes().getLayer();
        content.traces.push_back(t);
    }
    void addLine(const DL_LineData&) override { ++content.otherEntities; }
    void addSolid(const DL_SolidData&) override { ++content.otherEntities; }
    void addPoint(const DL_PointData&) override { ++content.otherEntities; }
};
}  // namespace

DxfContent readDxf(const std::string& path) {
    Collector c;
    DL_Dxf dxf;
    // -1 tells an unreadable file from a drawing with no other entities.
    if (!dxf.in(path, &c)) c.content.otherEntities = -1;
    return c.content;
}

std::vector<Run> runsOf(const Pixels& rows) {
    std::vector<Run> runs;
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const auto& row = rows[r];
        int start = 0;
        for (int x = 1; x <= static_cast<int>(row.size()); ++x) {
            // The end of the row closes the last run and is tested first, so row[x] is not read
            // past the end. Row 0 with pixels 1 1 0 gives {0, 0, 2, 1} and {0, 2, 3, 0}, the end
            // column being exclusive.
            if (x == static_cast<int>(row.size()) || row[x] != row[start]) {
                runs.push_back({r, start, x, row[start]});
                start = x;
            }
        }
    }
    return runs;
}

}  // namespace kit
