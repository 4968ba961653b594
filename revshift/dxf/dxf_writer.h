// A drawing written as ASCII DXF of Release 12 (AC1009, the version every DXF reader takes),
// from the model reader's walk: the header variables the drawing holds under a published name,
// the tables (viewports, linetypes, layers, text styles, views, UCS), the block definitions and
// the entities, with their handles where the drawing has them.
//
// What DXF of Release 12 cannot carry from these drawings (the README lists it): a SHAPE's name
// lives in its shape file, which the drawing does not hold, so SHAPE is written with its shape
// number as its name; VIEWPORT entities are left out (Release 12 keeps a paper-space
// viewport's settings in extended data the drawing does not have); header fields without a
// published name are not written; an erased record is not written.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "revshift/core/convert.h"

namespace revshift {

// Reads the drawing from inputFd (pread only; two walks: tables and blocks, then entities) and
// writes its DXF to the sink from position 0 on, sequentially. ConversionStatus::converted
// when the whole DXF is in the sink (not flushed); otherwise the walk's failure, or
// outputFailed with the cause. Every version the model reader walks is written, Release 10
// (AC1006) too.
ConversionResult writeDxf(Conversion& c, int inputFd, OutputSink& sink);

// Where the groups of an entity go.
class DxfGroups {
public:
    virtual void text(int code, std::string_view value) = 0;
    virtual void integer(int code, long value) = 0;
    virtual void real(int code, double value) = 0;

protected:
    ~DxfGroups() = default;
};

// The names of the table records entities refer to, by index, and the drawing's version code
// (the linetype codes of an entity depend on it).
struct DxfNames {
    std::vector<std::string> layers, linetypes, styles, blocks;
    int version = versionUnknown;
};

// The DXF name of an entity record's kind; nullptr for a record DXF of Release 12 is not given
// (erased, VIEWPORT; BLOCK and ENDBLK come from the block table).
const char* dxfEntityName(const EntityRecord& e);
// The record's groups after its group 0, as the writer writes them (layer, linetype, colour,
// thickness, space, extrusion, then those of its kind); one table a kind, walked by one function.
void dxfEntityGroups(const EntityRecord& e, const DxfNames& names, DxfGroups& out);
// The DXF name of a block table record: an anonymous one (*D, *U, ...) takes its index, as
// AutoCAD names them, so that every block has a name of its own.
std::string dxfBlockName(int index, const BlockRecord& record);

// The first line of every DXF this writer makes (a DXF comment, group 999): tells a DXF of
// ours, which a later run may replace, from one that came from elsewhere.
inline constexpr const char* kDxfSignature = "revshift DXF of a Release 2.5 to 11 drawing";

}  // namespace revshift
