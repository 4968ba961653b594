#include "bittrace/bittrace.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/dos/files.h"
#include "platform/dos/names.h"
#include "platform/dos/replace.h"

namespace bittrace {
namespace {

constexpr int kMaxXmax = 16000;
constexpr int kBlockSize = 256;
constexpr int kDataOffset = 128;

// Pixel value -> AutoCAD colour number.
constexpr int kColourTable[16] = {0, 15, 9, 1, 11, 3, 10, 2, 13, 5, 14, 6, 12, 4, 8, 7};

// The PCX header fields, in the order they are shown.
enum HeaderField {
    kManufacturer, kVersion, kEncoding, kBitsPerPixel, kXmin, kYmin, kXmax, kYmax,
    kHorizontalRes, kVerticalRes, kPlanes, kBytesPerLine, kPaletteType, kFieldCount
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

// Reads and shows the header; bytes missing from a short file count as 0.
void readHeader(std::FILE* in, int field[kFieldCount]) {
    unsigned char raw[kDataOffset] = {};
    const std::size_t got = std::fread(raw, 1, sizeof raw, in);
    (void)got;
    for (int i = 0; i < kFieldCount; ++i) {
        const HeaderFieldLayout& f = kHeaderLayout[i];
        field[i] = f.width == 1 ? raw[f.offset]
                                : static_cast<int16_t>(raw[f.offset] | raw[f.offset + 1] << 8);
        std::printf(f.label, field[i]);
    }
}

// The DXF text through one buffer per entity. Texts carry their CR LF line ends.
struct DxfWriter {
    std::FILE* out;
    char buf[512] = {};
    int len = 0;
    int error = 0;  // errno of the first failed write

    template <std::size_t N>
    void text(const char (&s)[N]) {
        std::memcpy(buf + len, s, N - 1);
        len += static_cast<int>(N - 1);
    }
    void number(int v) {
        char digits[12];
        int n = 0;
        unsigned u = v < 0 ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v);
        do {
            digits[n++] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u);
        if (v < 0) buf[len++] = '-';
        while (n) buf[len++] = digits[--n];
        text("\r\n");
    }
    template <std::size_t N>
    void group(const char (&code)[N], int v) {
        text(code);
        number(v);
    }
    void flush() {
        const auto n = static_cast<std::size_t>(len);
        if (std::fwrite(buf, 1, n, out) != n && error == 0) error = errno != 0 ? errno : EIO;
        len = 0;
    }
};

void writeTrace(DxfWriter& w, bool lineMode, int value, int x0, int x1, int y1) {
    const int y0 = y1 - 1;
    w.text("0\r\nTRACE\r\n8\r\n0\r\n");
    if (!lineMode) w.group("62\r\n", kColourTable[value]);
    w.group("10\r\n", x0);
    w.group("20\r\n", y1);
    w.group("11\r\n", x1);
    w.group("21\r\n", y1);
    w.group("12\r\n", x0);
    w.group("22\r\n", y0);
    w.group("13\r\n", x1);
    w.group("23\r\n", y0);
    w.flush();
}

// Writes scan line k: its comment, then one TRACE per run of equal pixels that is drawn.
void traceLine(DxfWriter& w, const unsigned char* pixel, int xmax, int ymax, int k,
               bool lineMode) {
    w.text("999\r\nscan line ");
    w.number(k);
    w.flush();
    int start = 0;
    for (int i = 0; i <= xmax; ++i) {
        const int next = i < xmax ? pixel[i + 1] : 16;
        if (next == pixel[i]) continue;
        if ((pixel[i] == 0) == lineMode) writeTrace(w, lineMode, pixel[i], start, i + 1, ymax - k);
        start = i + 1;
    }
}

// Input bytes in 256-byte blocks.
struct BlockReader {
    std::FILE* in;
    unsigned char block[kBlockSize] = {};
    int pos = 0;
    int len = 0;

    bool next(int& b) {
        if (pos == len) {
            len = static_cast<int>(std::fread(block, 1, kBlockSize, in));
            pos = 0;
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

std::string withExtension(const dos::PathParts& p, const char* ext) { return p.dir + p.name + ext; }

// A refused image: the console text, the same with its cause on standard error; the DXF is
// dropped, so an existing one stays as it was.
int refuse(std::FILE* in, dos::Replacement& out, const std::string& inName, const char* why,
           const std::string& cause) {
    std::printf("\n%s\n", why);
    std::fflush(stdout);
    std::fprintf(stderr, "bittrace: %s: %s (%s)\n", inName.c_str(), why + 1, cause.c_str());
    std::fclose(in);
    dos::abandonReplacement(out);
    return kRefused;
}

}  // namespace

int getpcx(const char* name, bool lineMode) {
    const dos::PathParts parts = dos::splitPath(name);
    const std::string inName = withExtension(parts, ".pcx");
    const std::string outName = withExtension(parts, ".dxf");

    // Output to a closed pipe or beyond a file-size limit fails as a write; nothing ends the run
    // half-way through the DXF.
    dos::reportClosedPipeWritesAsFailures();
    dos::reportOversizeWritesAsFailures();
    std::FILE* in = nullptr;
    if (const int e = dos::openInputFile(dos::resolveExisting(inName), in)) {
        std::printf("\nCould not open file %s", inName.c_str());
        std::fflush(stdout);
        std::fprintf(stderr, "bittrace: Could not open file %s: %s\n", inName.c_str(),
                     dos::fileErrorText(e));
        return kRefused;
    }
    if (dos::sameFile(dos::resolveExisting(inName), outName)) {
        std::fprintf(stderr, "bittrace: %s is the input file itself; nothing written\n",
                     outName.c_str());
        std::fclose(in);
        return kRefused;
    }
    // The DXF is written beside its name and takes it only when complete.
    dos::Replacement dxf;
    if (const int e = dos::beginReplacement(outName, dxf)) {
        std::fprintf(stderr, "bittrace: cannot create %s: %s\n", outName.c_str(),
                     dos::fileErrorText(e));
        std::fclose(in);
        return kRefused;
    }
    std::FILE* out = dxf.stream;
    static char outBuffer[1 << 16];
    std::setvbuf(out, outBuffer, _IOFBF, sizeof outBuffer);
    DxfWriter w{out};
    w.text("0\r\nSECTION\r\n2\r\nENTITIES\r\n");
    w.flush();

    std::printf("\n%s\n", kProgramLine);
    int field[kFieldCount];
    readHeader(in, field);
    if (field[kXmax] > kMaxXmax)
        return refuse(in, dxf, inName, "\nScan line buffer overflow - program terminated",
                      "maximum x coordinate " + std::to_string(field[kXmax]) + " is above " +
                          std::to_string(kMaxXmax));
    if (field[kBitsPerPixel] != 1 || (field[kPlanes] != 4 && field[kPlanes] != 1))
        return refuse(in, dxf, inName, "\nNot a mono or 16 colour pcx file - program terminated",
                      std::to_string(field[kBitsPerPixel]) + " bits per pixel in " +
                          std::to_string(field[kPlanes]) + " colour planes");

    // Every row of the file is traced: Ymin to Ymax inclusive, line k at y = Ymax - k.
    const int lineCount = field[kYmax] >= field[kYmin] ? field[kYmax] - field[kYmin] + 1 : 0;
    std::memset(scanLine, 0, sizeof scanLine);
    ScanLineBuilder builder{w,         field[kXmax], field[kYmax], field[kPlanes],
                            field[kBytesPerLine], lineCount, lineMode};
    std::fseek(in, kDataOffset, SEEK_SET);
    std::printf("\n\nTranslating please wait...\n");

    BlockReader reader{in};
    bool ended = false;
    while (!builder.done()) {
        int b = 0, value = 0;
        if (!reader.next(b)) { ended = true; break; }
        int count = 1;
        if (b >= 0xC0) {
            count = b - 0xC0;
            if (!reader.next(value)) { ended = true; break; }
        } else {
            value = b;
        }
        for (; count > 0 && !builder.done(); --count) builder.put(value);
    }

    w.text("0\r\nENDSEC\r\n0\r\nEOF\r\n");
    w.flush();
    std::fclose(in);
    int failed = w.error;
    if (failed != 0) {
        dos::abandonReplacement(dxf);
    } else {
        failed = dos::commitReplacement(dxf);
    }
    if (failed != 0) {
        std::fprintf(stderr, "\nbittrace: cannot write %s: %s\n", outName.c_str(),
                     dos::fileErrorText(failed));
        return kRefused;
    }
    if (ended) {
        std::fprintf(stderr, "\nbittrace: %s: image data ends early; %d of %d scan lines traced\n",
                     inName.c_str(), builder.line, lineCount);
        return kDataEnded;
    }
    std::printf("\nTranslation completed\n");
    std::printf("\n");
    return kCompleted;
}

}  // namespace bittrace
