// Any bytes as a drawing, read from a descriptor and converted into memory. The conversion must
// end without a memory error and leave the input as it was; a Release 10 drawing writes
// nothing; any
// other converted drawing must read as Release 10 by the file format (file header, table
// directory, contiguous tables, block and extras fields), with an entity section and a block
// section of whole records: no flags or opts bit their type leaves undefined, and the fields
// the bits announce fill each record exactly. Nor is a drawing converted whose entity section
// or copied block definitions hold a record whose flags and opts announce fields past its
// length (measured from the input's own layout). The model reader walks the input too (AC1006
// drawings included) without a memory error, and walks whole every drawing the conversion wrote
// of an input whose block definitions each end with their ENDBLK (one that does not is copied
// as it stands, and its definition then runs on into the next one's, or past the file's end).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "fuzz/drawing_budget.h"
#include "fuzz/fuzz_kit.h"
#include "revshift/core/convert.h"
#include "revshift/core/drawing_reader.h"
#include "tests/revshift/entity_decoder.h"
#include "tests/revshift/input_entity_sizes.h"
#include "tests/revshift/r10_decoder.h"

namespace {

using fuzzkit::require;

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

// Notes the block definitions that end without their ENDBLK.
struct Definitions final : revshift::DrawingVisitor {
    std::uint8_t last = 0;
    bool unended = false;
    void beginBlock(int, const revshift::BlockRecord&) override { last = 0; }
    void entity(const revshift::EntityRecord& e) override { last = e.type; }
    void endBlock(int) override { unended = unended || last != revshift::entityEndblk; }
};

// The model reader's walk of the file at path.
revshift::ConversionStatus walked(revshift::Conversion& conversion, const std::string& path,
                                  Definitions& definitions) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    require(fd >= 0, "the drawing to walk opens");
    const revshift::ConversionStatus status = revshift::readDrawing(conversion, fd, definitions).status;
    ::close(fd);
    return status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    if (fuzzkit::drawingTooCostly(data, size)) return -1;
    const std::string input = fuzzkit::scratchDir() + "in.DWG";
    fuzzkit::writeFile(input, data, size);
    const int fd = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
    require(fd >= 0, "the input opens");
    const auto conversion = std::make_unique<revshift::Conversion>();
    MemorySink sink;
    const revshift::ConversionResult result = revshift::convert(*conversion, fd, sink);
    ::close(fd);
    Definitions inputDefinitions, outputDefinitions;
    const revshift::ConversionStatus inputWalk = walked(*conversion, input, inputDefinitions);
    if (result.status == revshift::ConversionStatus::converted &&
        inputWalk == revshift::ConversionStatus::read && !inputDefinitions.unended) {
        const std::string output = fuzzkit::scratchDir() + "out.DWG";
        fuzzkit::writeFile(output, sink.bytes.data(), sink.bytes.size());
        require(walked(*conversion, output, outputDefinitions) == revshift::ConversionStatus::read,
                "the converted drawing walks whole");
    }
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
