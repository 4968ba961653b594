// The line files both programs read and write: line ends, 1Ah, buffer boundaries, failures.
#include "platform/dos/basic_file.h"

#include <gtest/gtest.h>

#include "tests/plotcut/program_run.h"

namespace {

std::vector<std::string> linesOf(const std::string& bytes) {
    TempDir dir;
    writeBytes(dir.path / "f", bytes);
    dos::LineReader in;
    EXPECT_EQ(dos::openForInput(in, (dir.path / "f").string()), 0);
    std::vector<std::string> lines;
    for (std::string line; dos::readLine(in, line);) lines.push_back(line);
    EXPECT_EQ(in.error, 0);
    dos::closeInput(in);
    return lines;
}

using Lines = std::vector<std::string>;

TEST(LineReader, LineEndsAndTheEndOfFileByte) {
    EXPECT_EQ(linesOf(""), Lines {});
    EXPECT_EQ(linesOf("\r\n"), Lines {""});
    EXPECT_EQ(linesOf("a\r\nb"), (Lines {"a", "b"}));
    EXPECT_EQ(linesOf("a\nb\rc\r\n\r\nd\r\n"), (Lines {"a", "b", "c", "", "d"}));
    EXPECT_EQ(linesOf("a\r\n\x1a" "b\r\n"), Lines {"a"});
    EXPECT_EQ(linesOf("a\x1a" "b"), Lines {"a"});
    EXPECT_EQ(linesOf("\x1a"), Lines {});
    EXPECT_EQ(linesOf("\xFF\xFF\xFF%\r\n\x10\x10\r\n"), (Lines {"\xFF\xFF\xFF%", "\x10\x10"}));
}

TEST(LineReader, LinesAcrossBufferBoundaries) {
    // CR as the last byte of the first 64 KiB buffer, its LF the first of the next.
    const std::string first(65535, 'x');
    EXPECT_EQ(linesOf(first + "\r\nnext\r\n"), (Lines {first, "next"}));
    EXPECT_EQ(linesOf(first + "\r"), Lines {first});
    const std::string longLine(200000, 'y');
    EXPECT_EQ(linesOf("a\r\n" + longLine + "\r\nb"), (Lines {"a", longLine, "b"}));
    EXPECT_EQ(linesOf(std::string(65536, 'z') + "\x1a" "tail"), Lines {std::string(65536, 'z')});
}

TEST(LineFiles, FailuresByName) {
    TempDir dir;
    dos::LineReader in;
    EXPECT_EQ(dos::openForInput(in, (dir.path / "none").string()), dos::errFileNotFound);
    EXPECT_EQ(dos::openForInput(in, dir.path.string()), dos::errBadFileName);
    dos::LineWriter out;
    EXPECT_EQ(dos::createForOutput(out, (dir.path / "no" / "f").string()), dos::errPathNotFound);
    ASSERT_EQ(dos::createForOutput(out, "/dev/full"), 0);
    dos::writeText(out, "line\r\n");
    EXPECT_EQ(dos::closeOutput(out), dos::errDiskFull);
    EXPECT_STREQ(dos::errorName(dos::errDiskFull), "Disk full");
    EXPECT_STREQ(dos::errorName(dos::errOverflow), "Overflow");
}

}  // namespace
