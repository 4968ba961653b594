// Inputs for BITTRACE tests (PCX bytes, netpbm images) and readers of what it writes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace kit {

using Pixels = std::vector<std::vector<int>>;  // rows of pixel values 0-15, top row first

struct PcxHeader {
    int bitsPerPixel = 1;
    int xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    int planes = 1;
    int bytesPerLine = 0;
};

std::string pcxHeaderBytes(const PcxHeader& h);
// One scan line as plane bytes: plane m holds bit 3 - m of each pixel (bit 3 for one plane).
std::vector<uint8_t> packScanLine(const std::vector<int>& pixels, int planes, int bytesPerLine);
// PCX run-length encoding of raw bytes (runs of up to 63, values >= C0h always in a pair).
std::string encodeRuns(const std::vector<uint8_t>& raw);
// A whole PCX file of these pixels, encoded line by line.
std::string pcxFile(const Pixels& rows, int planes, int bytesPerLine);

using TempDir = ::TempDir;

struct RunResult {
    int status = -1;
    std::string out, err;
};
// Runs a shell command line in dir, capturing both streams.
RunResult run(const std::string& dir, const std::string& command);

struct Trace {
    double x[4], y[4];
    int colour;  // 256 (by layer) when the entity has no colour group
    std::string layer;
};
struct DxfContent {
    std::vector<Trace> traces;
    int otherEntities = 0;
};
// Reads a DXF file with dxflib.
DxfContent readDxf(const std::string& path);

// Runs of equal values along each row: {row, first, last + 1, value}.
struct Run {
    int row, x0, x1, value;
};
std::vector<Run> runsOf(const Pixels& rows);

}  // namespace kit
