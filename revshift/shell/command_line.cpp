#include "revshift/shell/command_line.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>
#include <sys/stat.h>
#include "platform/dos/breaks.h"
#include "platform/dos/names.h"
#include "revshift/core/shell_services.h"
#include "revshift/shell/archive.h"
#include "revshift/shell/batch_shell.h"
#include "revshift/shell/convert_step.h"

namespace revshift {
namespace {

const char usage[] =
    "Usage: revshift\n"
    "       revshift [--] DRAWING...\n"
    "       revshift -r [-j N] [--] FOLDER...\n"
    "Converts AutoCAD Release 11, 9, 2.6 and 2.5 drawings to Release 10 in place.\n"
    "Without arguments: a full-screen list of the drawings (*.DWG) of the current directory\n"
    "to tag, sort and convert (F1 shows the keys). With names: converts those drawings.\n"
    "With -r: every *.dwg (any case) under the folders, N at a time (default: one per\n"
    "processor), then a summary line.\n"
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
    writeLine(2, "revshift: " + line + "\n");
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
void reportDrawing(const std::string& name, int result) {
    switch (result) {
    case stepConverted: writeLine(1, name + ": converted to Release 10\n"); break;
    case stepPassedThrough: writeLine(1, name + ": already Release 10, left as it is\n"); break;
    case stepCancelled: writeLine(1, name + ": cancelled, left as it was\n"); break;
    case stepConvertedBefore: writeLine(1, name + ": already converted in this run\n"); break;
    default: writeLine(1, name + ": not converted: " + lastMessage + "\n"); break;
    }
}

// Drawings converted by this run, by device and inode of the converted file (a name given
// twice, as `a.dwg ./a.dwg`, is converted once).
std::vector<std::pair<dev_t, ino_t>> convertedFiles;

bool identify(const std::string& name, std::pair<dev_t, ino_t>& file) {
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0) return false;
    file = {st.st_dev, st.st_ino};
    return true;
}

// One drawing of a run, unless this run has converted it or a drawing of its backup name.
int convertNamed(const std::string& name, std::vector<std::string>& backups) {
    lastMessage.clear();
    std::pair<dev_t, ino_t> file;
    if (identify(name, file) &&
        std::find(convertedFiles.begin(), convertedFiles.end(), file) != convertedFiles.end()) {
        reportDrawing(name, stepConvertedBefore);
        return stepConvertedBefore;
    }
    std::string backup = backupNameFor(name);
    bool taken = false;
    for (const std::string& made : backups) taken = taken || dos::sameFile(made, backup);
    int result = stepNoBackup;
    if (taken) {
        std::string text = " " + backup + " already holds a drawing converted in this run ";
        printMessage(text.c_str());
    } else {
        result = convertInPlace(name);
    }
    if (result == stepConverted) backups.push_back(backup);
    if (result == stepConverted && identify(name, file)) convertedFiles.push_back(file);
    reportDrawing(name, result);
    return result;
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
    bool recursive = false;
    int jobs = 0;   // -j N; 0: one per processor
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (options && std::strcmp(argument, "--") == 0) {
            options = false;
        } else if (options && std::strcmp(argument, "-r") == 0) {
            recursive = true;
        } else if (options && std::strncmp(argument, "-j", 2) == 0) {
            const char* count = argument[2] != 0 ? argument + 2 : i + 1 < argc ? argv[++i] : "";
            if ((jobs = jobCount(count)) == 0) return usageError("-j takes 1 to 1024, not ", count);
        } else if (options && std::strcmp(argument, "--help") == 0) {
            std::fputs(usage, stdout);
            return 0;
        } else if (options && std::strcmp(argument, "--version") == 0) {
            std::printf("revshift %s\n", SUITE_VERSION);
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
    if (jobs != 0 && !recursive) return usageError("-j goes with -r", "");
    installShellServices({printMessage, checkBreak, outOfMemory, noScreen});
    dos::catchBreaks();
    if (recursive)
        return convertArchive({drawings.begin(), drawings.end()}, jobs, convertNamed);
    bool allDone = true;
    bool cancelled = false;
    std::vector<std::string> backups;   // made by this run: never replaced by another drawing's
    for (const char* drawing : drawings) {
        if (!cancelled && dos::takeBreak()) cancelled = true;
        if (cancelled) {
            writeLine(1, std::string(drawing) + ": not converted: the run was cancelled\n");
            allDone = false;
            continue;
        }
        int result = convertNamed(drawing, backups);
        if (result != stepConverted && result != stepPassedThrough && result != stepConvertedBefore)
            allDone = false;
        if (result == stepCancelled) cancelled = true;
    }
    std::fflush(stdout);
    return allDone ? 0 : 1;
}

}  // namespace revshift
