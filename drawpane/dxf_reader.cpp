#include "drawpane/dxf_reader.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "platform/win/window.h"

namespace drawpane {

using namespace win;

const KeywordEntry keywordTable[kKeywordCount] = {
    {0, "SECTION"}, {2, "HEADER"},   {0, "ENDSEC"}, {2, "TABLES"},   {0, "TABLE"},
    {2, "VPORT"},   {70, "#"},       {0, "ENDTAB"}, {9, "$EXTMIN"},  {9, "$EXTMAX"},
    {10, "#"},      {20, "#"},       {2, "ENTITIES"}, {11, "#"},     {21, "#"},
    {0, "LINE"},    {0, "ATTDEF"},   {8, "#"},      {40, "#"},       {1, "#"},
    {2, "#"},       {3, "#"},        {50, "#"},     {51, "#"},       {0, "ARC"},
    {0, "POLYLINE"}, {0, "VERTEX"},  {0, "SEQEND"}, {66, "#"},       {41, "#"},
};

DrawingExtents extents;

namespace {

constexpr int kShortLine = 32;

// The C conversions of a decimal number (atof, atol: leading blanks, a sign, digits), with a
// quick path for the plain numbers DXF files hold; anything else goes to the C library.
double toDouble(const char* text) {
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '+' && p[1] != '-') ++p;
    double v = 0;
    const auto r = std::from_chars(p, p + std::strlen(p), v);
    if (r.ec == std::errc() && *r.ptr == '\0') return v;
    return std::strtod(text, nullptr);
}

long toLong(const char* text) {
    const char* p = text;
    while (*p == ' ') ++p;
    long v = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9' && digits < 9) {
        v = v * 10 + (*p++ - '0');
        ++digits;
    }
    if (*p == '\0' && digits > 0) return v;
    return std::strtol(text, nullptr, 10);
}

// What a value search does with a pair of one entry; pairs of entries it has no rule for end
// this round of the search.
enum : int { kSkip = -1, kText = -2 };
struct SearchRule {
    int entry;
    int slot;  // index of the double it is stored into, kSkip or kText
};

constexpr SearchRule kPointRules[] = {
    {kwFirstX, 0}, {kwSecondX, 0}, {kwFirstY, 1}, {kwSecondY, 1}, {kwLayer, kSkip}};
constexpr SearchRule kArcRules[] = {
    {kwFirstX, 0}, {kwSecondX, 0}, {kwFirstY, 1},  {kwSecondY, 1},
    {kwReal40, 2}, {kwAngle50, 3}, {kwAngle51, 4}, {kwLayer, kSkip}};

// Reads pairs from the file position until `needed` values are stored. A pair of another entry
// sends the search back to where it began; when a whole round from there stored nothing, the
// next round would read the same pairs again for ever, so the search ends (back at its start).
void valueSearch(HFILE file, const SearchRule* rules, std::size_t ruleCount, int needed, double* values, char* text) {
    const long start = _llseek(file, 0, FILE_CURRENT);
    char code[kLineBufferBytes];
    char value[kLineBufferBytes];
    int stored = 0;
    int storedBeforeRound = 0;
    while (stored < needed) {
        if (!readGroupLine(code, kLineBufferBytes, file) || !readGroupLine(value, kLineBufferBytes, file)) return;
        const int entry = lookupKeyword(code, value);
        if (entry == -1) continue;
        const SearchRule* rule = nullptr;
        for (std::size_t i = 0; i < ruleCount; ++i)
            if (rules[i].entry == entry) rule = &rules[i];
        if (rule && rule->slot == kSkip) continue;
        if (rule && rule->slot == kText) {
            std::strcpy(text, value);
            ++stored;
        } else if (rule) {
            values[rule->slot] = toDouble(value);
            ++stored;
        } else {
            _llseek(file, start, FILE_BEGIN);
            if (stored == storedBeforeRound) return;
            storedBeforeRound = stored;
        }
    }
}

std::int16_t toLogicalAxis(double v) {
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

}  // namespace

int readGroupLine(char* buffer, int size, HFILE file) {
    const long start = _llseek(file, 0, FILE_CURRENT);
    const int window = size - 1;
    // The window is read in two steps: most lines end within the first few bytes.
    const int first = std::min(window, kShortLine);
    int n = _lread(file, buffer, static_cast<UINT>(first));
    if (n <= 0) return 0;
    const void* lf = std::memchr(buffer, '\n', static_cast<std::size_t>(n));
    if (!lf && n == first && first < window) {
        const int more = _lread(file, buffer + n, static_cast<UINT>(window - n));
        if (more > 0) {
            lf = std::memchr(buffer + n, '\n', static_cast<std::size_t>(more));
            n += more;
        }
    }
    if (lf) {
        const int i = static_cast<int>(static_cast<const char*>(lf) - buffer);
        buffer[i > 0 && buffer[i - 1] == '\r' ? i - 1 : i] = '\0';
        _llseek(file, start + i + 1, FILE_BEGIN);
        return 1;
    }
    buffer[n] = '\0';
    // A shorter window ended at the end of the file: the last line, without its line end.
    if (n == window) MessageBox(GetActiveWindow(), "Didn't hit loop", nullptr, MB_OK);
    return 1;
}

int lookupKeyword(const char* codeLine, const char* valueLine) {
    long code = toLong(codeLine);
    if (code < INT_MIN || code > INT_MAX) code = code < 0 ? INT_MIN : INT_MAX;
    for (int i = 0; i < kKeywordCount; ++i) {
        const KeywordEntry& k = keywordTable[i];
        if (k.code == code && (std::strcmp(k.text, "#") == 0 || std::strcmp(k.text, valueLine) == 0)) return i + 1;
    }
    return -1;
}

void readPoint(HFILE file, double& x, double& y) {
    double v[2] = {x, y};
    valueSearch(file, kPointRules, std::size(kPointRules), 2, v, nullptr);
    x = v[0];
    y = v[1];
}

void readValue(HFILE file, int entry, char* value) {
    const SearchRule rule{entry, kText};
    valueSearch(file, &rule, 1, 1, nullptr, value);
}

void readArcValues(HFILE file, double& x, double& y, double& radius, double& startAngle, double& endAngle) {
    double v[5] = {x, y, radius, startAngle, endAngle};
    valueSearch(file, kArcRules, std::size(kArcRules), 5, v, nullptr);
    x = v[0];
    y = v[1];
    radius = v[2];
    startAngle = v[3];
    endAngle = v[4];
}

void toLogical(double x, double y, std::int16_t& logicalX, std::int16_t& logicalY) {
    logicalX = toLogicalAxis((x - extents.extMinX) / range(extents.extMinX, extents.extMaxX) * kLogicalSize);
    logicalY = toLogicalAxis(kLogicalSize -
                             std::trunc((y - extents.extMinY) / range(extents.extMinY, extents.extMaxY) * kLogicalSize));
}

int readDxfDrawing(const char* path, HDC paintDC, HDC metafileDC, DxfReading& reading) {
    const HFILE probe = _lopen(path, OF_READ);
    if (probe == HFILE_ERROR) {
        reading.cause = GetLastError();
        return dxfNotOpened;
    }
    _lclose(probe);
    return readDxfFile(path, paintDC, metafileDC);
}

int readDxfFile(const char* path, HDC paintDC, HDC metafileDC) {
    const HFILE file = _lopen(path, OF_READ);
    DxfReadState state;
    if (file == HFILE_ERROR) return 1;
    char code[kLineBufferBytes];
    char value[kLineBufferBytes];
    char text[kLineBufferBytes] = "";
    for (;;) {
        MSG msg;
        PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);
        if (!readGroupLine(code, kLineBufferBytes, file) || !readGroupLine(value, kLineBufferBytes, file)) break;
        double x = 0, y = 0;
        switch (lookupKeyword(code, value)) {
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
            case kwExtmin: readPoint(file, extents.extMinX, extents.extMinY); break;
            case kwExtmax:
                readPoint(file, extents.extMaxX, extents.extMaxY);
                widenExtents();
                break;
            case kwEntities: state.inEntities = true; break;
            case kwLine:
                if (!state.inEntities) break;
                readPoint(file, x, y);
                moveBoth(paintDC, metafileDC, x, y);
                readPoint(file, x, y);
                lineBoth(paintDC, metafileDC, x, y);
                break;
            case kwPolyline:
                if (!state.inEntities) break;
                readValue(file, kwLayer, text);
                readValue(file, kwFollow66, text);
                state.vertexCount = 0;
                break;
            case kwVertex:
                if (!state.inEntities) break;
                readPoint(file, x, y);
                if (state.vertexCount == 0) moveBoth(paintDC, metafileDC, x, y);
                else lineBoth(paintDC, metafileDC, x, y);
                ++state.vertexCount;
                break;
            case kwSeqend:
                if (state.inEntities && state.vertexCount > 0) state.vertexCount = 0;
                break;
            case kwAttdef:
                readValue(file, kwLayer, text);
                readPoint(file, x, y);
                readValue(file, kwReal40, text);
                (void)toDouble(text);  // the height: read, not used
                readValue(file, kwText1, text);
                break;
            case kwArc: {
                double radius = 0, startAngle = 0, endAngle = 0;
                readArcValues(file, x, y, radius, startAngle, endAngle);
                break;
            }
            default: break;
        }
    }
    _lclose(file);
    return 1;
}

}  // namespace drawpane
