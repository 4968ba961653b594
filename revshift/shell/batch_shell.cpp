#include "revshift/shell/batch_shell.h"

#include <algorithm>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstring>
#include "platform/dos/breaks.h"
#include "platform/dos/directory.h"
#include "platform/screen/bios.h"
#include "platform/screen/console.h"
#include "platform/screen/cp437.h"
#include "revshift/shell/convert_step.h"
#include "revshift/shell/drawing_list.h"
#include "revshift/textwin/textwin.h"

namespace revshift {

std::time_t (*batchClock)(std::time_t*) = std::time;
uint64_t (*freeSpaceHere)() = [] { return dos::freeSpace("."); };

namespace {

constexpr uint8_t kStatusPanelMark = 0x48;
constexpr int kExitStatus = 1;
constexpr int kFatalStatus = 255;
constexpr int kStatusWidth = 21;    // the status panel's text columns
constexpr int kWidestMessage = 77;  // a box of 80 columns

// ColourScheme fields: text foreground, text background, border background, border
// foreground, bar foreground, bar background.
constexpr ColourScheme kPlainColours = {7, 0, 0, 7, 0, 7};
constexpr ColourScheme kFrameColours = {7, 1, 0, 0x0B, 0, 7};
constexpr ColourScheme kPanelColours = {0x0F, 0, 0, 0x0B, 0x0F, 0};
constexpr ColourScheme kListHeaderColours = {0x0F, 0, 1, 0x0B, 0x0F, 0};
constexpr ColourScheme kListColours = {0x0F, 1, 1, 0x0B, 0, 4};
constexpr ColourScheme kPickListColours = {0x0F, 1, 7, 4, 0, 4};
constexpr ColourScheme kMemoryFailureColours = {7, 0, 7, 7, 0x0F, 0};

const char* const kInformation[] = {
    " Converts AutoCAD drawings",
    " of Release 11, 9, 2.6 and",
    " 2.5 to Release 10 form.",
};

const char* const kKeyList[] = {
    " F1    - Help          ",
    " F5    - Clear tags    ",
    " F6    - Invert tags   ",
    " F10   - Tag all       ",
    " N     - Sort by Name  ",
    " D     - Sort by Date  ",
    " S     - Sort by Size  ",
    " SPACE - Tag a file    ",
    " ESC   - Quit          ",
    " ENTER - GO!           ",
};

const char kListHeader[] = "     NAME        SIZE      DATE     TIME";
const char kSelectDrawings[] = "\xAE SELECT DRAWINGS \xAF";
// The rules stand in the gaps between the fields of pickListSettings: 21|22|23, 31|32|33 and
// 40|41|42. Moving a field means moving its rule.
constexpr int kRuleColumns[] = {22, 32, 41};
// Ctrl-C leaves the list as Escape does.
const int kExitKeys[] = {bios::kKeyEsc, bios::kKeyEnter, bios::kKeyTab, bios::kKeyCtrlC, -1};

int stopSignal = 0;  // a termination request or hang-up that stopped the batch

// The drawings listed: the names a message may hold; and how many of the folder match.
const DrawingEntry* listedEntries = nullptr;
int listedCount = 0;
int matchingCount = 0;

// The time message boxes waited for their key while a batch ran: not counted as its work.
struct BoxWaits {
    bool timed = false;
    std::time_t seconds = 0;
} boxWaits;

// A row of border characters from `left` to `right`, `first` and `last` at its ends.
void borderRow(int row, int left, int right, uint8_t first, uint8_t middle, uint8_t last) {
    putBorderChar(first, left, row);
    for (int column = left + 1; column < right; ++column) putBorderChar(middle, column, row);
    putBorderChar(last, right, row);
}

void drawInformationPanel() {
    videoState.colours = kPanelColours;
    openWindow(1, 21, 28, 25, 0, 1);
    for (int i = 0; i < 3; ++i) printAt(kInformation[i], i + 1, 1, 1);
    putBorderChar(0xCC, 1, 21);
    putBorderChar(0xCA, 28, 25);
}

// The colours kept here in statusPanelColours are the ones redrawList and runPass return to after
// using the list's. The ten key lines start at window row 6, screen row 7, and so fill screen rows
// 7 to 16, between the two cross rules on 6 and 17.
void drawStatusPanel() {
    videoState.colours = kPanelColours;
    openWindow(57, 1, 80, 25, 0, 1);
    videoState.currentWindow->mark = kStatusPanelMark;
    statusPanelColours = videoState.colours;
    for (int i = 0; i < 10; ++i) printAt(kKeyList[i], 6 + i, 1, 1);
    putBorderChar(0xCB, 57, 1);
    borderRow(6, 57, 80, 0xCC, 0xCD, 0xB9);
    borderRow(17, 57, 80, 0xCC, 0xCD, 0xB9);
    putBorderChar(0xCA, 57, 25);
}

// The two windows share row 5: the list opens second, its top border over the header's bottom one,
// and the corners are then overwritten to join them. Rows 6 to 19 are the 14 rows the pick list
// uses.
void drawListWindows() {
    videoState.colours = kListHeaderColours;
    openWindow(7, 3, 50, 5, 1, 1);
    printAt(kListHeader, 4, 8, 0);
    videoState.colours = kListColours;
    openWindow(7, 5, 50, 20, 1, 1);
    putBorderChar(0xCC, 7, 5);
    putBorderChar(0xB9, 50, 5);
    for (int column : kRuleColumns) {
        putBorderChar(0xCB, column, 5);
        for (int row = 6; row <= 19; ++row) putBorderChar(0xBA, column, row);
        putBorderChar(0xCA, column, 20);
    }
}

// The order matters: the frame covers all 80 by 25 cells, so it comes first and the panels are
// drawn over it.
void drawScreenLayout() {
    videoState.colours = kFrameColours;
    openWindow(1, 1, 80, 25, 0, 1);
    fillWindowPattern(1);
    drawInformationPanel();
    drawStatusPanel();
    drawListWindows();
}

// The arrays are indexed by field, not by place on the screen: field 2 (columns 23 to 31) stands
// to the left of field 1 (33 to 40).
PickListSettings pickListSettings(int count) {
    PickListSettings s{};
    const uint8_t left[] = {8, 33, 23, 42};
    const uint8_t right[] = {21, 40, 31, 49};
    for (int k = 0; k < kColumnCount; ++k) {
        s.left[k] = left[k];
        s.right[k] = right[k];
        s.top[k] = 6;
        s.bottom[k] = 19;
        s.show[k] = 1;
        s.bar[k] = 1;
    }
    s.clearTagsOnEntry = 1;
    s.invertKey = bios::kKeyF6;
    s.count = count;
    s.leftMarker = 0x10;
    s.rightMarker = 0x11;
    s.nameKey = bios::kKeyLowerN;
    s.dateKey = bios::kKeyLowerD;
    s.sizeKey = bios::kKeyLowerS;
    s.tagKey = bios::kKeySpace;
    s.tagAllKey = bios::kKeyF10;
    s.clearKey = bios::kKeyF5;
    s.exitKeys = kExitKeys;
    return s;
}

// The list as it stands, tags kept, nothing read: with the bar on entry `bar`, or without a
// bar when it is negative. In the pick-list colours, the shell's afterwards.
void redrawList(DrawingEntry* entries, PickListSettings settings, int bar) {
    // `settings` is a copy, so neither this nor the cleared bar flags reach the settings of the
    // next real pick list.
    settings.clearTagsOnEntry = 0;
    if (bar >= 0)
        settings.startIndex = bar;
    else
        for (uint8_t& b : settings.bar) b = 0;
    videoState.colours = kPickListColours;
    runPickList(entries, settings, 1, nullptr);
    videoState.colours = statusPanelColours;
}

// Runs `write` with the status panel as the current window.
template <typename Write>
void inStatusPanel(Write write) {
    // Follows the `older` links down from the current window to the marked one. Without such a
    // window `write` is not called at all; otherwise the window that was current becomes so again.
    TextWindow* remembered = videoState.currentWindow;
    TextWindow* panel = remembered;
    while (panel != nullptr && panel->mark != kStatusPanelMark) panel = panel->older;
    if (panel == nullptr) return;
    videoState.currentWindow = panel;
    write();
    videoState.currentWindow = remembered;
}

// Window-relative `row` of the current window: 21 spaces centred, then `text` centred.
void statusLine(int row, const char* text) {
    // The blanks go first because a short text would leave the ends of a longer one standing on
    // both sides.
    char blank[kStatusWidth + 1];
    std::memset(blank, ' ', kStatusWidth);
    blank[kStatusWidth] = '\0';
    gotoXY(1, row, 1);
    printCentred(blank, 0);
    printCentred(text, 0);
}

void showConverting(const char* name) {
    char shown[kStatusWidth + 1];
    // Converted before it is shortened: in code page 437 a character is one byte, so 21 bytes are
    // 21 columns.
    shortenName(console::toCodePage437(name).c_str(), kStatusWidth, shown);
    inStatusPanel([&] {
        statusLine(2, " Converting: ");
        statusLine(3, shown);
    });
}

// readKeyboard(1) only looks and gives 0 when no key waits; readKeyboard(0) takes the key. Looking
// first keeps this from blocking on an empty keyboard.
void discardWaitingKeys() {
    while (readKeyboard(1) != 0) readKeyboard(0);
}

bool cancelRequested() {
    if (const int signal = dos::takeBreakSignal()) {
        stopSignal = signal;  // no box: nobody may be there to acknowledge it
        return true;
    }
    const uint16_t key = readKeyboard(1);
    discardWaitingKeys();
    if (key != bios::kKeyEsc && key != bios::kKeyCtrlC) return false;
    showMessage(" Escape key pressed -> File processing cancelled ");
    discardWaitingKeys();
    return true;
}

void putBackScreen() {
    releaseAllWindows();
    videoState.colours = kPlainColours;
    blankScreen();
    restoreDosScreen();
}

// The screen is put back first, since nothing here runs after the raise. With the default action
// restored, the parent process sees a death by that signal; should raise return, the exit status
// follows the shells' convention, 143 for SIGTERM (15).
[[noreturn]] void endBySignal(int signal, DrawingEntry* entries) {
    delete[] entries;
    putBackScreen();
    console::stopTerminal();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    std::_Exit(128 + signal);
}

// What a batch did, for its report.
struct BatchOutcome {
    int converted = 0;
    int left = 0;  // tagged drawings after the one that ended the batch, still tagged
};

void reportBatch(int converted, long seconds) {
    if (converted == 0) {
        showMessage(" No drawings were converted ");
        return;
    }
    char elapsed[32];
    std::snprintf(elapsed, sizeof elapsed, "%02ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    char text[96];
    std::snprintf(text, sizeof text,
                  converted > 1 ? " Converted %d drawings. Elapsed time of %s "
                                : " Converted %d drawing. Elapsed time of %s ",
                  converted, elapsed);
    showMessage(text);
}

// A box saying `count`, in the plural or the singular form, when it is not 0.
void showCount(int count, const char* plural, const char* singular) {
    if (count <= 0) return;
    char text[96];
    std::snprintf(text, sizeof text, count > 1 ? plural : singular, count);
    showMessage(text);
}

// After the report: the tagged drawings a batch ended before, and the drawings of the folder
// beyond the list's limit.
void reportLeftOut(int left) {
    showCount(left, " %d tagged drawings were not converted; their tags stay: ENTER goes on ",
              " %d tagged drawing was not converted; its tag stays: ENTER goes on ");
    showCount(matchingCount - listedCount,
              " %d drawings here are not in the list; revshift -r . converts them all ",
              " %d drawing here is not in the list; revshift -r . converts it ");
}

// In the status panel's last free row: how many drawings of the folder the list shows, when
// the list's limit left some out.
void showListedCount() {
    if (matchingCount <= listedCount) return;
    char text[48], shown[kStatusWidth + 1];
    std::snprintf(text, sizeof text, "%d of %d shown", listedCount, matchingCount);
    shortenName(text, kStatusWidth, shown);
    inStatusPanel([&] { statusLine(4, shown); });
}

// Converts the tagged entries in list order. `bar` gets the index of the last one converted,
// and is left as it was when none is. A batch ended by a drawing that cannot be converted
// (not Escape) untags the drawings up to it and leaves the rest tagged.
BatchOutcome convertTagged(DrawingEntry* entries, const PickListSettings& settings, int& bar) {
    BatchOutcome outcome;
    int& converted = outcome.converted;
    bool goOn = true;
    int failedAt = -1;
    for (int i = 0; i < settings.count && goOn; ++i) {
        DrawingEntry& entry = entries[i];
        if (!entry.tag) continue;
        if (entry.found.size == 0) {
            char text[sizeof entry.found.name + 48];
            std::snprintf(text, sizeof text, " %s has zero length - bad .DWG file", entry.found.name);
            showMessage(text);
            entry.tag = 0;
            continue;
        }
        showConverting(entry.found.name);
        redrawList(entries, settings, i);
        console::showPage();  // the conversion reads no keys for a while

        dos::holdBreaks();
        const StepReport step = convertInPlace(entry.found.name, cancelRequested);
        // The step ends right after it says anything: its boxes come now, over the screen it
        // ran on (blanked first when memory ran out).
        if (step.result == stepNoMemory) ::blankScreen();
        for (const std::string& text : step.messages) showMessage(text.c_str());
        dos::releaseBreaks();
        const int result = step.result;
        if (const int signal = dos::takeBreakSignal()) stopSignal = signal;
        if (stopSignal != 0) break;

        switch (result) {
            case stepConverted:
            case stepConvertedNotFlushed:  // said in its box; converted all the same
            case stepPassedThrough:
                ++converted;
                bar = i;
                dos::lookUpFile(entry.found.name, entry.found);
                redrawList(entries, settings, -1);
                break;
            case stepCancelled:
                goOn = false;
                break;
            case stepFailed:
                goOn = false;
                failedAt = i;
                break;
            case stepZeroLength:
                entry.tag = 0;
                break;
            default:  // no memory, no backup, gone: the next drawing
                break;
        }
    }
    if (failedAt < 0 || stopSignal != 0) return outcome;
    for (int j = 0; j < settings.count; ++j) {
        if (j <= failedAt) entries[j].tag = 0;
        else if (entries[j].tag) ++outcome.left;
    }
    return outcome;
}

// One pass: the pick list until Esc, Enter or Tab, the space check and the batch. Returns the
// key that ended the pick list. `keepTags`: the pick list starts with the tags as they are.
uint16_t runPass(DrawingEntry* entries, PickListSettings& settings, bool& keepTags) {
    const uint64_t freeBytes = freeSpaceHere();
    uint16_t key;
    for (;;) {
        videoState.colours = kPickListColours;
        PickListSettings pass = settings;
        if (keepTags) pass.clearTagsOnEntry = 0;
        keepTags = false;
        key = runPickList(entries, pass, 0, showHelp, &settings.startIndex);
        videoState.colours = statusPanelColours;
        if (key == bios::kKeyEsc || key == bios::kKeyCtrlC) return bios::kKeyEsc;
        uint64_t needed = 0;
        for (int i = 0; i < settings.count; ++i)
            if (entries[i].tag) needed += entries[i].found.size;
        if (needed < freeBytes) break;
        char text[128];
        std::snprintf(text, sizeof text,
                      "Insufficient disk space! %" PRIu64 " needed with %" PRIu64 " available",
                      needed, freeBytes);
        showMessage(text);
    }
    boxWaits = {true, 0};
    const std::time_t start = batchClock(nullptr);
    int bar = settings.startIndex;
    const BatchOutcome outcome = convertTagged(entries, settings, bar);
    const std::time_t end = batchClock(nullptr);
    const std::time_t waited = boxWaits.seconds;
    boxWaits = {};
    if (stopSignal != 0) endBySignal(stopSignal, entries);
    settings.startIndex = bar;
    if (outcome.left > 0) redrawList(entries, settings, -1);  // the tags that stay
    reportBatch(outcome.converted,
                std::max(0L, static_cast<long>(std::difftime(end, start)) - static_cast<long>(waited)));
    reportLeftOut(outcome.left);
    keepTags = outcome.left > 0;
    return key;
}

// The message as written, its names shortened so that the box fits the screen.
std::string messageShown(const char* text) {
    std::string shown = console::toCodePage437(text[0] != '\0' ? text : "BUFFER IS EMPTY");
    if (shown.size() <= kWidestMessage) return shown;
    // A message may name a drawing or its backup, so both are offered for shortening, in the same
    // code page as the text or they would not match it.
    std::vector<std::string> names;
    for (int i = 0; i < listedCount; ++i) {
        names.push_back(console::toCodePage437(listedEntries[i].found.name));
        names.push_back(console::toCodePage437(backupNameFor(listedEntries[i].found.name)));
    }
    return fitText(shown, names, kWidestMessage);
}

}  // namespace

void showMessage(const char* text) {
    const std::string message = messageShown(text);
    const char* shown = message.c_str();
    const int h = static_cast<int>(message.size()) / 2;
    const ColourScheme saved = videoState.colours;
    hideCursor();
    drawOffScreen(1);
    videoState.colours = {0x0F, 1, saved.borderBackground, 0x0F, 0, 4};
    openWindow(40 - h, 11, 42 + h, 13, 1, 1);
    printCentred(shown, 0);
    revealScreen(1, 1, 0);
    printOnBorder(" Press any key ", 1, 1);
    if (boxWaits.timed) {
        const std::time_t asked = batchClock(nullptr);
        readKeyboard(0);
        boxWaits.seconds += static_cast<std::time_t>(std::difftime(batchClock(nullptr), asked));
    } else {
        readKeyboard(0);
    }
    videoState.colours = saved;
    closeWindow(1);
}

void showStatus(const char* text) {
    inStatusPanel([&] {
        // Clears the drawing name that showConverting may have left on this row.
        statusLine(2, text);
        statusLine(3, "");
    });
}

void showFolderUnreadable(int cause) {
    char reason[kStatusWidth + 1];
    shortenName(console::toCodePage437(std::strerror(cause)).c_str(), kStatusWidth, reason);
    inStatusPanel([&] {
        statusLine(2, "CANNOT READ FOLDER!");
        statusLine(3, reason);
    });
}

namespace {

// No memory for a window record: the message in the memory-failure colours, then the end.
[[noreturn]] void failOutOfMemory() {
    videoState.colours = kMemoryFailureColours;
    sweepScreen(1, 1);
    setCursorShape(6, 7);
    showMessage("Not enough memory. (wind_error)");
    std::exit(kFatalStatus);
}

}  // namespace

int runBatchShell() {
    stopSignal = 0;
    // A termination request noted during a conversion (breaks held) ends a box's wait, so that
    // the drawing is put back and the program ends without a key.
    bios::endKeyWaitsWhen(dos::breakPending);
    initVideo(failOutOfMemory);
    saveScreen(dosScreen);
    videoState.colours = kPlainColours;
    blankWindow();
    drawOffScreen(0);
    hideCursor();
    drawScreenLayout();

    int count = 0;
    DrawingEntry* entries = scanDrawings("*.DWG", 0x2F, count, &matchingCount);
    if (count < 0) {
        showMessage("Not enough memory! (# of files)");
        putBackScreen();
        return kFatalStatus;
    }
    PickListSettings settings = pickListSettings(count);
    redrawList(entries, settings, 0);  // the scan leaves every entry untagged
    revealScreen(1, 0, 0);
    listedEntries = entries;
    listedCount = count;
    if (count == 0) {
        if (const int cause = folderReadError("*.DWG"))
            showFolderUnreadable(cause);
        else
            showStatus("NO DRAWINGS FOUND!");
        while (readKeyboard(1) == 0) {
        }
        delete[] entries;
        putBackScreen();
        return kFatalStatus;
    }
    showStatus(kSelectDrawings);
    showListedCount();
    bool keepTags = false;
    while (runPass(entries, settings, keepTags) != bios::kKeyEsc) showStatus(kSelectDrawings);
    listedEntries = nullptr;
    listedCount = 0;
    matchingCount = 0;
    delete[] entries;
    putBackScreen();
    return kExitStatus;
}

}  // namespace revshift
