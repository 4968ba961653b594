#include "drawpane/dwg_whole.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <strings.h>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <unistd.h>

#include "drawpane/dxf_whole.h"
#include "platform/files/input.h"
#include "platform/win/window.h"
#include "revshift/core/drawing_reader.h"
#include "revshift/core/messages.h"

namespace drawpane {

using namespace win;
using revshift::EntityRecord;

namespace {

constexpr double kDegreesPerRadian = 57.295779513082320876798;

// ---- the groups of each entity kind ----

// How a group's value is taken from the entity record.
enum class Value : std::uint8_t {
    real,       // a double member
    angle,      // a double member in radians, handed over in degrees
    word,       // an int16_t member
    flags,      // a uint16_t member
    byte,       // a uint8_t member
    text,       // a zero-terminated char array member
    alignment,  // a double member, handed over when the text is justified (as DXF holds it)
    block,      // the block named by an int16_t block table index
};
struct Group {
    int code;
    Value value;
    std::uint16_t offset;  // of the member in EntityRecord
};
#define AT(member) static_cast<std::uint16_t>(offsetof(EntityRecord, member))
#define XY(code, i) \
    Group{code, Value::real, AT(x[i])}, Group { code + 10, Value::real, AT(y[i]) }

constexpr Group kLine[] = {XY(10, 0), XY(11, 1)};
constexpr Group kPoint[] = {XY(10, 0)};
constexpr Group kCircle[] = {XY(10, 0), {40, Value::real, AT(radius)}};
constexpr Group kArc[] = {XY(10, 0), {40, Value::real, AT(radius)}, {50, Value::angle, AT(startAngle)}, {51, Value::angle, AT(endAngle)}};
constexpr Group kCorners[] = {XY(10, 0), XY(11, 1), XY(12, 2), XY(13, 3)};
constexpr Group kFace[] = {XY(10, 0), XY(11, 1), XY(12, 2), XY(13, 3), {70, Value::word, AT(invisibleEdges)}};
constexpr Group kShape[] = {XY(10, 0), {40, Value::real, AT(size)}, {50, Value::angle, AT(rotation)}};
constexpr Group kText[] = {XY(10, 0), {40, Value::real, AT(height)}, {1, Value::text, AT(value)}, {50, Value::angle, AT(rotation)}, {41, Value::real, AT(widthFactor)}, {72, Value::byte, AT(horizontalJustification)}, {73, Value::byte, AT(verticalJustification)}, {11, Value::alignment, AT(alignX)}, {21, Value::alignment, AT(alignY)}};
constexpr Group kAttdef[] = {XY(10, 0), {40, Value::real, AT(height)}, {1, Value::text, AT(defaultValue)}, {2, Value::text, AT(tag)}, {3, Value::text, AT(prompt)}, {70, Value::byte, AT(attributeFlags)}, {50, Value::angle, AT(rotation)}, {41, Value::real, AT(widthFactor)}, {72, Value::byte, AT(horizontalJustification)}, {74, Value::byte, AT(verticalJustification)}, {11, Value::alignment, AT(alignX)}, {21, Value::alignment, AT(alignY)}};
constexpr Group kAttrib[] = {XY(10, 0), {40, Value::real, AT(height)}, {1, Value::text, AT(value)}, {2, Value::text, AT(tag)}, {70, Value::byte, AT(attributeFlags)}, {50, Value::angle, AT(rotation)}, {41, Value::real, AT(widthFactor)}, {72, Value::byte, AT(horizontalJustification)}, {74, Value::byte, AT(verticalJustification)}, {11, Value::alignment, AT(alignX)}, {21, Value::alignment, AT(alignY)}};
constexpr Group kInsert[] = {{2, Value::block, AT(blockIndex)}, XY(10, 0), {41, Value::real, AT(xScale)}, {42, Value::real, AT(yScale)}, {43, Value::real, AT(zScale)}, {50, Value::angle, AT(rotation)}, {70, Value::word, AT(columns)}, {71, Value::word, AT(rows)}, {44, Value::real, AT(columnSpacing)}, {45, Value::real, AT(rowSpacing)}};
constexpr Group kPolyline[] = {{70, Value::flags, AT(polylineFlags)}};
constexpr Group kVertex[] = {XY(10, 0), {42, Value::real, AT(bulge)}, {70, Value::flags, AT(vertexFlags)}};
constexpr Group kDimension[] = {{2, Value::block, AT(blockIndex)}, {10, Value::real, AT(defPoint[0])}, {20, Value::real, AT(defPoint[1])}, {11, Value::real, AT(textPoint[0])}, {21, Value::real, AT(textPoint[1])}, {70, Value::byte, AT(dimensionType)}, {1, Value::text, AT(dimensionText)}};
constexpr Group kViewport[] = {{10, Value::real, AT(viewCenter[0])}, {20, Value::real, AT(viewCenter[1])}};
#undef AT
#undef XY

// Each entity type of a drawing as the DXF entity it is: its name and groups, beside the layer
// (8), colour (62) and paper space (67) every one has.
struct Kind {
    std::uint8_t type;
    const char* name;
    std::span<const Group> groups;
};
constexpr Kind kKinds[] = {
    {revshift::entityLine, "LINE", kLine},
    {revshift::entityPoint, "POINT", kPoint},
    {revshift::entityCircle, "CIRCLE", kCircle},
    {revshift::entityShape, "SHAPE", kShape},
    {revshift::entityText, "TEXT", kText},
    {revshift::entityArc, "ARC", kArc},
    {revshift::entityTrace, "TRACE", kCorners},
    {revshift::entitySolid, "SOLID", kCorners},
    {revshift::entityInsert, "INSERT", kInsert},
    {revshift::entityAttdef, "ATTDEF", kAttdef},
    {revshift::entityAttrib, "ATTRIB", kAttrib},
    {revshift::entitySeqend, "SEQEND", {}},
    {revshift::entityPolyline, "POLYLINE", kPolyline},
    {revshift::entityVertex, "VERTEX", kVertex},
    {revshift::entity3dLine, "3DLINE", kLine},
    {revshift::entity3dFace, "3DFACE", kFace},
    {revshift::entityDimension, "DIMENSION", kDimension},
    {revshift::entityViewport, "VIEWPORT", kViewport},
};

const Kind* kindOf(std::uint8_t type) {
    for (const Kind& k : kKinds)
        if (k.type == type) return &k;
    return nullptr;
}

template <typename T> T member(const EntityRecord& e, std::uint16_t offset) {
    T value;
    std::memcpy(&value, reinterpret_cast<const char*>(&e) + offset, sizeof value);
    return value;
}

// The kinds of the lines and polylines reading.
bool lineOrPolyline(std::uint8_t type) {
    return type == revshift::entityLine || type == revshift::entityPolyline || type == revshift::entityVertex ||
           type == revshift::entitySeqend;
}

// ---- the walks ----

// Hands the walked drawing to the group drawing: the layers and block definitions on the
// first walk, the entities of the entity section on each later one.
class Model final : public revshift::DrawingVisitor {
public:
    Model(GroupDrawing& drawing, bool whole) : drawing_(drawing), whole_(whole) {}

    bool tablesWalk = true;
    DrawingExtents headerExtents;

    void header(const revshift::ConversionContext&, const revshift::HeaderVariables& v) override {
        headerExtents = DrawingExtents{v.EXTMIN[0], v.EXTMIN[1], v.EXTMAX[0], v.EXTMAX[1]};
    }
    void layer(int, const revshift::LayerRecord& r) override {
        if (!tablesWalk) return;
        layers_.emplace_back(r.name);
        drawing_.layer(r.name, r.color, r.flags);
    }
    void beginBlock(int index, const revshift::BlockRecord&) override {
        inBlock_ = true;
        block_ = index;
    }
    void endBlock(int) override {
        if (defining_) drawing_.endBlock();
        inBlock_ = defining_ = false;
    }
    void entity(const EntityRecord& e) override {
        if (e.erased) return;
        if (inBlock_) {
            if (!tablesWalk) return;
            if (e.type == revshift::entityBlock) {
                drawing_.beginBlock(std::to_string(block_), e.baseX, e.baseY);
                defining_ = true;
            } else if (defining_) {
                hand(e);
            }
            return;
        }
        if (tablesWalk) return;
        MSG msg;
        PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);
        if (whole_ || lineOrPolyline(e.type)) hand(e);
        else if (e.type != revshift::entityAttrib) {  // read, not drawn: counted by its kind
            const Kind* kind = kindOf(e.type);
            drawing_.record("", kind ? kind->name : nullptr);
        }
    }

private:
    void hand(const EntityRecord& e) {
        const Kind* kind = kindOf(e.type);
        if (!kind) return;
        drawing_.record(kind->name);
        drawing_.group(8, e.layer < layers_.size() ? layers_[e.layer].c_str() : "0");
        if (e.color != 0) drawing_.group(62, e.color < 0 ? 0.0 : double(e.color));  // -1: BYBLOCK
        if (e.paperSpace) drawing_.group(67, 1.0);
        const bool justified = e.horizontalJustification != 0 || e.verticalJustification != 0;
        for (const Group& g : kind->groups) {
            switch (g.value) {
                case Value::real: drawing_.group(g.code, member<double>(e, g.offset)); break;
                case Value::angle: drawing_.group(g.code, member<double>(e, g.offset) * kDegreesPerRadian); break;
                case Value::word: drawing_.group(g.code, double(member<std::int16_t>(e, g.offset))); break;
                case Value::flags: drawing_.group(g.code, double(member<std::uint16_t>(e, g.offset))); break;
                case Value::byte: drawing_.group(g.code, double(member<std::uint8_t>(e, g.offset))); break;
                case Value::text: drawing_.group(g.code, reinterpret_cast<const char*>(&e) + g.offset); break;
                case Value::alignment:
                    if (justified) drawing_.group(g.code, member<double>(e, g.offset));
                    break;
                case Value::block:
                    drawing_.group(g.code, std::to_string(member<std::int16_t>(e, g.offset)).c_str());
                    break;
            }
        }
    }

    GroupDrawing& drawing_;
    bool whole_;
    std::vector<std::string> layers_;
    bool inBlock_ = false, defining_ = false;
    int block_ = 0;
};

// The words REVSHIFT shows for a drawing it refuses, on one line.
std::string refusalOf(const revshift::ConversionResult& result, const char* path) {
    std::string text;
    for (const std::string& message : revshift::conversionMessages(result, path)) {
        const std::size_t first = message.find_first_not_of(' '), last = message.find_last_not_of(' ');
        if (first == std::string::npos) continue;
        text += (text.empty() ? "" : "; ") + message.substr(first, last - first + 1);
    }
    return text;
}

// One walk of the drawing: dxfRead, or why it ended.
int walk(revshift::Conversion& conversion, int fd, Model& model, const char* path, DxfReading& reading) {
    const revshift::ConversionResult result = revshift::readDrawing(conversion, fd, model);
    switch (result.status) {
        case revshift::ConversionStatus::read: return dxfRead;
        case revshift::ConversionStatus::inputUnreadable: reading.cause = result.cause; return dxfReadFailed;
        case revshift::ConversionStatus::inputUnopened: reading.cause = dos::errNotRegularFile; return dxfNotOpened;
        default: reading.refusal = refusalOf(result, path); return dxfNotDrawing;
    }
}

}  // namespace

bool looksLikeDrawing(const char* path) {
    int fd = -1;
    if (dos::openInputDescriptor(path, fd) != 0) return false;
    // A drawing of a version the converter reads (AC1002 to AC1009) whatever its name; under a
    // .dwg name, any drawing (refused as REVSHIFT refuses it). Any other file, a later drawing
    // named .dxf among them, is read as DXF and refused as what it is not.
    char start[6] = {};
    const bool ac = ::pread(fd, start, sizeof start, 0) == 6 && start[0] == 'A' && start[1] == 'C' &&
                    start[2] >= '0' && start[2] <= '9';
    const bool known = ac && std::memcmp(start, "AC100", 5) == 0 && start[5] >= '2' && start[5] <= '9';
    const std::size_t n = std::strlen(path);
    const bool dwgName = n >= 4 && ::strcasecmp(path + n - 4, ".dwg") == 0;
    const bool drawing = known || (ac && dwgName);
    ::close(fd);
    return drawing;
}

int readDwgDrawing(const char* path, HDC paintDC, HDC metafileDC, DxfReading& reading) {
    reading.cause = 0;
    reading.drawn = reading.skipped = 0;
    reading.refusal.clear();
    int fd = -1;
    if (const int cause = dos::openInputDescriptor(path, fd)) {
        reading.cause = cause;
        return dxfNotOpened;
    }
    const auto conversion = std::make_unique<revshift::Conversion>();
    GroupDrawing drawing(reading.blockBudget);
    Model model(drawing, reading.whole);
    // The first walk takes the tables and blocks (and finds a damaged drawing before anything
    // is drawn); the entities are walked again to measure them when the header has no
    // extents, and to paint them.
    int result = walk(*conversion, fd, model, path, reading);
    model.tablesWalk = false;
    if (result == dxfRead && drawing.measure(model.headerExtents)) result = walk(*conversion, fd, model, path, reading);
    if (result == dxfRead) {
        drawing.paint(paintDC, metafileDC, reading);
        result = walk(*conversion, fd, model, path, reading);
        drawing.finish(reading);
    }
    char version[7] = {};
    if (::pread(fd, version, 6, 0) == 6) reading.version = version;
    reading.drawingFile = true;
    reading.headerExtents = holdsDrawing(model.headerExtents);
    if (reading.headerExtents) reading.header = model.headerExtents;
    ::close(fd);
    return result;
}

int readDrawingFile(const char* path, HDC paintDC, HDC metafileDC, DxfReading& reading) {
    return looksLikeDrawing(path) ? readDwgDrawing(path, paintDC, metafileDC, reading)
                                  : readDxfDrawing(path, paintDC, metafileDC, reading);
}

}  // namespace drawpane
