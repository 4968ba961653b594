#include "revshift/core/convert.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/files/files.h"
#include "revshift/drawing/conversion.h"
#include "revshift/drawing/dwg_file.h"
#include "revshift/drawing/header_variables.h"
#include "revshift/core/shell_services.h"
#include "revshift/drawing/tables.h"
#include "revshift/entities/entities.h"

namespace revshift {

namespace {

// Each of the four streams reads or writes the file in pieces of this size.
constexpr std::size_t streamBufferSize = 65536;
constexpr int maxLayers = 1680;   // 1680 entries of 39 bytes fill one 64 KB allocation
constexpr uint8_t droppedMark = 88;

// One layer record of the input, held from the layer pass to the layer table.
struct LayerEntry {
    uint8_t mark;
    uint8_t flags;
    char name[33];
    uint16_t color;
    uint16_t linetype;
};

// The two arrays of one call.
uint16_t* layerMap = nullptr;
LayerEntry* layerEntries = nullptr;
int layerCount = 0;

void releaseLayerArrays() {
    std::free(layerMap);
    std::free(layerEntries);
    layerMap = nullptr;
    layerEntries = nullptr;
    layerCount = 0;
}

void message(const std::string& text) { shellServices().showMessage(text.c_str()); }

bool allocateLayerArrays() {
    int count = conversion.inputTables[layerTable].recordCount;
    if (count < 1 || count > maxLayers)
        return false;
    layerMap = static_cast<uint16_t*>(std::calloc(static_cast<std::size_t>(count), sizeof *layerMap));
    layerEntries = static_cast<LayerEntry*>(std::calloc(static_cast<std::size_t>(count), sizeof *layerEntries));
    layerCount = count;
    return layerMap && layerEntries;
}

void collectLayers() {
    seekLayerTable();
    int dropped = 0;
    for (int i = 0; i < layerCount; ++i) {
        readLayerRecord();
        LayerEntry& entry = layerEntries[i];
        entry.mark = (currentLayer.flags >> 7) & 1;
        entry.flags = currentLayer.flags;
        std::memcpy(entry.name, currentLayer.name, sizeof entry.name);
        entry.color = static_cast<uint16_t>(currentLayer.color);
        entry.linetype = static_cast<uint16_t>(currentLayer.linetype);
        if (std::strchr(entry.name, '|')) {
            layerMap[i] = 0;
            entry.mark = droppedMark;
            ++dropped;
        } else {
            layerMap[i] = static_cast<uint16_t>(i - dropped);
        }
    }
}

// The entity's layer index through the map; an index without a map entry becomes layer 0.
void mapEntityLayer() {
    uint16_t layer = currentEntity.layer;
    currentEntity.layer = layer < layerCount ? layerMap[layer] : 0;
}

void copyEntities() {
    seekEntitySection();
    beginEntitySection();
    while (readNextEntity() == 1) {
        mapEntityLayer();
        if (currentEntity.type != entityJump)
            convertEntity();
    }
}

void copyBlockTable() {
    for (int i = 0; i < recordTotal(conversion.inputTables[blockTable]); ++i) {
        readBlockRecord();
        currentBlock.flags &= 0xC3;
        writeBlockRecord();
    }
}

void copyLayerTable() {
    beginLayerTable();
    for (int i = 0; i < layerCount; ++i) {
        const LayerEntry& entry = layerEntries[i];
        currentLayer.flags = entry.flags;
        std::memcpy(currentLayer.name, entry.name, sizeof currentLayer.name);
        currentLayer.color = static_cast<int16_t>(entry.color);
        currentLayer.linetype = static_cast<int16_t>(entry.linetype);
        if (entry.mark != droppedMark)
            writeLayerRecord();
    }
}

// Text style, linetype, view, UCS and viewport: each streamed record by record.
void copyStreamedTables() {
    for (TableId table : {styleTable, linetypeTable, viewTable, ucsTable, vportTable}) {
        seekTable(table);
        beginTable(table);
        for (int i = 0; i < recordTotal(conversion.inputTables[table]); ++i) {
            readTableRecord(table);
            writeTableRecord(table);
        }
    }
}

void copyBlockDefinitions() {
    seekBlockTable();
    int count = recordTotal(conversion.inputTables[blockTable]);
    for (int i = 0; i < count; ++i) {
        patchBlockEntityAddress(static_cast<uint16_t>(i));
        readBlockRecord();
        if (currentBlock.bit7 && !currentBlock.bit0)
            continue;
        seekBlockDefinition();
        while (readNextEntity() != 0) {
            mapEntityLayer();
            convertEntity();
            if (currentEntity.type == entityEndblk)
                break;
        }
        leaveBlockMode();
    }
}

// The one way out of every failure and of Escape: both files closed, the partial output
// removed. The input was only read.
int fail(const char* outputPath, int result) {
    releaseLayerArrays();
    closeInputDrawing();
    discardOutputDrawing();
    std::remove(outputPath);
    return result;
}

// An input the conversion cannot use: one that could not be read names the cause; any other
// is no valid drawing, after the reason the reader found, if any.
int failInvalid(const char* inputPath, const char* outputPath, const char* reason = "") {
    if (const int cause = inputErrorCause()) {
        message(std::string(" Unable to read ") + inputPath + ": " + dos::fileErrorText(cause) + " ");
    } else {
        if (reason[0] != 0)
            message(reason);
        message(std::string(" ") + inputPath + " is not a valid .DWG file ");
    }
    return fail(outputPath, convertFileError);
}

// The conversion of one drawing, after the driver's resets.
int runConversion(const char* inputPath, const char* outputPath) {
    if (dos::sameFile(inputPath, outputPath)) {
        message(std::string(" Unable to open output file ") + outputPath);
        return convertFileError;   // creating the output would destroy the input
    }
    if (!openOutputDrawing(outputPath, streamBufferSize)) {
        message(std::string(" Unable to open output file ") + outputPath);
        return convertFileError;
    }
    if (!openInputDrawing(inputPath, streamBufferSize, streamBufferSize, streamBufferSize)) {
        message(std::string(" Unable to open input file ") + inputPath);
        return fail(outputPath, convertFileError);
    }
    if (!readDrawingHeader())
        return failInvalid(inputPath, outputPath);
    if (conversion.versionCode == versionAC1006)
        return fail(outputPath, convertDone);   // nothing to convert: no output
    if (inputEndedEarly() || !sectionsWithinFile() || !tableRecordsFit())
        return failInvalid(inputPath, outputPath);
    setOutputVersion(versionAC1006);
    clearTableIndexWords();
    reserveDrawingHeader();
    if (!allocateLayerArrays()) {
        shellServices().blankScreen();
        message(" Not enough memory! ");
        return fail(outputPath, convertNoMemory);
    }
    collectLayers();
    copyEntities();
    seekBlockTable();
    beginBlockTable();
    if (shellServices().checkCancel(inputPath, outputPath))
        return fail(outputPath, convertCancelled);
    copyBlockTable();
    copyLayerTable();
    copyStreamedTables();
    beginBlockSection();
    copyBlockDefinitions();
    if (shellServices().checkCancel(inputPath, outputPath))
        return fail(outputPath, convertCancelled);
    if (entityRefusal()[0] != 0 || inputEndedEarly() || inputErrorCause() != 0)
        return failInvalid(inputPath, outputPath, entityRefusal());
    releaseLayerArrays();
    closeInputDrawing();
    writeDrawingHeader();
    if (!finishOutputDrawing()) {
        message(std::string(" Unable to write output file for ") + inputPath + ": " +
                dos::fileErrorText(outputErrorCause()) + " ");
        std::remove(outputPath);
        return convertFileError;
    }
    return convertDone;
}

}  // namespace

ConversionResult convertDrawing(const char* inputPath, const char* outputPath) {
    conversion = ConversionContext{};
    resetEntityReader();
    resetEntityWriter();
    const int code = runConversion(inputPath, outputPath);
    return {code, conversion.versionCode};
}

}  // namespace revshift
