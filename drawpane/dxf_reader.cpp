#include "drawpane/dxf_reader.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "drawpane/dxf_pairs.h"
#include "drawpane/dxf_whole.h"
#include "platform/win/window.h"

namespace drawpane {

using namespace win;

const KeywordEntry kKeywordTable[kKeywordCount] = {
    {0, "SECTION"},
    {2, "HEADER"},
    {0, "ENDSEC"},
    {2, "TABLES"},
    {0, "TABLE"},
    {2, "VPORT"},
    {70, "#"},
    {0, "ENDTAB"},
    {9, "$EXTMIN"},
    {9, "$EXTMAX"},
    {10, "#"},
    {20, "#"},
    {2, "ENTITIES"},
    {11, "#"},
    {21, "#"},
    {0, "LINE"},
    {0, "ATTDEF"},
    {8, "#"},
    {40, "#"},
    {1, "#"},
    {2, "#"},
    {3, "#"},
    {50, "#"},
    {51, "#"},
    {0, "ARC"},
    {0, "POLYLINE"},
    {0, "VERTEX"},
    {0, "SEQEND"},
    {66, "#"},
    {41, "#"},
};

DrawingExtents extents;

namespace {

constexpr int kShortLine = 32;

// The C conversions of a decimal number (atof, atol: leading blanks, a sign, digits), with a
// quick path for the plain numbers DXF files hold; anything else goes to the C library.
double toDouble(const char* text) {
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    // from_chars takes no leading plus sign, so it is stepped over here. In "+-5" it stays, both
    // conversions then refuse the text, and the result is 0 as with atof.
    if (*p == '+' && p[1] != '-') ++p;
    double v = 0;
    const auto r = std::from_chars(p, p + std::strlen(p), v);
    // Text left after the number, trailing blanks included, or a value out of range goes to
    // strtod, which converts the line afresh from its start.
    if (r.ec == std::errc() && *r.ptr == '\0') return v;
    return std::strtod(text, nullptr);
}

long toLong(const char* text) {
    const char* p = text;
    while (*p == ' ') ++p;
    long v = 0;
    int digits = 0;
    // Nine digits fit a 32-bit long. A sign, a tenth digit or trailing text fails the test below,
    // and strtol then converts the whole line.
    while (*p >= '0' && *p <= '9' && digits < 9) {
        v = v * 10 + (*p++ - '0');
        ++digits;
    }
    if (*p == '\0' && digits > 0) return v;
    return std::strtol(text, nullptr, 10);
}

// What a value search does with a pair of one entry; pairs of entries it has no rule for end
// this round of the search.
enum : int {
    kSkip = -1,
    kText = -2
};
struct SearchRule {
    int entry;
    int slot;  // index of the value it is stored as, kSkip or kText
};

constexpr SearchRule kPointRules[] = {
    {kwFirstX, 0}, {kwSecondX, 0}, {kwFirstY, 1}, {kwSecondY, 1}, {kwLayer, kSkip}};
constexpr SearchRule kArcRules[] = {
    {kwFirstX, 0}, {kwSecondX, 0}, {kwFirstY, 1}, {kwSecondY, 1}, {kwReal40, 2}, {kwAngle50, 3}, {kwAngle51, 4}, {kwLayer, kSkip}};

// Reads pairs from the file position until `needed` values are stored, each handed to
// store(slot, value line). A pair of another entry sends the search back to where it began;
// when a whole round from there stored nothing, the next round would read the same pairs
// again for ever, so the search ends (back at its start).
template <class Store>
void valueSearch(DxfInput& input, const SearchRule* rules, std::size_t ruleCount, int needed, Store store) {
    const long start = _llseek(input.file, 0, FILE_CURRENT);
    char code[kLineBufferBytes];
    char value[kLineBufferBytes];
    // Counts stores, not distinct slots. If a lone group 10 stands before an unrelated table
    // entry, round one stores x and rewinds, round two stores the same x again, and the count of 2
    // ends the search with y still at the caller's value.
    int stored = 0;
    int storedBeforeRound = 0;
    while (stored < needed) {
        if (!readLine(input, code, kLineBufferBytes) || !readLine(input, value, kLineBufferBytes)) return;
        const int entry = lookupKeyword(code, value);
        // Groups the table does not list, such as the z value in group 30, are passed over without
        // ending the round.
        if (entry == -1) continue;
        const SearchRule* rule = nullptr;
        for (std::size_t i = 0; i < ruleCount; ++i)
            if (rules[i].entry == entry) rule = &rules[i];
        if (rule && rule->slot == kSkip) continue;
        if (rule) {
            store(rule->slot, value);
            ++stored;
        } else {
            _llseek(input.file, start, FILE_BEGIN);
            if (stored == storedBeforeRound) return;
            storedBeforeRound = stored;
        }
    }
}

// The numeric searches: values[slot] = the value.
void numberSearch(DxfInput& input, const SearchRule* rules, std::size_t ruleCount, int needed, double* values) {
    valueSearch(input, rules, ruleCount, needed, [values](int slot, const char* value) { values[slot] = toDouble(value); });
}

std::int16_t toLogicalAxis(double v) {
    // NaN is caught here and the range limited below before the cast, because converting a double
    // that does not fit the integer type is undefined in C++.
    if (std::isnan(v)) return 0;
    v = std::trunc(v);
    if (v < INT16_MIN) return INT16_MIN;
    if (v > INT16_MAX) return INT16_MAX;
    return static_cast<std::int16_t>(v);
}

// A zero range (no extents read yet, or a drawing of one point) is taken as one drawing unit.
double range(double min, double max) {
    const double r = max - min;
    return r == 0 ? 1 : r;
}

void moveBoth(HDC paintDC, HDC metafileDC, double x, double y) {
    std::int16_t lx, ly;
    toLogical(x, y, lx, ly);
    MoveTo(paintDC, lx, ly);
    MoveTo(metafileDC, lx, ly);
}

void lineBoth(HDC paintDC, HDC metafileDC, double x, double y) {
    std::int16_t lx, ly;
    toLogical(x, y, lx, ly);
    LineTo(paintDC, lx, ly);
    LineTo(metafileDC, lx, ly);
}

// Extends the shorter side at both ends by half of the longer one: 0 to 100 by 0 to 50 becomes y
// from -50 to 100 with x unchanged. It runs when $EXTMAX is met, so it works with the minimum held
// at that moment.
void widenExtents() {
    const double w = extents.extMaxX - extents.extMinX;
    const double h = extents.extMaxY - extents.extMinY;
    if (h > w) {
        extents.extMinX -= h / 2;
        extents.extMaxX += h / 2;
    } else {
        extents.extMinY -= w / 2;
        extents.extMaxY += w / 2;
    }
}

// Bytes no text DXF holds: NUL and the control characters other than tab, the line and page
// ends and the end-of-file mark (1Ah) old programs put after the last line.
struct BinaryBytes {
    bool is[256];
    constexpr BinaryBytes() : is{} {
        for (int c = 0; c < 0x20; ++c) is[c] = c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r' && c != 0x1A;
    }
};
constexpr BinaryBytes kBinaryBytes;

bool holdsBinary(const char* bytes, int count) {
    for (int i = 0; i < count; ++i)
        if (kBinaryBytes.is[static_cast<unsigned char>(bytes[i])]) return true;
    return false;
}

int notText(DxfInput& input) {
    input.notDxf = true;
    return 0;
}

}  // namespace

int readLine(DxfInput& input, char* buffer, int size) {
    if (input.readError != 0 || (input.notDxf && input.onWindow == DxfInput::stop)) return 0;
    const HFILE file = input.file;
    const long start = _llseek(file, 0, FILE_CURRENT);
    const int window = size - 1;
    // The window is read in two steps: most lines end within the first few bytes.
    const int first = std::min(window, kShortLine);
    int n = _lread(file, buffer, static_cast<UINT>(first));
    const void* lf = n > 0 ? std::memchr(buffer, '\n', static_cast<std::size_t>(n)) : nullptr;
    if (n > 0 && !lf && n == first && first < window) {
        const int more = _lread(file, buffer + n, static_cast<UINT>(window - n));
        if (more > 0) {
            lf = std::memchr(buffer + n, '\n', static_cast<std::size_t>(more));
            n += more;
        } else if (more == HFILE_ERROR) {
            n = HFILE_ERROR;
        }
    }
    if (n == HFILE_ERROR) input.readError = GetLastError();
    if (n <= 0) return 0;
    const bool stops = input.onWindow == DxfInput::stop;
    if (lf) {
        const int i = static_cast<int>(static_cast<const char*>(lf) - buffer);
        if (stops && holdsBinary(buffer, i)) return notText(input);
        buffer[i > 0 && buffer[i - 1] == '\r' ? i - 1 : i] = '\0';
        _llseek(file, start + i + 1, FILE_BEGIN);
        ++input.lines;
        return 1;
    }
    buffer[n] = '\0';
    if ((stops || n == window) && holdsBinary(buffer, n)) {
        if (stops) return notText(input);
        const bool firstWindow = !input.notDxf;
        input.notDxf = true;
        if (input.onWindow == DxfInput::boxEach || firstWindow) MessageBox(GetActiveWindow(), "Didn't hit loop", nullptr, MB_OK);
        return 1;
    }
    ++input.lines;
    // A shorter window ended at the end of the file: the last line, without its line end.
    if (n < window) return 1;
    // A longer line: the window keeps its start, the rest is passed over to the line end.
    char rest[kLineBufferBytes];
    long at = start + n;
    for (;;) {
        const int got = _lread(file, rest, sizeof rest);
        if (got == HFILE_ERROR) input.readError = GetLastError();
        if (got <= 0) return 1;
        const void* end = std::memchr(rest, '\n', static_cast<std::size_t>(got));
        const int used = end ? static_cast<int>(static_cast<const char*>(end) - rest) : got;
        if (stops && holdsBinary(rest, used)) return notText(input);
        if (end) {
            if (at == start + n && used == 0 && buffer[n - 1] == '\r') buffer[n - 1] = '\0';  // CR LF just past the window
            _llseek(file, at + used + 1, FILE_BEGIN);
            return 1;
        }
        at += got;
    }
}

int lookupKeyword(const char* codeLine, const char* valueLine) {
    long code = toLong(codeLine);
    if (code < INT_MIN || code > INT_MAX) code = code < 0 ? INT_MIN : INT_MAX;
    for (int i = 0; i < kKeywordCount; ++i) {
        const KeywordEntry& k = kKeywordTable[i];
        if (k.code == code && (std::strcmp(k.text, "#") == 0 || std::strcmp(k.text, valueLine) == 0)) return i + 1;
    }
    return -1;
}

void readPoint(DxfInput& input, double& x, double& y) {
    // Starting from the caller's values leaves a coordinate unchanged when the search does not
    // find it.
    double v[2] = {x, y};
    numberSearch(input, kPointRules, std::size(kPointRules), 2, v);
    x = v[0];
    y = v[1];
}

void readValue(DxfInput& input, int entry, char* value) {
    const SearchRule rule{entry, kText};
    valueSearch(input, &rule, 1, 1, [value](int, const char* line) { std::memcpy(value, line, std::strlen(line) + 1); });
}

void readArcValues(DxfInput& input, double& x, double& y, double& radius, double& startAngle, double& endAngle) {
    double v[5] = {x, y, radius, startAngle, endAngle};
    numberSearch(input, kArcRules, std::size(kArcRules), 5, v);
    x = v[0];
    y = v[1];
    radius = v[2];
    startAngle = v[3];
    endAngle = v[4];
}

void toLogical(double x, double y, std::int16_t& logicalX, std::int16_t& logicalY) {
    logicalX = toLogicalAxis((x - extents.extMinX) / range(extents.extMinX, extents.extMaxX) * kLogicalSize);
    // The scaled y is truncated before it is taken from 1000, which turns the axis downwards. With
    // extents of 0 to 100 both ways, the point (25, 25) becomes 250 and 750.
    logicalY = toLogicalAxis(kLogicalSize -
                             std::trunc((y - extents.extMinY) / range(extents.extMinY, extents.extMaxY) * kLogicalSize));
}

namespace {

// The described main loop over an open input; counts what it draws and skips in ENTITIES.
void readLines(DxfInput& input, HDC paintDC, HDC metafileDC, DxfReading& counts) {
    DxfReadState state;
    char code[kLineBufferBytes];
    char value[kLineBufferBytes];
    char text[kLineBufferBytes] = "";
    for (;;) {
        MSG msg;
        PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);
        if (!readLine(input, code, kLineBufferBytes) || !readLine(input, value, kLineBufferBytes)) break;
        double x = 0, y = 0;
        const int entry = lookupKeyword(code, value);
        switch (entry) {
            case kwSection: state.inSection = true; break;
            case kwHeader: state.inHeader = true; break;
            case kwEndsec:
                state.inSection = false;
                if (state.inHeader) state.inHeader = false;
                else if (state.inEntities) state.inEntities = false;
                else if (state.inTables) state.inTables = false;
                break;
            case kwTables: state.inTables = true; break;
            case kwTable: state.inTable = true; break;
            case kwEndtab: state.inTable = false; break;
            case kwExtmin: readPoint(input, extents.extMinX, extents.extMinY); break;
            case kwExtmax:
                readPoint(input, extents.extMaxX, extents.extMaxY);
                widenExtents();
                break;
            case kwEntities: state.inEntities = true; break;
            case kwLine:
                if (!state.inEntities) break;
                readPoint(input, x, y);
                moveBoth(paintDC, metafileDC, x, y);
                readPoint(input, x, y);
                lineBoth(paintDC, metafileDC, x, y);
                ++counts.drawn;
                ++counts.drawnKinds["LINE"];
                break;
            case kwPolyline:
                if (!state.inEntities) break;
                readValue(input, kwLayer, text);
                readValue(input, kwFollow66, text);
                state.vertexCount = 0;
                ++counts.drawn;
                ++counts.drawnKinds["POLYLINE"];
                break;
            case kwVertex:
                if (!state.inEntities) break;
                readPoint(input, x, y);
                if (state.vertexCount == 0) moveBoth(paintDC, metafileDC, x, y);
                else lineBoth(paintDC, metafileDC, x, y);
                ++state.vertexCount;
                break;
            case kwSeqend:
                if (state.inEntities && state.vertexCount > 0) state.vertexCount = 0;
                break;
            case kwAttdef:
                readValue(input, kwLayer, text);
                readPoint(input, x, y);
                readValue(input, kwReal40, text);
                (void)toDouble(text);  // the height: read, not used
                readValue(input, kwText1, text);
                if (state.inEntities) ++counts.skipped, ++counts.skippedKinds["ATTDEF"];
                break;
            case kwArc: {
                double radius = 0, startAngle = 0, endAngle = 0;
                readArcValues(input, x, y, radius, startAngle, endAngle);
                if (state.inEntities) ++counts.skipped, ++counts.skippedKinds["ARC"];
                break;
            }
            default:
                // Any other entity of ENTITIES (the end of file mark is none, an insert's attributes
                // are part of it).
                if (entry == -1 && state.inEntities && toLong(code) == 0 && std::strcmp(value, "EOF") != 0 &&
                    std::strcmp(value, "ATTRIB") != 0)
                    ++counts.skipped, ++counts.skippedKinds[value];
                break;
        }
    }
}

}  // namespace

int readDxfDrawing(const char* path, HDC paintDC, HDC metafileDC, DxfReading& reading) {
    reading.cause = 0;
    reading.drawn = reading.skipped = 0;
    reading.drawnKinds.clear();
    reading.skippedKinds.clear();
    const HFILE file = _lopen(path, OF_READ);
    if (file == HFILE_ERROR) {
        reading.cause = GetLastError();
        return dxfNotOpened;
    }
    DxfInput input{file, DxfInput::stop};
    const bool dxf = beginDxf(input);
    reading.binary = input.binary;
    if (!dxf || (input.binary && !reading.whole)) {
        // nothing read: not a DXF file, or a binary one the lines reading cannot take
    } else if (reading.whole) {
        reading.path = path;
        readWholeDrawing(input, paintDC, metafileDC, reading);
        reading.nonNumbers = input.nonNumbers;
        reading.firstNonNumber = input.firstNonNumber;
    } else {
        readLines(input, paintDC, metafileDC, reading);
        reading.mapped = extents;
    }
    _lclose(file);
    if (input.readError != 0) {
        reading.cause = input.readError;
        return dxfReadFailed;
    }
    if (input.notDxf) return dxfNotDxf;
    return input.binary && !reading.whole ? dxfBinaryDxf : dxfRead;
}

std::string readingFaults(const DxfReading& reading) {
    const char* unit = reading.binary ? "byte" : "line";
    std::string text;
    char part[160];
    if (reading.endsEarly > 0) {
        std::snprintf(part, sizeof part, "ends before its end at %s %ld", unit, reading.endsEarly);
        text = part;
    }
    if (reading.nonNumbers > 0) {
        if (reading.nonNumbers == 1)
            std::snprintf(part, sizeof part, "1 value that is not a number skipped, at %s %ld", unit, reading.firstNonNumber);
        else
            std::snprintf(part, sizeof part, "%ld values that are not numbers skipped, first at %s %ld", reading.nonNumbers, unit,
                          reading.firstNonNumber);
        text += (text.empty() ? "" : "; ") + std::string(part);
    }
    return text;
}

std::string kindCountsText(const KindCounts& counts) {
    std::vector<std::pair<std::string, long>> kinds(counts.begin(), counts.end());
    std::stable_sort(kinds.begin(), kinds.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::string text;
    for (const auto& [kind, n] : kinds) text += (text.empty() ? "" : ", ") + std::to_string(n) + " " + (kind.empty() ? "(unnamed)" : kind);
    return text;
}

int readDxfFile(const char* path, HDC paintDC, HDC metafileDC) {
    const HFILE file = _lopen(path, OF_READ);
    if (file == HFILE_ERROR) return 1;
    DxfInput input{file, DxfInput::boxFirst};
    DxfReading counts;
    readLines(input, paintDC, metafileDC, counts);
    _lclose(file);
    return 1;
}

}  // namespace drawpane
