#include "revshift/shell/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "platform/dos/breaks.h"
#include "platform/dos/names.h"
#include "revshift/core/shell_services.h"
#include "revshift/shell/batch_shell.h"
#include "revshift/shell/convert_step.h"

namespace revshift {
namespace {

const char usage[] =
    "Usage: revshift\n"
    "       revshift [--] DRAWING...\n"
    "Converts AutoCAD Release 11, 9, 2.6 and 2.5 drawings to Release 10 in place.\n"
    "Without arguments: a full-screen list of the drawings (*.DWG) of the current directory\n"
    "to tag, sort and convert (F1 shows the keys). With names: converts those drawings.\n"
    "The converted drawing is written beside the drawing and takes its name, date,\n"
    "permissions and owner once complete; the original becomes NAME.BAK (its name up to\n"
    "the last dot). Release 10 drawings and refused files are left as they are.\n"
    "Ctrl-C stops the run; the drawing in work stays as it was. -- ends the options.\n"
    "Exit status with names: 0 when every drawing was converted or already Release 10,\n"
    "1 otherwise, 2 for usage. The full-screen list ends with 1, or 255 when there are no\n"
    "drawings or no terminal of at least 80 x 25.\n";

std::string lastMessage;   // of the drawing in work, for its line on standard output

// A message as one line on standard error, without the spaces that pad it for the box.
void printMessage(const char* text) {
    std::string line = text;
    std::size_t first = line.find_first_not_of(' ');
    std::size_t last = line.find_last_not_of(' ');
    line = first == std::string::npos ? std::string() : line.substr(first, last - first + 1);
    std::fprintf(stderr, "revshift: %s\n", line.c_str());
    lastMessage = line;
}

int checkBreak(const char*, const char*) {
    if (!dos::takeBreak()) return 0;
    printMessage(" Escape key pressed -> File processing cancelled ");
    return 1;
}

void outOfMemory() {
    printMessage("Not enough memory.");
    std::exit(255);
}

void noScreen() {}

// The outcome of one drawing as its line on standard output.
void reportDrawing(const char* name, int result) {
    switch (result) {
    case stepConverted: std::printf("%s: converted to Release 10\n", name); break;
    case stepPassedThrough: std::printf("%s: already Release 10, left as it is\n", name); break;
    case stepCancelled: std::printf("%s: cancelled, left as it was\n", name); break;
    default: std::printf("%s: not converted: %s\n", name, lastMessage.c_str()); break;
    }
    std::fflush(stdout);
}

int usageError(const char* problem, const char* argument) {
    std::fprintf(stderr, "revshift: %s%s\n%s", problem, argument, usage);
    return 2;
}

}  // namespace

int runRevshift(int argc, char** argv) {
    if (argc < 2) return runBatchShell();
    // Every argument before "--" that begins with a dash is an option; after it, a drawing.
    std::vector<const char*> drawings;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (options && std::strcmp(argument, "--") == 0) {
            options = false;
        } else if (options && std::strcmp(argument, "--help") == 0) {
            std::fputs(usage, stdout);
            return 0;
        } else if (options && std::strcmp(argument, "--version") == 0) {
            std::printf("revshift %s\n", REVSHIFT_VERSION);
            return 0;
        } else if (options && argument[0] == '-' && argument[1] != 0) {
            return usageError("unknown option ", argument);
        } else {
            drawings.push_back(argument);
        }
    }
    if (drawings.empty()) {
        std::fputs(usage, stderr);
        return 2;
    }
    installShellServices({printMessage, checkBreak, outOfMemory, noScreen});
    dos::catchBreaks();
    bool allDone = true;
    bool cancelled = false;
    std::vector<std::string> backups;   // made by this run: never replaced by another drawing's
    for (const char* drawing : drawings) {
        if (!cancelled && dos::takeBreak()) cancelled = true;
        if (cancelled) {
            std::printf("%s: not converted: the run was cancelled\n", drawing);
            allDone = false;
            continue;
        }
        lastMessage.clear();
        std::string backup = backupNameFor(drawing);
        bool taken = false;
        for (const std::string& made : backups) taken = taken || dos::sameFile(made, backup);
        int result = stepNoBackup;
        if (taken) {
            std::string text = " " + backup + " already holds a drawing converted in this run ";
            printMessage(text.c_str());
        } else {
            result = convertInPlace(drawing);
        }
        if (result == stepConverted) backups.push_back(backup);
        reportDrawing(drawing, result);
        if (result != stepConverted && result != stepPassedThrough) allDone = false;
        if (result == stepCancelled) cancelled = true;
    }
    std::fflush(stdout);
    return allDone ? 0 : 1;
}

}  // namespace revshift
