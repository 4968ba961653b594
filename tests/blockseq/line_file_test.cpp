// The line files both programs read and write: line ends, 1Ah, buffer boundaries, failures.
#include "platform/dos/basic_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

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
    const std::string first(32767, 'x');
    const std::string second(65535 - 32769, 'w');
    EXPECT_EQ(linesOf(first + "\r\n" + second + "\r\nnext\r\n"), (Lines {first, second, "next"}));
    EXPECT_EQ(linesOf(first + "\r\n" + second + "\r"), (Lines {first, second}));
    const std::string longest(32767, 'y');  // across the boundary, as long as a line may be
    EXPECT_EQ(linesOf(std::string(60000, '\n') + longest + "\r\nb").back(), "b");
    EXPECT_EQ(linesOf(std::string(60000, '\n') + longest).back(), longest);
    EXPECT_EQ(linesOf(second + "\r\n" + std::string(32000, 'z') + "\x1a" "tail"),
              (Lines {second, std::string(32000, 'z')}));
}

TEST(LineReader, ALineLongerThanABasicStringEndsTheReading) {
    TempDir dir;
    writeBytes(dir.path / "f", "a\r\n" + std::string(100000, 'y') + "\r\nb\r\n");
    dos::LineReader in;
    ASSERT_EQ(dos::openForInput(in, (dir.path / "f").string()), 0);
    std::string line;
    EXPECT_EQ(dos::readLine(in, line), 1);
    EXPECT_EQ(line, "a");
    EXPECT_EQ(dos::readLine(in, line), 0);
    EXPECT_EQ(in.error, dos::errStringTooLong);
    EXPECT_LE(line.size(), dos::maxLineLength + 65536);
    EXPECT_EQ(dos::readLine(in, line), 0);
    dos::closeInput(in);
    EXPECT_STREQ(dos::errorName(dos::errStringTooLong), "String too long");
}

TEST(LineFiles, FailuresByName) {
    TempDir dir;
    dos::LineReader in;
    EXPECT_EQ(dos::openForInput(in, (dir.path / "none").string()), dos::errFileNotFound);
    EXPECT_EQ(dos::openForInput(in, dir.path.string()), dos::errBadFileName);
    EXPECT_EQ(dos::failureSubject("D", dos::errBadFileName, in.cause), "D: Is a directory");
    ASSERT_EQ(::mkfifo((dir.path / "fifo").c_str(), 0644), 0);
    EXPECT_EQ(dos::openForInput(in, (dir.path / "fifo").string()), dos::errBadFileName);
    EXPECT_EQ(dos::failureSubject("F", dos::errBadFileName, in.cause), "F: not a regular file");
    dos::LineWriter out;
    EXPECT_EQ(dos::createForOutput(out, (dir.path / "no" / "f").string()), dos::errPathNotFound);
    EXPECT_EQ(dos::failureSubject("no/f", dos::errPathNotFound, out.cause), "no/f");
    EXPECT_EQ(dos::createForOutput(out, "/dev/full"), dos::errBadFileName);

    // The file takes its name when closed, not before; dropped, the name keeps what it held.
    const std::string target = (dir.path / "out").string();
    writeBytes(target, "before");
    ASSERT_EQ(dos::createForOutput(out, target), 0);
    dos::writeText(out, std::string(100000, 'n'));
    EXPECT_EQ(readBytes(target), "before");
    dos::abandonOutput(out);
    EXPECT_EQ(readBytes(target), "before");
    ASSERT_EQ(dos::createForOutput(out, target), 0);
    dos::writeText(out, "after");
    EXPECT_EQ(dos::closeOutput(out), 0);
    EXPECT_EQ(readBytes(target), "after");
    EXPECT_EQ(namesIn(dir.path), (std::vector<std::string> {"fifo", "out"}));
    EXPECT_STREQ(dos::errorName(dos::errDiskFull), "Disk full");
    EXPECT_STREQ(dos::errorName(dos::errOverflow), "Overflow");
}

}  // namespace
