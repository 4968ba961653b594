// The list of drawings: the scan of the directory, the pick list in which the user tags and
// sorts drawings, and the help window of its key handler.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "platform/dos/directory.h"
#include "revshift/textwin/textwin.h"

namespace revshift {

struct DrawingEntry {
    uint8_t tag;            // non-zero: tagged for conversion
    dos::FindRecord found;  // attribute, packed time and date, size, name as on disk
};

// Columns of the pick list: 0 name, 1 date, 2 size, 3 time. Positions are screen columns
// and rows.
enum {
    kNameColumn,
    kDateColumn,
    kSizeColumn,
    kTimeColumn,
    kColumnCount
};

struct PickListSettings {
    uint8_t left[kColumnCount];
    uint8_t top[kColumnCount];
    uint8_t right[kColumnCount];
    uint8_t bottom[kColumnCount];
    uint8_t clearTagsOnEntry;
    uint8_t showCursor;
    uint8_t returnOnLeftRight;
    int startIndex;              // the bar starts this many entries down
    uint8_t show[kColumnCount];  // write the column's texts
    uint8_t bar[kColumnCount];   // show the bar across the column
    uint16_t invertKey;
    int count;
    uint16_t leftMarker;  // written just left and right of a tagged name; 0 none
    uint16_t rightMarker;
    uint16_t nameKey;
    uint16_t dateKey;
    uint16_t sizeKey;
    uint16_t tagKey;
    uint16_t tagAllKey;
    uint16_t clearKey;
    const int* exitKeys;  // ended by a negative value
};

// At most this many drawings are listed.
constexpr int kMostDrawings = 250;

// The colours the shell keeps after drawing its status panel; the help window starts from
// them.
extern ColourScheme statusPanelColours;

// The regular files matching `pattern`, at most kMostDrawings, in name order, untagged.
// `count` gets their number, or -1 when the array cannot be allocated; null when there are
// none. `matching`, when given, gets the number of files that match, listed or not. The array
// is released with delete[].
DrawingEntry* scanDrawings(const char* pattern, uint8_t attributes, int& count,
                           int* matching = nullptr);
// 0 when the folder of `pattern` can be read, else the cause (an errno value).
int folderReadError(const char* pattern);

// Shows the entries in the columns of `settings` and, unless `displayOnly`, lets the user move
// the bar, tag and sort until a key of the exit list; returns that key. `keyHandler`, when
// given, sees every key read before it is handled. `barIndex`, when given, gets the index of
// the entry under the bar when the list ended.
uint16_t runPickList(DrawingEntry* entries, PickListSettings settings, int displayOnly,
                     void (*keyHandler)(uint16_t key), int* barIndex = nullptr);

using EntryComparison = int (*)(const DrawingEntry& first, const DrawingEntry& second);

// Ascending Shell sort with halving gaps (equal entries in no particular order); returns 1.
int sortEntries(DrawingEntry* entries, int count, EntryComparison compare);
// Negative when `first` goes before `second`.
int compareByName(const DrawingEntry& first, const DrawingEntry& second);
int compareByDate(const DrawingEntry& first, const DrawingEntry& second);
int compareBySize(const DrawingEntry& first, const DrawingEntry& second);

// The pick list's key handler: F1 opens the help window until Esc.
void showHelp(uint16_t key);

// `text` cut to `width` characters, a cut one ending in "~"; `shown` holds width + 1.
void shortenName(const char* text, int width, char* shown);

// `text` made at most `width` characters long: the `names` found in it are shortened with "~",
// the longest first and none below the width of the name column, so that the rest of the text
// stays whole; only when that is not enough is the text itself cut at its end. The text and
// the names are code page 437, one byte per character.
std::string fitText(std::string text, std::vector<std::string> names, int width);

// The size as it fits `width` characters: in bytes, else in K, M, G or T (units of 1024,
// rounded up). `buffer` holds at least 24 characters.
void formatSize(uint64_t size, int width, char* buffer);

// "12-22-26" (month, day, two-digit year) and "09:05:58" of DOS packed values; `buffer`
// holds at least 16 characters.
void formatDosDate(uint16_t date, char* buffer);
void formatDosTime(uint16_t time, char* buffer);

}  // namespace revshift
