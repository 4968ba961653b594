/*
 * Plays the user of the full-screen program and records what it shows. FullScreen::run queues the
 * steps and enters the batch shell; the console then calls observe when the shell peeks at or
 * reads the keyboard, and observe copies the screen and supplies the next keys. The two sides meet
 * in the file-level `observed`, which SetUp points at the fixture's own members before it installs
 * the observer. The cell readers and messages() then work on the stored copies, while the
 * remaining helpers prepare and inspect drawings in the scratch directory.
 */
#include "tests/revshift/fullscreen/shell_kit.h"

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <deque>

#include "platform/screen/bios.h"
#include "platform/screen/console.h"
#include "platform/screen/cp437.h"
#include "revshift/shell/batch_shell.h"
#include "tests/revshift/convert_fixture.h"
#include "tools/drawing_writer/entity_records.h"

namespace fs = std::filesystem;

namespace shelltest {
namespace {

// The pointers are borrowed from the running fixture and are null until SetUp fills them; observe
// follows them without a check.
struct Observed {
    std::deque<std::vector<uint16_t>> steps;
    std::vector<Screen>* reads = nullptr;
    Screen* lastPeek = nullptr;
};
Observed observed;

Screen shownScreen() {
    const uint16_t* page = bios::videoMemory(console::shownSegment());
    // The cells are copied, so later drawing on the page does not alter a screen already kept.
    return Screen(page, page + 25 * 80);
}

void observe(bool take) {
    if (!take) {
        *observed.lastPeek = shownScreen();
        return;
    }
    observed.reads->push_back(shownScreen());
    // A step may hold several keys. With {Enter, Esc} the Esc stays in the buffer while Enter is
    // acted on, and the following step is held back until a read finds the buffer empty.
    if (console::keysLeft() == 0 && !observed.steps.empty()) {
        for (uint16_t key : observed.steps.front()) console::scriptKeys({key});
        observed.steps.pop_front();
    }
}

std::string trimmedRight(std::string text) {
    // For a text of spaces only the search gives npos, and npos + 1 wraps to 0, so the whole text
    // is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

}  // namespace

uint8_t charAt(const Screen& s, int column, int row) {
    // Columns and rows count from 1: (80, 25) is index 24 * 80 + 79 = 1999, the last cell. The
    // character is the low byte of a cell, the colour the high byte.
    return static_cast<uint8_t>(s[(row - 1) * 80 + column - 1]);
}

uint8_t attrAt(const Screen& s, int column, int row) {
    return static_cast<uint8_t>(s[(row - 1) * 80 + column - 1] >> 8);
}

std::string bytesAt(const Screen& s, int column, int row, int count) {
    std::string out;
    // Stops at the right edge, so the result can be shorter than `count`: 30 cells from column 60
    // give 21 bytes.
    for (int c = column; c < column + count && c <= 80; ++c)
        out += static_cast<char>(charAt(s, c, row));
    return out;
}

std::string rowText(const Screen& s, int row) {
    std::string out;
    for (int c = 1; c <= 80; ++c) console::appendUtf8(out, charAt(s, c, row));
    return out;
}

std::vector<int> barRows(const Screen& s) {
    std::vector<int> rows;
    for (int row = 6; row <= 19; ++row)
        if (attrAt(s, 9, row) == 0x40) rows.push_back(row);
    return rows;
}

std::vector<std::string> listedNames(const Screen& s) {
    std::vector<std::string> names;
    for (int row = 6; row <= 19; ++row) {
        // Columns 9 to 20 lie between the tag markers in columns 8 and 21. Blank rows are skipped,
        // so an index in the result is not a row number.
        std::string name = trimmedRight(bytesAt(s, 9, row, 12));
        if (!name.empty()) names.push_back(name);
    }
    return names;
}

void FullScreen::SetUp() {
    // Names are decoded as UTF-8, whatever locale the tests were started in.
    ::setenv("LC_ALL", "C.UTF-8", 1);
    home_ = fs::current_path();
    dir = scratch_.path;
    fs::current_path(dir);
    console::startHeadless(3);
    // Drops steps that an earlier test left unused.
    observed = Observed{};
    observed.reads = &reads;
    observed.lastPeek = &lastPeek;
    console::setKeyObserver(observe);
}

void FullScreen::TearDown() {
    // `observed` still points into this fixture, which is about to be destroyed.
    console::setKeyObserver(nullptr);
    fs::current_path(home_);
}

int FullScreen::run(const Steps& steps) {
    // Replaces unused steps of an earlier run, but `reads` keeps growing: a test that runs the
    // program twice clears it in between.
    observed.steps.assign(steps.begin(), steps.end());
    return revshift::runBatchShell();
}

std::vector<std::string> FullScreen::messages() const {
    std::vector<std::string> texts;
    for (const Screen& s : reads) {
        const std::string bottom = bytesAt(s, 1, 13, 80);
        if (bottom.find(" Press any key ") == std::string::npos) continue;
        const std::size_t left = bottom.find('\xC8');
        const std::size_t right = bottom.find('\xBC', left);
        if (left == std::string::npos || right == std::string::npos) continue;
        // `left` and `right` are indexes from 0, columns count from 1. With corners at indexes 10
        // and 30 the text is columns 12 to 30, 19 cells.
        texts.push_back(trimmedRight(bytesAt(s, static_cast<int>(left) + 2, 12,
                                             static_cast<int>(right - left) - 1)));
    }
    return texts;
}

void FullScreen::put(const std::string& name, const dwgtest::Bytes& bytes) {
    // A failed assertion here leaves only this helper; the calling test goes on.
    ASSERT_TRUE(dwgtest::writeFile((dir / name).string(), bytes));
}

dwgtest::Bytes FullScreen::get(const std::string& name) const {
    return dwgtest::readFile((dir / name).string());
}

bool FullScreen::exists(const std::string& name) const { return fs::exists(dir / name); }

void FullScreen::setLocalTime(const std::string& name, int year, int month, int day, int hour,
                              int minute, int second) {
    struct tm local {};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // -1 lets mktime work out whether daylight saving time applies on that date.
    local.tm_isdst = -1;
    const struct timespec times[2] = {{mktime(&local), 0}, {mktime(&local), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / name).c_str(), times, 0), 0);
}

std::time_t FullScreen::modified(const std::string& name) const {
    struct stat st {};
    // A file that cannot be examined gives 0.
    return ::stat((dir / name).c_str(), &st) == 0 ? st.st_mtim.tv_sec : 0;
}

dwgtest::Bytes release11Drawing(std::size_t lines) {
    dwgtest::DrawingSpec recipe = dwgtest::minimalSpec("AC1009", 205);
    const dwgtest::EntityBytes line = dwgtest::EntityRec(1, 0x04).xy(0, 0).xy(1, 1).bytes(true);  // no z
    for (std::size_t i = 0; i < lines; ++i)
        recipe.entities.insert(recipe.entities.end(), line.begin(), line.end());
    return dwgtest::composeDrawing(recipe);
}

std::string versionOf(const dwgtest::Bytes& bytes) {
    // The version is the first six bytes, such as AC1009; shorter contents give an empty string
    // instead of a read past their end.
    return bytes.size() < 6 ? std::string() : std::string(bytes.begin(), bytes.begin() + 6);
}

}  // namespace shelltest
