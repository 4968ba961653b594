/*
 * Copies a drawing from an input descriptor to an output sink as version AC1006, dropping the
 * layers whose names contain "|". collectLayers reads the layer table first and builds the map
 * from old to new layer numbers, which both entity walks then apply. The sections are copied one
 * after another and the header, whose place is reserved at the start, is written last. State is
 * kept in Conversion, whose current records carry each item from reader to writer. Failures leave
 * through fail().
 */
#include "revshift/core/convert.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "revshift/core/walk.h"
#include "revshift/drawing/drawing_state.h"

namespace revshift {

namespace {

// Each of the four streams reads or writes the file in pieces of this size.
constexpr std::size_t kStreamBufferSize = 65536;
constexpr int kMaxLayers = 1680;  // 1680 entries of 39 bytes fill one 64 KB allocation
// Differs from 0 and 1, the marks collectLayers gives the layers it keeps.
constexpr uint8_t kDroppedMark = 88;

void releaseLayerArrays(Conversion& c) {
    // Runs on success, on failure and in the destructor; the cleared pointers make a repeated call
    // harmless.
    std::free(c.layerMap);
    std::free(c.layerEntries);
    c.layerMap = nullptr;
    c.layerEntries = nullptr;
    c.layerCount = 0;
}

bool allocateLayerArrays(Conversion& c) {
    // False for a count outside 1 to 1680 as well as for lack of memory. A single array that was
    // allocated is freed by fail().
    int count = c.conversion.inputTables[layerTable].recordCount;
    if (count < 1 || count > kMaxLayers)
        return false;
    c.layerMap = static_cast<uint16_t*>(std::calloc(static_cast<std::size_t>(count), sizeof *c.layerMap));
    c.layerEntries = static_cast<LayerEntry*>(std::calloc(static_cast<std::size_t>(count), sizeof *c.layerEntries));
    c.layerCount = count;
    return c.layerMap && c.layerEntries;
}

void collectLayers(Conversion& c) {
    seekLayerTable(c);
    int dropped = 0;
    for (int i = 0; i < c.layerCount; ++i) {
        readLayerRecord(c);
        LayerEntry& entry = c.layerEntries[i];
        entry.mark = (c.currentLayer.flags >> 7) & 1;
        entry.flags = c.currentLayer.flags;
        std::memcpy(entry.name, c.currentLayer.name, sizeof entry.name);
        entry.color = static_cast<uint16_t>(c.currentLayer.color);
        entry.linetype = static_cast<uint16_t>(c.currentLayer.linetype);
        // Layers "0", "A|B" and "C" give the map 0, 0, 1: each dropped layer before C moves it
        // down by one, and entities of "A|B" land on output layer 0.
        if (std::strchr(entry.name, '|')) {
            c.layerMap[i] = 0;
            entry.mark = kDroppedMark;
            ++dropped;
        } else {
            c.layerMap[i] = static_cast<uint16_t>(i - dropped);
        }
    }
}

// The entity's layer index through the map; an index without a map entry becomes layer 0.
void mapEntityLayer(Conversion& c) {
    uint16_t layer = c.currentEntity.layer;
    c.currentEntity.layer = layer < c.layerCount ? c.layerMap[layer] : 0;
}

void copyEntities(Conversion& c) {
    beginEntitySection(c);
    walkEntitySection(c, [&c] {
        // Renumbered first, so that convertEntity sees the output's layer number.
        mapEntityLayer(c);
        convertEntity(c);
    });
}

void copyBlockTable(Conversion& c) {
    for (int i = 0; i < recordTotal(c.conversion.inputTables[blockTable]); ++i) {
        readBlockRecord(c);
        // 0xC3 keeps bits 0, 1, 6 and 7 and clears bits 2 to 5: 0x7D becomes 0x41.
        c.currentBlock.flags &= 0xC3;
        writeBlockRecord(c);
    }
}

void copyLayerTable(Conversion& c) {
    beginLayerTable(c);
    for (int i = 0; i < c.layerCount; ++i) {
        const LayerEntry& entry = c.layerEntries[i];
        c.currentLayer.flags = entry.flags;
        std::memcpy(c.currentLayer.name, entry.name, sizeof c.currentLayer.name);
        c.currentLayer.color = static_cast<int16_t>(entry.color);
        c.currentLayer.linetype = static_cast<int16_t>(entry.linetype);
        // Kept layers go out in input order without gaps, which is what makes the numbers in
        // layerMap right.
        if (entry.mark != kDroppedMark)
            writeLayerRecord(c);
    }
}

// Text style, linetype, view, UCS and viewport: each streamed record by record.
void copyStreamedTables(Conversion& c) {
    for (TableId table : {styleTable, linetypeTable, viewTable, ucsTable, vportTable}) {
        seekTable(c, table);
        beginTable(c, table);
        for (int i = 0; i < recordTotal(c.conversion.inputTables[table]); ++i) {
            readTableRecord(c, table);
            writeTableRecord(c, table);
        }
    }
}

void copyBlockDefinitions(Conversion& c) {
    // Block i is the same block in input and output, because copyBlockTable writes each record it
    // reads. Entities are treated as in copyEntities.
    walkBlockDefinitions(
        c, [&c](int i) { patchBlockEntityAddress(c, static_cast<uint16_t>(i)); }, [](int) {},
        [&c] {
            mapEntityLayer(c);
            convertEntity(c);
        },
        [](int) {});
}

// The one way out of every failure and of Escape: both streams released. The input was only
// read; what the sink holds is the caller's to throw away.
ConversionResult fail(Conversion& c, ConversionResult result) {
    releaseLayerArrays(c);
    closeInputDrawing(c);
    discardOutputDrawing(c);
    return result;
}

ConversionResult failWith(Conversion& c, ConversionStatus status, int cause = 0) {
    ConversionResult result;
    result.status = status;
    result.cause = cause;
    return fail(c, result);
}

// An input the conversion cannot use: one that could not be read names the cause; any other
// is no valid drawing, with the reason the reader found, if any.
ConversionResult failInvalid(Conversion& c) {
    // Causes and refusals are read before fail() closes the input.
    if (const int cause = inputErrorCause(c))
        return failWith(c, ConversionStatus::inputUnreadable, cause);
    ConversionResult result;
    result.status = ConversionStatus::invalidDrawing;
    result.what = entityRefusal(c);
    result.position = c.refusalAt;
    return fail(c, result);
}

// Without a callback the answer is no.
bool cancelled(const Conversion& c) { return c.cancelRequested && c.cancelRequested(); }

// The conversion of one drawing, after the resets.
ConversionResult runConversion(Conversion& c, int inputFd, OutputSink& sink) {
    if (!openOutputDrawing(c, sink, kStreamBufferSize))
        return failWith(c, ConversionStatus::outputFailed, ENOMEM);
    if (!openInputDrawing(c, inputFd, kStreamBufferSize, kStreamBufferSize, kStreamBufferSize))
        return failWith(c, ConversionStatus::inputUnopened);
    if (!readDrawingHeader(c))
        return failInvalid(c);
    if (c.conversion.versionCode == versionAC1006)
        return failWith(c, ConversionStatus::release10);  // nothing to convert: nothing written
    if (inputEndedEarly(c) || !sectionsWithinFile(c) || !tableRecordsFit(c))
        return failInvalid(c);
    setOutputVersion(c, versionAC1006);
    clearTableIndexWords(c);
    reserveDrawingHeader(c);
    if (!allocateLayerArrays(c))
        return failWith(c, ConversionStatus::noMemory);
    collectLayers(c);
    copyEntities(c);
    seekBlockTable(c);
    beginBlockTable(c);
    if (cancelled(c))
        return failWith(c, ConversionStatus::cancelled);
    copyBlockTable(c);
    copyLayerTable(c);
    copyStreamedTables(c);
    beginBlockSection(c);
    copyBlockDefinitions(c);
    if (cancelled(c))
        return failWith(c, ConversionStatus::cancelled);
    // Damage met while copying is collected here, not after each step, and has to be asked for
    // before the input is closed. Cancelling takes precedence.
    if (entityRefusal(c)[0] != 0 || inputEndedEarly(c) || inputErrorCause(c) != 0)
        return failInvalid(c);
    releaseLayerArrays(c);
    closeInputDrawing(c);
    writeDrawingHeader(c);
    // The cause is fetched before fail() discards the output.
    if (!finishOutputDrawing(c))
        return failWith(c, ConversionStatus::outputFailed, outputErrorCause(c));
    ConversionResult result;
    result.status = ConversionStatus::converted;
    return result;
}

}  // namespace

Conversion::~Conversion() { releaseLayerArrays(*this); }

int resultCode(const ConversionResult& result) {
    switch (result.status) {
        case ConversionStatus::converted:
        // Already AC1006: nothing was written, yet this counts as done.
        case ConversionStatus::release10:
        case ConversionStatus::read:
            return convertDone;
        case ConversionStatus::cancelled: return convertCancelled;
        case ConversionStatus::noMemory: return convertNoMemory;
        // Unopened, unreadable or invalid input and failed output.
        default: return convertFileError;
    }
}

ConversionResult convert(Conversion& c, int inputFd, OutputSink& sink) {
    // The resets let one Conversion serve several drawings in turn; its layer arrays were released
    // when the previous run ended.
    c.conversion = ConversionContext{};
    resetEntityReader(c);
    resetEntityWriter(c);
    ConversionResult result = runConversion(c, inputFd, sink);
    // Set for failures too; before the header is read it is the value of a fresh
    // ConversionContext.
    result.inputVersion = c.conversion.versionCode;
    return result;
}

}  // namespace revshift
