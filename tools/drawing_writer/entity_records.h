// Builds entity records of every drawing version byte by byte, as the file format lays them
// out: type byte, flags, length, layer, opts, extra flags, extended data, common fields, the
// fields of the type, and the check value of Release 11 records.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace dwgtest {

using EntityBytes = std::vector<uint8_t>;

class EntityRec {
public:
    EntityRec(uint8_t type, uint8_t flags = 0, uint16_t layer = 0, uint16_t opts = 0)
        : type_(type), flags_(flags), layer_(layer), opts_(opts) {}

    EntityRec& extraFlags(uint8_t value) {
        extra_ = value;
        hasExtra_ = true;
        return *this;
    }
    // Extended data: the 16-bit size of the items, then the items.
    EntityRec& xdata(const EntityBytes& items) {
        xdata_ = items;
        hasXdata_ = true;
        return *this;
    }
    // Extended data whose declared size differs from the bytes of its items.
    EntityRec& xdataSized(uint16_t size, const EntityBytes& items) {
        xdata(items);
        xdataSize_ = size;
        return *this;
    }
    EntityRec& u8(uint8_t v) {
        body_.push_back(v);
        return *this;
    }
    EntityRec& u16(uint16_t v) { return u8(uint8_t(v & 0xFF)).u8(uint8_t(v >> 8)); }
    EntityRec& u32(uint32_t v) { return u16(uint16_t(v & 0xFFFF)).u16(uint16_t(v >> 16)); }
    EntityRec& f64(double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        for (int i = 0; i < 8; ++i) u8(uint8_t(bits >> (8 * i)));
        return *this;
    }
    EntityRec& xy(double x, double y) { return f64(x).f64(y); }
    EntityRec& xyz(double x, double y, double z) { return f64(x).f64(y).f64(z); }
    EntityRec& str(const std::string& s) {
        u16(uint16_t(s.size()));
        body_.insert(body_.end(), s.begin(), s.end());
        return *this;
    }
    EntityRec& raw(const EntityBytes& bytes) {
        body_.insert(body_.end(), bytes.begin(), bytes.end());
        return *this;
    }

    // The record; Release 11 records end with a 2-byte check value (not verified by readers).
    EntityBytes bytes(bool release11) const {
        EntityBytes out{type_, flags_, 0, 0, uint8_t(layer_ & 0xFF), uint8_t(layer_ >> 8),
                        uint8_t(opts_ & 0xFF), uint8_t(opts_ >> 8)};
        if (hasExtra_) out.push_back(extra_);
        if (hasXdata_) {
            std::size_t size = xdataSize_ >= 0 ? std::size_t(xdataSize_) : xdata_.size();
            out.push_back(uint8_t(size & 0xFF));
            out.push_back(uint8_t(size >> 8));
            out.insert(out.end(), xdata_.begin(), xdata_.end());
        }
        out.insert(out.end(), body_.begin(), body_.end());
        if (release11) {
            out.push_back(0x5A);
            out.push_back(0xA5);
        }
        out[2] = uint8_t(out.size() & 0xFF);
        out[3] = uint8_t(out.size() >> 8);
        return out;
    }

private:
    uint8_t type_, flags_;
    uint16_t layer_, opts_;
    uint8_t extra_ = 0;
    bool hasExtra_ = false, hasXdata_ = false;
    int xdataSize_ = -1;
    EntityBytes xdata_, body_;
};

// A jump record: type 18, flags, length 8 (or more, padded), the 32-bit address.
inline EntityBytes jumpRecord(uint32_t address, uint16_t length = 8) {
    EntityBytes out(length < 8 ? 8 : length, 0);
    const uint8_t head[] = {18, 0, uint8_t(length & 0xFF), uint8_t(length >> 8), uint8_t(address),
                            uint8_t(address >> 8), uint8_t(address >> 16), uint8_t(address >> 24)};
    std::copy(std::begin(head), std::end(head), out.begin());
    return out;
}

// Extended data items: code byte and value.
struct XData {
    EntityBytes bytes;
    XData& code(uint8_t c) {
        bytes.push_back(c);
        return *this;
    }
    XData& u8(uint8_t v) {
        bytes.push_back(v);
        return *this;
    }
    XData& u16(uint16_t v) { return u8(uint8_t(v)).u8(uint8_t(v >> 8)); }
    XData& u32(uint32_t v) { return u16(uint16_t(v)).u16(uint16_t(v >> 16)); }
    XData& f64(double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        for (int i = 0; i < 8; ++i) u8(uint8_t(bits >> (8 * i)));
        return *this;
    }
    XData& shortText(uint8_t c, const std::string& s) {  // items 0 and 4
        code(c).u8(uint8_t(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    // One item of every code of the table and one unknown code.
    static XData everyItem() {
        XData x;
        x.shortText(0, "a string").code(1).u16(3).code(2).u8(0).code(2).u8(1).code(3).u16(2);
        x.shortText(4, std::string("\x01\x02\xFF", 3)).code(5);
        for (int i = 0; i < 8; ++i) x.u8(uint8_t(0xF0 + i));
        for (uint8_t c : {uint8_t(10), uint8_t(11), uint8_t(12), uint8_t(13)}) x.code(c).f64(1).f64(2).f64(3);
        for (uint8_t c : {uint8_t(40), uint8_t(41), uint8_t(42)}) x.code(c).f64(0.5);
        x.code(70).u16(0xFFFF).code(71).u32(0xFFFFFFFF).code(99);
        return x;
    }
};

inline void append(EntityBytes& to, const EntityBytes& bytes) {
    to.insert(to.end(), bytes.begin(), bytes.end());
}

}  // namespace dwgtest
