// Parses a DXF file with dxflib and counts its entities: the independent parser the DRAWPANE
// benchmark compares with. Usage: bench_dxflib_parse FILE
#include <dl_creationadapter.h>
#include <dl_dxf.h>

#include <cstdio>

namespace {

struct Counter : DL_CreationAdapter {
    long lines = 0;
    long vertices = 0;
    long others = 0;  // arcs, circles, texts, inserts
    void addLine(const DL_LineData&) override { ++lines; }
    void addVertex(const DL_VertexData&) override { ++vertices; }
    void addArc(const DL_ArcData&) override { ++others; }
    void addCircle(const DL_CircleData&) override { ++others; }
    void addText(const DL_TextData&) override { ++others; }
    void addInsert(const DL_InsertData&) override { ++others; }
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
    std::printf("%ld lines, %ld vertices, %ld arcs, circles, texts and inserts\n", counter.lines, counter.vertices,
                counter.others);
    return 0;
}
