// Entity records read: headers, jump records, extended data and bodies of every version.
#include <cstring>
#include "revshift/entities/entities.h"
#include "revshift/entities/entity_layout.h"

namespace revshift {

namespace {

constexpr uint32_t kJumpToExtras = 0x80000000u;  // bit 31 of a jump address: the extras stream

void beginList(EntityState& s, long position) {
    s.listPosition = position;
    s.stretchStart = position;
    s.stretchCount = 0;
    s.listStarting = false;
}

// The list has ended: 0 for readNextEntity.
int endList(EntityState& s) {
    s.listStarting = true;
    return 0;
}

// Closes the stretch read up to here; true when the jump target lies in a stretch covered.
bool jumpsBack(EntityState& s, long target) {
    if (s.stretchCount < EntityState::kStretchCapacity)
        s.stretches[s.stretchCount++] = {s.stretchStart, s.listPosition};
    s.stretchStart = target;
    for (int i = 0; i < s.stretchCount; ++i)
        if (target >= s.stretches[i].start && target < s.stretches[i].end) return true;
    return false;
}

bool isR11(const EntityState& s) { return s.conversion.versionCode == versionAC1009; }
constexpr std::size_t kCheckValueSize = 2;  // ends every AC1009 entity record

// The first reason found is the one kept.
void refuse(EntityState& s, const char* what) {
    if (s.refusal[0]) return;
    s.refusal = what;
    s.refusalAt = s.recordStart;
}

template <typename T> T& member(EntityRecord& e, uint16_t offset) {
    return *reinterpret_cast<T*>(reinterpret_cast<char*>(&e) + offset);
}

// release10: an AC1006 record, which holds what the writer carries (FieldOutput) where the
// inputs' records hold what FieldPresence says.
struct ReadContext {
    EntityState& s;
    bool r11, release10, hasNoZFlag, noZ, face, ownerPending;
    uint16_t opts;
    uint8_t flags, extraFlags;
};

template <FieldSpec f> uint16_t steeringBits(const ReadContext& c) {
    switch (f.bits) {
        case optsBits: return c.opts;
        case flagBits: return c.flags;
        case extraFlagBits: return c.extraFlags;
    }
    return 0;
}

// An AC1006 record holds each field the writer always writes, and each it writes under a bit
// when that bit is set. A header bit and the SHAPE style are taken always (the first has no
// bytes, the second is always written).
template <FieldSpec f> bool heldInRelease10(bool bit, const ReadContext& c) {
    switch (f.output) {
        case outAlways:
        case outAlwaysWithBit:
        case outWhenSet: return true;
        case outNever: return false;
        case outUnlessNoZ: return !c.noZ;
        case outOwnerPending: return c.ownerPending;
        case outElevation: return bit && !c.hasNoZFlag;  // the bit is the no-z flag there
        default: return bit;
    }
}

template <FieldSpec f> bool holds(int base, const ReadContext& c) {
    bool bit = f.bit >= 0 && (steeringBits<f>(c) >> (f.bit + base) & 1) != 0;
    if (c.release10) return heldInRelease10<f>(bit, c);
    switch (f.presence) {
        case inAll: return true;
        case inAllWithBit: return bit;
        case inR11: return c.r11;
        case inR11WithBit: return c.r11 && bit;
        case inEarlierWithBit: return !c.r11 && bit;
        case inR11WithZ: return c.r11 && !c.noZ;
        case inPlaneVertex: return !c.face;
        case inFaceWithBit: return c.face && bit;
        case inSolidWithBit: return c.r11 && !c.face && bit;
        case inAllWithBitUnlessNoZ: return bit && !c.noZ;
        case inOwnerPending: return c.ownerPending;
    }
    return false;
}

template <FieldSpec f> void setDefault(const ReadContext& c) {
    EntityRecord& e = c.s.currentEntity;
    double value = f.fallback == kDefaultElevation ? e.elevation : f.fallback;
    switch (f.kind) {
        case fieldDouble:
        case fieldElevation: member<double>(e, f.offset) = value; break;
        case fieldWord:
        case fieldColor: member<int16_t>(e, f.offset) = static_cast<int16_t>(value); break;
        case fieldLinetype: e.linetype = c.r11 ? 32767 : static_cast<int16_t>(value); break;
        case fieldByte: member<uint8_t>(e, f.offset) = static_cast<uint8_t>(value); break;
        case fieldByteWord: member<uint16_t>(e, f.offset) = static_cast<uint16_t>(value); break;
        case fieldString: member<char>(e, f.offset) = 0; break;
        case fieldHandle:
            e.handleLength = 0;
            std::memset(e.handle, 0, sizeof e.handle);
            break;
        case fieldSpace: e.paperSpace = false; break;
        case fieldExtrusion:
        case fieldSkipDouble:
        case fieldFaceIndex:
        case fieldOwnerAddress:
        case fieldHeaderBit:
            break;
    }
    if (f.flagOffset >= 0) member<bool>(e, static_cast<uint16_t>(f.flagOffset)) = false;
}

void takeExtrusion(EntityState& s) {
    EntityRecord& e = s.currentEntity;
    for (double& v : e.extrusion) v = takeDouble(s);
    e.hasExtrusion = e.extrusion[0] != 0 || e.extrusion[1] != 0 || e.extrusion[2] != 0;
}

void takeHandle(EntityState& s) {
    EntityRecord& e = s.currentEntity;
    uint8_t n = takeByte(s);
    if (n > sizeof e.handle) {
        refuse(s, "Entity handle longer than 8 bytes");
        return;
    }
    e.handleLength = n;
    takeBytes(s, e.handle + sizeof e.handle - n, n);
}

template <FieldSpec f> void takeField(int base, const ReadContext& c) {
    EntityState& s = c.s;
    EntityRecord& e = s.currentEntity;
    switch (f.kind) {
        case fieldDouble:
        case fieldElevation: member<double>(e, f.offset) = takeDouble(s); break;
        case fieldWord: member<uint16_t>(e, f.offset) = takeWord(s); break;
        case fieldByte: member<uint8_t>(e, f.offset) = takeByte(s); break;
        case fieldByteWord: member<uint16_t>(e, f.offset) = takeByte(s); break;
        case fieldString: takeString(s, &member<char>(e, f.offset), kEntityStringCapacity + 1); break;
        case fieldExtrusion: takeExtrusion(s); break;
        case fieldSkipDouble: takeDouble(s); break;
        case fieldFaceIndex:
            e.faceIndex[e.faceIndexCount++] = static_cast<int16_t>(takeWord(s));
            break;
        case fieldColor: {
            uint8_t color = takeByte(s);
            e.color = color == 0 ? int16_t{-1} : int16_t{color};
            break;
        }
        case fieldLinetype: e.linetype = static_cast<int16_t>(c.r11 ? takeWord(s) : takeByte(s)); break;
        case fieldHandle: takeHandle(s); break;
        case fieldSpace: e.paperSpace = (takeWord(s) & 1) != 0; break;
        case fieldOwnerAddress: takeLong(s); break;
        case fieldHeaderBit:
            member<bool>(e, f.offset) = (steeringBits<f>(c) >> (f.bit + base) & 1) != 0;
            break;
    }
    if (f.flagOffset >= 0) member<bool>(e, static_cast<uint16_t>(f.flagOffset)) = true;
}

// A field that every record holds is always taken: it needs no default (every such field is
// one an AC1006 record always holds too).
template <const auto& fields> void setDefaults(const ReadContext& c) {
    forEachField<fields>([&]<FieldSpec f>() {
        if (f.presence != inAll) setDefault<f>(c);
    });
}

template <const auto& fields> void readFields(int base, const ReadContext& c) {
    forEachField<fields>([&]<FieldSpec f>() {
        if (holds<f>(base, c)) takeField<f>(base, c);
    });
}

// The common fields and those of the type, from the body buffer.
template <typename Layout> void readRecordFields(EntityState& s) {
    EntityRecord& e = s.currentEntity;
    const bool r11 = isR11(s);
    const bool release10 = s.conversion.versionCode == versionAC1006;
    const ReadContext c{s, r11, release10, Layout::hasNoZFlag,
                        (r11 || release10) && Layout::hasNoZFlag && (e.flags & entityNoZ) != 0,
                        r11 && e.type == entityVertex && (e.opts & kVertexFaceRecord) != 0,
                        s.ownerPending, e.opts, static_cast<uint8_t>(e.flags),
                        static_cast<uint8_t>(e.extraFlags)};
    setDefaults<kCommonFields>(c);
    readFields<kCommonFields>(0, c);
    setDefaults<Layout::fields>(c);
    if (Layout::textBase >= 0) setDefaults<kTextOptionFields>(c);
    for (int i = 0; i < Layout::elevationZ; ++i) e.z[i] = e.elevation;
    e.faceIndexCount = 0;
    if (r11 || Layout::earlyDecoded) {
        readFields<Layout::fields>(0, c);
        if (Layout::textBase >= 0) readFields<kTextOptionFields>(Layout::textBase, c);
        if (e.type == entityDimension) e.point16[2] = r11 ? e.elevation : 0;
    }
    followOwner(s.ownerPending, e);
}

// One extended-data item at the current read stream, its code byte and its value; returns
// the bytes consumed.
// Values are read, not skipped by seeking: a seek of the stream library costs a system call.
int skipExtendedItem(EntityState& s) {
    uint8_t value[255];
    int size = 0;
    switch (readByte(s)) {
        case 0:
        case 4:
            size = readByte(s);
            readBytes(s, value, static_cast<std::size_t>(size));
            return 2 + size;
        case 1:
        case 3:
        case 70: size = 2; break;
        case 2: size = 1; break;
        case 5:
        case 40:
        case 41:
        case 42: size = 8; break;
        case 10:
        case 11:
        case 12:
        case 13: size = 24; break;
        case 71: size = 4; break;
        default: break;
    }
    readBytes(s, value, static_cast<std::size_t>(size));
    return 1 + size;
}

}  // namespace

const char* entityRefusal(const EntityState& s) { return s.refusal; }

void resetEntityReader(EntityState& s) {
    s.ownerPending = false;
    s.listStarting = true;
    s.refusal = "";
    s.refusalAt = 0;
}

void seekEntitySection(EntityState& s) {
    selectReadStream(s, mainStream);
    seekRead(s, static_cast<long>(s.conversion.inputSections.entitiesStart));
    s.conversion.readingBlockDefinition = false;
    s.listStarting = true;
}

namespace {

// Where an entity header is taken from: the stream buffer when it holds a whole header (the
// usual case), else the read primitives.
struct HeldHeader {
    const uint8_t* at;
    uint8_t byte() { return *at++; }
    uint16_t word() {
        uint16_t value = wordAt(at);
        at += 2;
        return value;
    }
    uint32_t longWord() {
        uint32_t value = longAt(at);
        at += 4;
        return value;
    }
};
struct StreamHeader {
    FileState& f;
    uint8_t byte() { return readByte(f); }
    uint16_t word() { return readWord(f); }
    uint32_t longWord() { return readLong(f); }
};
constexpr std::size_t kLongestHeader = 9;  // type, flags, length, layer, opts, extra flags

template <typename Source> int takeEntityHeader(EntityState& s, Source& in) {
    EntityRecord& e = s.currentEntity;
    long& listPosition = s.listPosition;
    uint8_t typeByte = in.byte();
    listPosition += 1;
    if (typeByte == 0xFF) return -1;
    e.erased = (typeByte & entityErased) != 0;
    e.hasExtrusion = false;
    e.extraFlags = 0;
    e.paperSpace = false;
    e.hasExtendedData = false;
    e.z[0] = e.z[1] = 0;
    e.type = typeByte & static_cast<uint8_t>(~entityErased);
    if (e.type == 0 || e.type == 5 || e.type == 6 || e.type == 10 || e.type > 24) return 0;
    // flags, length, then layer and opts, or the jump address: 7 bytes
    e.flags = static_cast<int8_t>(in.byte());
    e.remaining = in.word();
    listPosition += 7;
    if (e.type == entityJump) {
        s.jumpAddress = in.longWord();
        return 1;
    }
    e.layer = in.word();
    e.opts = in.word();
    e.remaining -= 8;
    e.extendedDataLeft = 0;
    if (e.flags & entityHasExtraFlags) {
        e.extraFlags = static_cast<int8_t>(in.byte());
        listPosition += 1;
        e.remaining -= 1;
        e.hasExtendedData = (e.extraFlags & entityHasExtendedData) != 0;
    }
    return 1;
}

}  // namespace

int readEntityHeader(EntityState& s) {
    EntityRecord& e = s.currentEntity;
    s.recordStart = s.listPosition;
    int result;
    if (const uint8_t* held = heldBytes(s, kLongestHeader)) {
        HeldHeader in{held};
        result = takeEntityHeader(s, in);
        passHeld(s, static_cast<std::size_t>(in.at - held));
    } else {
        StreamHeader in{s};
        result = takeEntityHeader(s, in);
    }
    // the rest of a jump record longer than its address is passed
    if (result == 1 && e.type == entityJump && e.remaining > 8) {
        seekReadRelative(s, e.remaining - 8);
        s.listPosition += e.remaining - 8;
    }
    return result;
}

int readNextEntity(EntityState& s) {
    if (s.refusal[0]) return 0;
    const SectionAddresses& sections = s.conversion.inputSections;
    const bool inBlock = s.conversion.readingBlockDefinition;
    if (s.listStarting) beginList(s, readPosition(s));
    if (!inBlock && s.listPosition < static_cast<long>(sections.extrasStart) &&
        s.listPosition >= static_cast<long>(sections.entitiesEnd))
        return endList(s);
    if (readEntityHeader(s) != 1) return endList(s);
    while (s.currentEntity.type == entityJump) {
        long target = s.jumpAddress & kAddressBits;
        if (s.jumpAddress & kJumpToExtras) {
            selectReadStream(s, extrasStream);
            target += inBlock ? sections.blocksStart : sections.extrasStart;
        } else if (inBlock) {
            selectReadStream(s, blockStream);
            target += sections.blocksStart;
        } else {
            selectReadStream(s, mainStream);
        }
        if (jumpsBack(s, target)) {
            refuse(s, "Jump record leading back into its entity list");
            return endList(s);
        }
        seekRead(s, target);
        s.listPosition = target;
        if (readEntityHeader(s) != 1) return endList(s);
    }
    // a block definition ends with its ENDBLK; the next call reads another list
    if (inBlock && s.currentEntity.type == entityEndblk) s.listStarting = true;
    return 1;
}

void readExtendedData(EntityState& s) {
    EntityRecord& e = s.currentEntity;
    e.extendedDataLeft = readWord(s);
    e.remaining -= 2;
    s.listPosition += 2;
    // past the end of the file an item is one 0xFF byte: a damaged length ends there
    while (e.extendedDataLeft > 0 && !readPastEnd(s)) {
        int consumed = skipExtendedItem(s);
        s.listPosition += consumed;
        e.remaining -= consumed;
        e.extendedDataLeft -= consumed;
    }
}

void readEntityBody(EntityState& s) {
    EntityRecord& e = s.currentEntity;
    if (e.remaining > static_cast<int32_t>(kReadBufferSize)) {
        refuse(s, "Entity record larger than the record buffer");
        e.remaining = 0;
    }
    std::size_t body = e.remaining > 0 ? static_cast<std::size_t>(e.remaining) : 0;
    readIntoBuffer(s, body);
    s.listPosition += static_cast<long>(body);
    e.remaining = 0;
    e.extrusion[0] = e.extrusion[1] = e.extrusion[2] = 0;
    visitTypeLayout(e.type, [&s]<typename Layout>(Layout) { readRecordFields<Layout>(s); });
    // the fields its flags and opts announce lie within the record, before an AC1009 record's
    // check value: else the record is damaged, and what it would be written with is made up
    std::size_t room = body;
    if (isR11(s)) room = body > kCheckValueSize ? body - kCheckValueSize : 0;
    if (takenBeyond(s, room)) refuse(s, "Entity fields running past the end of their record");
}

}  // namespace revshift
