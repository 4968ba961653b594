// Writes example AutoCAD drawings of every version REVSHIFT reads: a small floor plan with
// layers (one of them named with "|"), blocks with attributes, polylines, texts, a dimension
// and, in Release 11, extended data, handles and a paper-space viewport.
//   sample_drawings DIRECTORY            plan-r11.dwg, plan-r10.dwg, plan-r9.dwg, plan-r26.dwg,
//                                        plan-r25.dwg in DIRECTORY
//   sample_drawings --mixed N FILE [V]   a drawing of about N entities of mixed types, of
//                                        version V (r11, r10, r9, r26 or r25; default r11)
//   sample_drawings --archive N DIR      a tree of N drawings of every version, 1 KB to 5 MB,
//                                        100 a folder, for benchmarks
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "tools/drawing_writer/drawing_writer.h"
#include "tools/drawing_writer/entity_records.h"

using namespace dwgtest;

namespace {

struct Version {
    const char* file;
    const char* code;
    uint16_t level;
};
const Version kVersions[] = {
    {"plan-r11.dwg", "AC1009", 205},
    {"plan-r10.dwg", "AC1006", 160},
    {"plan-r9.dwg", "AC1004", 130},
    {"plan-r26.dwg", "AC1003", 120},
    {"plan-r25.dwg", "AC1002", 100},
};

// Entity records of one drawing version, with a handle for every entity when handles are on.
class Writer {
public:
    Writer(const std::string& code, bool handles)
        : r11_(code == "AC1009"), handles_(handles),
          early_(code != "AC1009" && code != "AC1006") {}

    // A record with the common fields before its own: color, linetype and, for entities of
    // the entity section, the handle. LINE, POINT, 3DLINE and 3DFACE of Release 10 and 11 use
    // flags bit 2 for "no z", the others for the elevation that follows.
    EntityRec start(uint8_t type, uint16_t layer, uint16_t opts = 0, int color = -1,
                    bool noZ = false, bool inBlock = false, bool xdata = false) {
        bool handle = handles_ && !inBlock;
        uint8_t flags = uint8_t((color >= 0 ? 0x01 : 0) | (noZ ? 0x04 : 0) | (handle ? 0x20 : 0) |
                                (xdata ? 0x40 : 0));
        bool elevated = elevation_ != 0 && type != 1 && type != 2 && type != 21 && type != 22 &&
                        type != 13;
        if (elevated) flags |= 0x04;
        EntityRec rec(type, flags, layer, opts);
        if (xdata) {
            XData x;
            x.code(1).u16(0).shortText(0, "REVSHIFT SAMPLE").code(70).u16(uint16_t(seed_)).code(10).f64(1).f64(2).f64(0).code(40).f64(0.5);
            rec.extraFlags(0x02).xdata(x.bytes);
        }
        if (color >= 0) rec.u8(uint8_t(color));
        if (elevated) rec.f64(elevation_);
        if (handle) {
            ++seed_;
            rec.u8(2).u8(uint8_t(seed_ >> 8)).u8(uint8_t(seed_));
        }
        return rec;
    }
    uint16_t handleSeed() const { return uint16_t(seed_ + 1); }
    // From now on every entity lies at this height (LINE as z values of its points).
    void setElevation(double z) { elevation_ = z; }

    EntityBytes line(uint16_t layer, double x0, double y0, double x1, double y1,
                     bool inBlock = false, int color = -1) {
        bool flat = early_ || elevation_ == 0;
        EntityRec rec = start(1, layer, 0, color, !early_ && flat, inBlock);
        rec.xy(x0, y0);
        if (!flat) rec.f64(elevation_);
        rec.xy(x1, y1);
        if (!flat) rec.f64(elevation_);
        return rec.bytes(r11_);
    }
    EntityBytes circle(uint16_t layer, double x, double y, double r) {
        return start(3, layer).xy(x, y).f64(r).bytes(r11_);
    }
    EntityBytes arc(uint16_t layer, double x, double y, double r, double a0, double a1) {
        return start(8, layer).xy(x, y).f64(r).f64(a0).f64(a1).bytes(r11_);
    }
    EntityBytes text(uint16_t layer, double x, double y, double height, const std::string& s,
                     bool xdata = false) {
        return start(7, layer, 0, -1, false, false, xdata && r11_).xy(x, y).f64(height).str(s).bytes(r11_);
    }
    EntityBytes polyline(uint16_t layer, bool closed, bool inBlock = false) {
        EntityRec rec = start(19, layer, closed ? 1 : 0, -1, false, inBlock);
        if (closed) rec.u8(1);
        EntityBytes out = rec.bytes(r11_);
        out[1] |= 0x80;  // vertices follow
        return out;
    }
    EntityBytes vertex(uint16_t layer, double x, double y, bool inBlock = false) {
        return start(20, layer, 0, -1, false, inBlock).xy(x, y).bytes(r11_);
    }
    EntityBytes seqend(uint16_t layer, uint32_t owner, bool inBlock = false) {
        return start(17, layer, 0, -1, false, inBlock).u32(owner).bytes(r11_);
    }
    EntityBytes insert(uint16_t layer, uint16_t block, double x, double y, double rotation,
                       bool attributes, bool xdata = false, double scale = 1) {
        uint16_t opts = uint16_t((scale != 1 ? 0x03 : 0) | (rotation != 0 ? 0x04 : 0));
        EntityRec rec = start(14, layer, opts, -1, false, false, xdata && r11_);
        rec.u16(block).xy(x, y);
        if (scale != 1) rec.f64(scale).f64(scale);
        if (rotation != 0) rec.f64(rotation);
        EntityBytes out = rec.bytes(r11_);
        if (attributes) out[1] |= 0x80;
        return out;
    }
    EntityBytes attrib(uint16_t layer, double x, double y, const std::string& value,
                       const std::string& tag) {
        return start(16, layer).xy(x, y).f64(0.2).str(value).str(tag).u8(0).bytes(r11_);
    }
    EntityBytes attdef(uint16_t layer, double x, double y, const std::string& value,
                       const std::string& prompt, const std::string& tag) {
        return start(15, layer, 0, -1, false, true).xy(x, y).f64(0.2).str(value).str(prompt).str(tag).u8(0).bytes(r11_);
    }
    EntityBytes block(double x, double y) { return start(12, 0, 0, -1, false, true).xy(x, y).bytes(r11_); }
    EntityBytes endblk() { return start(13, 0, 0, -1, false, true).bytes(r11_); }
    EntityBytes face3d(uint16_t layer, double size) {
        EntityRec rec = start(22, layer, early_ ? 0x0F : 0);
        double h = 0.5;
        rec.xy(0, 0).f64(h).xy(size, 0).f64(h).xy(size, size).f64(h).xy(0, size).f64(h);
        return rec.bytes(r11_);
    }
    // An aligned dimension whose picture is anonymous block `block`.
    EntityBytes dimension(uint16_t layer, uint16_t block, double x0, double x1, double y) {
        EntityRec rec = start(23, layer, 0x1A);
        rec.u16(block).xy(x1, y + 1);
        if (!early_) rec.f64(0);
        rec.xy((x0 + x1) / 2, y + 1).u8(1).xy(x0, y);
        if (!early_) rec.f64(0);
        rec.xy(x1, y);
        if (!early_) rec.f64(0);
        return rec.bytes(r11_);
    }
    EntityBytes viewport() {
        EntityBytes out = start(24, 0, 0).extraFlags(0x04).u16(1).xyz(6, 4.5, 0).f64(12).f64(9).u16(1).bytes(true);
        out[1] |= 0x40;  // the extra flags byte follows: the viewport lies in paper space
        return out;
    }

private:
    bool r11_, handles_, early_;
    unsigned seed_ = 0x20;
    double elevation_ = 0;
};

Bytes headerArea(const Version& v, bool handles, uint16_t handleSeed) {
    Bytes area(headerAreaSize(v.code, v.level), 0);
    auto at = [](std::size_t offset) { return offset - 0x5E; };
    putDouble(area, at(0x78), -1);  // EXTMIN
    putDouble(area, at(0x80), -1);
    putDouble(area, at(0x90), 13);  // EXTMAX
    putDouble(area, at(0x98), 10);
    putDouble(area, at(0xB8), 12);  // LIMMAX
    putDouble(area, at(0xC0), 9);
    if (std::string(v.code) >= "AC1006" && handles) {
        put16(area, at(0x4EC), 1);  // HANDLING
        put16(area, at(0x4EE + 6), uint16_t(handleSeed << 8 | handleSeed >> 8));
    }
    return area;
}

// The floor plan: walls, a room outline, a door block with its number, texts and a dimension.
Bytes floorPlan(const Version& v) {
    std::string code = v.code;
    bool handles = code == "AC1009";
    Writer w(code, handles);
    DrawingSpec recipe;
    recipe.version = code;
    recipe.headerLevel = v.level;
    recipe.tables[layer] = {layerRecord(0, "0", 7, 0), layerRecord(0, "WALLS", 1, 0),
                            layerRecord(0, "XREF|DOORS", 2, 0), layerRecord(0, "TEXT", 3, 0),
                            layerRecord(0, "DIMS", 4, 0)};
    recipe.tables[style] = {styleRecord(0, "STANDARD", "txt", "")};
    recipe.tables[linetype] = {linetypeRecord("CONTINUOUS", "Solid line", 0, {})};

    // Block definitions: DOOR with an attribute, *D for the dimension picture.
    Bytes& b = recipe.blockSection;
    uint32_t door = uint32_t(b.size());
    append(b, w.block(0, 0));
    append(b, w.line(1, 0, 0, 0.9, 0, true));
    append(b, w.arc(1, 0, 0, 0.9, 0, 1.5707963267948966));
    uint32_t doorPolyline = uint32_t(b.size());
    append(b, w.polyline(1, false, true));
    append(b, w.vertex(1, 0, 0, true));
    append(b, w.vertex(1, 0, 0.9, true));
    append(b, w.seqend(1, doorPolyline, true));
    append(b, w.attdef(3, 0.1, 0.3, "D?", "Door number", "NUMBER"));
    append(b, w.endblk());
    uint32_t dimBlock = uint32_t(b.size());
    append(b, w.block(0, 0));
    append(b, w.line(4, 0, 0, 0, 1, true));
    append(b, w.line(4, 12, 0, 12, 1, true));
    append(b, w.line(4, 0, 1, 12, 1, true));
    append(b, w.endblk());
    recipe.tables[block] = {blockRecord(0x02, "DOOR", door), blockRecord(0x01, "*D", dimBlock)};

    Bytes& e = recipe.entities;
    ComposedLayout at = composedLayout(recipe);
    auto here = [&] { return at.entitiesStart + uint32_t(e.size()); };
    append(e, w.line(1, 0, 0, 12, 0));
    append(e, w.line(1, 12, 0, 12, 9));
    append(e, w.line(1, 12, 9, 0, 9));
    append(e, w.line(1, 0, 9, 0, 0));
    uint32_t room = here();
    append(e, w.polyline(1, true));
    for (auto [x, y] : {std::pair{0.5, 0.5}, {11.5, 0.5}, {11.5, 8.5}, {0.5, 8.5}})
        append(e, w.vertex(1, x, y));
    append(e, w.seqend(1, room));
    append(e, w.line(2, 5, 0, 6, 0));  // on the layer that is dropped
    append(e, w.circle(0, 6, 4.5, 1));
    append(e, w.text(3, 4, 5, 0.5, "GROUND FLOOR", true));
    uint32_t insert = here();
    append(e, w.insert(0, 0, 5, 0, 0, true, true));
    append(e, w.attrib(3, 5.1, 0.3, "D1", "NUMBER"));
    append(e, w.seqend(0, insert));
    if (code == "AC1004") {  // AutoCAD parks later entities in the extras at times
        append(e, jumpRecord(0x80000000u));
        uint32_t back = uint32_t(e.size());
        append(recipe.extras, w.insert(0, 0, 11, 4, 1.5707963267948966, false));
        append(recipe.extras, jumpRecord(at.entitiesStart + back));
    }
    if (code != "AC1002") {
        append(e, w.dimension(4, 1, 0, 12, -1.5));
        append(e, w.face3d(0, 1));
    }
    if (code == "AC1009") append(e, w.viewport());
    recipe.headerArea = headerArea(v, handles, w.handleSeed());
    return composeDrawing(recipe);
}

// About n entities of mixed types in one drawing, for benchmarks; handles, extended data and
// 3D faces where the version has them.
Bytes mixedDrawing(std::size_t n, const Version& v) {
    std::string code = v.code;
    bool handles = code == "AC1009";
    Writer w(code, handles);
    DrawingSpec recipe;
    recipe.version = code;
    recipe.headerLevel = v.level;
    recipe.tables[layer] = {layerRecord(0, "0", 7, 0), layerRecord(0, "A", 1, 0),
                            layerRecord(0, "X|B", 2, 0)};
    Bytes& b = recipe.blockSection;
    append(b, w.block(0, 0));
    append(b, w.line(1, 0, 0, 1, 1, true));
    append(b, w.attdef(1, 0, 0, "?", "Tag", "TAG"));
    append(b, w.endblk());
    recipe.tables[block] = {blockRecord(0, "PART", 0)};
    Bytes& e = recipe.entities;
    e.reserve(n * 64);
    if (code >= "AC1006") w.setElevation(0.25);
    ComposedLayout at = composedLayout(recipe);
    for (std::size_t i = 0; i < n; i += 10) {
        double x = double(i % 1000), y = double(i / 1000);
        uint16_t l = uint16_t(i % 3);
        append(e, w.line(l, x, y, x + 1, y + 1));
        append(e, w.circle(l, x, y, 0.5));
        append(e, w.arc(l, x, y, 0.4, 0, 3.14));
        append(e, w.text(l, x, y, 0.2, "PART NUMBER " + std::to_string(i), i % 20 == 0));
        uint32_t owner = at.entitiesStart + uint32_t(e.size());
        append(e, w.polyline(l, true));
        append(e, w.vertex(l, x, y));
        append(e, w.vertex(l, x + 1, y));
        append(e, w.seqend(l, owner));
        append(e, w.insert(l, 0, x, y, 0, false, false, 2));
        if (code != "AC1002") append(e, w.face3d(l, 1));
    }
    recipe.headerArea = headerArea(v, handles, w.handleSeed());
    return composeDrawing(recipe);
}

const Version* versionNamed(const std::string& name) {
    for (const Version& v : kVersions)
        if ("plan-" + name + ".dwg" == v.file) return &v;
    return nullptr;
}

// n drawings in DIR/gNN/sNN/, versions in turn and names ending in .dwg, .DWG or .Dwg; nine in
// ten of 1 to 500 KB, the others of 0.5 to 5 MB, log-uniformly (fixed seed).
int writeArchive(std::size_t n, const std::string& dir) {
    const char* extensions[] = {".dwg", ".DWG", ".Dwg"};
    uint64_t state = 0x9E3779B97F4A7C15u;
    auto uniform = [&] {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return double(state >> 11) / double(1ull << 53);
    };
    uint64_t total = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Version& v = kVersions[i % 5];
        bool large = uniform() < 0.1;
        double low = large ? 500e3 : 1e3, high = large ? 5e6 : 500e3;
        double bytes = low * std::exp(uniform() * std::log(high / low));
        char folder[64], name[64];
        std::snprintf(folder, sizeof folder, "/g%02zu/s%02zu/", i / 1000, i / 100 % 10);
        std::snprintf(name, sizeof name, "dwg-%05zu%s", i, extensions[i % 3]);
        std::filesystem::create_directories(dir + folder);
        // about 58 bytes an entity; the tables and header make up the first kilobyte
        Bytes drawing = mixedDrawing(std::size_t(std::max(0.0, bytes - 1000) / 58), v);
        if (!writeFile(dir + folder + name, drawing)) {
            std::fprintf(stderr, "sample_drawings: cannot write %s%s%s\n", dir.c_str(), folder,
                         name);
            return 1;
        }
        total += drawing.size();
    }
    std::printf("%zu drawings, %llu bytes\n", n, static_cast<unsigned long long>(total));
    return 0;
}

int usage() {
    std::fputs("Usage: sample_drawings DIRECTORY\n"
               "       sample_drawings --mixed ENTITIES FILE [r11|r10|r9|r26|r25]\n"
               "       sample_drawings --archive COUNT DIRECTORY\n",
               stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--archive") == 0)
        return writeArchive(std::strtoul(argv[2], nullptr, 10), argv[3]);
    if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "--mixed") == 0) {
        const Version* v = versionNamed(argc == 5 ? argv[4] : "r11");
        if (!v) return usage();
        if (!writeFile(argv[3], mixedDrawing(std::strtoul(argv[2], nullptr, 10), *v))) {
            std::fprintf(stderr, "sample_drawings: cannot write %s\n", argv[3]);
            return 1;
        }
        return 0;
    }
    if (argc != 2 || argv[1][0] == '-') return usage();
    for (const Version& v : kVersions) {
        std::string path = std::string(argv[1]) + "/" + v.file;
        if (!writeFile(path, floorPlan(v))) {
            std::fprintf(stderr, "sample_drawings: cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("%s (%s)\n", path.c_str(), v.code);
    }
    return 0;
}
