#include "tests/drawpane/wmf_decoder.h"

namespace kit {

namespace {
std::uint16_t u16(const std::string& b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
}
std::uint32_t u32(const std::string& b, std::size_t at) { return u16(b, at) | (static_cast<std::uint32_t>(u16(b, at + 2)) << 16); }
}  // namespace

WmfFile decodeWmf(const std::string& bytes) {
    WmfFile f;
    std::size_t at = 0;
    if (bytes.size() >= 22 && u32(bytes, 0) == 0x9AC6CDD7u) at = 22;  // placeable header
    if (bytes.size() < at + 18) return f;
    f.type = u16(bytes, at);
    f.headerSize = u16(bytes, at + 2);
    f.version = u16(bytes, at + 4);
    f.sizeWords = u32(bytes, at + 6);
    f.objects = u16(bytes, at + 10);
    f.maxRecord = u32(bytes, at + 12);
    at += 18;
    while (at + 6 <= bytes.size()) {
        const std::uint32_t size = u32(bytes, at);
        if (size < 3 || at + 2 * static_cast<std::size_t>(size) > bytes.size()) return f;
        WmfRecord r{u16(bytes, at + 4), {}};
        for (std::uint32_t k = 3; k < size; ++k) r.params.push_back(static_cast<std::int16_t>(u16(bytes, at + 2 * k)));
        f.records.push_back(r);
        at += 2 * static_cast<std::size_t>(size);
        if (r.function == 0) {
            f.eofEnd = at;
            f.ok = at == bytes.size();
            return f;
        }
    }
    return f;
}

std::vector<std::string> drawingOps(const WmfFile& wmf) {
    std::vector<std::string> ops;
    for (const WmfRecord& r : wmf.records) {
        if ((r.function == 0x0214 || r.function == 0x0213) && r.params.size() == 2)
            ops.push_back(std::string(r.function == 0x0214 ? "M " : "L ") + std::to_string(r.params[1]) + " " +
                          std::to_string(r.params[0]));
    }
    return ops;
}

}  // namespace kit
