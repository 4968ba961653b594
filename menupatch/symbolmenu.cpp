// The SYMDEPOT pull-down menu: page POP10, three insert pages, three edit pages, a define page.
#include "menupatch/menupatch.h"

namespace menupatch {

namespace {

// Builds the add-on's menu as a list of lines, which copyMenu writes out in the same order. The
// top page's items load the add-on if their command is not yet defined, then open a page by name.
// The insert and edit pages come from one routine, told apart by a suffix, and link to their
// neighbours, so a name in a link must match its ** line. The directory goes in as given; the
// caller upper-cases it.
struct SymbolGroup {
    const char* name;  // also the stem of its symbol names: GPT1, GPT2, ...
    int count;
};

constexpr SymbolGroup kGpt{"GPT", 4}, kWeld{"WELD", 3}, kElect{"ELECT", 6};
constexpr SymbolGroup kCmos{"CMOS", 4}, kCpu{"CPU", 4}, kUser{"USER", 6};

constexpr const char* kSeparator = "[~--]";
// skipOldMenu compares each upper-cased line with this text in capitals, so a change here needs
// the same change there.
constexpr const char* kPageReturn = "[* SD *]^c^c$p10=POP10 $p10=*";

using Lines = std::vector<std::string>;

void repeat(Lines& t, const char* line, int times) {
    for (int i = 0; i < times; ++i) t.emplace_back(line);
}

// "[GPT1   :]^c^csdinsert DIR/GPT/MTRX/GPT1" for each symbol of the group.
void symbolLines(Lines& t, const SymbolGroup& g, const char* command, const std::string& dir) {
    for (int i = 1; i <= g.count; ++i) {
        const std::string symbol = g.name + std::to_string(i);
        std::string label = symbol;
        // Pads the label so the colons line up: GPT1 gets three spaces, ELECT1 one. A name over
        // seven characters would be cut.
        label.resize(7, ' ');
        t.push_back("[" + label + ":]^c^c" + command + " " + dir + "/" + g.name + "/MTRX/" + symbol);
    }
}

// "[Insert]^c^c(if (null c:sdinsert) (load "DIR/sd/sd")) (showcr) $p10=m1 $p10=*"
void loadLine(Lines& t, const char* item, const char* command, const char* page, const std::string& dir) {
    t.push_back(std::string("[") + item + "]^c^c(if (null c:" + command + ") (load \"" + dir +
                "/sd/sd\")) (showcr) $p10=" + page + " $p10=*");
}

// Pages **m1, **m2, **m3 (suffix "") or **m1e, **m2e, **m3e (suffix "e").
void symbolPages(Lines& t, const std::string& suffix, const char* title, const char* command,
                 const std::string& dir) {
    t.push_back("**m1" + suffix);
    t.emplace_back(title);
    for (const SymbolGroup* g : {&kGpt, &kWeld, &kElect}) {
        t.emplace_back(kSeparator);
        symbolLines(t, *g, command, dir);
    }
    t.emplace_back(kSeparator);
    t.emplace_back("[prev]$p10=POP10 $p10=*");
    t.push_back("[next]$p10=m2" + suffix + " $p10=*");
    t.emplace_back(kPageReturn);

    t.push_back("**m2" + suffix);
    t.emplace_back(title);
    for (const SymbolGroup* g : {&kCmos, &kCpu, &kUser}) {
        t.emplace_back(kSeparator);
        symbolLines(t, *g, command, dir);
    }
    t.push_back("[prev]$p10=m1" + suffix + " $p10=*");
    t.push_back("[next]$p10=m3" + suffix + " $p10=*");
    t.emplace_back(kPageReturn);

    t.push_back("**m3" + suffix);
    t.emplace_back(title);
    // Fills the page to the height of the other two, which also have 17 lines between title and
    // [prev]: 3 separators, 13 symbols and a separator, or 3 separators and 14 symbols.
    repeat(t, kSeparator, 17);
    t.push_back("[prev]$p10=m2" + suffix + " $p10=*");
    t.emplace_back("[next]");
    t.emplace_back(kPageReturn);
}

}  // namespace

std::vector<std::string> symbolMenuText(const std::string& dir) {
    Lines t;
    // After ***POP10, copyMenu recognises an earlier installation by this line, so it must stay
    // first.
    t.emplace_back("[* SD *]");
    t.emplace_back(kSeparator);
    loadLine(t, "Insert", "sdinsert", "m1", dir);
    loadLine(t, "Define", "sddefine", "m1d", dir);
    loadLine(t, "Edit", "sdedit", "m1e", dir);
    t.emplace_back(kSeparator);
    t.emplace_back("[Release]^c^c(progn (setq atomlist (member 'inters atomlist)) (prin1)) $p10=*");
    repeat(t, "", 13);

    symbolPages(t, "", "[SDinsrt]", "sdinsert", dir);
    symbolPages(t, "e", "[SDedit]", "sdedit", dir);

    t.emplace_back("**m1d");
    t.emplace_back("[SDdef]");
    t.emplace_back(kSeparator);
    symbolLines(t, kUser, "sddefine", dir);
    t.emplace_back("[prev]");
    t.emplace_back("[next]");
    t.emplace_back(kPageReturn);
    // The empty line after the last page return is where skipOldMenu stops; the other page returns
    // are followed by a ** line.
    t.emplace_back("");
    return t;
}

}  // namespace menupatch
