// Any bytes as an AutoCAD menu file, patched by a menupatch run in a scratch folder.
//
// The menu is read as lines ended by LF (a CR before it dropped, at most 255 characters kept, an
// empty piece after the last LF not counted); POP10 is taken once a line starting "***POP10" has
// been read before the last line, and an earlier installation is a "[* SD *]" line after it.
// - POP10 taken by another menu: the menu is unchanged byte for byte, no backup is made and
//   the work file stays.
// - Otherwise the menu is installed: the backup holds the old menu byte for byte, the work file
//   is gone, and the new menu is CR LF lines: the old lines upper-cased up to the installation
//   point, the add-on's menu text, then upper-cased old lines from some point on. Without POP10
//   the add-on's menu follows the whole menu and a "***POP10" line, and nothing else changes.
//   With at most one earlier installation the new menu holds one copy of the add-on's menu,
//   and running menupatch on it again keeps one copy and, from that run on, changes nothing
//   (checked for inputs whose length is a multiple of 4).
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_kit.h"
#include "menupatch/menupatch.h"

namespace {

using fuzzkit::require;
using Lines = std::vector<std::string>;

const std::string kDirectory = "C:\\SYMLIB";
std::FILE* devNull = nullptr;
std::string home;
Lines addOnMenu;  // the add-on's menu text for `kDirectory`

Lines menuLines(std::string_view bytes) {
    Lines lines;
    for (;;) {
        const std::size_t end = bytes.find('\n');
        std::string line(bytes.substr(0, end));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > menupatch::kMaxLineLength) line.resize(menupatch::kMaxLineLength);
        lines.push_back(menupatch::upperCase(line));
        if (end == std::string_view::npos) break;
        bytes.remove_prefix(end + 1);
        if (bytes.empty()) break;
    }
    return lines;
}

// Positions where the add-on's menu text starts in `lines`.
std::vector<std::size_t> copiesOf(const Lines& menu, const Lines& lines) {
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i + menu.size() <= lines.size(); ++i)
        if (std::equal(menu.begin(), menu.end(), lines.begin() + static_cast<long>(i)))
            at.push_back(i);
    return at;
}

struct Run {
    int result;
    std::string menu, backup;
    bool backupMade, workLeft;
};

// One menupatch run on `bytes` as acad.mnu in the scratch folder, which it leaves empty.
Run patch(std::string_view bytes) {
    const std::string& dir = fuzzkit::scratchDir();
    fuzzkit::writeFile(dir + "acad.mnu", bytes);
    if (::chdir(dir.c_str()) != 0) fuzzkit::failed("cannot enter " + dir);
    Run run;
    run.result = menupatch::runMenuPatch({"acad.mnu", kDirectory}, devNull, devNull);
    if (::chdir(home.c_str()) != 0) fuzzkit::failed("cannot go back to " + home);
    run.menu = fuzzkit::readFile(dir + "acad.mnu");
    run.backup = fuzzkit::readFile(dir + "ACAD.SD$", &run.backupMade);
    run.workLeft = fuzzkit::fileExists(dir + menupatch::kWorkFileName);
    fuzzkit::clearScratch();
    return run;
}

// The lines of an installed menu; its copies of the add-on's menu in `copies`.
Lines installed(const Run& run, std::string_view old, const Lines& menu,
                std::vector<std::size_t>& copies) {
    require(run.result == menupatch::installed, "the menu is installed");
    require(run.backupMade && run.backup == old, "the backup holds the old menu as it was");
    require(!run.workLeft, "the work file is deleted");
    Lines lines;
    require(fuzzkit::crlfLines(run.menu, lines), "the new menu is lines ended by CR LF");
    copies = copiesOf(menu, lines);
    require(!copies.empty(), "the new menu holds the add-on's menu");
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    devNull = std::fopen("/dev/null", "w");
    char cwd[4096];
    if (devNull == nullptr || ::getcwd(cwd, sizeof cwd) == nullptr) std::abort();
    home = cwd;
    addOnMenu = menupatch::symbolMenuText(menupatch::upperCase(kDirectory));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string_view old(reinterpret_cast<const char*>(data), size);
    const Lines& menu = addOnMenu;
    const Lines lines = menuLines(old);
    // The state the copy loop reaches: the first "***POP10" line that is not the last line,
    // and the earlier installations after it.
    std::size_t pop10 = lines.size();
    for (std::size_t i = 0; i + 1 < lines.size() && pop10 == lines.size(); ++i)
        if (lines[i].starts_with("***POP10")) pop10 = i;
    std::size_t firstOld = lines.size(), olds = 0;
    for (std::size_t i = pop10 + 1; i + 1 < lines.size(); ++i)
        if (lines[i] == "[* SD *]") {
            if (olds++ == 0) firstOld = i;
        }

    // Every earlier installation writes the whole menu text again: many of them only take time.
    if (olds > 4) return -1;

    const Run run = patch(old);
    if (pop10 < lines.size() && olds == 0) {
        require(run.result == menupatch::pop10Taken, "POP10 of another menu is left alone");
        require(run.menu == old, "the menu is unchanged when POP10 is taken");
        require(!run.backupMade, "no backup when nothing is installed");
        require(run.workLeft, "the work file stays when POP10 is taken");
        return 0;
    }
    std::vector<std::size_t> copies;
    const Lines out = installed(run, old, menu, copies);
    if (pop10 == lines.size()) {
        Lines expected = lines;
        expected.push_back("***POP10");
        expected.insert(expected.end(), menu.begin(), menu.end());
        require(out == expected, "without POP10 the add-on's menu is appended to the menu");
        return 0;
    }
    // Before the first copy: the old lines up to the earlier installation.
    const auto kept = lines.begin() + static_cast<long>(firstOld);
    require(copies[0] == firstOld && std::equal(lines.begin(), kept, out.begin()),
            "the menu before POP10's earlier installation is kept");
    // After the last copy: old lines from some point on (or one empty line when the earlier
    // installation ran to the end of the file).
    const std::size_t after = copies.back() + menu.size();
    const std::size_t rest = out.size() - after;
    const bool tail = rest <= lines.size() &&
                      std::equal(out.begin() + static_cast<long>(after), out.end(),
                                 lines.end() - static_cast<long>(rest));
    require(tail || (rest == 1 && out.back().empty()), "the menu after the installation is kept");
    if (olds > 1) return 0;

    require(copies.size() == 1, "one earlier installation is replaced by one copy");
    // Two more runs cost twice the first: one input in four (by its length) takes them.
    if (size % 4 != 0) return 0;
    std::vector<std::size_t> again;
    const Run second = patch(run.menu);
    installed(second, run.menu, menu, again);
    require(again.size() == 1, "a second run keeps one copy of the add-on's menu");
    const Run third = patch(second.menu);
    installed(third, second.menu, menu, again);
    require(third.menu == second.menu, "from the second run on the menu stays as it is");
    return 0;
}
