// Writes a DXF file for the DRAWPANE benchmark: a header with the extents and an ENTITIES
// section of `lines` LINE entities, of polylines of `vertices` vertices each, or of a mix of
// lines, arcs, texts and inserts (of a block of lines, an arc and a circle, and of a block that
// holds an insert of that one) in equal numbers.
// Usage: bench_dxf_generator lines|mixed COUNT OUT | polylines COUNT VERTICES OUT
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

// The group 0 pair of an entity (or BLOCK, ENDBLK) on layer 0.
void start(std::FILE* f, const char* kind) {
    pair(f, "  0", kind);
    pair(f, "  8", "0");
}

void beginBlock(std::FILE* f, const char* name) {
    start(f, "BLOCK");
    pair(f, "  2", name);
    pair(f, " 70", "0");
    point(f, true, 0, 0);
}

void mixedBlocks(std::FILE* f) {
    pair(f, "  0", "SECTION");
    pair(f, "  2", "BLOCKS");
    beginBlock(f, "PART");
    const double corners[5][2] = {{0, 0}, {4, 0}, {4, 3}, {0, 3}, {0, 0}};
    for (int i = 0; i < 4; ++i) {
        start(f, "LINE");
        point(f, true, corners[i][0], corners[i][1]);
        point(f, false, corners[i + 1][0], corners[i + 1][1]);
    }
    start(f, "CIRCLE");
    point(f, true, 2, 1.5);
    real(f, " 40", 1);
    start(f, "ENDBLK");
    beginBlock(f, "NEST");
    start(f, "INSERT");
    pair(f, "  2", "PART");
    point(f, true, 1, 1);
    real(f, " 50", 30);
    start(f, "ENDBLK");
    pair(f, "  0", "ENDSEC");
}

// Entity i of the mixed drawing: a line, an arc, a text or an insert.
void mixedEntity(std::FILE* f, long i, unsigned long& state) {
    const double x = coordinate(state), y = coordinate(state);
    switch (i % 4) {
        case 0:
            start(f, "LINE");
            point(f, true, x, y);
            point(f, false, coordinate(state), coordinate(state));
            break;
        case 1:
            start(f, "ARC");
            point(f, true, x, y);
            real(f, " 40", 1 + coordinate(state) / 100);
            real(f, " 50", coordinate(state) * 0.36);
            real(f, " 51", coordinate(state) * 0.36);
            break;
        case 2:
            start(f, "TEXT");
            point(f, true, x, y);
            real(f, " 40", 2.5);
            pair(f, "  1", "PART-17 A");
            real(f, " 50", static_cast<double>(i / 4 % 4) * 90.0);
            break;
        default:
            start(f, "INSERT");
            pair(f, "  2", i / 4 % 2 ? "NEST" : "PART");
            point(f, true, x, y);
            real(f, " 41", 2);
            real(f, " 42", 2);
            real(f, " 50", coordinate(state) * 0.36);
            break;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool polylines = argc >= 4 && std::strcmp(argv[1], "polylines") == 0;
    const bool mixed = argc >= 2 && std::strcmp(argv[1], "mixed") == 0;
    if (argc != (polylines ? 5 : 4)) {
        std::fputs("usage: bench_dxf_generator lines|mixed COUNT OUT | polylines COUNT VERTICES OUT\n", stderr);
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
    if (mixed) mixedBlocks(f);
    pair(f, "  0", "SECTION");
    pair(f, "  2", "ENTITIES");
    unsigned long state = 1;
    for (long i = 0; i < count; ++i) {
        if (mixed) {
            mixedEntity(f, i, state);
            continue;
        }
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
