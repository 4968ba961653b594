// Entity records written in AC1006 form: the current entity composed in recordBuffer.
#include <cstring>
#include "revshift/drawing/conversion.h"
#include "revshift/drawing/dwg_file.h"
#include "revshift/drawing/header_variables.h"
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

// True when a numeric field differs from its default, compared in the member's own type.
template <FieldSpec f> bool changed() {
    constexpr double fallback = f.fallback == defaultElevation ? 0 : f.fallback;
    switch (f.kind) {
    case fieldDouble: return member<double>(f.offset) != fallback;
    case fieldWord: case fieldColor: case fieldLinetype:
        return member<int16_t>(f.offset) != static_cast<int16_t>(fallback);
    case fieldByte: return member<uint8_t>(f.offset) != static_cast<uint8_t>(fallback);
    case fieldByteWord: return member<uint16_t>(f.offset) != static_cast<uint16_t>(fallback);
    default: return false;
    }
}

struct WriteContext {
    bool noZ;          // a type with the no-z flag whose z values are all 0
    bool hasNoZFlag;   // the type's points carry z values
};

template <FieldSpec f> bool carries(const WriteContext& c) {
    const EntityRecord& e = currentEntity;
    switch (f.output) {
    case outAlways: return true;
    case outNever: return false;
    case outUnlessNoZ: return !c.noZ;
    case outChanged: return changed<f>();
    case outPresent: return member<bool>(static_cast<uint16_t>(f.flagOffset));
    case outNotEmpty: return member<char>(f.offset) != 0;
    case outWithExtrusion: return e.hasExtrusion;
    case outAlwaysWithBit: return true;
    case outDimensionPoint: return dimensionPointWritten(f.point, e.dimensionType);
    case outAlignment: return e.alignX != 0 || e.alignY != 0;
    case outElevation: return !c.hasNoZFlag && e.z[0] != 0;
    case outHandle: return !conversion.writingBlockSection && headerVariables.HANDLING != 0;
    case outOwnerPending: return ownerAddressPending;
    case outWhenSet: return member<bool>(f.offset);
    }
    return false;
}

template <FieldSpec f> void appendField() {
    const EntityRecord& e = currentEntity;
    switch (f.kind) {
    case fieldDouble: appendDouble(member<double>(f.offset)); break;
    case fieldWord: appendWord(member<uint16_t>(f.offset)); break;
    case fieldByte: appendByte(member<uint8_t>(f.offset)); break;
    case fieldByteWord: appendByte(static_cast<uint8_t>(member<uint16_t>(f.offset))); break;
    case fieldString: appendString(&member<char>(f.offset)); break;
    case fieldExtrusion:
        for (double v : e.extrusion) appendDouble(v);
        break;
    case fieldColor: appendByte(e.color == -1 ? 0 : static_cast<uint8_t>(e.color)); break;
    case fieldLinetype: appendByte(static_cast<uint8_t>(e.linetype & 0xFF)); break;
    case fieldElevation: appendDouble(e.z[0]); break;
    case fieldHandle:
        appendByte(static_cast<uint8_t>(e.handleLength));
        appendBytes(e.handle + sizeof e.handle - e.handleLength, e.handleLength);
        break;
    case fieldOwnerAddress: appendLong(ownerAddress); break;
    case fieldSkipDouble: case fieldFaceIndex: case fieldSpace: case fieldHeaderBit: break;
    }
}

template <const auto& fields> void appendFields(int base, const WriteContext& c) {
    forEachField<fields>([&]<FieldSpec f>() {
        if (!carries<f>(c)) return;
        appendField<f>();
        if (f.output == outAlways || f.output == outUnlessNoZ || f.bit < 0) return;
        uint16_t& bits = f.bits == optsBits ? outOpts : outFlags;
        bits = static_cast<uint16_t>(bits | 1u << (f.bit + base));
    });
}

// True when every z value of the type is 0 (the z fields of LINE, POINT, 3DLINE and 3DFACE).
template <const auto& fields> bool zValuesZero() {
    bool zero = true;
    forEachField<fields>([&]<FieldSpec f>() {
        if (f.output == outUnlessNoZ) zero = zero && member<double>(f.offset) == 0;
    });
    return zero;
}

// The output position of the record about to be written: the owner address of the SEQEND.
// In the entity section the output stands at entitiesEnd: no record but entity records is
// written there, and each moves entitiesEnd past itself.
uint32_t ownerAddressHere() {
    return conversion.writingBlockSection
               ? static_cast<uint32_t>(outputPosition()) - conversion.outputSections.blocksStart
               : conversion.outputSections.entitiesEnd;
}

// The common fields and those of the type.
template <typename Layout> void appendRecordFields() {
    const EntityRecord& e = currentEntity;
    const WriteContext c{Layout::hasNoZFlag && zValuesZero<Layout::fields>(), Layout::hasNoZFlag};
    appendFields<commonFields>(0, c);
    if (c.noZ) outFlags |= entityNoZ;
    appendFields<Layout::fields>(0, c);
    if (Layout::textBase >= 0) appendFields<textOptionFields>(Layout::textBase, c);
    if (opensOwner(e)) ownerAddress = ownerAddressHere();
    followOwner(ownerAddressPending, e);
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
    header[headerTypeAt] =
        static_cast<uint8_t>(currentEntity.type | (currentEntity.erased ? entityErased : 0));
    storeWord(header + headerLayerAt, currentEntity.layer);
    recordPos = headerSize;
}

void composeEntity() {
    visitTypeLayout(currentEntity.type,
                    []<typename Layout>(Layout) { appendRecordFields<Layout>(); });
    recordBuffer[headerFlagsAt] = static_cast<uint8_t>(outFlags & 0xFF);
    storeWord(recordBuffer + headerLengthAt, recordPos);
    storeWord(recordBuffer + headerOptsAt, outOpts);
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
    if (e.type == entityPolyline) e.polylineFlags &= static_cast<uint16_t>(~polyfaceMeshPolyline);
    if (e.type == entityVertex) e.vertexFlags &= static_cast<uint16_t>(~polyfaceMeshVertex);
    if (written && entityRefusal()[0] == 0) {
        composeEntity();
        writeEntityRecord();
    }
}

}  // namespace revshift
