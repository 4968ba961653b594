// The converter as a library: one Conversion object holds everything one conversion works on
// (streams, buffers, context, header variables, current records, the entity reader's place and
// the writer's pending owner). convert() reads a drawing from a descriptor and writes its
// Release 10 (AC1006) form to a sink; it names no file, opens none and removes none, and says
// nothing: what happened comes back as a ConversionResult for the caller to word. Conversions
// on different objects share nothing and may run at once in one process.
#pragma once
#include <cstdint>
#include <functional>

#include "revshift/entities/entities.h"

namespace revshift {

// One layer record of the input, held from the layer pass to the layer table.
struct LayerEntry {
    uint8_t mark;
    uint8_t flags;
    char name[33];
    uint16_t color;
    uint16_t linetype;
};

struct Conversion : EntityState {
    Conversion() = default;
    ~Conversion();

    // Asked at the two points where the conversion may stop (after the entities, after the
    // block definitions); true stops it as cancelled. Unset: never.
    std::function<bool()> cancelRequested;

    // The layer arrays of one call.
    uint16_t* layerMap = nullptr;
    LayerEntry* layerEntries = nullptr;
    int layerCount = 0;
};

enum class ConversionStatus : int {
    converted,        // the AC1006 drawing is in the sink, complete (not flushed)
    read,             // readDrawing walked the whole drawing
    release10,        // convert(): the input is AC1006 already, nothing was written
    cancelled,        // cancelRequested said so
    inputUnopened,    // the descriptor is no regular file open for reading
    inputUnreadable,  // a read of the input failed (cause)
    invalidDrawing,   // no valid drawing; `what` and `position` say why when the reader knows
    noMemory,         // the layer arrays do not fit (or the layer count is out of range)
    outputFailed,     // a write or seek of the sink failed (cause)
};

struct ConversionResult {
    ConversionStatus status = ConversionStatus::invalidDrawing;
    int cause = 0;                      // errno value of inputUnreadable and outputFailed
    long position = 0;                  // the file position of the record `what` names
    const char* what = "";              // a record the reader refused (invalidDrawing), or ""
    int inputVersion = versionUnknown;  // version code of the input; versionUnknown when none was read
};

// The small result codes of a conversion: 1 converted or already AC1006, 0 cancelled, -3 no
// memory, -2 any other failure.
enum : int {
    convertDone = 1,
    convertCancelled = 0,
    convertFileError = -2,
    convertNoMemory = -3
};
int resultCode(const ConversionResult& result);

// Converts the drawing read from inputFd (pread only: its file position is not used or moved,
// and it is not closed) into the sink, which is written from position 0 on and sought back to
// for the file header and the block addresses. On every status but `converted` the sink may
// hold a partial drawing that the caller throws away. The object may be used again for the
// next drawing.
ConversionResult convert(Conversion& c, int inputFd, OutputSink& sink);

}  // namespace revshift
