// Entity records written in AC1006 form: the current entity composed in recordBuffer.
#include <cstring>
#include "revshift/entities/entities.h"
#include "revshift/entities/entity_layout.h"

namespace revshift {
namespace {

template <typename T> const T& member(const EntityRecord& e, uint16_t offset) {
    return *reinterpret_cast<const T*>(reinterpret_cast<const char*>(&e) + offset);
}

// True when a numeric field differs from its default, compared in the member's own type.
template <FieldSpec f> bool changed(const EntityRecord& e) {
    constexpr double fallback = f.fallback == kDefaultElevation ? 0 : f.fallback;
    switch (f.kind) {
        case fieldDouble: return member<double>(e, f.offset) != fallback;
        case fieldWord:
        case fieldColor:
        case fieldLinetype:
            return member<int16_t>(e, f.offset) != static_cast<int16_t>(fallback);
        case fieldByte: return member<uint8_t>(e, f.offset) != static_cast<uint8_t>(fallback);
        case fieldByteWord: return member<uint16_t>(e, f.offset) != static_cast<uint16_t>(fallback);
        default: return false;
    }
}

struct WriteContext {
    EntityState& s;
    bool noZ;         // a type with the no-z flag whose z values are all 0
    bool hasNoZFlag;  // the type's points carry z values
};

template <FieldSpec f> bool carries(const WriteContext& c) {
    const EntityRecord& e = c.s.currentEntity;
    switch (f.output) {
        case outAlways: return true;
        case outNever: return false;
        case outUnlessNoZ: return !c.noZ;
        case outChanged: return changed<f>(e);
        case outPresent: return member<bool>(e, static_cast<uint16_t>(f.flagOffset));
        case outNotEmpty: return member<char>(e, f.offset) != 0;
        case outWithExtrusion: return e.hasExtrusion;
        case outAlwaysWithBit: return true;
        case outDimensionPoint: return dimensionPointWritten(f.point, e.dimensionType);
        case outAlignment: return e.alignX != 0 || e.alignY != 0;
        case outElevation: return !c.hasNoZFlag && e.z[0] != 0;
        case outHandle: return !c.s.conversion.writingBlockSection && c.s.headerVariables.HANDLING != 0;
        case outOwnerPending: return c.s.ownerAddressPending;
        case outWhenSet: return member<bool>(e, f.offset);
    }
    return false;
}

template <FieldSpec f> void appendField(EntityState& s) {
    const EntityRecord& e = s.currentEntity;
    switch (f.kind) {
        case fieldDouble: appendDouble(s, member<double>(e, f.offset)); break;
        case fieldWord: appendWord(s, member<uint16_t>(e, f.offset)); break;
        case fieldByte: appendByte(s, member<uint8_t>(e, f.offset)); break;
        case fieldByteWord: appendByte(s, static_cast<uint8_t>(member<uint16_t>(e, f.offset))); break;
        case fieldString: appendString(s, &member<char>(e, f.offset)); break;
        case fieldExtrusion:
            for (double v : e.extrusion) appendDouble(s, v);
            break;
        case fieldColor: appendByte(s, e.color == -1 ? 0 : static_cast<uint8_t>(e.color)); break;
        case fieldLinetype: appendByte(s, static_cast<uint8_t>(e.linetype & 0xFF)); break;
        case fieldElevation: appendDouble(s, e.z[0]); break;
        case fieldHandle:
            appendByte(s, static_cast<uint8_t>(e.handleLength));
            appendBytes(s, e.handle + sizeof e.handle - e.handleLength, e.handleLength);
            break;
        case fieldOwnerAddress: appendLong(s, s.ownerAddress); break;
        case fieldSkipDouble:
        case fieldFaceIndex:
        case fieldSpace:
        case fieldHeaderBit: break;
    }
}

template <const auto& fields> void appendFields(int base, const WriteContext& c) {
    forEachField<fields>([&]<FieldSpec f>() {
        if (!carries<f>(c)) return;
        appendField<f>(c.s);
        if (f.output == outAlways || f.output == outUnlessNoZ || f.bit < 0) return;
        uint16_t& bits = f.bits == optsBits ? c.s.outOpts : c.s.outFlags;
        bits = static_cast<uint16_t>(bits | 1u << (f.bit + base));
    });
}

// True when every z value of the type is 0 (the z fields of LINE, POINT, 3DLINE and 3DFACE).
template <const auto& fields> bool zValuesZero(const EntityRecord& e) {
    bool zero = true;
    forEachField<fields>([&]<FieldSpec f>() {
        if (f.output == outUnlessNoZ) zero = zero && member<double>(e, f.offset) == 0;
    });
    return zero;
}

// The output position of the record about to be written: the owner address of the SEQEND.
// In the entity section the output stands at entitiesEnd: no record but entity records is
// written there, and each moves entitiesEnd past itself.
uint32_t ownerAddressHere(const EntityState& s) {
    return s.conversion.writingBlockSection
               ? static_cast<uint32_t>(outputPosition(s)) - s.conversion.outputSections.blocksStart
               : s.conversion.outputSections.entitiesEnd;
}

// The common fields and those of the type.
template <typename Layout> void appendRecordFields(EntityState& s) {
    const EntityRecord& e = s.currentEntity;
    const WriteContext c{s, Layout::hasNoZFlag && zValuesZero<Layout::fields>(e), Layout::hasNoZFlag};
    appendFields<kCommonFields>(0, c);
    if (c.noZ) s.outFlags |= entityNoZ;
    appendFields<Layout::fields>(0, c);
    if (Layout::textBase >= 0) appendFields<kTextOptionFields>(Layout::textBase, c);
    if (opensOwner(e)) s.ownerAddress = ownerAddressHere(s);
    followOwner(s.ownerAddressPending, e);
}

}  // namespace

void resetEntityWriter(EntityState& s) {
    s.ownerAddressPending = false;
    s.ownerAddress = 0;
}

// Every byte of the record is set as it is composed, so the buffer needs no clearing. The
// 8-byte header is stored in place (type, flags, length, layer, opts); composeEntity sets
// flags, length and opts.
void beginEntityOutput(EntityState& s) {
    s.outFlags = 0;
    s.outOpts = 0;
    s.recordPos = 0;
    uint8_t* header = s.recordBuffer;
    if (!header) return;
    const EntityRecord& e = s.currentEntity;
    header[headerTypeAt] = static_cast<uint8_t>(e.type | (e.erased ? entityErased : 0));
    storeWord(header + headerLayerAt, e.layer);
    s.recordPos = headerSize;
}

void composeEntity(EntityState& s) {
    visitTypeLayout(s.currentEntity.type,
                    [&s]<typename Layout>(Layout) { appendRecordFields<Layout>(s); });
    s.recordBuffer[headerFlagsAt] = static_cast<uint8_t>(s.outFlags & 0xFF);
    storeWord(s.recordBuffer + headerLengthAt, s.recordPos);
    storeWord(s.recordBuffer + headerOptsAt, s.outOpts);
}

void writeEntityRecord(EntityState& s) {
    writeRecord(s);
    if (!s.conversion.writingBlockSection) s.conversion.outputSections.entitiesEnd += s.recordPos;
}

void convertEntity(EntityState& s) {
    EntityRecord& e = s.currentEntity;
    bool written = e.type != entityViewport;
    if (written) beginEntityOutput(s);
    if (e.hasExtendedData) readExtendedData(s);
    readEntityBody(s);
    if (e.type == entityPolyline) e.polylineFlags &= static_cast<uint16_t>(~kPolyfaceMeshPolyline);
    if (e.type == entityVertex) e.vertexFlags &= static_cast<uint16_t>(~kPolyfaceMeshVertex);
    if (written && entityRefusal(s)[0] == 0) {
        composeEntity(s);
        writeEntityRecord(s);
    }
}

}  // namespace revshift
