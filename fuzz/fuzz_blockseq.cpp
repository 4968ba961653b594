// Any bytes after the first as an EMCO part program (the first byte may put a long line in
// front, see below), renumbered by BLOCKSEQ's two passes. The program is read as
// lines (CR LF, a lone CR or a lone LF ends one; a byte 1Ah ends the file; a last line without
// an end counts). The backup must hold exactly those lines, each ended by CR LF; the program
// must hold the same lines in the same order, each ended by CR LF, where only columns 4 to 6 of
// the block lines (those columns all blanks, digits or ':') differ: 000, 001, ... in file order,
// the first three digits of the number from the thousandth block line on.
#include <string>
#include <string_view>
#include <vector>

#include "blockseq/blockseq.h"
#include "fuzz/fuzz_kit.h"
#include "platform/dos/basic_console.h"

namespace {

using fuzzkit::require;

std::vector<std::string> inputLines(std::string_view bytes) {
    std::vector<std::string> lines;
    const std::size_t stop = bytes.find('\x1a');
    if (stop != std::string_view::npos) bytes = bytes.substr(0, stop);
    while (!bytes.empty()) {
        const std::size_t end = bytes.find_first_of("\r\n");
        lines.emplace_back(bytes.substr(0, end));
        if (end == std::string_view::npos) break;
        const bool crlf = bytes.substr(end, 2) == "\r\n";
        bytes.remove_prefix(end + (crlf ? 2 : 1));
    }
    return lines;
}

bool numberColumn(char c) { return c == ' ' || c == ':' || (c >= '0' && c <= '9'); }

std::string numberField(std::size_t counter) {
    std::string text = std::to_string(counter);
    if (text.size() < 3) text.insert(0, 3 - text.size(), '0');
    return text.substr(0, 3);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzkit::silenceStdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    if (size == 0) return -1;
    // The first byte chooses whether the text follows 65528 to 65535 bytes of lines of 'X's
    // (the last one without its end), so that the end of the reader's first 64 KiB falls among
    // its first bytes (1 input in 16: the filler makes a run ten times slower).
    std::string text;
    if ((data[0] & 15) == 1) {
        const std::size_t length = 65535 - (data[0] >> 4) % 8;
        while (text.size() + 1024 < length) text.append(1022, 'X').append("\r\n");
        text.append(length - text.size(), 'X');
    }
    text.append(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string program = fuzzkit::scratchDir() + "part.cnc";
    const std::string backup = fuzzkit::scratchDir() + "part.old";
    fuzzkit::writeFile(program, text);
    std::string subject;
    require(blockseq::renumberProgram(program, backup, subject) == 0, "both files are written");
    dos::consoleFlush();
    const std::string kept = fuzzkit::readFile(backup);
    const std::string renumbered = fuzzkit::readFile(program);
    fuzzkit::clearScratch();

    const std::vector<std::string> lines = inputLines(text);
    std::string copy;
    for (const std::string& line : lines) copy += line + "\r\n";
    require(kept == copy, "the backup holds the program's lines as they were");

    std::vector<std::string> out;
    require(fuzzkit::crlfLines(renumbered, out), "every line of the program ends with CR LF");
    require(out.size() == lines.size(), "the program keeps its number of lines");
    std::size_t counter = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string expected = lines[i];
        if (expected.size() >= 6 && numberColumn(expected[3]) && numberColumn(expected[4]) &&
            numberColumn(expected[5]))
            expected.replace(3, 3, numberField(counter++));
        require(out[i] == expected, "a line differs from its input only in the block number");
    }
    return 0;
}
