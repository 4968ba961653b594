#include "bittrace/bittrace.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

#include "platform/files/input.h"
#include "platform/dos/names.h"
#include "platform/files/output.h"
#include "platform/dos/program.h"

namespace bittrace {
namespace {

constexpr int kMaxXmax = 16000;
constexpr int kBlockSize = 256;
constexpr int kDataOffset = 128;

// Pixel value -> AutoCAD colour number.
constexpr int kColourTable[16] = {0, 15, 9, 1, 11, 3, 10, 2, 13, 5, 14, 6, 12, 4, 8, 7};

// The PCX header fields, in the order they are shown.
enum HeaderField {
    kManufacturer,
    kVersion,
    kEncoding,
    kBitsPerPixel,
    kXmin,
    kYmin,
    kXmax,
    kYmax,
    kHorizontalRes,
    kVerticalRes,
    kPlanes,
    kBytesPerLine,
    kPaletteType,
    kFieldCount
};

struct HeaderFieldLayout {
    int offset;
    int width;  // 1: unsigned byte, 2: signed little-endian word
    const char* label;
};

constexpr HeaderFieldLayout kHeaderLayout[kFieldCount] = {
    {0, 1, "\nManufacturer code= %d"},
    {1, 1, "\nVersion code= %d"},
    {2, 1, "\nEncoding method= %d"},
    {3, 1, "\nBits per pixel per plane= %d"},
    {4, 2, "\nMinimum x coordinate= %d"},
    {6, 2, "\nMinimum y coordinate= %d"},
    {8, 2, "\nMaximum x coordinate= %d"},
    {10, 2, "\nMaximum y coordinate= %d"},
    {12, 2, "\nHorizontal resolution= %d"},
    {14, 2, "\nVertical resolution= %d"},
    {65, 1, "\nNumber of colour planes= %d"},
    {66, 2, "\nBytes per scan line per colour plane= %d"},
    {68, 2, "\nPalette type= %d"},
};

// The header fields of a PCX file, in kHeaderLayout's order, and how many of its bytes the file
// held (bytes missing from a short file count as 0); `cause` is set when it could not be read.
struct PcxHeader {
    int field[kFieldCount];
    std::size_t length;
    int cause;
};

PcxHeader readPcxHeader(std::FILE* in) {
    unsigned char raw[kDataOffset] = {};
    PcxHeader header;
    header.length = std::fread(raw, 1, sizeof raw, in);
    header.cause = std::ferror(in) ? (errno != 0 ? errno : EIO) : 0;
    for (int i = 0; i < kFieldCount; ++i) {
        const HeaderFieldLayout& f = kHeaderLayout[i];
        header.field[i] = f.width == 1 ? raw[f.offset]
                                       : static_cast<int16_t>(raw[f.offset] | raw[f.offset + 1] << 8);
    }
    return header;
}

void showPcxHeader(const PcxHeader& header) {
    for (int i = 0; i < kFieldCount; ++i) std::printf(kHeaderLayout[i].label, header.field[i]);
}

// A number as DXF text: its digits and CR LF.
struct NumberText {
    char text[14];
    int length = 0;
    int value = 0;
};

NumberText numberText(int v) {
    NumberText t;
    t.value = v;
    char digits[12];
    int n = 0;
    unsigned u = v < 0 ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v);
    do {
        digits[n++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u);
    if (v < 0) t.text[t.length++] = '-';
    while (n) t.text[t.length++] = digits[--n];
    t.text[t.length++] = '\r';
    t.text[t.length++] = '\n';
    return t;
}

// The DXF text through a buffer of its own, written to the output a whole buffer at a time.
// Texts carry their CR LF line ends.
struct DxfWriter {
    static constexpr int kSize = 1 << 16;
    static constexpr int kEntityRoom = 512;  // more than the text of one entity
    dos::Output& out;
    char buf[kSize] = {};
    int len = 0;

    template <std::size_t N>
    void text(const char (&s)[N]) {
        std::memcpy(buf + len, s, N - 1);
        len += static_cast<int>(N - 1);
    }
    void number(const NumberText& t) {
        std::memcpy(buf + len, t.text, sizeof t.text);  // whole: the length says what counts
        len += t.length;
    }
    void number(int v) { number(numberText(v)); }
    template <std::size_t N>
    void group(const char (&code)[N], const NumberText& t) {
        text(code);
        number(t);
    }
    // Room for one more entity.
    void makeRoom() {
        if (len > kSize - kEntityRoom) flush();
    }
    void flush() {
        dos::writeAll(out, std::string_view(buf, static_cast<std::size_t>(len)));
        len = 0;
    }
};

// One TRACE; the texts of its numbers made by the caller, each once.
void writeTrace(DxfWriter& w, bool lineMode, int value, const NumberText& x0,
                const NumberText& x1, const NumberText& y1, const NumberText& y0) {
    w.makeRoom();
    w.text("0\r\nTRACE\r\n8\r\n0\r\n");
    if (!lineMode) w.group("62\r\n", numberText(kColourTable[value]));
    w.group("10\r\n", x0);
    w.group("20\r\n", y1);
    w.group("11\r\n", x1);
    w.group("21\r\n", y1);
    w.group("12\r\n", x0);
    w.group("22\r\n", y0);
    w.group("13\r\n", x1);
    w.group("23\r\n", y0);
}

// Writes scan line k: its comment, then one TRACE per run of equal pixels that is drawn.
void traceLine(DxfWriter& w, const unsigned char* pixel, int xmax, int ymax, int k,
               bool lineMode) {
    w.makeRoom();
    w.text("999\r\nscan line ");
    w.number(k);
    const NumberText y1 = numberText(ymax - k), y0 = numberText(ymax - k - 1);
    NumberText end = numberText(0);  // the end of the last run drawn: often the next start
    int start = 0;
    for (int i = 0; i <= xmax; ++i) {
        const int next = i < xmax ? pixel[i + 1] : 16;
        if (next == pixel[i]) continue;
        if ((pixel[i] == 0) == lineMode) {
            const NumberText x0 = end.value == start ? end : numberText(start);
            end = numberText(i + 1);
            writeTrace(w, lineMode, pixel[i], x0, end, y1, y0);
        }
        start = i + 1;
    }
}

// Input bytes in 256-byte blocks; `cause` is set when the file could not be read.
struct BlockReader {
    std::FILE* in;
    unsigned char block[kBlockSize] = {};
    int pos = 0;
    int len = 0;
    int cause = 0;

    bool next(int& b) {
        if (pos == len) {
            errno = 0;
            len = static_cast<int>(std::fread(block, 1, kBlockSize, in));
            pos = 0;
            if (std::ferror(in)) {  // a block with a part missing is no data either
                cause = errno != 0 ? errno : EIO;
                len = 0;
            }
            if (len == 0) return false;
        }
        b = block[pos++];
        return true;
    }
};

// Assembles scan lines plane by plane from decoded bytes and traces each finished line.
// One pixel value per byte. A plane byte is ORed in as 8 cells at once, so the line has room
// for 8 cells past Xmax; those are never traced.
unsigned char scanLine[kMaxXmax + 1 + 8];

// Byte b of a plane as eight pixel bytes (most significant bit first), each 0 or 1.
struct SpreadTable {
    uint64_t bits[256];
    SpreadTable() {
        for (int b = 0; b < 256; ++b) {
            unsigned char px[8];
            for (int j = 0; j < 8; ++j) px[j] = (b & (0x80 >> j)) ? 1 : 0;
            std::memcpy(&bits[b], px, 8);
        }
    }
};
const SpreadTable kSpread;

struct ScanLineBuilder {
    DxfWriter& w;
    int xmax, ymax, planes, bytesPerLine, lineCount;
    bool lineMode;
    unsigned char* pixel = scanLine;
    int plane = 0;
    int byteInPlane = 0;
    int line = 0;

    void put(int value) {
        const int first = 8 * byteInPlane;
        if (first <= xmax) {
            uint64_t cells;
            std::memcpy(&cells, pixel + first, 8);
            cells |= kSpread.bits[value] * static_cast<uint64_t>(8 >> plane);
            std::memcpy(pixel + first, &cells, 8);
        }
        if (++byteInPlane < bytesPerLine) return;
        byteInPlane = 0;
        if (++plane < planes) return;
        plane = 0;
        traceLine(w, pixel, xmax, ymax, line, lineMode);
        if (xmax >= 0) std::memset(pixel, 0, static_cast<std::size_t>(xmax) + 1);
        ++line;
        std::printf("\rscan line %d of %d", line, lineCount);
        std::fflush(stdout);
    }
    bool done() const { return line >= lineCount; }
};

// What the trace of the image data came to.
struct TraceResult {
    int lines;      // scan lines traced
    int lineCount;  // scan lines the header announces
    bool ended;     // the data ended before the last one
    int cause;      // the cause when the file could not be read, else 0
};

// Decodes the run-length encoded image data after the header and traces every scan line:
// Ymin to Ymax inclusive, line k at y = Ymax - k.
TraceResult traceImage(std::FILE* in, const PcxHeader& header, DxfWriter& w, bool lineMode) {
    const int* field = header.field;
    const int lineCount = field[kYmax] >= field[kYmin] ? field[kYmax] - field[kYmin] + 1 : 0;
    std::memset(scanLine, 0, sizeof scanLine);
    ScanLineBuilder builder{w, field[kXmax], field[kYmax], field[kPlanes],
                            field[kBytesPerLine], lineCount, lineMode};
    BlockReader reader{in};
    errno = 0;
    if (std::fseek(in, kDataOffset, SEEK_SET) != 0 || std::ferror(in))
        return {0, lineCount, false, errno != 0 ? errno : EIO};
    bool ended = false;
    while (!builder.done()) {
        int b = 0, value = 0;
        if (!reader.next(b)) {
            ended = true;
            break;
        }
        int count = 1;
        if (b >= 0xC0) {
            count = b - 0xC0;
            if (!reader.next(value)) {
                ended = true;
                break;
            }
        } else {
            value = b;
        }
        for (; count > 0 && !builder.done(); --count) builder.put(value);
    }
    return {builder.line, lineCount, ended, reader.cause};
}

std::string withExtension(const dos::PathParts& p, const char* ext) { return p.dir + p.name + ext; }

// A failure: its line on standard error; the DXF is dropped, so an existing one stays as it was.
int fail(std::FILE* in, dos::Output& out, const std::string& subject, const std::string& cause) {
    std::fflush(stdout);
    dos::reportFailure("bittrace", subject, cause);
    std::fclose(in);
    dos::abandonOutput(out);
    return kRefused;
}

// A refused image: the console text, then the same with its cause on standard error.
int refuse(std::FILE* in, dos::Output& out, const std::string& inName, const char* why,
           const std::string& cause) {
    std::printf("\n%s\n", why);
    return fail(in, out, inName, std::string(why + 1) + " (" + cause + ")");
}

constexpr const char* kNotPcx = "\nNot a mono or 16 colour pcx file - program terminated";

// Why the header is refused, or nullptr when it is taken; `cause` says more.
const char* headerRefusal(const PcxHeader& header, std::string& cause) {
    const int* field = header.field;
    if (header.length == 0) {
        cause = "the file is empty";
        return kNotPcx;
    }
    if (header.length < kDataOffset) {
        cause = "too short to be a PCX image: " + std::to_string(header.length) + " of " +
                std::to_string(kDataOffset) + " header bytes";
        return kNotPcx;
    }
    if (field[kXmax] > kMaxXmax) {
        cause = "maximum x coordinate " + std::to_string(field[kXmax]) + " is above " +
                std::to_string(kMaxXmax);
        return "\nScan line buffer overflow - program terminated";
    }
    if (field[kXmax] < 0 || field[kYmax] < 0) {
        const bool x = field[kXmax] < 0;
        cause = std::string("maximum ") + (x ? "x" : "y") + " coordinate " +
                std::to_string(field[x ? kXmax : kYmax]) + " is below 0";
        return "\nImage extent out of range - program terminated";
    }
    if (field[kBitsPerPixel] != 1 || (field[kPlanes] != 4 && field[kPlanes] != 1)) {
        cause = std::to_string(field[kBitsPerPixel]) + " bits per pixel in " +
                std::to_string(field[kPlanes]) + " colour planes";
        return kNotPcx;
    }
    return nullptr;
}

}  // namespace

int getpcx(const char* name, bool lineMode) {
    const dos::PathParts parts = dos::splitPath(name);
    const std::string inName = withExtension(parts, ".pcx");
    const std::string outName = withExtension(parts, ".dxf");

    const std::string inPath = dos::resolveExisting(inName);
    std::FILE* in = nullptr;
    if (const int e = dos::openInputFile(inPath, in)) {
        std::printf("\nCould not open file %s", inName.c_str());
        std::fflush(stdout);
        dos::reportFailure("bittrace", "Could not open file " + inName, dos::fileErrorText(e));
        return kRefused;
    }
    // The DXF is written beside its name and takes it only when complete.
    dos::Output dxf;
    if (const int e = dos::openOutput(outName, {.notInput = inPath}, dxf)) {
        std::fclose(in);
        if (e == dos::errIsInput) {
            std::fprintf(stderr, "bittrace: %s is the input file itself; nothing written\n",
                         outName.c_str());
            return kRefused;
        }
        dos::reportFailure("bittrace", "cannot create " + outName, dos::fileErrorText(e));
        return kRefused;
    }
    DxfWriter w{dxf};
    w.text("0\r\nSECTION\r\n2\r\nENTITIES\r\n");
    w.flush();

    std::printf("\n%s\n", kProgramLine);
    const PcxHeader header = readPcxHeader(in);
    if (header.cause != 0) return fail(in, dxf, "cannot read " + inName, dos::fileErrorText(header.cause));
    showPcxHeader(header);
    std::string cause;
    if (const char* why = headerRefusal(header, cause)) return refuse(in, dxf, inName, why, cause);

    std::printf("\n\nTranslating please wait...\n");
    const TraceResult traced = traceImage(in, header, w, lineMode);
    // A file that cannot be read is no early end: the trace is dropped.
    if (traced.cause != 0) {
        std::printf("\n");
        return fail(in, dxf, "cannot read " + inName, dos::fileErrorText(traced.cause));
    }
    w.text("0\r\nENDSEC\r\n0\r\nEOF\r\n");
    w.flush();
    std::fclose(in);
    if (const int failed = dos::commitOutput(dxf)) {
        std::fflush(stdout);
        std::fputs("\n", stderr);
        dos::reportFailure("bittrace", "cannot write " + outName, dos::fileErrorText(failed));
        return kRefused;
    }
    if (traced.ended) {
        std::fprintf(stderr, "\nbittrace: %s: image data ends early; %d of %d scan lines traced\n",
                     inName.c_str(), traced.lines, traced.lineCount);
        return kDataEnded;
    }
    std::printf("\nTranslation completed\n");
    std::printf("\n");
    return kCompleted;
}

}  // namespace bittrace
