// menupatch: installs the SYMDEPOT pull-down menu as ***POP10 of an AutoCAD menu source file.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

namespace menupatch {

// The work file, created anew in the current directory on every run.
inline constexpr const char* kWorkFileName = "acadmnu.$sd";
// Lines read from the menu file keep at most this many characters.
inline constexpr std::size_t kMaxLineLength = 255;

// Exit statuses of a run.
enum Result {
    installed = 0,
    refused = 1,
    pop10Taken = 2,
    fileFailed = 3
};

// True when the named file is a regular file that can be opened for reading (it is opened and
// closed again); else false with the cause.
bool fileExists(const std::string& name, int& cause);
// The letters a to z of `text` as A to Z; every other byte unchanged.
std::string upperCase(std::string text);
// The menu name as the messages show it: the last path component upper-cased, the directory
// part kept as given (it names a directory of this case-sensitive file system).
std::string menuDisplayName(const std::string& menuArgument);
// The backup name: the display name without its last three characters, then "SD$".
std::string backupName(const std::string& displayName);
// The add-on's menu text (165 lines) with `dir` (already upper-cased) as its directory.
std::vector<std::string> symbolMenuText(const std::string& dir);

// The banner every run shows first, and what --help shows after it.
inline constexpr const char* kBanner =
    "*************  SYMDEPOT MENU MODIFIER  *************\n"
    "**  Puts the SYMDEPOT pull-down menu into POP10   **\n"
    "**  Usage: menupatch MENUFILE DIRECTORY           **\n";
inline constexpr const char* kHelpText =
    "\n"
    "MENUFILE   the AutoCAD menu source file to change, such as acad.mnu; the old\n"
    "           menu is kept as ACAD.SD$ beside it\n"
    "DIRECTORY  the SYMDEPOT directory, written into the menu text (C:\\SYMLIB)\n"
    "\n"
    "The menu goes into ***POP10 and replaces an earlier SYMDEPOT menu there; a\n"
    "POP10 used by another menu is left alone. The work file acadmnu.$sd is made\n"
    "in the current directory.\n"
    "Exit status: 0 menu installed, 1 wrong arguments or no menu file, 2 POP10 used\n"
    "by another menu, 3 a file could not be read, written, copied or deleted.\n";

void writeBanner(std::FILE* out);

// One run on the arguments after the program name; messages to `out`, failures to `err`.
// The work file is made in the current directory. Returns a Result.
int runMenuPatch(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace menupatch
