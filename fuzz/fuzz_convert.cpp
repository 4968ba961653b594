// Any bytes as a drawing, read from a descriptor and converted into memory. The conversion must
// end without a memory error and leave the input as it was; a Release 10 drawing writes
// nothing; any
// other converted drawing must read as Release 10 by the file format (file header, table
// directory, contiguous tables, block and extras fields), with an entity section and a block
// section of whole records: no flags or opts bit their type leaves undefined, and the fields
// the bits announce fill each record exactly. Nor is a drawing converted whose entity section
// or copied block definitions hold a record whose flags and opts announce fields past its
// length (measured from the input's own layout).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "fuzz/fuzz_kit.h"
#include "revshift/core/convert.h"
#include "tests/revshift/entity_decoder.h"
#include "tests/revshift/input_entity_sizes.h"
#include "tests/revshift/r10_decoder.h"

namespace {

using fuzzkit::require;

// Drawings whose tables announce more records than this are passed over: every record read
// clears the 16 KiB record buffer, and every block record copies its block definition, so a
// damaged count (up to 32767 a table) makes one conversion take seconds and the campaign crawl.
// Small counts at any address still run.
constexpr long recordBudget = 1024;
constexpr long blockBudget = 128;

// The record count of the table directory entry at `entry` (0 where the file ends before it).
long recordCount(const unsigned char* data, std::size_t size, std::size_t entry) {
    if (entry + 4 > size) return 0;
    const auto n = static_cast<std::int16_t>(data[entry + 2] | data[entry + 3] << 8);
    return n > 0 ? n : 0;
}

bool tooCostly(const unsigned char* data, std::size_t size) {
    long total = 0;
    for (std::size_t table = 0; table < 5; ++table) total += recordCount(data, size, 0x2C + 10 * table);
    if (size >= 6 && std::memcmp(data, "AC1009", 6) == 0)
        total += recordCount(data, size, 0x3EF) + recordCount(data, size, 0x500);
    return total > recordBudget || recordCount(data, size, 0x2C) > blockBudget;
}

std::vector<std::uint8_t> readBytes(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        std::uint8_t buf[65536];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
        std::fclose(f);
    }
    return bytes;
}

// The records from start to end are whole entity records that fill the stretch exactly.
void checkRecords(const std::vector<std::uint8_t>& bytes, std::size_t start, std::size_t end,
                  const char* section) {
    std::size_t reached = start;
    for (const dwgtest::R10Entity& e : dwgtest::decodeR10Entities(bytes, start, end)) {
        if (!e.problem.empty())
            fuzzkit::failed(std::string(section) + " record at " + std::to_string(e.offset) +
                            ": " + e.problem);
        reached = e.offset + e.length;
    }
    if (reached != end) fuzzkit::failed(std::string("the records do not fill the ") + section);
}

void checkRelease10(const std::vector<std::uint8_t>& bytes) {
    const dwgtest::R10Drawing drawing = dwgtest::decodeR10(bytes);
    if (!drawing.problems.empty()) fuzzkit::failed("converted drawing: " + drawing.problems[0]);
    require(drawing.version == "AC1006", "a converted drawing is AC1006");
    checkRecords(bytes, drawing.entitiesStart, drawing.entitiesEnd, "entity section");
    checkRecords(bytes, drawing.blocksStart, drawing.extrasStart, "block section");
}

// The converted drawing in memory.
struct MemorySink final : revshift::OutputSink {
    std::vector<std::uint8_t> bytes;
    long position = 0;
    int write(const void* data, std::size_t count) override {
        if (bytes.size() < static_cast<std::size_t>(position) + count)
            bytes.resize(static_cast<std::size_t>(position) + count);
        std::memcpy(bytes.data() + position, data, count);
        position += static_cast<long>(count);
        return 0;
    }
    int seek(long to) override {
        position = to;
        return 0;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    if (tooCostly(data, size)) return -1;
    const std::string input = fuzzkit::scratchDir() + "in.DWG";
    fuzzkit::writeFile(input, data, size);
    const int fd = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
    require(fd >= 0, "the input opens");
    const auto conversion = std::make_unique<revshift::Conversion>();
    MemorySink sink;
    const revshift::ConversionResult result = revshift::convert(*conversion, fd, sink);
    ::close(fd);
    const std::vector<std::uint8_t> in = readBytes(input);
    fuzzkit::clearScratch();
    require(in.size() == size && (size == 0 || std::memcmp(in.data(), data, size) == 0),
            "the input is only read");
    const bool release10 = size >= 6 && std::memcmp(data, "AC1006", 6) == 0;
    if (release10) require(sink.bytes.empty(), "a Release 10 drawing writes nothing");
    if (result.status != revshift::ConversionStatus::converted) return 0;
    const std::vector<std::uint8_t>& out = sink.bytes;
    checkRelease10(out);
    const std::vector<dwgtest::InputOverrun> overruns = dwgtest::inputEntityOverruns(in);
    if (!overruns.empty())
        fuzzkit::failed("converted although the record at " + std::to_string(overruns[0].offset) +
                        " announces fields past its length (" + overruns[0].what + ")");
    return 0;
}
