#include "revshift/shell/drawing_list.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include "platform/screen/bios.h"

namespace revshift {

ColourScheme statusPanelColours = kDefaultColours;

namespace {

constexpr uint16_t kUpperNameKey = 0x314E;
constexpr uint16_t kUpperDateKey = 0x2044;
constexpr uint16_t kUpperSizeKey = 0x1F53;

// Writes `text` from `column` one cell per character, then spaces up to `lastColumn`.
void writeColumnText(const char* text, int column, int lastColumn, int row) {
    for (; *text != '\0'; ++text, ++column) putTextChar(static_cast<uint8_t>(*text), column, row);
    for (; column <= lastColumn; ++column) putTextChar(' ', column, row);
}

// The name as it fits between the markers.
void writeName(const char* name, int column, int lastColumn, int row) {
    char shown[sizeof(dos::FindRecord::name)];
    shortenName(name, lastColumn - column + 1, shown);
    writeColumnText(shown, column, lastColumn, row);
}

void writeEntryColumn(const DrawingEntry& entry, int column, const PickListSettings& s, int row) {
    char text[32];
    switch (column) {
        case nameColumn:
            writeName(entry.found.name, s.left[column] + 1, s.right[column] - 1, row);
            return;
        case dateColumn: formatDosDate(entry.found.date, text); break;
        case sizeColumn: std::snprintf(text, sizeof text, "%" PRIu64, entry.found.size); break;
        default: formatDosTime(entry.found.time, text); break;
    }
    writeColumnText(text, s.left[column], s.right[column], row);
}

void writeMarkers(const DrawingEntry& entry, const PickListSettings& s, int row) {
    putTextChar(entry.tag ? static_cast<uint8_t>(s.leftMarker) : ' ', s.left[nameColumn], row);
    putTextChar(entry.tag ? static_cast<uint8_t>(s.rightMarker) : ' ', s.right[nameColumn], row);
}

void setEveryTag(DrawingEntry* entries, int count, int value) {
    for (int i = 0; i < count; ++i) entries[i].tag = static_cast<uint8_t>(value);
}

bool anyTagged(const DrawingEntry* entries, int count) {
    for (int i = 0; i < count; ++i)
        if (entries[i].tag) return true;
    return false;
}

bool isExitKey(const int* keys, uint16_t key) {
    for (; keys != nullptr && *keys >= 0; ++keys)
        if (*keys == key) return true;
    return false;
}

template <typename T>
int signOf(T first, T second) {
    return first < second ? -1 : first > second ? 1 : 0;
}

const char* const helpText[] = {
    "       REVSHIFT by Quorvane",
    " ",
    " ",
    " Use the space bar to tag the .DWG files to be",
    " converted and press ENTER.  To convert a",
    " single file, simply highlight the desired file",
    " with the cursor keys and press ENTER.",
    " ",
    " ",
    " ",
    " Use ESC to quit processing at any time.      ",
    " If drawings are being converted when ESC is  ",
    " pressed, the current drawing file being      ",
    " processed will not be converted.             ",
    " ",
    " ",
    " ",
    " ",
    nullptr,
};

}  // namespace

void shortenName(const char* text, int width, char* shown) {
    std::snprintf(shown, static_cast<std::size_t>(width) + 1, "%s", text);
    if (width > 0 && std::strlen(text) > static_cast<std::size_t>(width)) shown[width - 1] = '~';
}

DrawingEntry* scanDrawings(const char* pattern, uint8_t attributes, int& count) {
    count = 0;
    dos::FindSearch search;
    dos::FindRecord found;
    if (!dos::findFirst(pattern, attributes, search, found)) return nullptr;
    for (count = 1; count < kMostDrawings && dos::findNext(search, found);) ++count;
    DrawingEntry* entries = new (std::nothrow) DrawingEntry[count]();
    if (entries == nullptr) {
        count = -1;
        return nullptr;
    }
    // The files are found again, as they are now: the list holds those still there.
    int listed = 0;
    for (bool more = dos::findFirst(pattern, attributes, search, found); more && listed < count;
         more = dos::findNext(search, found))
        entries[listed++].found = found;
    count = listed;
    return entries;
}

uint16_t runPickList(DrawingEntry* entries, PickListSettings s, int displayOnly,
                     void (*keyHandler)(uint16_t key)) {
    const int count = s.count;
    const int visible = s.bottom[0] - s.top[0] + 1;
    const bool shortList = count < visible;
    int end = visible;
    if (shortList) {
        end = count;
        for (int k = 0; k < columnCount; ++k) s.bottom[k] = static_cast<uint8_t>(s.top[k] + count - 1);
    }
    if (s.showCursor)
        setCursorShape(6, 7);
    else
        hideCursor();
    gotoXY(s.left[0], s.top[0], 0);
    int barRow = s.top[0];   // the same row in every column
    if (s.clearTagsOnEntry) setEveryTag(entries, count, 0);
    int first = 0;
    for (int i = 0; i < s.startIndex; ++i) {
        if (barRow < s.bottom[0]) {
            ++barRow;
        } else if (end < count) {
            ++first;
            ++end;
        }
    }
    bool redraw = true;
    for (;;) {
        if (shortList) {
            end = count;
            first = 0;
        }
        if (count > 0) {
            for (int i = first; i < end; ++i) {
                const int row = s.top[0] + i - first;
                for (int k = 0; k < columnCount; ++k)
                    if (s.show[k] && redraw) writeEntryColumn(entries[i], k, s, row);
                if (s.leftMarker != 0 || s.rightMarker != 0) writeMarkers(entries[i], s, row);
            }
            for (int k = 0; k < columnCount; ++k)
                if (s.bar[k]) paintBar(s.left[k], barRow, s.right[k], 1);
        }
        if (displayOnly) return 0;

        uint16_t key = readKeyboard(0);
        if (keyHandler != nullptr) keyHandler(key);
        redraw = false;
        if (count > 0) {
            DrawingEntry& current = entries[first + barRow - s.top[0]];
            for (int k = 0; k < columnCount; ++k)
                if (s.bar[k]) paintBar(s.left[k], barRow, s.right[k], 0);
            if (key == s.tagKey) {
                current.tag = !current.tag;
                key = bios::kKeyDown;
            }
            if (key == s.invertKey)
                for (int i = 0; i < count; ++i) entries[i].tag = !entries[i].tag;
            if (key == s.clearKey) setEveryTag(entries, count, 0);
            if (key == s.tagAllKey) setEveryTag(entries, count, 1);
            const EntryComparison sortBy = key == s.dateKey || key == kUpperDateKey ? compareByDate
                                           : key == s.nameKey || key == kUpperNameKey ? compareByName
                                           : key == s.sizeKey || key == kUpperSizeKey ? compareBySize
                                                                                      : nullptr;
            if (sortBy != nullptr) {
                sortEntries(entries, count, sortBy);
                redraw = true;
            }
            if (key == bios::kKeyEnter && !anyTagged(entries, count)) current.tag = 1;
        }
        if (isExitKey(s.exitKeys, key)) return key;

        const int firstBefore = first;
        switch (key) {
            case bios::kKeyHome:
                barRow = s.top[0];
                end = visible;
                first = 0;
                break;
            case bios::kKeyUp:
                if (barRow > s.top[0]) {
                    --barRow;
                } else if (first > 0) {
                    --first;
                    --end;
                }
                break;
            case bios::kKeyPgUp:
                if (barRow != s.top[0]) {
                    barRow = s.top[0];
                } else if (first > visible) {
                    end = first;
                    first -= visible;
                } else {
                    end = visible;
                    first = 0;
                }
                break;
            case bios::kKeyLeft:
            case bios::kKeyRight:
                if (s.returnOnLeftRight) return key;
                break;
            case bios::kKeyEnd:
                barRow = s.bottom[0];
                end = count;
                first = count - visible;
                break;
            case bios::kKeyDown:
                if (barRow < s.bottom[0]) {
                    ++barRow;
                } else if (end < count) {
                    ++first;
                    ++end;
                }
                break;
            case bios::kKeyPgDn:
                if (barRow != s.bottom[0]) {
                    barRow = s.bottom[0];
                } else if (end + visible < count) {
                    end += visible;
                    first += visible;
                } else {
                    end = count;
                    first = count - visible;
                }
                break;
            default:
                break;
        }
        if (first != firstBefore) redraw = true;
    }
}

int sortEntries(DrawingEntry* entries, int count, EntryComparison compare) {
    for (int gap = count; gap > 1;) {
        gap /= 2;
        for (bool swapped = true; swapped;) {
            swapped = false;
            for (int i = 0; i + gap < count; ++i) {
                if (compare(entries[i + gap], entries[i]) < 0) {
                    const DrawingEntry held = entries[i];
                    entries[i] = entries[i + gap];
                    entries[i + gap] = held;
                    swapped = true;
                }
            }
        }
    }
    return 1;
}

int compareByName(const DrawingEntry& first, const DrawingEntry& second) {
    const char* a = first.found.name;
    const char* b = second.found.name;
    for (;; ++a, ++b) {
        auto fold = [](char c) {
            const int byte = static_cast<unsigned char>(c);
            return byte >= 'a' && byte <= 'z' ? byte - 'a' + 'A' : byte;
        };
        if (fold(*a) != fold(*b) || *a == '\0') return fold(*a) - fold(*b);
    }
}

int compareByDate(const DrawingEntry& first, const DrawingEntry& second) {
    return signOf(uint32_t{first.found.date} << 16 | first.found.time,
                  uint32_t{second.found.date} << 16 | second.found.time);
}

int compareBySize(const DrawingEntry& first, const DrawingEntry& second) {
    return signOf(first.found.size, second.found.size);
}

void showHelp(uint16_t key) {
    const ColourScheme saved = videoState.colours;
    if (key == bios::kKeyF1) {
        videoState.colours = statusPanelColours;
        videoState.colours.textBackground = 1;
        videoState.colours.borderBackground = 0;
        videoState.colours.borderForeground = 0x0E;
        drawOffScreen(1);
        openWindow(15, 8, 65, 19, 2, 1);
        printOnBorder(" Press ESC to return ", 0, 1);
        printOnBorder(" UP/DOWN/PGUP/PGDN ", 1, 0);
        printLines(helpText);
        revealScreen(1, 1, 0);
        viewText(helpText, 0, 2, nullptr);
        closeWindow(1);
    }
    videoState.colours = saved;
}

void formatDosDate(uint16_t date, char* buffer) {
    std::snprintf(buffer, 16, "%d-%d-%02d", (date >> 5) & 15, date & 31, ((date >> 9) + 80) % 100);
}

void formatDosTime(uint16_t time, char* buffer) {
    std::snprintf(buffer, 16, "%02d:%02d:%02d", time >> 11, (time >> 5) & 63, (time & 31) * 2);
}

}  // namespace revshift
