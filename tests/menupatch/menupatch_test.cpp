/*
 * Runs the menu modifier inside the test process on menu files in a scratch directory and checks
 * the exit code, both output streams, the menu, its backup and the files left behind. A successful
 * run writes the work file acadmnu.$sd, saves the old menu under the backup name, puts the new
 * text in the menu's place and deletes the work file; the failure tests stop it at different
 * points of that path. Expected menus are built from two fixtures, the office menu and the
 * hand-written add-on menu, by helpers that do their own upper-casing and line splitting instead
 * of calling the tested code.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "menupatch/menupatch.h"
#include "scratch.h"

namespace {

// Must stay above kOfficeMenu, which reads a file through this path during static initialisation;
// objects of one source file are initialised in the order they are defined.
const fs::path kFixtures = FIXTURES_DIR;

struct RunResult {
    int code;
    std::string out, err;
};

// Calls the program's entry function directly with two in-memory streams, so exit code and texts
// can be compared without starting a process.
RunResult run(const std::vector<std::string>& args) {
    char* outBuf = nullptr;
    char* errBuf = nullptr;
    std::size_t outSize = 0, errSize = 0;
    std::FILE* out = open_memstream(&outBuf, &outSize);
    std::FILE* err = open_memstream(&errBuf, &errSize);
    const int code = menupatch::runMenuPatch(args, out, err);
    // The streams must be closed before the buffers are read: open_memstream only brings the
    // pointer and the size up to date on a flush or close. The buffers then belong to the caller,
    // hence the free calls below.
    std::fclose(out);
    std::fclose(err);
    RunResult r{code, std::string(outBuf, outSize), std::string(errBuf, errSize)};
    std::free(outBuf);
    std::free(errBuf);
    return r;
}

// Splits text into its lines; every line must end with CR LF.
std::vector<std::string> crlfLines(const std::string& bytes) {
    std::vector<std::string> lines;
    for (std::size_t pos = 0; pos < bytes.size();) {
        // Each line runs up to the next CR LF, so "a\r\n\r\n" gives "a" and an empty line, while
        // empty input gives no lines at all.
        const auto end = bytes.find("\r\n", pos);
        // A tail without CR LF is reported and left out of the result; the break is needed because
        // the search position can't advance any further.
        if (end == std::string::npos) {
            ADD_FAILURE() << "text after the last CR LF: " << bytes.substr(pos, 40);
            break;
        }
        lines.push_back(bytes.substr(pos, end - pos));
        // Splitting at CR LF alone would hide a lone LF inside a line, so it is looked for
        // separately.
        EXPECT_EQ(lines.back().find('\n'), std::string::npos) << "bare LF in line " << lines.size();
        pos = end + 2;
    }
    return lines;
}

// The add-on's menu text for the directory C:\SYMLIB, written out by hand.
std::vector<std::string> symlibMenu() {
    // If the fixture can't be opened the list is simply empty; SymbolMenuIsTheHandWrittenText
    // notices that through its count of 165.
    std::vector<std::string> lines;
    std::ifstream in(kFixtures / "symdepot-c-symlib.txt");
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

std::string asciiUpper(std::string s) {
    // The range is compared directly, without the locale: 'a' (97) becomes 'A' (65), and bytes
    // above 7Fh fall outside the range whether char is signed or not.
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

// Lines with "@MENU" standing for the 165 lines of the add-on's menu.
std::vector<std::string> expand(const std::vector<std::string>& pattern) {
    std::vector<std::string> lines;
    for (const auto& l : pattern) {
        // Only a line that is exactly the marker is replaced, and it may occur more than once, as
        // in the edge case with two titles.
        if (l == "@MENU") {
            const auto menu = symlibMenu();
            lines.insert(lines.end(), menu.begin(), menu.end());
        } else {
            lines.push_back(l);
        }
    }
    return lines;
}

const std::string kBannerText =
    "*************  SYMDEPOT MENU MODIFIER  *************\n"
    "**  Puts the SYMDEPOT pull-down menu into POP10   **\n"
    "**  Usage: menupatch MENUFILE DIRECTORY           **\n";

// What a run wrote after the banner; the banner must come first.
std::string afterBanner(const std::string& out) {
    EXPECT_EQ(out.substr(0, kBannerText.size()), kBannerText);
    // The check above doesn't end the test, and substr throws when its start lies beyond the end,
    // so output shorter than the banner gives an empty string here.
    return out.size() < kBannerText.size() ? std::string() : out.substr(kBannerText.size());
}

const std::string kOfficeMenu = readBytes(kFixtures / "office.mnu");

// The office menu in upper case, then "***POP10" and the add-on's menu for C:\SYMLIB.
std::vector<std::string> officeInstalled() {
    std::vector<std::string> lines;
    for (const auto& l : crlfLines(kOfficeMenu)) lines.push_back(asciiUpper(l));
    // Guards the fixture itself, as a changed office menu would shift what the tests expect. It is
    // an EXPECT because ASSERT macros only work in functions that return void.
    EXPECT_EQ(lines.size(), 405u);
    lines.push_back("***POP10");
    const auto menu = symlibMenu();
    lines.insert(lines.end(), menu.begin(), menu.end());
    return lines;
}

TEST(MenuPatchText, BannerIsFramedWithTheTitleAndTheCall) {
    std::size_t start = 0;
    // Walks the three rows by their line feeds; a row edited to another width than 52 would break
    // the frame on screen.
    for (int i = 0; i < 3; ++i) {
        const auto end = kBannerText.find('\n', start);
        const std::string l = kBannerText.substr(start, end - start);
        EXPECT_EQ(l.size(), 52u) << l;
        EXPECT_TRUE(l.starts_with("**") && l.ends_with("**")) << l;
        start = end + 1;
    }
    EXPECT_NE(kBannerText.find("menupatch MENUFILE DIRECTORY"), std::string::npos);
    char* buf = nullptr;
    std::size_t size = 0;
    std::FILE* f = open_memstream(&buf, &size);
    menupatch::writeBanner(f);
    std::fclose(f);
    EXPECT_EQ(std::string(buf, size), kBannerText);
    std::free(buf);
}

TEST(MenuPatchText, UpperCaseChangesOnlyTheLettersAtoZ) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"acad.mnu", "ACAD.MNU"},
        {"[Save]^c^cqsave", "[SAVE]^C^CQSAVE"},
        {"`az{ AZ @[", "`AZ{ AZ @["},              // the neighbours of a-z stay
        {"caf\xe9 \xe4\xf6", "CAF\xe9 \xe4\xf6"},  // bytes above 7Fh stay
        {"c:\\symlib", "C:\\SYMLIB"},
    };
    for (const auto& c : cases) EXPECT_EQ(menupatch::upperCase(c.in), c.out) << c.in;
}

// The backup name is the shown name with its last three characters exchanged for SD$, whether or
// not they are an extension: ACAD.MNU gives ACAD.SD$, but ACAD gives ASD$. A name of fewer than
// three characters, such as AB or M, vanishes entirely, while the directory part is neither
// shortened nor put in upper case.
TEST(MenuPatchText, MenuNameAndBackupName) {
    const struct {
        std::string argument, shown, backup;
    } cases[] = {
        {"acad.mnu", "ACAD.MNU", "ACAD.SD$"},
        {"ACAD.MNU", "ACAD.MNU", "ACAD.SD$"},
        {"acad", "ACAD", "ASD$"},
        {"office.mnu", "OFFICE.MNU", "OFFICE.SD$"},
        {"ab", "AB", "SD$"},
        {"menus/acad.mnu", "menus/ACAD.MNU", "menus/ACAD.SD$"},
        {"/home/Drafting/m", "/home/Drafting/M", "/home/Drafting/SD$"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(menupatch::menuDisplayName(c.argument), c.shown) << c.argument;
        EXPECT_EQ(menupatch::backupName(menupatch::menuDisplayName(c.argument)), c.backup) << c.argument;
    }
}

TEST(MenuPatchText, SymbolMenuIsTheHandWrittenText) {
    const auto text = menupatch::symbolMenuText("C:\\SYMLIB");
    const auto expected = symlibMenu();
    // Asserted first, so that a missing or damaged fixture is reported as such and not as a
    // difference in the program's text.
    ASSERT_EQ(expected.size(), 165u);
    EXPECT_EQ(text, expected);
}

using MenuPatchRun = ScratchDir;

TEST_F(MenuPatchRun, InstallsIntoAMenuWithoutPop10) {
    writeBytes("acad.mnu", kOfficeMenu);
    const RunResult r = run({"acad.mnu", "c:\\symlib"});
    EXPECT_EQ(r.code, menupatch::installed);
    EXPECT_EQ(afterBanner(r.out), "\nMenu ACAD.MNU was modified successfully.\nOld menu is renamed to ACAD.SD$\n");
    EXPECT_EQ(r.err, "");
    // The work file must be gone after a success. The menu keeps the file name it was given,
    // although the messages show it in upper case.
    EXPECT_EQ(listing(), (std::vector<std::string>{"ACAD.SD$", "acad.mnu"}));
    // The backup holds the original bytes; upper case is applied only to the new menu.
    EXPECT_EQ(readBytes("ACAD.SD$"), kOfficeMenu);

    EXPECT_EQ(crlfLines(readBytes("acad.mnu")), officeInstalled());
}

TEST_F(MenuPatchRun, ReinstallReplacesTheEarlierMenu) {
    writeBytes("acad.mnu", kOfficeMenu);
    // The first run uses another directory, so a leftover of the earlier menu can be recognised by
    // its path.
    ASSERT_EQ(run({"acad.mnu", "d:\\old\\place"}).code, menupatch::installed);
    const std::string first = readBytes("acad.mnu");

    const RunResult second = run({"acad.mnu", "c:\\symlib"});
    EXPECT_EQ(second.code, menupatch::installed);
    EXPECT_EQ(afterBanner(second.out), "\nMenu ACAD.MNU was modified successfully.\nOld menu is renamed to ACAD.SD$\n");
    // There is one backup name, so the second run overwrites the office menu saved by the first
    // with the result of that first run.
    EXPECT_EQ(readBytes("ACAD.SD$"), first);
    const std::string result = readBytes("acad.mnu");
    EXPECT_EQ(result.find("D:\\OLD\\PLACE"), std::string::npos);
    EXPECT_TRUE(result.ends_with("[* SD *]^c^c$p10=POP10 $p10=*\r\n\r\n\r\n"));

    // The replaced menu was the last thing in the file, and skipping it leaves one empty line that
    // is written after the new menu. The result is therefore a first install plus one line.
    std::vector<std::string> expected = officeInstalled();
    expected.push_back("");
    const auto lines = crlfLines(result);
    EXPECT_EQ(lines, expected);
    // Whole lines are compared, so the page end, which begins with the same title but goes on,
    // isn't counted.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "[* SD *]"), 1);

    // A further run with the same directory must change nothing: the extra empty line may not grow
    // with each install.
    ASSERT_EQ(run({"acad.mnu", "c:\\symlib"}).code, menupatch::installed);
    EXPECT_EQ(readBytes("acad.mnu"), result);
    EXPECT_EQ(listing(), (std::vector<std::string>{"ACAD.SD$", "acad.mnu"}));
}

TEST_F(MenuPatchRun, Pop10OfAnotherMenuIsLeftAlone) {
    std::string menu = kOfficeMenu;
    // A POP10 section whose next line isn't the add-on's title belongs to somebody else. It is
    // inserted in the middle of the menu, so it has to be found before the end of the file is
    // reached.
    const std::string section = "\r\n***POP10\r\n[Tools]\r\n[Calculator]^c^c(load \"cal\") cal\r\n";
    const auto at = menu.find("\r\n//  Cascades");
    ASSERT_NE(at, std::string::npos);
    menu.insert(at, section);
    writeBytes("acad.mnu", menu);

    const RunResult r = run({"acad.mnu", "c:\\symlib"});
    EXPECT_EQ(r.code, menupatch::pop10Taken);
    EXPECT_EQ(afterBanner(r.out),
              "\n==> POP10 already exists in ACAD.MNU!\n"
              "==> SYMDEPOT PULL DOWN MENU NOT AVAILABLE.\n"
              "==> See SD.DOC for instructions on how to access SYMDEPOT through\n"
              "    the ACAD command line.\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readBytes("acad.mnu"), menu);
    // The program gives up before a backup is made, and the work file stays behind with what was
    // copied so far.
    EXPECT_EQ(listing(), (std::vector<std::string>{"acad.mnu", "acadmnu.$sd"}));
}

TEST_F(MenuPatchRun, EdgeCasesOfTheCopy) {
    // Lengths at and beyond the limit of 255: 255 passes whole, 256 and 300 are cut to 255, and
    // the surplus is dropped instead of becoming a line of its own.
    const std::string a300(300, 'a'), b255(255, 'b'), c256(256, 'c');
    // The title counts only right after a ***POP10 line or after a skipped menu. Skipping runs to
    // the page end and also drops the line after it: an empty one in an installed menu, " more" in
    // one case here. Without a page end everything up to the end of the file is lost. In the last
    // case a second title straight after the skipped block yields a second menu and swallows
    // [gone], yet [kept] survives.
    const struct {
        const char* name;
        std::string input;
        std::vector<std::string> result;
    } cases[] = {
        {"empty file", "", {"", "***POP10", "@MENU"}},
        {"last line ***POP10 is not recognised", "***POP1\r\n[Draw]\r\n***POP10", {"***POP1", "[DRAW]", "***POP10", "***POP10", "@MENU"}},
        {"last line ***pop10 ended by CR LF", "***POP1\r\n***pop10\r\n", {"***POP1", "***POP10", "***POP10", "@MENU"}},
        {"LF line ends become CR LF", "***pop1\n[line]^c^cline\n", {"***POP1", "[LINE]^C^CLINE", "***POP10", "@MENU"}},
        {"lines keep 255 characters", a300 + "\r\n" + b255 + "\r\n" + c256 + "\r\nend\r\n", {std::string(255, 'A'), std::string(255, 'B'), std::string(255, 'C'), "END", "***POP10", "@MENU"}},
        {"title before ***POP10 is plain text", "[* sd *]\r\n***POP1\r\n", {"[* SD *]", "***POP1", "***POP10", "@MENU"}},
        {"earlier menu in the middle is replaced",
         "***POP10 symbols\r\n[* SD *]\r\n[~--]\r\n[* SD *]^c^c$p10=POP10 $p10=*\r\n\r\n***POP11\r\n[x]\r\n",
         {"***POP10 SYMBOLS", "@MENU", "***POP11", "[X]"}},
        {"title without a page end drops the rest", "***POP10\r\n[* SD *]\r\n[a]\r\n[b]\r\n", {"***POP10", "@MENU", ""}},
        {"page end followed by a line starting with a space ends the skip",
         "***POP10\r\n[* SD *]\r\n[* SD *]^C^C$P10=POP10 $P10=*\r\n more\r\n[kept]\r\nlast\r\n",
         {"***POP10", "@MENU", "[KEPT]", "LAST"}},
        {"the look-ahead line stays empty for a second title",
         "***POP10\r\n[* SD *]\r\n[* SD *]^C^C$P10=POP10 $P10=*\r\n\r\n[* SD *]\r\n[gone]\r\n[kept]\r\n[last]\r\n",
         {"***POP10", "@MENU", "@MENU", "[KEPT]", "[LAST]"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rounds share one directory, so the backup of the round before is still there and
        // each run has to replace it.
        writeBytes("acad.mnu", c.input);
        const RunResult r = run({"acad.mnu", "c:\\symlib"});
        EXPECT_EQ(r.code, menupatch::installed);
        EXPECT_EQ(crlfLines(readBytes("acad.mnu")), expand(c.result));
        // Even input with bare LF line ends or overlong lines is saved unaltered.
        EXPECT_EQ(readBytes("ACAD.SD$"), c.input);
        EXPECT_FALSE(fs::exists("acadmnu.$sd"));
    }
}

TEST_F(MenuPatchRun, MenuNamesWithAndWithoutExtensionOrDirectory) {
    fs::create_directory("menus");
    const struct {
        std::string argument, shown, backup;
    } cases[] = {
        {"acad", "ACAD", "ASD$"},
        {"Office.Mnu", "OFFICE.MNU", "OFFICE.SD$"},
        {"menus/acad.mnu", "menus/ACAD.MNU", "menus/ACAD.SD$"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        // The file is opened under the name as typed, Office.Mnu for instance; only the messages
        // and the backup use the upper-case form.
        writeBytes(c.argument, "***POP1\r\n");
        const RunResult r = run({c.argument, "c:\\symlib"});
        EXPECT_EQ(r.code, menupatch::installed);
        EXPECT_EQ(afterBanner(r.out),
                  "\nMenu " + c.shown + " was modified successfully.\nOld menu is renamed to " + c.backup + "\n");
        // The backup lands beside the menu, in menus/ for the last case, and not in the current
        // directory.
        EXPECT_EQ(readBytes(c.backup), "***POP1\r\n");
        EXPECT_TRUE(readBytes(c.argument).starts_with("***POP1\r\n***POP10\r\n[* SD *]\r\n"));
    }
}

TEST_F(MenuPatchRun, WrongArgumentsShowOnlyTheBanner) {
    writeBytes("acad.mnu", kOfficeMenu);
    // Exactly two arguments are accepted; none, one and three are tried.
    const std::vector<std::string> cases[] = {{}, {"acad.mnu"}, {"acad.mnu", "c:\\symlib", "extra"}};
    for (const auto& args : cases) {
        SCOPED_TRACE(args.size());
        const RunResult r = run(args);
        EXPECT_EQ(r.code, menupatch::refused);
        EXPECT_EQ(r.out, kBannerText);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(listing(), std::vector<std::string>{"acad.mnu"});
        EXPECT_EQ(readBytes("acad.mnu"), kOfficeMenu);
    }
}

TEST_F(MenuPatchRun, AMenuThatCannotBeOpenedIsNamedWithTheCause) {
    writeBytes("acad.mnu", kOfficeMenu);
    fs::create_directory("menus");
    // A FIFO without a writer would block an ordinary open for reading, so the run has to
    // recognise it without waiting for data.
    ASSERT_EQ(::mkfifo("pipe.mnu", 0644), 0);
    const struct {
        const char* menu;
        const char* err;
    } cases[] = {
        {"missing.mnu", "menupatch: cannot open missing.mnu: No such file or directory\n"},
        {"ACAD.MNU", "menupatch: cannot open ACAD.MNU: No such file or directory\n"},  // case counts
        {"menus", "menupatch: cannot open menus: Is a directory\n"},
        {"pipe.mnu", "menupatch: cannot open pipe.mnu: not a regular file\n"},  // without waiting
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.menu);
        const RunResult r = run({c.menu, "c:\\symlib"});
        EXPECT_EQ(r.code, menupatch::refused);
        EXPECT_EQ(r.out, kBannerText);
        EXPECT_EQ(r.err, c.err);
        // The menu is checked before anything is created, so neither a work file nor a backup
        // appears.
        EXPECT_EQ(listing(), (std::vector<std::string>{"acad.mnu", "menus", "pipe.mnu"}));
    }
}

TEST_F(MenuPatchRun, RefusesWhenTheBackupOrTheWorkFileIsTheMenuItself) {
    // ACAD.SD$ maps to itself, since its last three characters already are SD$, and saving a
    // backup would overwrite the menu. With acadmnu.$sd, creating the work file would destroy the
    // menu before it was read.
    const struct {
        std::string menu, err;
    } cases[] = {
        {"ACAD.SD$", "menupatch: the backup name ACAD.SD$ is the menu file itself\n"},
        {"acadmnu.$sd", "menupatch: acadmnu.$sd is the work file itself; copy the menu to another name first\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.menu);
        fs::remove_all(dir / c.menu);
        writeBytes(c.menu, kOfficeMenu);
        const RunResult r = run({c.menu, "c:\\symlib"});
        EXPECT_EQ(r.code, menupatch::refused);
        EXPECT_EQ(r.out, kBannerText);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(readBytes(c.menu), kOfficeMenu);
        EXPECT_EQ(listing(), std::vector<std::string>{c.menu});
        // Each round expects a listing with its own file alone, so the file is removed again.
        fs::remove(c.menu);
    }
}

// Each failure leaves the menu as it was; the success lines are not shown.
TEST_F(MenuPatchRun, FailingFileOperationsLeaveTheMenuIntact) {
    // Each setUp runs after the common files are written and spoils one step of the run: creating
    // the work file, saving the backup or replacing the menu.
    const struct {
        const char* name;
        std::function<void()> setUp;
        std::string menuArgument, err;
        bool workFileKept;
    } cases[] = {
        {"read-only backup",
         [] {
             writeBytes("ACAD.SD$", "older backup\r\n");
             fs::permissions("ACAD.SD$", fs::perms::owner_read | fs::perms::group_read);
         },
         "acad.mnu", "menupatch: cannot copy acad.mnu to ACAD.SD$: Permission denied; the menu is unchanged\n", true},
        {"backup name taken by a directory",
         [] {
             fs::remove("ACAD.SD$");
             fs::create_directory("ACAD.SD$");
         },
         "acad.mnu",
         "menupatch: cannot copy acad.mnu to ACAD.SD$: Is a directory; the menu is unchanged\n", true},
        {"read-only menu", [] { fs::permissions("acad.mnu", fs::perms::owner_read | fs::perms::group_read); },
         "acad.mnu", "menupatch: cannot copy acadmnu.$sd to acad.mnu: Permission denied; the menu is unchanged\n", true},
        {"work file cannot be created", [] { fs::create_directory("acadmnu.$sd"); }, "acad.mnu",
         "menupatch: cannot create acadmnu.$sd: Is a directory\n", true},
        {"menu is a link", [] {
             fs::rename("acad.mnu", "real.mnu");
             fs::create_symlink("real.mnu", "acad.mnu");
         },
         "acad.mnu", "menupatch: cannot copy acadmnu.$sd to acad.mnu: is a symbolic link (nothing is written "
                     "through one); the menu is unchanged\n",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes("acad.mnu", kOfficeMenu);
        writeBytes("ACAD.SD$", "older backup\r\n");
        c.setUp();
        // Taken after setUp, which may rename the menu. An equal time shows that the menu wasn't
        // rewritten with the same bytes; for the link case the time is that of real.mnu.
        const auto before = fs::last_write_time("acad.mnu");
        const RunResult r = run({c.menuArgument, "c:\\symlib"});
        EXPECT_EQ(r.code, menupatch::fileFailed);
        EXPECT_EQ(r.out, kBannerText);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(readBytes("acad.mnu"), kOfficeMenu);
        EXPECT_EQ(fs::last_write_time("acad.mnu"), before);
        // The work file is kept so that the finished text isn't lost; in the case where it can't
        // be created, what exists is the directory made by setUp.
        EXPECT_EQ(fs::exists("acadmnu.$sd"), c.workFileKept);
        // The older backup survives even when it is the menu that can't be replaced, so the backup
        // may not take its name until the copy to the menu is prepared too. In one case the name
        // is a directory and there is nothing to read.
        if (fs::is_regular_file("ACAD.SD$")) {
            EXPECT_EQ(readBytes("ACAD.SD$"), "older backup\r\n");
        }
        // Called by hand to give each case a fresh directory; the final SetUp leaves one for the
        // TearDown that the framework itself calls.
        TearDown();
        SetUp();
    }
}

// A work file or backup name that is a link: the link is replaced, the file it points to stays.
TEST_F(MenuPatchRun, LinksInThePlaceOfTheWorkFileOrBackupAreReplacedNotFollowed) {
    for (const char* linked : {"acadmnu.$sd", "ACAD.SD$"}) {
        SCOPED_TRACE(linked);
        writeBytes("acad.mnu", kOfficeMenu);
        writeBytes("victim", "victim\r\n");
        fs::create_symlink("victim", linked);
        const RunResult r = run({"acad.mnu", "c:\\symlib"});
        EXPECT_EQ(r.code, menupatch::installed) << r.err;
        EXPECT_EQ(readBytes("victim"), "victim\r\n");
        // With the backup name linked, this and the next check show that a regular file took the
        // link's place and "victim" wasn't written through it.
        EXPECT_EQ(readBytes("ACAD.SD$"), kOfficeMenu);
        EXPECT_FALSE(fs::is_symlink("ACAD.SD$"));
        EXPECT_NE(readBytes("acad.mnu").find("\r\n***POP10\r\n[* SD *]\r\n"), std::string::npos);
        EXPECT_EQ(listing(), (std::vector<std::string>{"ACAD.SD$", "acad.mnu", "victim"}));
        TearDown();
        SetUp();
    }
    // POP10 taken: the work file stays behind, as a file of its own.
    writeBytes("acad.mnu", "***POP10\r\n[Tools]\r\n");
    writeBytes("victim", "victim\r\n");
    fs::create_symlink("victim", "acadmnu.$sd");
    EXPECT_EQ(run({"acad.mnu", "c:\\symlib"}).code, menupatch::pop10Taken);
    EXPECT_EQ(readBytes("victim"), "victim\r\n");
    EXPECT_FALSE(fs::is_symlink("acadmnu.$sd"));
    // Copying had reached the line after ***POP10, so the work file holds both lines in upper case
    // and no add-on menu.
    EXPECT_EQ(readBytes("acadmnu.$sd"), "***POP10\r\n[TOOLS]\r\n");
}

TEST_F(MenuPatchRun, ReadOnlyMenuDirectoryLeavesTheMenuIntact) {
    // Root ignores directory permissions, so the copy would succeed and the expected error never
    // come.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only directories";
    fs::create_directory("menus");
    writeBytes("menus/acad.mnu", kOfficeMenu);
    fs::permissions("menus", fs::perms::owner_read | fs::perms::owner_exec);
    const RunResult r = run({"menus/acad.mnu", "c:\\symlib"});
    EXPECT_EQ(r.code, menupatch::fileFailed);
    EXPECT_EQ(r.err, "menupatch: cannot copy menus/acad.mnu to menus/ACAD.SD$: Permission denied; the menu is unchanged\n");
    EXPECT_EQ(readBytes("menus/acad.mnu"), kOfficeMenu);
    // The work file is made in the current directory, which is still writable, and not beside the
    // menu; that is why the run only fails at the backup.
    EXPECT_TRUE(fs::exists("acadmnu.$sd"));
}

// A read-only work file left from an earlier run: it is replaced by one that keeps its
// permissions, then deleting that one is refused.
TEST_F(MenuPatchRun, WorkFileThatCannotBeDeletedIsReportedAfterTheMenuChanged) {
    writeBytes("acad.mnu", "***POP1\r\n");
    writeBytes("acadmnu.$sd", "");
    fs::permissions("acadmnu.$sd", fs::perms::owner_read | fs::perms::group_read);
    const RunResult r = run({"acad.mnu", "c:\\symlib"});
    // The code is the one for a failed file operation although the new menu is in place, so a
    // caller can't conclude from it that the menu is unchanged; the message tells the difference.
    EXPECT_EQ(r.code, menupatch::fileFailed);
    EXPECT_EQ(r.out, kBannerText);
    EXPECT_EQ(r.err, "menupatch: acad.mnu was modified, but cannot delete acadmnu.$sd: Permission denied\n");
    EXPECT_EQ(readBytes("ACAD.SD$"), "***POP1\r\n");
    EXPECT_EQ(crlfLines(readBytes("acad.mnu")), expand({"***POP1", "***POP10", "@MENU"}));
    EXPECT_TRUE(fs::exists("acadmnu.$sd"));
}

}  // namespace
