// The line files both programs read and write: line ends, 1Ah, buffer boundaries, failures.
#include "platform/dos/basic_file.h"

#include <cerrno>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/dos/basic_console.h"
#include "tests/support/program_run.h"

namespace {

// The lines of a file as both forms of readLine give them (they must agree).
std::vector<std::string> linesOf(const std::string& bytes) {
    TempDir dir;
    writeBytes(dir.path / "f", bytes);
    std::vector<std::string> lines[2];
    for (int asView = 0; asView < 2; ++asView) {
        dos::LineReader in;
        EXPECT_EQ(dos::openForInput(in, (dir.path / "f").string()), 0);
        std::string line, spill;
        std::string_view view;
        while (asView ? dos::readLine(in, view, spill) : dos::readLine(in, line))
            lines[asView].emplace_back(asView ? std::string(view) : line);
        EXPECT_EQ(in.cause, 0);
        dos::closeInput(in);
    }
    EXPECT_EQ(lines[0], lines[1]);
    return lines[0];
}

using Lines = std::vector<std::string>;

TEST(LineReader, LineEndsAndTheEndOfFileByte) {
    EXPECT_EQ(linesOf(""), Lines{});
    EXPECT_EQ(linesOf("\r\n"), Lines{""});
    EXPECT_EQ(linesOf("a\r\nb"), (Lines{"a", "b"}));
    EXPECT_EQ(linesOf("a\nb\rc\r\n\r\nd\r\n"), (Lines{"a", "b", "c", "", "d"}));
    EXPECT_EQ(linesOf("a\r\n\x1a"
                      "b\r\n"),
              Lines{"a"});
    EXPECT_EQ(linesOf("a\x1a"
                      "b"),
              Lines{"a"});
    EXPECT_EQ(linesOf("\x1a"), Lines{});
    EXPECT_EQ(linesOf("\xFF\xFF\xFF%\r\n\x10\x10\r\n"), (Lines{"\xFF\xFF\xFF%", "\x10\x10"}));
}

TEST(LineReader, LinesAcrossBufferBoundaries) {
    // CR as the last byte of the first 64 KiB buffer, its LF the first of the next.
    const std::string first(32767, 'x');
    const std::string second(65535 - 32769, 'w');
    EXPECT_EQ(linesOf(first + "\r\n" + second + "\r\nnext\r\n"), (Lines{first, second, "next"}));
    EXPECT_EQ(linesOf(first + "\r\n" + second + "\r"), (Lines{first, second}));
    const std::string longest(32767, 'y');  // across the boundary, as long as a line may be
    EXPECT_EQ(linesOf(std::string(60000, '\n') + longest + "\r\nb").back(), "b");
    EXPECT_EQ(linesOf(std::string(60000, '\n') + longest).back(), longest);
    EXPECT_EQ(linesOf(second + "\r\n" + std::string(32000, 'z') + "\x1a"
                                                                  "tail"),
              (Lines{second, std::string(32000, 'z')}));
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
    EXPECT_EQ(in.cause, dos::errLineTooLong);
    EXPECT_LE(line.size(), dos::kMaxLineLength + 65536);
    EXPECT_EQ(dos::readLine(in, line), 0);
    dos::closeInput(in);
    EXPECT_STREQ(dos::errorName(dos::basicError(in.cause)), "String too long");
}

// A plain file is one whose lines written again with CR LF give its own bytes: then it may be
// copied as it stands. Both agree on every case, and the copy is the file.
TEST(LineFiles, PlainFilesAndTheirCopies) {
    const std::size_t chunk = 16 * 16384;  // what the test reads at a time
    const std::string longest(dos::kMaxLineLength, 'y');
    std::string upToChunkEnd;  // lines of 100 bytes and a part line, to the last byte of a read
    while (upToChunkEnd.size() + 100 < chunk - 1) upToChunkEnd += std::string(98, 'x') + "\r\n";
    upToChunkEnd.resize(chunk - 1, 'x');
    struct Case {
        std::string bytes;
        bool plain;
    } cases[] = {
        {"", true},
        {"a\r\n\r\nb\r\n", true},
        {"a\r\nb", false},    // last line without its end
        {"a\nb\r\n", false},  // a lone LF
        {"a\rb\r\n", false},  // a lone CR
        {"a\r\r\n", false},
        {"a\r\n\x1a", false},
        {upToChunkEnd + "\r\n", true},  // CR LF across two reads
        {upToChunkEnd + "\r", false},
        {upToChunkEnd + "\rx\r\n", false},
        {std::string(chunk, 'x') + "\r\n", false},  // too long a line
        {std::string(20000, '\n') + "\r\n", false},
        {"a\r\n" + longest + "\r\n", false},  // not too long, but not proven short: copied
                                              // line by line, which gives the same bytes
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.substr(0, 12) + " (" + std::to_string(c.bytes.size()) + ")");
        writeBytes(dir.path / "f", c.bytes);
        dos::LineReader in;
        ASSERT_EQ(dos::openForInput(in, (dir.path / "f").string()), 0);
        EXPECT_EQ(dos::isPlainLineFile(in), c.plain);
        dos::LineWriter out;
        ASSERT_EQ(dos::createForOutput(out, (dir.path / "copy").string(), {}), 0);
        EXPECT_EQ(dos::copyRestOfFile(in, out), 0);
        dos::closeInput(in);
        EXPECT_EQ(dos::closeOutput(out), 0);
        EXPECT_TRUE(readBytes(dir.path / "copy") == c.bytes);
        if (c.plain) {
            std::string rewritten;
            for (const std::string& line : linesOf(c.bytes)) rewritten += line + "\r\n";
            EXPECT_TRUE(rewritten == c.bytes);
        }
    }
}

TEST(LineFiles, FailuresByCauseAndTheirRunTimeErrors) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir.path / "fifo").c_str(), 0644), 0);
    dos::LineReader in;
    dos::LineWriter out;
    struct Case {
        const char* what;
        int cause;
        int error;
        const char* subject;  // of the file named "N"
    };
    const Case cases[] = {
        {"missing input", dos::openForInput(in, (dir.path / "none").string()), dos::errFileNotFound, "N"},
        {"folder as input", dos::openForInput(in, dir.path.string()), dos::errBadFileName, "N: Is a directory"},
        {"FIFO as input", dos::openForInput(in, (dir.path / "fifo").string()), dos::errBadFileName,
         "N: not a regular file"},
        {"missing folder", dos::createForOutput(out, (dir.path / "no" / "f").string(), {}),
         dos::errPathNotFound, "N"},
        {"device as output", dos::createForOutput(out, "/dev/full", {}), dos::errBadFileName,
         "N: not a regular file"},
        {"full disk", ENOSPC, dos::errDiskFull, "N"},
        {"no permission", EACCES, dos::errPermissionDenied, "N"},
        {"link as output", dos::errSymbolicLink, dos::errBadFileName,
         "N: is a symbolic link (nothing is written through one)"},
        {"read failure", EIO, dos::errDeviceIo, "N: Input/output error"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dos::basicError(c.cause), c.error) << c.what;
        EXPECT_EQ(dos::failureSubject("N", c.cause), c.subject) << c.what;
    }
    EXPECT_EQ(out.cause, dos::errNotRegularFile);  // kept by the writer

    // The file takes its name when closed, not before; dropped, the name keeps what it held.
    const std::string target = (dir.path / "out").string();
    writeBytes(target, "before");
    ASSERT_EQ(dos::createForOutput(out, target, {}), 0);
    dos::writeText(out, std::string(100000, 'n'));
    EXPECT_EQ(readBytes(target), "before");
    dos::abandonOutput(out);
    EXPECT_EQ(readBytes(target), "before");
    ASSERT_EQ(dos::createForOutput(out, target, {}), 0);
    dos::writeText(out, "after");
    EXPECT_EQ(dos::closeOutput(out), 0);
    EXPECT_EQ(readBytes(target), "after");
    EXPECT_EQ(namesIn(dir.path), (std::vector<std::string>{"fifo", "out"}));
    EXPECT_STREQ(dos::errorName(dos::errDiskFull), "Disk full");
    EXPECT_STREQ(dos::errorName(dos::errOverflow), "Overflow");
}

}  // namespace
