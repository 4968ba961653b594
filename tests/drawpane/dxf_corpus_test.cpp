// DXF files of every release as AutoCAD and other programs write them (a corpus made with
// ezdxf): long group 310 lines ending in CR LF, binary DXF, UTF-8 and code-page text, a
// truncated copy and values that are not numbers; and the real AutoCAD files.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <sys/wait.h>

#include "drawpane/dxf_pairs.h"
#include "drawpane/dxf_reader.h"
#include "drawpane/viewer.h"
#include "drawpane_kit.h"
#include "platform/win/metafile.h"
#include "platform/win/raster.h"

namespace {

// Generates a folder of DXF files with a Python script, reads them in process and through the
// drawpane program, and compares pictures, entity counts, texts and reported faults. Corpus runs
// the script through run() and keeps the labels it prints for each file; readDrawing then gives a
// result with the metafile's bytes, and svgOf gives a picture in which the labels can be searched.
// The Pairs tests build their own small files, and pairsOf reads them one level lower, as group
// codes and values. Tests that need the script or the ezdxf reader skip themselves when
// haveEzdxf() fails.
const char kPython[] = "/usr/bin/python3";

// The shell returns 0 only when the interpreter starts and the import succeeds, so a missing
// Python and a missing ezdxf both lead to the same skip.
bool haveEzdxf() { return std::system((std::string(kPython) + " -c 'import ezdxf' >/dev/null 2>&1").c_str()) == 0; }

struct Output {
    // The exit code, or -1 when the command did not end by a normal exit, so a crash cannot be
    // taken for the exit code 1 that some tests expect.
    int status = -1;
    std::string text;  // standard output and error
};

// Standard error is merged into the same pipe, which lets the tests compare drawpane's messages as
// plain text.
Output run(const std::string& command) {
    Output o;
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    // Needs no initial value, since only the n bytes that fread reports are appended. A count of 0
    // ends the loop.
    std::array<char, 4096> buffer;
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), p)) o.text.append(buffer.data(), n);
    // pclose waits for the command and returns a wait status, not the exit code, hence the macros.
    // It comes after the pipe is read to its end, as a command with much output would otherwise
    // block on a full pipe.
    const int st = ::pclose(p);
    o.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return o;
}

// Quotes a path for the shell, so spaces and dollar signs in it stay literal. The text must not
// itself hold a single quote.
std::string q(const std::string& s) { return "'" + s + "'"; }

// The corpus in a scratch folder: file name -> the labels its texts hold.
struct Corpus {
    kit::TempDir dir;
    std::map<std::string, std::vector<std::string>> labels;
    Corpus() {
        // The script writes the files into the folder and prints one line for each: the name, then
        // its labels, separated by tabs. A failure is only an EXPECT, because gtest's ASSERT
        // macros cannot be used in a constructor; the tests go on with whatever was listed.
        const Output o = run(std::string(kPython) + " '" FIXTURES_DIR "/dxf_corpus.py' " + q(dir.path));
        EXPECT_EQ(o.status, 0) << o.text;
        std::istringstream lines(o.text);
        std::string line;
        while (std::getline(lines, line)) {
            std::vector<std::string> fields;
            std::istringstream f(line);
            std::string field;
            while (std::getline(f, field, '\t')) fields.push_back(field);
            // A line "a.dxf, tab, X, tab, Y" gives labels["a.dxf"] = {X, Y}, and a name alone gets
            // an empty list. An empty line yields no fields, and the check keeps fields[0] from
            // being read then.
            if (!fields.empty()) labels[fields[0]] = std::vector<std::string>(fields.begin() + 1, fields.end());
        }
    }
    std::string operator/(const std::string& name) const { return dir / name; }
};

struct Read {
    int result = 0;
    drawpane::DxfReading reading;
    std::string bits;  // the metafile's disk form
};

// Reads one file into a metafile and returns its bytes, so two readings can be compared exactly,
// record order and coordinates included.
Read readDrawing(const std::string& path, bool whole) {
    // This is namespace-level state that outlives a call, so it is cleared to let every reading
    // start alike, whatever was read before.
    drawpane::extents = {};
    Read r;
    r.reading.whole = whole;
    const win::HDC paintDC = win::CreateSurfaceDC(nullptr);
    const win::HDC metafileDC = win::CreateMetaFile(nullptr);
    r.result = drawpane::readDxfDrawing(path.c_str(), paintDC, metafileDC, r.reading);
    win::DeleteDC(paintDC);
    // Closing turns the metafile DC into a handle, so only the paint DC is deleted as a DC. The
    // bytes are copied into the result before the handle is deleted.
    const win::HMETAFILE mf = win::CloseMetaFile(metafileDC);
    const auto bits = win::GetMetaFileBits(mf);
    r.bits.assign(bits.begin(), bits.end());
    win::DeleteMetaFile(mf);
    return r;
}

// The texts of the whole drawing's SVG picture.
std::string svgOf(const std::string& path) {
    std::string cause;
    drawpane::DxfReading reading;
    reading.whole = true;
    const win::HMETAFILE picture = drawpane::readPicture(path.c_str(), reading, cause);
    // An EXPECT, since a function returning a string cannot use ASSERT. The empty string returned
    // on failure makes the caller's label searches fail as well.
    EXPECT_NE(picture, nullptr) << path << ": " << cause;
    if (!picture) return "";
    const std::string svg = win::svgOfPicture(picture, 400, 400, drawpane::setUpMapping);
    win::DeleteMetaFile(picture);
    return svg;
}

// The entities the other reader finds drawn in the model space.
long drawnByTheOtherReader(const std::string& path) {
    const Output o = run(std::string(kPython) + " '" FIXTURES_DIR "/dxf_outline.py' " + q(path));
    EXPECT_EQ(o.status, 0) << o.text;
    // The leading line break ties the match to the start of a line, and 7 is the length of the
    // searched text, so atol starts at the number. Without such a line the result is -1, which no
    // count of drawn entities equals.
    const std::size_t at = o.text.find("\nDRAWN ");
    return at == std::string::npos ? -1 : std::atol(o.text.c_str() + at + 7);
}

TEST(Corpus, EveryReleaseAsWrittenIsReadWholeWithItsTexts) {
    if (!haveEzdxf()) GTEST_SKIP() << "python3-ezdxf missing";
    const Corpus corpus;
    // Guards against a script that listed little or nothing, with which the loop below would pass
    // without testing much.
    ASSERT_GE(corpus.labels.size(), 20u);
    for (const auto& [name, labels] : corpus.labels) {
        const Read r = readDrawing(corpus / name, true);
        EXPECT_EQ(r.result, drawpane::dxfRead) << name;
        EXPECT_EQ(drawpane::readingFaults(r.reading), "") << name;
        EXPECT_EQ(r.reading.skipped, 0) << name;
        // Each file holds five entities besides one text per label. With two labels that makes 7,
        // as in the --info test below, where acad-R2018.dxf has 2 TEXT and five others.
        EXPECT_EQ(r.reading.drawn, 5 + static_cast<long>(labels.size())) << name;
        EXPECT_EQ(r.reading.binary, name.rfind("binary-", 0) == 0) << name;
        const std::string svg = svgOf(corpus / name);
        // The bracket before and the closing tag after make the label match as the whole content
        // of a text element, not as part of a longer one.
        for (const std::string& label : labels) EXPECT_NE(svg.find(">" + label + "</text>"), std::string::npos) << name << ": " << label;
    }
    EXPECT_EQ(readDrawing(corpus / "cp-932.dxf", true).reading.codePage, "ANSI_932");
    EXPECT_EQ(readDrawing(corpus / "acad-R2018.dxf", true).reading.version, "AC1032");
}

// CR LF line ends and long 310 lines change nothing in either picture; a binary DXF gives the
// text file's whole drawing (and is refused, with why, as lines and polylines).
TEST(Corpus, AsAutoCadWritesItAndAsBinaryTheSamePictures) {
    if (!haveEzdxf()) GTEST_SKIP() << "python3-ezdxf missing";
    const Corpus corpus;
    for (const char* version : {"R12", "R2000", "R2004", "R2007", "R2010", "R2013", "R2018"}) {
        const std::string plain = corpus / (std::string("plain-") + version + ".dxf");
        const std::string acad = corpus / (std::string("acad-") + version + ".dxf");
        // Proves that the copy really has CR LF line ends; otherwise the comparison below would
        // say nothing about them.
        ASSERT_NE(kit::readFile(acad).find("\r\n"), std::string::npos);
        for (bool whole : {false, true}) {
            const Read a = readDrawing(plain, whole), b = readDrawing(acad, whole);
            EXPECT_EQ(b.result, drawpane::dxfRead) << version << " " << whole;
            EXPECT_EQ(a.bits, b.bits) << version << " " << whole;
            EXPECT_EQ(a.reading.drawn, b.reading.drawn) << version << " " << whole;
        }
        // The count is also checked against ezdxf, because two readings by the same reader could
        // agree and both be wrong.
        EXPECT_EQ(readDrawing(plain, true).reading.drawn, drawnByTheOtherReader(acad)) << version;
    }
    for (const char* version : {"R12", "R2000"}) {
        const std::string binary = corpus / (std::string("binary-") + version + ".dxf");
        EXPECT_EQ(readDrawing(binary, true).bits, readDrawing(corpus / (std::string("plain-") + version + ".dxf"), true).bits)
            << version;
        // Only the result code tells of this refusal: the same file has just been read whole with
        // success.
        EXPECT_EQ(readDrawing(binary, false).result, drawpane::dxfBinaryDxf) << version;
        EXPECT_EQ(readDrawing(binary, true).reading.drawn, drawnByTheOtherReader(binary)) << version;
    }
}

TEST(Corpus, InfoNamesFormatVersionCodePageExtentsAndKinds) {
    if (!haveEzdxf()) GTEST_SKIP() << "python3-ezdxf missing";
    const Corpus corpus;
    struct Case {
        const char* name;
        // Each entry is the start of an output line and may stop short of its end, as the extents
        // do after "100,".
        std::vector<std::string> lines;
    } cases[] = {
        {"acad-R2018.dxf", {"format: text DXF", "version: AC1032 (AutoCAD 2018)", "code page: ANSI_1252", "extents: none in the header; drawn 0,0 to 100,", "drawn: 7: 2 TEXT, 1 ARC, 1 CIRCLE, 1 INSERT, 1 LINE, 1 LWPOLYLINE", "skipped: 0"}},
        {"binary-R12.dxf", {"format: binary DXF", "version: AC1009 (Release 11/12)", "drawn: 6: 1 ARC, 1 CIRCLE, 1 INSERT, 1 LINE, 1 POLYLINE, 1 TEXT"}},
        {"cp-949.dxf", {"version: AC1015 (AutoCAD 2000)", "code page: ANSI_949"}},
    };
    for (const Case& c : cases) {
        const Output o = run("'" BIN_DIR "/drawpane' --info " + q(corpus / c.name));
        EXPECT_EQ(o.status, 0) << o.text;
        EXPECT_EQ(o.text.rfind("file: " + (corpus / c.name) + "\n", 0), 0u) << o.text;
        // The line break in front anchors the text to a line start. The "file:" line checked above
        // comes first, so each of these lines has one before it.
        for (const std::string& line : c.lines) EXPECT_NE(o.text.find("\n" + line), std::string::npos) << line << "\n"
                                                                                                       << o.text;
    }
}

// The line numbers counted here from the files themselves.
long lineCount(const std::string& text) {
    long n = 0;
    for (const char c : text) n += c == '\n';
    // A last line without a line break counts too: "a\nb" and "a\nb\n" both give 2, and an empty
    // text gives 0.
    return n + (!text.empty() && text.back() != '\n');
}

// Finds the first line that equals the text entirely and counts the lines before it. In
// "x\r\nabc\r\n" the match is at 1, the first 3 characters hold one line, and the answer is 2. The
// very first line of a file is not found, as a CR LF must precede it.
long lineOf(const std::string& text, const std::string& line) {
    const std::size_t at = text.find("\r\n" + line + "\r\n");
    return at == std::string::npos ? -1 : lineCount(text.substr(0, at + 2)) + 1;
}

// A file cut in its middle and one with coordinates "abc": drawn as far as they go, the fault
// and its line named; --export writes the picture, says the same and fails.
TEST(Corpus, TruncatedFilesAndNonNumbersAreDrawnAndNamed) {
    if (!haveEzdxf()) GTEST_SKIP() << "python3-ezdxf missing";
    const Corpus corpus;
    const std::string truncated = kit::readFile(corpus / "truncated.dxf");
    const std::string abc = kit::readFile(corpus / "abc.dxf");
    struct Case {
        const char* name;
        std::string fault;
        // read is drawn plus skipped: the truncated file has 1 drawn and 1 skipped, the other 4
        // and 2.
        long drawn, read;
    } cases[] = {
        // The line and the circle cut after its type.
        {"truncated.dxf", "ends before its end at line " + std::to_string(lineCount(truncated)), 1, 2},
        // The line and the circle without their first coordinates.
        {"abc.dxf", "3 values that are not numbers skipped, first at line " + std::to_string(lineOf(abc, "abc")), 4, 6},
    };
    for (const Case& c : cases) {
        const Read r = readDrawing(corpus / c.name, true);
        EXPECT_EQ(r.result, drawpane::dxfRead) << c.name;
        EXPECT_EQ(drawpane::readingFaults(r.reading), c.fault) << c.name;
        EXPECT_EQ(r.reading.drawn, c.drawn) << c.name;
        EXPECT_EQ(r.reading.drawn + r.reading.skipped, c.read) << c.name;
        const std::string png = corpus / (std::string(c.name) + ".png");
        const Output o = run("'" BIN_DIR "/drawpane' --export " + q(png) + " " + q(corpus / c.name) + " --whole");
        // Exit code 1 together with an existing PNG is the rule here: a fault in the file is
        // reported but does not hold back the picture.
        EXPECT_EQ(o.status, 1) << c.name;
        EXPECT_EQ(o.text, "drawpane: " + (corpus / c.name) + ": " + c.fault + "\n");
        EXPECT_TRUE(std::filesystem::exists(png)) << c.name;
        const Output info = run("'" BIN_DIR "/drawpane' --info " + q(corpus / c.name));
        EXPECT_EQ(info.status, 1) << c.name;
        EXPECT_NE(info.text.find(c.fault), std::string::npos) << info.text;
    }
}

// The value of a pair as the whole drawing reads it.
std::vector<drawpane::Pair> pairsOf(const std::string& text) {
    kit::TempDir dir;
    kit::writeFile(dir / "p.dxf", text);
    std::vector<drawpane::Pair> out;
    const win::HFILE file = win::_lopen((dir / "p.dxf").c_str(), win::OF_READ);
    drawpane::DxfInput input{file, drawpane::DxfInput::stop};
    drawpane::Pair pair;
    // Pairs are read only once beginDxf accepts the file, so a refused file gives an empty list.
    // The loop ends at the first failed read, which leaves the complete pairs before a cut. The
    // one pair object is refilled each time, hence the copy into the list.
    if (drawpane::beginDxf(input))
        while (drawpane::readPair(input, pair)) out.push_back(pair);
    win::_lclose(file);
    return out;
}

// The lengths lie around the limit of 255 characters: 254 and 255 come back whole, 300 and 1000
// keep their first 255. The rest of a long line must be consumed, or it would be taken for the
// next group code.
TEST(Pairs, LongLinesKeepWhatFitsAndTheNextPairFollows) {
    const std::string hex(254, 'F');
    struct Case {
        std::string line, value;
    } cases[] = {
        {hex + "\r\n", hex},
        {std::string(255, 'x') + "\r\n", std::string(255, 'x')},
        {std::string(300, 'y') + "\r\n", std::string(255, 'y')},
        {std::string(1000, 'z') + "\n", std::string(255, 'z')},
    };
    for (const Case& c : cases) {
        const auto pairs = pairsOf("  0\r\nSECTION\r\n310\r\n" + c.line + "  0\r\nEOF\r\n");
        ASSERT_EQ(pairs.size(), 3u) << c.value.size();
        EXPECT_EQ(pairs[1].value, c.value);
        EXPECT_EQ(std::string(pairs[2].value), "EOF");
        // EOF is the sixth line of the text, so the long value has counted as one line however
        // much of it was dropped.
        EXPECT_EQ(pairs[2].line, 6);
    }
}

TEST(Pairs, TextInTheDrawingsEncodingAsUtf8) {
    // Some byte strings are split before a "d" because a hex escape would swallow that letter as
    // another digit. In the 932 row the trail byte 5C is also the ASCII backslash, so it must be
    // consumed with its lead byte and not start an escape. The bytes 93 FA there and the escape
    // \M+193FA further down give the same character, the latter in an ANSI_1252 drawing.
    struct Case {
        const char* what;
        std::string version, codePage, bytes, utf8;
    } cases[] = {
        {"UTF-8 from AC1021", "AC1021", "ANSI_1252", "Grundri\xC3\x9F S\xC3\xBC"
                                                     "d",
         "Grundriß Süd"},
        {"code page 1252 before", "AC1015", "ANSI_1252", "Grundri\xDF S\xFC"
                                                         "d",
         "Grundriß Süd"},
        {"no code page: 1252", "AC1009", "", "S\xFC"
                                             "d",
         "Süd"},
        {"1250", "AC1015", "ANSI_1250", "\xA3\xF3"
                                        "d\x9F",
         "Łódź"},
        {"1251", "AC1015", "ANSI_1251", "\xCF\xEB\xE0\xED", "План"},
        {"a second code page unknown keeps the first", "AC1015", "ANSI_1251\r\n  9\r\n$DWGCODEPAGE\r\n  3\r\nANSI_7",
         "\xCF\xEB\xE0\xED", "План"},
        {"1253", "AC1015", "ANSI_1253", "\xCA\xDC\xF4\xEF\xF8\xE7", "Κάτοψη"},
        {"932, a trail byte 5C", "AC1015", "ANSI_932", "\x83\x5C\x93\xFA", "ソ日"},
        {"936", "AC1015", "ANSI_936", "\xC6\xBD\xC3\xE6", "平面"},
        {"949", "AC1015", "ANSI_949", "\xC6\xF2\xB8\xE9", "평면"},
        {"950", "AC1015", "ANSI_950", "\xA5\xAD\xAD\xB1", "平面"},
        {"\\U+ escapes", "AC1015", "ANSI_1252", "\\U+65E5\\U+672C x", "日本 x"},
        {"\\M+ escapes", "AC1015", "ANSI_1252", "\\M+193FA\\M+1967B", "日本"},
        {"an escaped backslash stays", "AC1015", "ANSI_1252", "a\\\\U+0041", "a\\\\U+0041"},
        {"%% codes as before", "AC1021", "ANSI_1252", "%%c50 %%d%%p", "Ø50 °±"},
    };
    for (const Case& c : cases) {
        // The header states version and code page ahead of the one TEXT entity. The code page is
        // pasted in as raw lines, which lets one case add a second $DWGCODEPAGE variable; when it
        // is empty, the variable is left out.
        const std::string text = "  0\r\nSECTION\r\n  2\r\nHEADER\r\n  9\r\n$ACADVER\r\n  1\r\n" + c.version + "\r\n" +
                                 (c.codePage.empty() ? "" : "  9\r\n$DWGCODEPAGE\r\n  3\r\n" + c.codePage + "\r\n") +
                                 "  0\r\nENDSEC\r\n  0\r\nSECTION\r\n  2\r\nENTITIES\r\n  0\r\nTEXT\r\n 10\r\n0\r\n 20\r\n0\r\n" +
                                 " 40\r\n1\r\n  1\r\n" + c.bytes + "\r\n  0\r\nENDSEC\r\n  0\r\nEOF\r\n";
        kit::TempDir dir;
        kit::writeFile(dir / "t.dxf", text);
        const std::string svg = svgOf(dir / "t.dxf");
        EXPECT_NE(svg.find(">" + c.utf8 + "</text>"), std::string::npos) << c.what << ": " << svg;
    }
}

TEST(Pairs, BinaryGroupsOfEveryValueType) {
    // Two-byte codes: 0 SECTION, 10 (real), 62 (16 bits), 90 (32 bits), 160 (64 bits), 290
    // (a byte), 310 (a chunk), 0 EOF.
    std::string b("AutoCAD Binary DXF\r\n\x1a\0", 22);
    const auto code = [&](int c) { b += static_cast<char>(c & 0xFF), b += static_cast<char>(c >> 8); };
    // Appends the low byte first, whatever the byte order of the machine: 70000 is 0x11170 and
    // becomes 70 11 01 00.
    const auto little = [&](std::uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b += static_cast<char>(v >> (8 * i) & 0xFF);
    };
    // The length is given so that the NUL which ends a text in binary DXF goes in too; a plain
    // literal would lose it.
    code(0), b += std::string("SECTION\0", 8);
    double real = -2.5;
    std::uint64_t realBits;
    // Copies the bit pattern of the double into an integer, which little() can then write byte by
    // byte.
    std::memcpy(&realBits, &real, 8);
    code(10), little(realBits, 8);
    // Stored as FD FF, so the reader has to extend the sign of 16 bits to give "-3" and not 65533.
    code(62), little(static_cast<std::uint16_t>(-3), 2);
    code(90), little(70000, 4);
    // Only bit 40 is set, so a reader that kept just the low 32 bits would give 0.
    code(160), little(1ULL << 40, 8);
    code(290), little(1, 1);
    // A chunk is a length byte followed by raw bytes. It comes back as two upper-case hex digits
    // per byte, leading zero included: 01ABFF.
    code(310), little(3, 1), b += std::string("\x01\xAB\xFF", 3);
    code(0), b += std::string("EOF\0", 4);
    const auto pairs = pairsOf(b);
    const std::vector<std::pair<int, std::string>> expected = {{0, "SECTION"}, {10, "-2.5"}, {62, "-3"}, {90, "70000"}, {160, "1099511627776"}, {290, "1"}, {310, "01ABFF"}, {0, "EOF"}};
    ASSERT_EQ(pairs.size(), expected.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        EXPECT_EQ(pairs[i].code, expected[i].first) << i;
        EXPECT_EQ(std::string(pairs[i].value), expected[i].second) << i;
    }
    EXPECT_DOUBLE_EQ(pairs[1].number, -2.5);
    // Cut inside a value: the pairs before it.
    EXPECT_EQ(pairsOf(b.substr(0, 22 + 10 + 2 + 4)).size(), 1u);
}

// The real AutoCAD files read whole without a fault and as lines as they always did.
TEST(Corpus, RealAutoCadFilesReadWithoutFaults) {
    const std::filesystem::path samples(SAMPLES_DIR);
    if (!std::filesystem::exists(samples)) GTEST_SKIP() << SAMPLES_ABSENT;
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(samples)) {
        if (e.path().extension() != ".dxf") continue;
        ++files;
        const Read r = readDrawing(e.path(), true);
        EXPECT_EQ(r.result, drawpane::dxfRead) << e.path();
        EXPECT_EQ(drawpane::readingFaults(r.reading), "") << e.path();
        EXPECT_FALSE(r.reading.version.empty()) << e.path();
        long kinds = 0;
        // The skipped entities are counted in total and by kind; the two must agree, so no skipped
        // entity goes without a kind.
        for (const auto& [kind, n] : r.reading.skippedKinds) kinds += n;
        EXPECT_EQ(kinds, r.reading.skipped) << e.path();
        const Output info = run("'" BIN_DIR "/drawpane' --info " + q(e.path()));
        EXPECT_EQ(info.status, 0) << info.text;
        EXPECT_NE(info.text.find("version: " + r.reading.version), std::string::npos) << info.text;
    }
    // Fails when the folder exists but holds no DXF file, as the loop would then have checked
    // nothing.
    EXPECT_GT(files, 0);
}

}  // namespace
