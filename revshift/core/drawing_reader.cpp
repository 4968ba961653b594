/*
 * Walks one drawing from its descriptor and hands each decoded part to the visitor. readDrawing
 * resets the per-drawing state and calls walk, which opens the streams, checks the header, then
 * passes on tables, entity section and block definitions in that order. The decoders leave their
 * results in the Conversion object's current records, so a callback sees a reference to state that
 * the next read overwrites. Failures accumulate in that same object and are tested between
 * sections.
 */
#include "revshift/core/drawing_reader.h"

#include "revshift/core/walk.h"
#include "revshift/drawing/drawing_state.h"

namespace revshift {

namespace {

constexpr std::size_t kStreamBufferSize = 65536;

void visitRecord(Conversion& c, TableId table, int index, DrawingVisitor& v) {
    switch (table) {
        case blockTable: v.block(index, c.currentBlock); break;
        case layerTable: v.layer(index, c.currentLayer); break;
        case styleTable: v.textStyle(index, c.currentStyle); break;
        case linetypeTable: v.linetype(index, c.currentLinetype); break;
        case viewTable: v.view(index, c.currentView); break;
        case ucsTable: v.ucs(index, c.currentUcs); break;
        default: v.viewport(index, c.currentVport); break;
    }
}

void visitTables(Conversion& c, DrawingVisitor& v) {
    for (int t = 0; t < kCopiedTableCount; ++t) {
        const auto table = static_cast<TableId>(t);
        seekTable(c, table);
        // The count is signed: a stored 0x8000 or above turns negative and the loop hands on no
        // record.
        for (int i = 0; i < recordTotal(c.conversion.inputTables[table]); ++i) {
            readTableRecord(c, table);
            visitRecord(c, table, i, v);
        }
    }
}

// The body of the entity whose header was read, handed on unless the reader refused it.
void visitEntity(Conversion& c, DrawingVisitor& v) {
    if (c.currentEntity.hasExtendedData) readExtendedData(c);
    readEntityBody(c);
    if (entityRefusal(c)[0] == 0) v.entity(c.currentEntity);
}

bool damaged(const Conversion& c) {
    return entityRefusal(c)[0] != 0 || inputEndedEarly(c) || inputErrorCause(c) != 0;
}

ConversionResult failed(const Conversion& c, ConversionStatus status) {
    ConversionResult result;
    result.status = status;
    // openInputDrawing resets inputError only when it succeeds, so after a failed open the field
    // may still hold an earlier drawing's cause and must not be looked at.
    if (status == ConversionStatus::inputUnopened) return result;
    // A failed read also marks the input as short, so the read error is asked for first and
    // replaces the status passed in; otherwise an I/O error would be reported as an invalid
    // drawing.
    if (const int cause = inputErrorCause(c)) {
        result.status = ConversionStatus::inputUnreadable;
        result.cause = cause;
        return result;
    }
    result.what = entityRefusal(c);
    result.position = c.refusalAt;
    return result;
}

ConversionResult walk(Conversion& c, int inputFd, DrawingVisitor& v) {
    if (!openInputDrawing(c, inputFd, kStreamBufferSize, kStreamBufferSize, kStreamBufferSize))
        return failed(c, ConversionStatus::inputUnopened);
    // The tests run left to right and stop at the first that fails, so section and table bounds
    // are checked only against a header that was read in full.
    if (!readDrawingHeader(c) || inputEndedEarly(c) || !sectionsWithinFile(c) || !tableRecordsFit(c))
        return failed(c, ConversionStatus::invalidDrawing);
    v.header(c.conversion, c.headerVariables);
    visitTables(c, v);
    if (damaged(c)) return failed(c, ConversionStatus::invalidDrawing);
    walkEntitySection(c, [&] { visitEntity(c, v); });
    if (damaged(c)) return failed(c, ConversionStatus::invalidDrawing);
    walkBlockDefinitions(
        c, [](int) {}, [&](int i) { v.beginBlock(i, c.currentBlock); }, [&] { visitEntity(c, v); },
        [&](int i) { v.endBlock(i); });
    if (damaged(c)) return failed(c, ConversionStatus::invalidDrawing);
    ConversionResult result;
    result.status = ConversionStatus::read;
    return result;
}

}  // namespace

ConversionResult readDrawing(Conversion& c, int inputFd, DrawingVisitor& visitor) {
    // Clears what an earlier drawing left, so one Conversion can be used for several drawings in
    // turn.
    c.conversion = ConversionContext{};
    resetEntityReader(c);
    ConversionResult result = walk(c, inputFd, visitor);
    result.inputVersion = c.conversion.versionCode;
    closeInputDrawing(c);
    return result;
}

}  // namespace revshift
