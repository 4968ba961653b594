// Any bytes as a PCX image (line-drawing mode for inputs of odd length), traced by BITTRACE.
// The image is decoded here from the PCX layout (header words, run-length pairs, bit planes) and
// the DXF read back as group pairs: the tracer must refuse exactly the images that are not 1 bit
// per pixel in 1 or 4 planes or wider than 16001 pixels; otherwise the DXF must be one ENTITIES
// section holding, for every complete scan line from Ymin to Ymax, its comment and one TRACE per
// run of equal pixels drawn in the mode (value not 0 with its AutoCAD colour, or value 0 without
// colour), one unit high at y = Ymax - line. Data that ends before the last line is reported
// as such and the lines before it are all there.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bittrace/bittrace.h"
#include "fuzz/fuzz_kit.h"

namespace {

using fuzzkit::require;

constexpr int kColours[16] = {0, 15, 9, 1, 11, 3, 10, 2, 13, 5, 14, 6, 12, 4, 8, 7};
// Images that would cost more than this to trace are passed over: they only take time. The
// widest image (16001 pixels) fits with one scan line.
constexpr std::int64_t kCostBudget = 1 << 15;

struct Trace {
    int colour = 256;  // 256: no colour group
    int x[4] = {}, y[4] = {};
    bool operator==(const Trace&) const = default;
};

struct Image {
    int bitsPerPixel = 0, xmax = 0, ymin = 0, ymax = 0, planes = 0, bytesPerLine = 0;
    int lines = 0;       // complete scan lines in the data
    bool ended = false;  // the data ends before the last line
    std::vector<std::string> comments;
    std::vector<Trace> traces;
};

int word(const unsigned char* data, std::size_t size, std::size_t at) {
    const int lo = at < size ? data[at] : 0, hi = at + 1 < size ? data[at + 1] : 0;
    return static_cast<std::int16_t>(lo | hi << 8);
}

void traceLine(Image& img, const std::vector<int>& pixel, int k, bool lineMode) {
    img.comments.push_back("scan line " + std::to_string(k));
    const int y = img.ymax - k;
    for (int start = 0, x = 0; x <= img.xmax; ++x) {
        if (x < img.xmax && pixel[x + 1] == pixel[x]) continue;
        if ((pixel[x] == 0) == lineMode) {
            Trace t;
            if (!lineMode) t.colour = kColours[pixel[x]];
            const int xs[4] = {start, x + 1, start, x + 1}, ys[4] = {y, y, y - 1, y - 1};
            for (int c = 0; c < 4; ++c) t.x[c] = xs[c], t.y[c] = ys[c];
            img.traces.push_back(t);
        }
        start = x + 1;
    }
}

// Decodes the image data: run-length pairs into plane bytes, plane bytes into pixel values.
void decode(Image& img, const unsigned char* data, std::size_t size, bool lineMode) {
    const int lineCount = img.ymax >= img.ymin ? img.ymax - img.ymin + 1 : 0;
    const int bpl = img.bytesPerLine > 0 ? img.bytesPerLine : 1;
    std::vector<int> pixel(static_cast<std::size_t>(img.xmax >= 0 ? img.xmax + 1 : 0), 0);
    std::size_t at = 128;
    int plane = 0, byte = 0;
    while (img.lines < lineCount) {
        if (at >= size) {
            img.ended = true;
            return;
        }
        int count = 1, value = data[at++];
        if (value >= 0xC0) {
            count = value - 0xC0;
            if (at >= size) {
                img.ended = true;
                return;
            }
            value = data[at++];
        }
        for (; count > 0 && img.lines < lineCount; --count) {
            for (int bit = 0; bit < 8; ++bit) {
                const int x = 8 * byte + bit;
                if (x <= img.xmax && (value & (0x80 >> bit)) != 0) pixel[x] |= 8 >> plane;
            }
            if (++byte < bpl) continue;
            byte = 0;
            if (++plane < img.planes) continue;
            plane = 0;
            traceLine(img, pixel, img.lines++, lineMode);
            std::fill(pixel.begin(), pixel.end(), 0);
        }
    }
}

// What tracing would cost, at most, in pixels: a scan line costs its pixels and about 64 more
// (its comment and progress line). The data bounds the lines that can be completed.
std::int64_t tracingCost(const Image& img, std::size_t size) {
    const std::int64_t lineBytes = std::int64_t{img.planes} * (img.bytesPerLine > 0 ? img.bytesPerLine : 1);
    const std::int64_t dataBytes = size > 128 ? static_cast<std::int64_t>(size - 128) * 63 : 0;
    const std::int64_t lines = std::min<std::int64_t>(dataBytes / lineBytes + 1, img.ymax - img.ymin + 1);
    return lines * (std::max(img.xmax + 1, 0) + 64);
}

// DXF text as group pairs, each line ended by CR LF.
struct GroupReader {
    std::string_view rest;
    std::string_view code, value;
    bool line(std::string_view& into) {
        const std::size_t end = rest.find("\r\n");
        if (end == std::string_view::npos) return false;
        into = rest.substr(0, end);
        rest.remove_prefix(end + 2);
        return true;
    }
    bool next() { return line(code) && line(value); }
    bool is(std::string_view c, std::string_view v) const { return code == c && value == v; }
};

bool toInt(std::string_view text, int& value) {
    const char* end = text.data() + text.size();
    const auto [p, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && p == end && !text.empty();
}

// The DXF's comments and traces; false when it is not one ENTITIES section of comments and
// TRACEs on layer 0 with all four corners.
bool readDxf(std::string_view text, std::vector<std::string>& comments, std::vector<Trace>& traces) {
    GroupReader r{text, {}, {}};
    if (!r.next() || !r.is("0", "SECTION") || !r.next() || !r.is("2", "ENTITIES") || !r.next())
        return false;
    while (!r.is("0", "ENDSEC")) {
        if (r.code == "999") {
            comments.emplace_back(r.value);
            if (!r.next()) return false;
            continue;
        }
        if (!r.is("0", "TRACE") || !r.next() || !r.is("8", "0")) return false;
        Trace t;
        bool seen[8] = {};
        for (;;) {
            if (!r.next()) return false;
            if (r.code == "0" || r.code == "999") break;
            int c = 0, v = 0;
            if (!toInt(r.code, c) || !toInt(r.value, v)) return false;
            if (c == 62) t.colour = v;
            else if (c >= 10 && c <= 13) t.x[c - 10] = v, seen[c - 10] = true;
            else if (c >= 20 && c <= 23) t.y[c - 20] = v, seen[c - 16] = true;
            else return false;
        }
        for (bool s : seen)
            if (!s) return false;
        traces.push_back(t);
    }
    return r.next() && r.is("0", "EOF") && r.rest.empty();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzkit::silenceStdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const bool lineMode = size % 2 == 1;
    Image img;
    img.bitsPerPixel = size > 3 ? data[3] : 0;
    img.xmax = word(data, size, 8);
    img.ymin = word(data, size, 6);
    img.ymax = word(data, size, 10);
    img.planes = size > 65 ? data[65] : 0;
    img.bytesPerLine = word(data, size, 66);
    // A file shorter than the 128-byte header, a negative extent and an image of another kind
    // are refused.
    const bool refused = size < 128 || img.xmax > 16000 || img.xmax < 0 || img.ymax < 0 ||
                         img.bitsPerPixel != 1 || (img.planes != 1 && img.planes != 4);
    if (!refused && tracingCost(img, size) > kCostBudget) return -1;

    const std::string base = fuzzkit::scratchDir() + "image";  // no dot: the tracer adds .pcx
    fuzzkit::writeFile(base + ".pcx", data, size);
    const int result = bittrace::getpcx(base.c_str(), lineMode);
    const std::string dxf = fuzzkit::readFile(base + ".dxf");
    fuzzkit::clearScratch();
    if (refused) {
        require(result == bittrace::kRefused, "an image of another kind is refused");
        return 0;
    }
    decode(img, data, size, lineMode);
    require(result == (img.ended ? bittrace::kDataEnded : bittrace::kCompleted),
            "a complete image is completed, one that ends early is reported");
    std::vector<std::string> comments;
    std::vector<Trace> traces;
    require(readDxf(dxf, comments, traces), "the DXF is one ENTITIES section of TRACEs");
    require(comments == img.comments, "every complete scan line is traced, in order");
    require(traces == img.traces, "the TRACEs are the runs of the image");
    return 0;
}
