// Any bytes as an ADI plot file, read line by line and translated as PLOTCUT does. The part
// program must be lines ended by CR LF: the FFh FFh FFh "%" line, the column heading, then
// blocks of exactly 30 columns in the block layout, numbered 000, 001, ... (999 from then on).
// Rapid blocks hold the tool at Z 0, feed blocks at Z -150 with feed 10; the tool lifts where it
// stands after a cut. A plot read to its end closes with the M30 block and the trailer; one that
// stops at a bad line ends with the last block written.
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_kit.h"
#include "platform/dos/basic_file.h"
#include "plotcut/plotcut.h"

namespace {

using fuzzkit::require;

constexpr std::string_view kFirstLine = "\xFF\xFF\xFF%";
constexpr std::string_view kHeadingLine = "    N` G`  X  `  Y `   Z ` F  ";
constexpr std::string_view kTrailerLine = "  \"I\x10\x10\x10\x10\x10\x10\x10\x10\x10\x10";

bool allSpaces(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

// A coordinate field: blank, all tildes, or a number of up to four characters right-aligned.
bool isCoordinate(std::string_view field) {
    if (allSpaces(field) || field.find_first_not_of('~') == std::string_view::npos) return true;
    const std::size_t start = field.find_first_not_of(' ');
    std::string_view number = field.substr(start);
    if (number.size() > 4) return false;
    if (number[0] == '-') number.remove_prefix(1);
    return !number.empty() && number.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string expectedNumber(std::size_t block) {
    const std::size_t n = block < 999 ? block : 999;
    std::string text = std::to_string(n);
    return std::string(3 - text.size(), '0') + text;
}

struct Fields {
    std::string_view lead, n, g, x, y, z, f;
};

Fields fieldsOf(std::string_view b) {
    return {b.substr(0, 3), b.substr(3, 3), b.substr(6, 3), b.substr(9, 6),
            b.substr(15, 5), b.substr(20, 6), b.substr(26, 4)};
}

void checkBlock(std::string_view block, std::size_t index, bool last, bool ended) {
    require(block.size() == 30, "a block is 30 columns");
    const Fields b = fieldsOf(block);
    require(b.lead == "   ", "the lead is three spaces");
    require(b.n == expectedNumber(index), "blocks are numbered in steps of 1 up to 999");
    require(isCoordinate(b.x) && isCoordinate(b.y), "X and Y are blank, tildes or a number");
    const bool home = b.g == " 90", end = b.g == "M30";
    require(home == (index == 0), "block 000 and only it sets absolute positioning");
    require(end == (last && ended), "the M30 block ends a complete program and only it");
    if (home || end) {
        require(allSpaces(block.substr(9)), "the G90 and M30 blocks have no other fields");
    } else if (b.g == " 00") {
        require(b.z == "    00" && allSpaces(b.f), "a rapid move has the tool up and no feed");
        require(!allSpaces(b.x) && !allSpaces(b.y), "a rapid move has X and Y");
    } else {
        require(b.g == " 01", "G is 90, 00, 01 or M30");
        require(b.z == "-  150" && b.f == "  10", "a cut is at depth with feed 10");
        require(!allSpaces(b.x) && !allSpaces(b.y), "a cut has X and Y");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzkit::silenceStdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string path = fuzzkit::scratchDir() + "part.plt";
    fuzzkit::writeFile(path, data, size);
    dos::LineReader in;
    require(dos::openForInput(in, path) == 0, "the plot file opens");
    plotcut::startPlot();
    plotcut::writePreamble();
    int result = plotcut::lineDone;
    std::string line;
    while (result == plotcut::lineDone && dos::readLine(in, line))
        result = plotcut::parsePlotLine(line);
    dos::closeInput(in);
    const bool ended = result == plotcut::lineDone;
    if (ended) plotcut::writeEnd();
    fuzzkit::clearScratch();

    std::vector<std::string> lines;
    require(fuzzkit::crlfLines(plotcut::plot.output, lines), "every line ends with CR LF");
    require(lines.size() >= 3 && lines[0] == kFirstLine && lines[1] == kHeadingLine,
            "the program starts with the FFh FFh FFh % line, the heading and block 000");
    if (ended) require(lines.size() >= 5 && lines.back() == kTrailerLine, "the trailer ends it");
    const std::size_t blocks = lines.size() - 2 - (ended ? 1 : 0);
    for (std::size_t i = 0; i < blocks; ++i) {
        const std::string& block = lines[2 + i];
        checkBlock(block, i, i + 1 == blocks, ended);
        if (i == 0 || fieldsOf(block).g != " 00") continue;
        // The tool goes up where it is before it travels: at the origin after block 000, at
        // the point of the cut after a cut.
        const Fields before = fieldsOf(lines[1 + i]);
        if (before.g == " 90")
            require(fieldsOf(block).x == "    00" && fieldsOf(block).y == "   00",
                    "the first move starts at the origin");
        if (before.g == " 01")
            require(fieldsOf(block).x == before.x && fieldsOf(block).y == before.y,
                    "the tool lifts at the point of the last cut");
    }
    plotcut::plot.output.clear();
    return 0;
}
