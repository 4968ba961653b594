// Entity records written in AC1006 form: the current entity composed in recordBuffer.
#include <cstring>
#include "revshift/core/conversion.h"
#include "revshift/core/dwg_file.h"
#include "revshift/core/header_variables.h"
#include "revshift/entities/entities.h"
#include "revshift/entities/entity_layout.h"

namespace revshift {
namespace {

uint16_t outFlags = 0;
uint16_t outOpts = 0;
bool ownerAddressPending = false;
uint32_t ownerAddress = 0;

template <typename T> const T& member(uint16_t offset) {
    return *reinterpret_cast<const T*>(reinterpret_cast<const char*>(&currentEntity) + offset);
}

// The value of a numeric field as a double, for the comparison with its default.
template <FieldSpec f> double numericValue() {
    switch (f.kind) {
    case fieldDouble: return member<double>(f.offset);
    case fieldWord: return member<int16_t>(f.offset);
    case fieldByte: return member<uint8_t>(f.offset);
    case fieldByteWord: return member<uint16_t>(f.offset);
    default: return 0;
    }
}

template <FieldSpec f> bool carries(bool noZ) {
    const EntityRecord& e = currentEntity;
    switch (f.output) {
    case outAlways: return true;
    case outNever: return false;
    case outUnlessNoZ: return !noZ;
    case outChanged:
        return numericValue<f>() != (f.fallback == defaultElevation ? 0 : f.fallback);
    case outPresent: return member<bool>(static_cast<uint16_t>(f.flagOffset));
    case outNotEmpty: return member<char>(f.offset) != 0;
    case outWithExtrusion: return e.hasExtrusion;
    case outAlwaysWithBit: return true;
    case outDimensionPoint: return dimensionPointWritten(f.point, e.dimensionType);
    case outAlignment: return e.alignX != 0 || e.alignY != 0;
    }
    return false;
}

template <FieldSpec f> void appendField() {
    switch (f.kind) {
    case fieldDouble: appendDouble(member<double>(f.offset)); break;
    case fieldWord: appendWord(member<uint16_t>(f.offset)); break;
    case fieldByte: appendByte(member<uint8_t>(f.offset)); break;
    case fieldByteWord: appendByte(static_cast<uint8_t>(member<uint16_t>(f.offset))); break;
    case fieldString: appendString(&member<char>(f.offset)); break;
    case fieldExtrusion:
        for (double v : currentEntity.extrusion) appendDouble(v);
        break;
    case fieldSkipDouble: case fieldFaceIndex: break;
    }
}

template <const auto& fields> void appendFields(int base, bool noZ) {
    forEachField<fields>([&]<FieldSpec f>() {
        if (!carries<f>(noZ)) return;
        appendField<f>();
        if (f.output != outAlways && f.output != outUnlessNoZ && f.bit >= 0)
            outOpts = static_cast<uint16_t>(outOpts | 1u << (f.bit + base));
    });
}

template <typename Layout> void appendTypeFields(bool noZ) {
    appendFields<Layout::fields>(0, noZ);
    if (Layout::textBase >= 0) appendFields<textOptionFields>(Layout::textBase, noZ);
}

// The output position of the record about to be written: the owner address of the SEQEND.
// In the entity section the output stands at entitiesEnd: no record but entity records is
// written there, and each moves entitiesEnd past itself.
void takeOwnerAddress() {
    ownerAddressPending = true;
    ownerAddress = conversion.writingBlockSection ? static_cast<uint32_t>(outputPosition()) -
                                          conversion.outputSections.blocksStart
                                    : conversion.outputSections.entitiesEnd;
}

// LINE, POINT, 3DLINE and 3DFACE without z values: their z fields are left out.
bool writesNoZ() {
    const EntityRecord& e = currentEntity;
    switch (e.type) {
    case entityPoint: return e.z[0] == 0;
    case entityLine: case entity3dLine: return e.z[0] == 0 && e.z[1] == 0;
    case entity3dFace: return e.z[0] == 0 && e.z[1] == 0 && e.z[2] == 0 && e.z[3] == 0;
    default: return false;
    }
}

void appendCommonFields() {
    const EntityRecord& e = currentEntity;
    if (e.color != 0) {
        appendByte(e.color == -1 ? 0 : static_cast<uint8_t>(e.color));
        outFlags |= 0x01;
    }
    if (e.linetype != 256) {
        appendByte(static_cast<uint8_t>(e.linetype & 0xFF));
        outFlags |= 0x02;
    }
    bool zIsElevation = e.type != entityLine && e.type != entityPoint && e.type != entityEndblk &&
                        e.type != entity3dLine && e.type != entity3dFace;
    if (zIsElevation && e.z[0] != 0) {
        appendDouble(e.z[0]);
        outFlags |= 0x04;
    }
    if (e.thickness != 0) {
        appendDouble(e.thickness);
        outFlags |= 0x08;
    }
    if (!conversion.writingBlockSection && headerVariables.HANDLING != 0) {
        appendByte(static_cast<uint8_t>(e.handleLength));
        appendBytes(e.handle + sizeof e.handle - e.handleLength, e.handleLength);
        outFlags |= 0x20;
    }
}

}  // namespace

void resetEntityWriter() {
    ownerAddressPending = false;
    ownerAddress = 0;
}

// Every byte of the record is set as it is composed, so the buffer needs no clearing. The
// 8-byte header is stored in place (type, flags, length, layer, opts); composeEntity sets
// flags, length and opts.
void beginEntityOutput() {
    outFlags = 0;
    outOpts = 0;
    recordPos = 0;
    uint8_t* header = recordBuffer;
    if (!header) return;
    header[0] = static_cast<uint8_t>(currentEntity.type | (currentEntity.erased ? 0x80 : 0));
    header[1] = header[2] = header[3] = 0;
    header[4] = static_cast<uint8_t>(currentEntity.layer & 0xFF);
    header[5] = static_cast<uint8_t>(currentEntity.layer >> 8);
    header[6] = header[7] = 0;
    recordPos = 8;
}

void composeEntity() {
    const EntityRecord& e = currentEntity;
    appendCommonFields();
    bool noZ = writesNoZ();
    if (noZ) outFlags |= 0x04;
    if (e.type == entityInsert && e.attributesFollow) {
        outFlags |= 0x80;
        takeOwnerAddress();
    }
    if (e.type == entityPolyline) takeOwnerAddress();
    if (e.type == entitySeqend && ownerAddressPending) {
        appendLong(ownerAddress);
        ownerAddressPending = false;
    }
    visitTypeLayout(e.type, [noZ]<typename Layout>(Layout) { appendTypeFields<Layout>(noZ); });
    recordBuffer[1] = static_cast<uint8_t>(outFlags & 0xFF);
    recordBuffer[2] = static_cast<uint8_t>(recordPos & 0xFF);
    recordBuffer[3] = static_cast<uint8_t>(recordPos >> 8);
    recordBuffer[6] = static_cast<uint8_t>(outOpts & 0xFF);
    recordBuffer[7] = static_cast<uint8_t>(outOpts >> 8);
}

void writeEntityRecord() {
    writeRecord();
    if (!conversion.writingBlockSection) conversion.outputSections.entitiesEnd += recordPos;
}

void convertEntity() {
    EntityRecord& e = currentEntity;
    bool written = e.type != entityViewport;
    if (written) beginEntityOutput();
    if (e.hasExtendedData) readExtendedData();
    readEntityBody();
    if (e.type == entityPolyline) e.polylineFlags &= static_cast<uint16_t>(~0x40u);
    if (e.type == entityVertex) e.vertexFlags &= static_cast<uint16_t>(~0x80u);
    if (written && entityRefusal()[0] == 0) {
        composeEntity();
        writeEntityRecord();
    }
}

}  // namespace revshift
