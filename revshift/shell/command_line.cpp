#include "revshift/shell/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "platform/dos/breaks.h"
#include "platform/dos/names.h"
#include "revshift/core/dwg_file.h"
#include "revshift/core/shell_services.h"
#include "revshift/shell/batch_shell.h"
#include "revshift/shell/convert_step.h"

namespace revshift {
namespace {

const char usage[] =
    "Usage: revshift\n"
    "       revshift DRAWING...\n"
    "Converts AutoCAD Release 11, 9, 2.6 and 2.5 drawings to Release 10 in place.\n"
    "Without arguments: a full-screen list of the drawings (*.DWG) of the current directory\n"
    "to tag, sort and convert (F1 shows the keys). With names: converts those drawings.\n"
    "Each drawing is first renamed to NAME.BAK (its name up to the last dot); the converted\n"
    "drawing takes its name, date and permissions. Release 10 drawings are left as they are.\n"
    "Ctrl-C stops the run and puts the drawing in work back.\n"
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

int checkBreak(const char* backupPath, const char* drawingPath) {
    if (!dos::takeBreak()) return 0;
    printMessage(" Escape key pressed -> File processing cancelled ");
    putDrawingBack(backupPath, drawingPath);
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

}  // namespace

int runRevshift(int argc, char** argv) {
    if (argc < 2) return runBatchShell();
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("revshift %s\n", REVSHIFT_VERSION);
        return 0;
    }
    installShellServices({printMessage, checkBreak, outOfMemory, noScreen});
    dos::catchBreaks();
    bool allDone = true;
    bool cancelled = false;
    std::vector<std::string> backups;   // made by this run: never replaced by another drawing's
    for (int i = 1; i < argc; ++i) {
        if (!cancelled && dos::takeBreak()) cancelled = true;
        if (cancelled) {
            std::printf("%s: not converted: the run was cancelled\n", argv[i]);
            allDone = false;
            continue;
        }
        lastMessage.clear();
        std::string backup = backupNameFor(argv[i]);
        bool taken = false;
        for (const std::string& made : backups) taken = taken || dos::sameFile(made, backup);
        int result = stepNoBackup;
        if (taken) {
            std::string text = " " + backup + " already holds a drawing converted in this run ";
            printMessage(text.c_str());
        } else {
            result = convertInPlace(argv[i]);
        }
        if (result == stepConverted) backups.push_back(backup);
        reportDrawing(argv[i], result);
        if (result != stepConverted && result != stepPassedThrough) allDone = false;
        if (result == stepCancelled) cancelled = true;
    }
    std::fflush(stdout);
    return allDone ? 0 : 1;
}

}  // namespace revshift
