// Parses a DXF file with dxflib and counts its lines and vertices: the independent parser the
// DRAWPANE benchmark compares with. Usage: bench_dxflib_parse FILE
#include <dl_creationadapter.h>
#include <dl_dxf.h>

#include <cstdio>

namespace {

struct Counter : DL_CreationAdapter {
    long lines = 0;
    long vertices = 0;
    void addLine(const DL_LineData&) override { ++lines; }
    void addVertex(const DL_VertexData&) override { ++vertices; }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: bench_dxflib_parse FILE\n", stderr);
        return 2;
    }
    Counter counter;
    DL_Dxf dxf;
    if (!dxf.in(argv[1], &counter)) {
        std::fprintf(stderr, "bench_dxflib_parse: %s: cannot be read\n", argv[1]);
        return 1;
    }
    std::printf("%ld lines, %ld vertices\n", counter.lines, counter.vertices);
    return 0;
}
