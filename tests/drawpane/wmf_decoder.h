// A disk metafile read from its bytes by the file format (optional 22-byte placeable header,
// 18-byte header, records of a double-word size in words and a function word, META_EOF last).
// Used by the tests and the fuzz targets; needs neither Qt nor GoogleTest.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kit {

struct WmfRecord {
    std::uint16_t function;
    std::vector<std::int16_t> params;
    bool operator==(const WmfRecord&) const = default;
};
struct WmfFile {
    bool ok = false;         // META_EOF ends the file exactly
    std::size_t eofEnd = 0;  // bytes up to the end of META_EOF; 0 when none lies within the file
    std::uint16_t type = 0, headerSize = 0, version = 0, objects = 0;
    std::uint32_t sizeWords = 0, maxRecord = 0;
    std::vector<WmfRecord> records;  // up to the first record that does not fit, META_EOF included
};
WmfFile decodeWmf(const std::string& bytes);
// "M x y" / "L x y" for the move-to and line-to records.
std::vector<std::string> drawingOps(const WmfFile& wmf);

}  // namespace kit
