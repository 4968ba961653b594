#include "drawpane/dwg_whole.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <strings.h>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "drawpane/dxf_whole.h"
#include "platform/files/input.h"
#include "platform/win/window.h"
#include "revshift/core/drawing_reader.h"
#include "revshift/dxf/dxf_writer.h"
#include "revshift/core/messages.h"

namespace drawpane {

using namespace win;
using revshift::EntityRecord;

namespace {

// Hands the groups of an entity record, as the DXF writer words them, to the group drawing.
class GroupFeed final : public revshift::DxfGroups {
public:
    explicit GroupFeed(GroupDrawing& drawing) : drawing_(drawing) {}
    void text(int code, std::string_view value) override { drawing_.group(code, std::string(value).c_str()); }
    void integer(int code, long value) override { drawing_.group(code, double(value)); }
    void real(int code, double value) override { drawing_.group(code, value); }

private:
    GroupDrawing& drawing_;
};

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

    void header(const revshift::ConversionContext& c, const revshift::HeaderVariables& v) override {
        headerExtents = DrawingExtents{v.EXTMIN[0], v.EXTMIN[1], v.EXTMAX[0], v.EXTMAX[1]};
        names_.version = c.versionCode;
    }
    void block(int index, const revshift::BlockRecord& r) override {
        if (tablesWalk) names_.blocks.push_back(revshift::dxfBlockName(index, r));
    }
    void layer(int, const revshift::LayerRecord& r) override {
        if (!tablesWalk) return;
        names_.layers.emplace_back(r.name);
        drawing_.layer(r.name, r.color, r.flags);
    }
    void textStyle(int, const revshift::StyleRecord& r) override {
        if (tablesWalk) names_.styles.emplace_back(r.name);
    }
    void linetype(int, const revshift::LinetypeRecord& r) override {
        if (tablesWalk) names_.linetypes.emplace_back(r.name);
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
                const std::string none;
                drawing_.beginBlock(std::size_t(block_) < names_.blocks.size() ? names_.blocks[std::size_t(block_)] : none,
                                    e.baseX, e.baseY);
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
        else if (e.type != revshift::entityAttrib && revshift::dxfEntityName(e))  // read, not drawn: counted by its kind
            drawing_.record("", revshift::dxfEntityName(e));
    }

private:
    void hand(const EntityRecord& e) {
        const char* name = revshift::dxfEntityName(e);
        if (!name) return;
        drawing_.record(name);
        GroupFeed feed(drawing_);
        revshift::dxfEntityGroups(e, names_, feed);
    }

    GroupDrawing& drawing_;
    bool whole_;
    revshift::DxfNames names_;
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
