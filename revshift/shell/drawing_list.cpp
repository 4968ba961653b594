/*
 * Lists drawing files on a text screen, lets the user tag and sort them, and formats the names,
 * sizes and dates shown. scanDrawings fills an array of entries, and runPickList changes the tags
 * and the order in that same array. Its loop draws, reads a key and handles it; a PickList carries
 * the scroll position, the bar's row and a flag telling whether the column texts must be written
 * again. A key takes the bar off, may tag or sort, may end the list, and only then moves the bar,
 * which the next draw paints.
 */
#include "revshift/shell/drawing_list.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include "platform/files/files.h"
#include "platform/screen/bios.h"
#include "platform/screen/cp437.h"

namespace revshift {

ColourScheme statusPanelColours = kDefaultColours;

namespace {

// A name is never shortened below the width of the list's name column.
constexpr int kShortestName = 12;

// Writes `text` from `column` one cell per character, then spaces up to `lastColumn`.
void writeColumnText(const char* text, int column, int lastColumn, int row) {
    // The text is not cut at lastColumn, so a text that may be too long has to be shortened by the
    // caller. The cast keeps bytes from 0x80 up from turning negative where char is signed.
    for (; *text != '\0'; ++text, ++column) putTextChar(static_cast<uint8_t>(*text), column, row);
    // The spaces wipe what a longer text left in these cells before a sort or a scroll.
    for (; column <= lastColumn; ++column) putTextChar(' ', column, row);
}

// The name as written, in its glyphs, as it fits between the markers.
void writeName(const char* name, int column, int lastColumn, int row) {
    char shown[sizeof(dos::FindRecord::name)];
    // Both end columns count: columns 5 to 16 hold 12 characters.
    shortenName(console::toCodePage437(name).c_str(), lastColumn - column + 1, shown);
    writeColumnText(shown, column, lastColumn, row);
}

void writeEntryColumn(const DrawingEntry& entry, int column, const PickListSettings& s, int row) {
    char text[32];
    switch (column) {
        case kNameColumn:
            // The outermost cells of the name column belong to writeMarkers, so a name gets two
            // characters fewer than the column is wide.
            writeName(entry.found.name, s.left[column] + 1, s.right[column] - 1, row);
            return;
        case kDateColumn: formatDosDate(entry.found.date, text); break;
        case kSizeColumn: formatSize(entry.found.size, s.right[column] - s.left[column] + 1, text); break;
        default: formatDosTime(entry.found.time, text); break;
    }
    writeColumnText(text, s.left[column], s.right[column], row);
}

void writeMarkers(const DrawingEntry& entry, const PickListSettings& s, int row) {
    // The spaces remove the markers of a tag just taken off, or of the entry this row showed
    // before.
    putTextChar(entry.tag ? static_cast<uint8_t>(s.leftMarker) : ' ', s.left[kNameColumn], row);
    putTextChar(entry.tag ? static_cast<uint8_t>(s.rightMarker) : ' ', s.right[kNameColumn], row);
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
    // A null list matches no key; any other needs its negative end mark, or the search would run
    // past it.
    for (; keys != nullptr && *keys >= 0; ++keys)
        if (*keys == key) return true;
    return false;
}

template <typename T>
int signOf(T first, T second) {
    // Compared rather than subtracted, because an unsigned difference wraps around and one of
    // 64-bit sizes does not fit an int.
    return first < second ? -1 : first > second ? 1
                                                : 0;
}

const char* const kHelpText[] = {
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

// The pick list as it runs: its copy of the settings (the bottoms raised for a short list),
// the entries shown and the row of the bar, the same in every column.
struct PickList {
    DrawingEntry* entries;
    PickListSettings s;
    int count;
    // The rows between the caller's top and bottom; on a short list this stays larger than count.
    int visible;
    bool shortList;
    int first = 0;  // the entry on the first row
    int end = 0;    // just past the last entry shown
    int barRow = 0;
    // Concerns the column texts only; the markers and the bar are drawn on each pass.
    bool redraw = true;

    // With first 3, top 5 and barRow 14 the bar is on entry 12.
    int barIndex() const { return first + barRow - s.top[0]; }
};

PickList startPickList(DrawingEntry* entries, const PickListSettings& settings) {
    PickList p{entries, settings, settings.count, settings.bottom[0] - settings.top[0] + 1, false};
    p.shortList = p.count < p.visible;
    p.end = p.visible;
    if (p.shortList) {
        p.end = p.count;
        // The bar must not go below the last entry: top 5 and 3 entries give bottom 7. With no
        // entries the bottom ends up one above the top.
        for (int k = 0; k < kColumnCount; ++k)
            p.s.bottom[k] = static_cast<uint8_t>(p.s.top[k] + p.count - 1);
    }
    if (p.s.showCursor)
        setCursorShape(6, 7);
    else
        hideCursor();
    gotoXY(p.s.left[0], p.s.top[0], 0);
    p.barRow = p.s.top[0];
    if (p.s.clearTagsOnEntry) setEveryTag(entries, p.count, 0);
    // Walks down as the Down key does: with rows 5 to 14, 20 entries and startIndex 12, nine steps
    // reach row 14 and three scroll, so first is 3. Steps past the last entry change nothing.
    for (int i = 0; i < p.s.startIndex; ++i) {
        if (p.barRow < p.s.bottom[0]) {
            ++p.barRow;
        } else if (p.end < p.count) {
            ++p.first;
            ++p.end;
        }
    }
    return p;
}

void paintBars(const PickList& p, int useBar) {
    for (int k = 0; k < kColumnCount; ++k)
        if (p.s.bar[k]) paintBar(p.s.left[k], p.barRow, p.s.right[k], useBar);
}

void drawPickList(PickList& p) {
    // moveBar reckons with the full window height, so End on 3 entries in 10 rows leaves first at
    // -7. It is put right here, before an entry is indexed with it.
    if (p.shortList) {
        p.end = p.count;
        p.first = 0;
    }
    if (p.count == 0) return;
    for (int i = p.first; i < p.end; ++i) {
        const int row = p.s.top[0] + i - p.first;
        for (int k = 0; k < kColumnCount; ++k)
            if (p.s.show[k] && p.redraw) writeEntryColumn(p.entries[i], k, p.s, row);
        // Written even without a redraw, since a tag can change while the rows stay where they
        // are.
        if (p.s.leftMarker != 0 || p.s.rightMarker != 0) writeMarkers(p.entries[i], p.s, row);
    }
    paintBars(p, 1);
}

EntryComparison sortFor(const PickListSettings& s, uint16_t key) {
    // The upper-case letters sort whatever keys the settings name; null means that the key does
    // not sort.
    if (key == s.dateKey || key == bios::kKeyUpperD) return compareByDate;
    if (key == s.nameKey || key == bios::kKeyUpperN) return compareByName;
    if (key == s.sizeKey || key == bios::kKeyUpperS) return compareBySize;
    return nullptr;
}

// Tags and sorts for `key`; returns the key navigation goes on with (the tag key moves down).
uint16_t tagOrSort(PickList& p, uint16_t key) {
    if (p.count == 0) return key;
    // Refers to a place in the array, not to a drawing: after a sort another entry may stand
    // there.
    DrawingEntry& current = p.entries[p.barIndex()];
    // The bar comes off while barRow still holds its old row; after moveBar that row could no
    // longer be found.
    paintBars(p, 0);
    if (key == p.s.tagKey) {
        current.tag = !current.tag;
        key = bios::kKeyDown;
    }
    if (key == p.s.invertKey)
        for (int i = 0; i < p.count; ++i) p.entries[i].tag = !p.entries[i].tag;
    if (key == p.s.clearKey) setEveryTag(p.entries, p.count, 0);
    if (key == p.s.tagAllKey) setEveryTag(p.entries, p.count, 1);
    if (const EntryComparison sortBy = sortFor(p.s, key)) {
        sortEntries(p.entries, p.count, sortBy);
        p.redraw = true;
    }
    // Enter with nothing tagged takes the drawing under the bar, so that a single file needs no
    // tagging.
    if (key == bios::kKeyEnter && !anyTagged(p.entries, p.count)) current.tag = 1;
    return key;
}

void moveBar(PickList& p, uint16_t key) {
    const int top = p.s.top[0];
    const int bottom = p.s.bottom[0];
    switch (key) {
        case bios::kKeyHome:
            p.barRow = top;
            p.end = p.visible;
            p.first = 0;
            break;
        case bios::kKeyUp:
            if (p.barRow > top) {
                --p.barRow;
            } else if (p.first > 0) {
                --p.first;
                --p.end;
            }
            break;
        case bios::kKeyPgUp:
            // The first press goes to the top row, the next one scrolls: with 10 rows and first at
            // 25, entries 15 to 24 are shown.
            if (p.barRow != top) {
                p.barRow = top;
            } else if (p.first > p.visible) {
                p.end = p.first;
                p.first -= p.visible;
            } else {
                p.end = p.visible;
                p.first = 0;
            }
            break;
        case bios::kKeyEnd:
            p.barRow = bottom;
            p.end = p.count;
            p.first = p.count - p.visible;
            break;
        case bios::kKeyDown:
            if (p.barRow < bottom) {
                ++p.barRow;
            } else if (p.end < p.count) {
                ++p.first;
                ++p.end;
            }
            break;
        case bios::kKeyPgDn:
            // Like PgUp, it goes to the edge before it scrolls. The last page is kept full: with
            // 10 rows, 25 entries and end at 20, it shows entries 15 to 24.
            if (p.barRow != bottom) {
                p.barRow = bottom;
            } else if (p.end + p.visible < p.count) {
                p.end += p.visible;
                p.first += p.visible;
            } else {
                p.end = p.count;
                p.first = p.count - p.visible;
            }
            break;
        default:
            break;
    }
}

// Handles one key read; true when the pick list ends on it.
bool handlePickKey(PickList& p, uint16_t key) {
    // Cleared before tagOrSort, which sets it again after a sort; a scroll sets it below.
    p.redraw = false;
    key = tagOrSort(p, key);
    // Tested before moveBar, so that the bar is still on the entry the user chose. A tag key has
    // become kKeyDown by now and is looked up as that.
    if (isExitKey(p.s.exitKeys, key)) return true;
    if ((key == bios::kKeyLeft || key == bios::kKeyRight) && p.s.returnOnLeftRight) return true;
    const int firstBefore = p.first;
    moveBar(p, key);
    if (p.first != firstBefore) p.redraw = true;
    return false;
}

}  // namespace

void shortenName(const char* text, int width, char* shown) {
    // snprintf cuts the text and ends it with a zero; "DRAWING1.DWG" at width 8 becomes
    // "DRAWING1", and then "DRAWING~" below.
    std::snprintf(shown, static_cast<std::size_t>(width) + 1, "%s", text);
    if (width > 0 && std::strlen(text) > static_cast<std::size_t>(width)) shown[width - 1] = '~';
}

std::string fitText(std::string text, std::vector<std::string> names, int width) {
    const std::size_t most = static_cast<std::size_t>(width);
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& name : names) {
        // The names are sorted by length, so the ones after this are no longer either. An empty
        // name, which would be found everywhere, also stops here.
        if (name.size() <= kShortestName) break;
        // A name may occur more than once; later occurrences are shortened only while the text is
        // still too long.
        for (std::size_t at = text.find(name); at != std::string::npos && text.size() > most;
             at = text.find(name, at + 1)) {
            const std::size_t keep = std::max<std::size_t>(kShortestName, name.size() - (text.size() - most));
            std::string shown(keep + 1, '\0');
            shortenName(name.c_str(), static_cast<int>(keep), shown.data());
            shown.resize(keep);
            text.replace(at, name.size(), shown);
        }
    }
    // Reached with a long text when the names were too short or not found in it. The check of most
    // is needed because back() must not be called on an empty string.
    if (text.size() > most) {
        text.resize(most);
        if (most > 0) text.back() = '~';
    }
    return text;
}

void formatSize(uint64_t size, int width, char* buffer) {
    constexpr char kUnits[] = "KMGT";
    std::snprintf(buffer, 24, "%" PRIu64, size);
    for (int u = 0; kUnits[u] != '\0' && std::strlen(buffer) > static_cast<std::size_t>(width); ++u) {
        const uint64_t unit = uint64_t{1} << (10 * (u + 1));
        // Divides the original size each time, so that the rounding up does not add up over the
        // units: 1536 at width 3 becomes "2K". A size too wide even in T is left that wide.
        std::snprintf(buffer, 24, "%" PRIu64 "%c", size / unit + (size % unit != 0), kUnits[u]);
    }
}

DrawingEntry* scanDrawings(const char* pattern, uint8_t attributes, int& count, int* matching) {
    count = 0;
    if (matching != nullptr) *matching = 0;
    dos::FindSearch search;
    dos::FindRecord found;
    if (!dos::findFirst(pattern, attributes, search, found)) return nullptr;
    // Without `matching` the count can stop at the limit of the list; with it the search goes on
    // to the last match.
    int all = 1;
    while ((matching != nullptr || all < kMostDrawings) && all < INT_MAX && dos::findNext(search, found))
        ++all;
    if (matching != nullptr) *matching = all;
    count = std::min(all, kMostDrawings);
    // The parentheses zero the entries, which leaves them untagged.
    DrawingEntry* entries = new (std::nothrow) DrawingEntry[count]();
    if (entries == nullptr) {
        count = -1;
        return nullptr;
    }
    // The files are found again, as they are now: the list holds those still there.
    int listed = 0;
    // The bound on listed matters because files may have been added since the count.
    for (bool more = dos::findFirst(pattern, attributes, search, found); more && listed < count;
         more = dos::findNext(search, found))
        entries[listed++].found = found;
    count = listed;
    return entries;
}

int folderReadError(const char* pattern) {
    DIR* listing = ::opendir(dos::folderToOpen(pattern).c_str());
    if (listing == nullptr) return errno;
    // readdir returns null both at the end and on an error; only errno, cleared beforehand, tells
    // them apart.
    errno = 0;
    while (::readdir(listing) != nullptr) {
    }
    // Saved before closedir, which may change errno.
    const int cause = errno;
    ::closedir(listing);
    return cause;
}

uint16_t runPickList(DrawingEntry* entries, PickListSettings settings, int displayOnly,
                     void (*keyHandler)(uint16_t key), int* barIndex) {
    PickList p = startPickList(entries, settings);
    for (;;) {
        drawPickList(p);
        if (displayOnly) return 0;
        const uint16_t key = readKeyboard(0);
        if (keyHandler != nullptr) keyHandler(key);
        if (handlePickKey(p, key)) {
            if (barIndex != nullptr) *barIndex = p.count > 0 ? p.barIndex() : 0;
            // The key as read, not as tagOrSort changed it.
            return key;
        }
    }
}

int sortEntries(DrawingEntry* entries, int count, EntryComparison compare) {
    for (int gap = count; gap > 1;) {
        // Five entries are sorted with gaps 2 and 1. The passes for a gap repeat until one swaps
        // nothing, so a comparison that put two entries each before the other would never let them
        // end.
        gap /= 2;
        for (bool swapped = true; swapped;) {
            swapped = false;
            for (int i = 0; i + gap < count; ++i) {
                if (compare(entries[i + gap], entries[i]) < 0) {
                    // Whole entries change places, so a tag stays with its drawing.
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
        // Only a to z are folded; other bytes compare by their unsigned value. The terminating
        // zero is below all of them, so a name goes before a longer one that begins with it.
        if (fold(*a) != fold(*b) || *a == '\0') return fold(*a) - fold(*b);
    }
}

int compareByDate(const DrawingEntry& first, const DrawingEntry& second) {
    // The date fills the upper 16 bits, so the time decides only between equal dates.
    return signOf(uint32_t{first.found.date} << 16 | first.found.time,
                  uint32_t{second.found.date} << 16 | second.found.time);
}

int compareBySize(const DrawingEntry& first, const DrawingEntry& second) {
    return signOf(first.found.size, second.found.size);
}

void showHelp(uint16_t key) {
    // The colours are global, so they are put back at the end, after the window is closed with the
    // help colours still set.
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
        printLines(kHelpText);
        revealScreen(1, 1, 0);
        viewText(kHelpText, 0, 2, nullptr);
        closeWindow(1);
    }
    videoState.colours = saved;
}

void formatDosDate(uint16_t date, char* buffer) {
    // The year is counted from 1980: 46 gives 126, shown as 26.
    std::snprintf(buffer, 16, "%d-%d-%02d", (date >> 5) & 15, date & 31, ((date >> 9) + 80) % 100);
}

void formatDosTime(uint16_t time, char* buffer) {
    // Seconds are stored halved, so 29 shows as 58 and odd seconds cannot appear.
    std::snprintf(buffer, 16, "%02d:%02d:%02d", time >> 11, (time >> 5) & 63, (time & 31) * 2);
}

}  // namespace revshift
