// Writes a DXF file for the DRAWPANE benchmark: a header with the extents and an ENTITIES
// section of `lines` LINE entities, or of polylines of `vertices` vertices each.
// Usage: bench_dxf_generator lines|polylines COUNT [VERTICES] OUT
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void pair(std::FILE* f, const char* code, const char* value) { std::fprintf(f, "%s\r\n%s\r\n", code, value); }

void real(std::FILE* f, const char* code, double v) { std::fprintf(f, "%s\r\n%.6f\r\n", code, v); }

// A point as the groups 10, 20, 30 (first = true) or 11, 21, 31.
void point(std::FILE* f, bool first, double x, double y) {
    real(f, first ? " 10" : " 11", x);
    real(f, first ? " 20" : " 21", y);
    real(f, first ? " 30" : " 31", 0);
}

// A pseudo-random coordinate in 0..1000, the same on every run.
double coordinate(unsigned long& state) {
    state = state * 6364136223846793005UL + 1442695040888963407UL;
    return static_cast<double>((state >> 33) % 1000000) / 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool polylines = argc >= 4 && std::strcmp(argv[1], "polylines") == 0;
    if (argc != (polylines ? 5 : 4)) {
        std::fputs("usage: bench_dxf_generator lines COUNT OUT | polylines COUNT VERTICES OUT\n", stderr);
        return 2;
    }
    const long count = std::atol(argv[2]);
    const long vertices = polylines ? std::atol(argv[3]) : 0;
    std::FILE* f = std::fopen(argv[argc - 1], "wb");
    if (!f) {
        std::perror(argv[argc - 1]);
        return 1;
    }
    pair(f, "  0", "SECTION");
    pair(f, "  2", "HEADER");
    pair(f, "  9", "$EXTMIN");
    point(f, true, 0, 0);
    pair(f, "  9", "$EXTMAX");
    point(f, true, 1000, 1000);
    pair(f, "  0", "ENDSEC");
    pair(f, "  0", "SECTION");
    pair(f, "  2", "ENTITIES");
    unsigned long state = 1;
    for (long i = 0; i < count; ++i) {
        if (!polylines) {
            pair(f, "  0", "LINE");
            pair(f, "  8", "0");
            const double x0 = coordinate(state), y0 = coordinate(state);
            point(f, true, x0, y0);
            const double x1 = coordinate(state), y1 = coordinate(state);
            point(f, false, x1, y1);
            continue;
        }
        pair(f, "  0", "POLYLINE");
        pair(f, "  8", "0");
        pair(f, " 66", "1");
        point(f, true, 0, 0);
        for (long v = 0; v < vertices; ++v) {
            pair(f, "  0", "VERTEX");
            pair(f, "  8", "0");
            const double x = coordinate(state), y = coordinate(state);
            point(f, true, x, y);
        }
        pair(f, "  0", "SEQEND");
        pair(f, "  8", "0");
    }
    pair(f, "  0", "ENDSEC");
    pair(f, "  0", "EOF");
    return std::fclose(f) == 0 ? 0 : 1;
}
