// menupatch: installs the SYMDEPOT pull-down menu as ***POP10 of an AutoCAD menu source file.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

namespace menupatch {

// The work file, created anew in the current directory on every run.
inline constexpr const char* workFileName = "acadmnu.$sd";
// Lines read from the menu file keep at most this many characters.
inline constexpr std::size_t maxLineLength = 255;

// Exit statuses of a run.
enum Result { installed = 0, refused = 1, pop10Taken = 2, fileFailed = 3 };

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

void writeBanner(std::FILE* out);
void writeHelp(std::FILE* out);
void writeVersion(std::FILE* out);

// One run on the arguments after the program name; messages to `out`, failures to `err`.
// The work file is made in the current directory. Returns a Result.
int runMenuPatch(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace menupatch
