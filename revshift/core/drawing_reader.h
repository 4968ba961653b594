// A drawing read into a model without writing one: the reader walks the drawing with the
// converter's own decoding (the header rows, the table layouts and the entity field lists the
// conversion uses; no second parser) and hands each part to a visitor as it is decoded. This is
// the DWG reader for other programs (a DXF writer, a viewer's DWG view).
//
// The walk, in this order, each callback called with the record just decoded (valid only for
// the length of the call: copy what is kept):
//   1. header()            once: the conversion context (version code, header level, section
//                          addresses, every table directory entry) and the header variables.
//   2. the tables, each in its directory order, every record of it:
//        block()           the block table            layer()      the layer table
//        textStyle()       the text style table       linetype()   the linetype table
//        view()            the view table             ucs()        the UCS table (AC1006 on)
//        viewport()        the viewport table (AC1009 only; 0 records before)
//      `index` counts from 0 in each table: an entity's `layer`, an INSERT's `blockIndex`,
//      a TEXT's `style` refer to these indices.
//   3. entity()            every entity record of the entity section, in file order, with jump
//                          records followed (they are never handed on). Complex entities come
//                          as their records: POLYLINE, its VERTEX records and SEQEND; INSERT
//                          with `attributesFollow`, its ATTRIB records and SEQEND. Erased
//                          records come too (`erased` set), as do VIEWPORT records.
//   4. for each block table record that has a definition (the same ones the converter copies):
//        beginBlock(index, record), entity() for each record of the definition from its BLOCK
//        to its ENDBLK (both included), endBlock(index).
// Every field of EntityRecord the record holds is set, each field it does not hold has its
// default (entities.h); `layer` is the index in the input's layer table as stored.
// On a failure (a damaged drawing, a read error) the walk stops at once: the visitor has seen
// what was decoded before it, and the result says why (ConversionResult, as convert() gives:
// invalidDrawing with the refused record's `what` and `position`, inputUnreadable with the
// cause, inputUnopened). A whole walk answers ConversionStatus::read.
// The drawings read are those the converter reads (AC1002, AC1003, AC1004, AC1009) and AC1006,
// the converter's own output, whose records hold what the writer's side of the same header
// rows, table layouts and entity field lists carries. An entity's `layer` of an AC1006 drawing
// the converter wrote is the index in the layer table it wrote.
#pragma once
#include "revshift/core/convert.h"

namespace revshift {

class DrawingVisitor {
public:
    virtual void header(const ConversionContext& /*context*/, const HeaderVariables& /*variables*/) {}
    virtual void block(int /*index*/, const BlockRecord& /*record*/) {}
    virtual void layer(int /*index*/, const LayerRecord& /*record*/) {}
    virtual void textStyle(int /*index*/, const StyleRecord& /*record*/) {}
    virtual void linetype(int /*index*/, const LinetypeRecord& /*record*/) {}
    virtual void view(int /*index*/, const ViewRecord& /*record*/) {}
    virtual void ucs(int /*index*/, const UcsRecord& /*record*/) {}
    virtual void viewport(int /*index*/, const VportRecord& /*record*/) {}
    virtual void entity(const EntityRecord& /*record*/) {}
    virtual void beginBlock(int /*index*/, const BlockRecord& /*record*/) {}
    virtual void endBlock(int /*index*/) {}

protected:
    ~DrawingVisitor() = default;
};

// Reads the drawing from inputFd (pread only, as convert() reads) and walks it with the
// visitor. Writes nothing.
ConversionResult readDrawing(Conversion& c, int inputFd, DrawingVisitor& visitor);

}  // namespace revshift
