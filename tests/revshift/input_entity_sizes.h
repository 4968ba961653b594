// The entity records of an input drawing (AC1002, AC1003, AC1004, AC1009) as the file format
// lays them out, measured rather than decoded: how many bytes the fields that each record's
// flags and opts announce take, against the record's length. The entity section and each
// copied block definition are walked record by record, each up to its end, the first jump
// record or the first byte that is no entity type.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace dwgtest {

struct InputOverrun {
    uint32_t offset;  // where the record begins
    std::string what;
};

namespace inputdetail {

inline unsigned byteAt(const std::vector<uint8_t>& b, std::size_t at) {
    return at < b.size() ? b[at] : 0xFFu;
}
inline unsigned wordAt(const std::vector<uint8_t>& b, std::size_t at) {
    return byteAt(b, at) | byteAt(b, at + 1) << 8;
}
inline uint32_t longAt(const std::vector<uint8_t>& b, std::size_t at) {
    return uint32_t(wordAt(b, at)) | uint32_t(wordAt(b, at + 2)) << 16;
}

inline int versionOf(const std::vector<uint8_t>& b) {
    static const char* const versions[] = {"AC1002", "AC1003", "AC1004", "AC1006", "AC1009"};
    for (int code = 0; code < 5; ++code)
        if (b.size() >= 6 && std::memcmp(b.data(), versions[code], 6) == 0) return code;
    return -1;
}

// The bytes of the fields of one record body, read from `at` on.
struct Body {
    const std::vector<uint8_t>& b;
    std::size_t at;
    bool r11;
    uint16_t opts;
    bool bit(int n) const { return (opts >> n & 1) != 0; }
    void skip(std::size_t n) { at += n; }
    void doubles(int n) { at += 8u * unsigned(n); }
    void text() { at += 2 + wordAt(b, at); }
    // the text options of TEXT (base 0), ATTDEF and ATTRIB (base 1)
    void textOptions(int base) {
        for (int i = 0; i < 3; ++i)
            if (bit(base + i)) doubles(1);
        for (int i = 3; i < 6; ++i)
            if (bit(base + i)) skip(1);
        if (bit(base + 6)) doubles(2);
        if (r11 && bit(base + 7)) doubles(3);
        if (r11 && bit(base + 8)) skip(1);
    }
};

// The fields of the type after the common ones; x and y of types 1 to 11 are already counted.
inline void typeFields(Body& f, uint8_t type, int version, bool noZ, bool& ownerPending,
                       uint8_t flags) {
    const bool r11 = f.r11;
    switch (type) {
        case 1:
            if (r11 && !noZ) f.doubles(1);
            f.doubles(2);
            if (r11 && !noZ) f.doubles(1);
            if (r11 && f.bit(0)) f.doubles(3);
            break;
        case 2:
            if (r11 && !noZ) f.doubles(1);
            if (r11 && f.bit(0)) f.doubles(4);
            break;
        case 3:
            f.doubles(1);
            if (r11 && f.bit(0)) f.doubles(3);
            break;
        case 4:
            f.doubles(1);
            f.skip(1);
            if (f.bit(0)) f.doubles(1);
            f.skip(1);
            if (f.bit(2)) f.doubles(1);
            if (f.bit(3)) f.doubles(1);
            if (r11 && f.bit(4)) f.doubles(3);
            break;
        case 7:
            f.doubles(1);
            f.text();
            f.textOptions(0);
            break;
        case 8:
            f.doubles(3);
            if (r11 && f.bit(0)) f.doubles(3);
            break;
        case 9:
        case 11:
            f.doubles(6);
            if (r11 && f.bit(0)) f.doubles(3);
            break;
        case 12:
            f.doubles(2);
            if (r11 && f.bit(0)) f.doubles(1);
            if (r11 && f.bit(1)) f.text();
            if (r11 && f.bit(2)) f.text();
            break;
        case 14:
            f.skip(2);
            f.doubles(2);
            for (int n : {0, 1, 2, 3})
                if (f.bit(n)) f.doubles(1);
            for (int n : {4, 5})
                if (f.bit(n)) f.skip(2);
            for (int n : {6, 7})
                if (f.bit(n)) f.doubles(1);
            if (r11 && f.bit(8)) f.doubles(3);
            if (flags & 0x80) ownerPending = true;
            break;
        case 15:
            f.doubles(3);
            f.text();
            f.text();
            f.text();
            f.skip(1);
            f.textOptions(1);
            break;
        case 16:
            f.doubles(3);
            f.text();
            f.text();
            f.skip(1);
            if (f.bit(0)) f.skip(1);
            f.textOptions(1);
            break;
        case 17:
            if (ownerPending) f.skip(4);
            ownerPending = false;
            break;
        case 19:
            if (f.bit(0)) f.skip(1);
            if (f.bit(1)) f.doubles(1);
            if (f.bit(2)) f.doubles(1);
            if (r11 && f.bit(3)) f.doubles(3);
            for (int n = 4; n <= 8; ++n)
                if (r11 && f.bit(n)) f.skip(2);
            ownerPending = true;
            break;
        case 20: {
            const bool face = r11 && f.bit(14);
            if (!face) f.doubles(2);
            for (int n : {0, 1, 2})
                if (f.bit(n)) f.doubles(1);
            if (f.bit(3)) f.skip(1);
            if (f.bit(4)) f.doubles(1);
            if (face) {
                for (int n = 5; n <= 8; ++n)
                    if (f.bit(n)) f.skip(2);
            } else if (r11 && f.bit(5)) {
                f.doubles(3);
            }
            break;
        }
        case 21:
            if (version < 1) break;
            f.doubles(2);
            if (r11) {
                if (!noZ) f.doubles(1);
                f.doubles(2);
                if (!noZ) f.doubles(1);
                if (f.bit(0)) f.doubles(3);
            } else {
                if (f.bit(0)) f.doubles(1);
                f.doubles(2);
                if (f.bit(1)) f.doubles(1);
            }
            break;
        case 22:
            if (version < 1) break;
            for (int corner = 0; corner < 4; ++corner) {
                f.doubles(2);
                if (r11 ? !noZ : f.bit(corner)) f.doubles(1);
            }
            if (r11 && f.bit(0)) f.skip(2);
            break;
        case 23: {
            if (version < 1) break;
            const int z = r11 ? 1 : 0;
            f.skip(2);
            f.doubles(2 + z);
            f.doubles(2);
            if (f.bit(0)) f.doubles(2);
            if (f.bit(1)) f.skip(1);
            if (f.bit(2)) f.text();
            for (int n : {3, 4, 5})
                if (f.bit(n)) f.doubles(2 + z);
            if (f.bit(6)) f.doubles(2);
            for (int n : {7, 8})
                if (f.bit(n)) f.doubles(1);
            if (r11) {
                for (int n : {9, 10, 13})
                    if (f.bit(n)) f.doubles(1);
                if (f.bit(14)) f.doubles(3);
                if (f.bit(15)) f.skip(2);
            }
            break;
        }
        case 24:
            if (r11) {
                f.doubles(5);
                f.skip(2);
            }
            break;
        default: break;  // ENDBLK
    }
}

// The bytes of the extended data items that fill `size` (the last item may pass it).
inline std::size_t extendedItems(const std::vector<uint8_t>& b, std::size_t at, long size) {
    const std::size_t start = at;
    while (size > 0 && at < b.size()) {
        const unsigned code = byteAt(b, at);
        std::size_t item = 1;
        switch (code) {
            case 0:
            case 4: item = 2 + byteAt(b, at + 1); break;
            case 1:
            case 3:
            case 70: item = 3; break;
            case 2: item = 2; break;
            case 5:
            case 40:
            case 41:
            case 42: item = 9; break;
            case 10:
            case 11:
            case 12:
            case 13: item = 25; break;
            case 71: item = 5; break;
            default: break;
        }
        at += item;
        size -= long(item);
    }
    return at - start;
}

// The state of a walk: the version, whether a POLYLINE or an INSERT with attributes is waiting
// for its SEQEND (unknown after a list that was not walked to its end), the records found.
struct Walk {
    const std::vector<uint8_t>& b;
    int version;
    bool r11;
    bool ownerPending = false;
    bool ownerKnown = true;
    std::vector<InputOverrun> found;
};

// Walks the records from at up to limit, the first jump record, the first byte that is no
// entity type, or (in a block definition) the first ENDBLK. True when the list ended at limit
// or at its ENDBLK, with the owner state known.
inline bool walkRecords(Walk& w, std::size_t at, std::size_t limit, bool block) {
    const std::vector<uint8_t>& b = w.b;
    const bool r11 = w.r11;
    while (at < limit && at < b.size()) {
        const unsigned typeByte = byteAt(b, at);
        const uint8_t type = uint8_t(typeByte & 0x7F);
        if (typeByte == 0xFF || type == 0 || type == 5 || type == 6 || type == 10 || type > 24 ||
            type == 18)
            return false;
        const uint8_t flags = uint8_t(byteAt(b, at + 1));
        const long length = long(wordAt(b, at + 2));
        const uint16_t opts = uint16_t(wordAt(b, at + 6));
        std::size_t head = 8;
        unsigned extra = 0;
        if (flags & 0x40) extra = byteAt(b, at + head++);
        if (extra & 0x02) {
            const long size = long(wordAt(b, at + head));
            head += 2;
            head += extendedItems(b, at + head, size);
            if (at + head > b.size()) return false;
        }
        const long body = length - long(head);
        Body f{b, at + head, r11, opts};
        if (flags & 0x01) f.skip(1);
        if (flags & 0x02) f.skip(r11 ? 2 : 1);
        const bool zType = type == 1 || type == 2 || type == 21 || type == 22;
        const bool noZ = r11 && zType && (flags & 0x04) != 0;
        if ((flags & 0x04) && !(r11 && zType)) f.doubles(1);
        if (flags & 0x08) f.doubles(1);
        if (r11 && (flags & 0x20)) f.skip(1 + byteAt(b, f.at));
        if (r11 && (extra & 0x04)) f.skip(2);
        if (type <= 11) f.doubles(2);
        const bool checked = type != 17 || w.ownerKnown;
        typeFields(f, type, w.version, noZ, w.ownerPending, flags);
        if (type == 17 || type == 19 || (type == 14 && (flags & 0x80))) w.ownerKnown = true;
        const long fields = long(f.at - (at + head));
        const long room = r11 ? (body > 2 ? body - 2 : 0) : (body > 0 ? body : 0);
        if (checked && fields > room)
            w.found.push_back({uint32_t(at), "type " + std::to_string(type) + ": fields of " +
                                                 std::to_string(fields) + " bytes in a body of " +
                                                 std::to_string(body)});
        at += head + std::size_t(body > 0 ? body : 0);
        if (block && type == 13) return true;
    }
    return !block;
}

}  // namespace inputdetail

// The records whose fields pass their length (an AC1009 record's last two bytes are its check
// value), in the entity section and in the block definitions that are copied (block record
// flags bit 7 clear or bit 0 set). Empty for an AC1006 drawing or no drawing at all.
inline std::vector<InputOverrun> inputEntityOverruns(const std::vector<uint8_t>& b) {
    using namespace inputdetail;
    const int version = versionOf(b);
    if (version < 0 || version == 3) return {};
    Walk w{b, version, version == 4, false, true, {}};
    const uint32_t entitiesEnd = longAt(b, 0x18), blocksStart = longAt(b, 0x1C);
    uint32_t extras = longAt(b, 0x24);
    if (extras == 0) extras = blocksStart + (longAt(b, 0x20) & 0x3FFFFFFF);
    const bool whole =
        walkRecords(w, longAt(b, 0x14), entitiesEnd < extras ? entitiesEnd : extras, false);
    w.ownerKnown = whole;
    // the block table: record size, count (a signed 16-bit bound), address of the first record
    const unsigned size = wordAt(b, 0x2C);
    const int count = int(int16_t(wordAt(b, 0x2E)));
    const std::size_t table = longAt(b, 0x32), addressAt = w.r11 ? 35 : 33;
    for (int i = 0; i < count; ++i) {
        // a field past the record size reads as 0
        const std::size_t record = table + std::size_t(i) * size;
        auto recordByte = [&](std::size_t offset) {
            return offset < size ? byteAt(b, record + offset) : 0u;
        };
        const unsigned flags = recordByte(0);
        if ((flags & 0x80) && !(flags & 0x01)) continue;
        uint32_t address = 0;
        for (std::size_t k = 0; k < 4; ++k)
            address |= uint32_t(recordByte(addressAt + k)) << (8 * k);
        const std::size_t definition = std::size_t(blocksStart) + (address & 0x03FFFFFF);
        if (!walkRecords(w, definition, b.size(), true)) w.ownerKnown = false;
    }
    return w.found;
}

}  // namespace dwgtest
