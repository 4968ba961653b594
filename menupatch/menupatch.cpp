// One run: copy the menu file into the work file with the add-on's menu as ***POP10, then
// back the menu up, put the work file in its place and delete the work file.
#include "menupatch/menupatch.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/files/filecopy.h"
#include "platform/files/files.h"
#include "platform/files/input.h"
#include "platform/files/lock.h"
#include "platform/files/output.h"

namespace menupatch {

namespace {

// State of one run.
std::FILE* menuFile = nullptr;
dos::Output work;          // the work file, written new and renamed into place
std::string workText;      // lines for the work file not yet written
std::string menuPath;      // the menu file, named as given
std::string dir;           // the add-on's directory, upper-cased
bool pop10Seen = false;    // a line starting "***POP10" has been copied
bool menuWritten = false;  // the add-on's menu text has been written
std::string line;          // the current line
std::string lookAhead;     // the line after a page-return line; kept from one skip to the next
int failure = 0;           // errno of the first read or write failure, 0 while none
std::string failedAction;  // what failed: "cannot read acad.mnu"

void fail(int error, const std::string& action) {
    if (failure != 0) return;
    failure = error != 0 ? error : EIO;
    failedAction = action;
}

// Reads one line (ended by LF, a CR before it dropped) keeping its first 255 characters; at the
// end of the file the line is empty.
void readLine(std::string& into) {
    into.clear();
    if (failure != 0) return;
    std::size_t length = 0;
    bool endsWithCR = false;
    int c;
    while ((c = std::getc(menuFile)) != EOF && c != '\n') {
        if (into.size() <= kMaxLineLength) into.push_back(static_cast<char>(c));
        endsWithCR = c == '\r';
        ++length;
    }
    if (c == EOF && std::ferror(menuFile)) fail(errno, "cannot read " + menuPath);
    into.resize(std::min(length - (endsWithCR ? 1 : 0), kMaxLineLength));
}

// True when no byte is left to read (or reading failed).
bool atEnd() {
    if (failure != 0) return true;
    const int c = std::getc(menuFile);
    if (c == EOF) {
        if (std::ferror(menuFile)) fail(errno, "cannot read " + menuPath);
        return true;
    }
    std::ungetc(c, menuFile);
    return false;
}

void writeWorkText() {
    if (const int e = dos::writeAll(work, workText)) fail(e, std::string("cannot write ") + kWorkFileName);
    workText.clear();
}

void writeLine(const std::string& text) {
    if (failure != 0) return;
    workText.append(text).append("\r\n");
    if (workText.size() >= (1u << 16)) writeWorkText();
}

// Reads past an earlier installation: up to a page-return line followed by an empty line (or
// one starting with a space), or to the end of the file.
void skipOldMenu() {
    std::string r;
    for (;;) {
        readLine(r);
        r = upperCase(r);
        if (r == "[* SD *]^C^C$P10=POP10 $P10=*") {
            readLine(lookAhead);
            lookAhead = upperCase(lookAhead);
        }
        if (lookAhead.empty() || lookAhead[0] == ' ') return;
        if (atEnd()) return;
    }
}

void writeSymbolMenu() {
    for (const std::string& text : symbolMenuText(dir)) writeLine(text);
    menuWritten = true;
}

// The work file replaces whatever had its name, a link too (never written through), and is
// never the menu.
dos::OutputRules workRules() {
    return {.notInput = menuPath, .refuseReadOnly = false, .replaceLink = true};
}

// Copies the menu file into the work file, upper-cased, with the add-on's menu put in.
// The work file is a new file: whatever had its name (a link too) is replaced, never written to.
void copyMenu() {
    if (const int e = dos::openInputFile(menuPath, menuFile)) {
        fail(e, "cannot open " + menuPath);
        return;
    }
    if (const int e = dos::openOutput(kWorkFileName, workRules(), work)) {
        fail(e, std::string("cannot create ") + kWorkFileName);
        std::fclose(menuFile);
        return;
    }
    readLine(line);
    while (!atEnd()) {
        line = upperCase(line);
        if (pop10Seen && line == "[* SD *]") {
            skipOldMenu();
            writeSymbolMenu();
        } else {
            writeLine(line);
        }
        if (line.starts_with("***POP10")) pop10Seen = true;
        readLine(line);
    }
    // The last line is copied untested.
    line = upperCase(line);
    writeLine(line);
    if (!pop10Seen) {
        writeLine("***POP10");
        writeSymbolMenu();
    }
    std::fclose(menuFile);
    if (failure == 0) writeWorkText();
    if (failure != 0) {
        dos::abandonOutput(work);
    } else if (const int e = dos::commitOutput(work)) {
        fail(e, std::string("cannot write ") + kWorkFileName);
    }
}

void resetState(const std::vector<std::string>& args) {
    menuFile = nullptr;
    workText.clear();
    menuPath = args[0];
    dir = upperCase(args[1]);
    pop10Seen = menuWritten = false;
    line.clear();
    lookAhead.assign(1, '*');  // (an assignment from a literal draws a false -Wrestrict of GCC 12)
    failure = 0;
    failedAction.clear();
}

int report(std::FILE* out, std::FILE* err, const std::string& text, int result) {
    std::fflush(out);
    std::fprintf(err, "menupatch: %s\n", text.c_str());
    return result;
}

std::string cause(int error) { return dos::fileErrorText(error); }

int copyFailed(std::FILE* out, std::FILE* err, const std::string& from, const std::string& to, int error) {
    return report(out, err, "cannot copy " + from + " to " + to + ": " + cause(error) + "; the menu is unchanged",
                  fileFailed);
}

// The lock of the current folder, held while the work file there is made and used: two runs in
// one folder would otherwise put one menu's work file over the other menu.
struct FolderLock {
    dos::FileLock lock;
    ~FolderLock() { dos::unlockFile(lock); }
};

}  // namespace

bool fileExists(const std::string& name, int& cause) {
    std::FILE* f = nullptr;
    cause = dos::openInputFile(name, f);
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
}

std::string upperCase(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string menuDisplayName(const std::string& menuArgument) {
    const auto slash = menuArgument.find_last_of('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    return menuArgument.substr(0, start) + upperCase(menuArgument.substr(start));
}

std::string backupName(const std::string& displayName) {
    const auto slash = displayName.find_last_of('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t cut = std::min<std::size_t>(3, displayName.size() - start);
    return displayName.substr(0, displayName.size() - cut) + "SD$";
}

void writeBanner(std::FILE* out) { std::fputs(kBanner, out); }

int runMenuPatch(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    writeBanner(out);
    if (args.size() != 2) return refused;
    if (int e = 0; !fileExists(args[0], e))
        return report(out, err, "cannot open " + args[0] + ": " + cause(e), refused);
    resetState(args);
    const std::string shownName = menuDisplayName(menuPath);
    const std::string backup = backupName(shownName);
    // Creating the work file or backing up over the menu itself would lose the menu.
    if (dos::checkOutput(kWorkFileName, workRules()) == dos::errIsInput)
        return report(out, err, menuPath + " is the work file itself; copy the menu to another name first", refused);
    if (dos::checkOutput(backup, {.notInput = menuPath}) == dos::errIsInput)
        return report(out, err, "the backup name " + backup + " is the menu file itself", refused);

    FolderLock folder;
    if (const int e = dos::lockFolder(".", folder.lock))
        return report(out, err, std::string("cannot create ") + kWorkFileName + ": " + cause(e), fileFailed);
    copyMenu();
    if (failure != 0) return report(out, err, failedAction + ": " + cause(failure), fileFailed);
    if (!menuWritten) {
        std::fprintf(out,
                     "\n==> POP10 already exists in %s!\n"
                     "==> SYMDEPOT PULL DOWN MENU NOT AVAILABLE.\n"
                     "==> See SD.DOC for instructions on how to access SYMDEPOT through\n"
                     "    the ACAD command line.\n",
                     shownName.c_str());
        return pop10Taken;
    }

    // Backup, work file over the menu, work file deleted: done here in that order, each checked.
    // Both copies are written and flushed before either name changes, so a step that fails leaves
    // the menu and the earlier backup as they were and keeps the work file.
    dos::PreparedCopy kept, patched;
    int e = dos::prepareCopy(menuPath, backup, true, kept);
    if (e != 0) return copyFailed(out, err, menuPath, backup, e);
    if ((e = dos::prepareCopy(kWorkFileName, menuPath, false, patched)) != 0) {
        dos::abandonCopy(kept);
        return copyFailed(out, err, kWorkFileName, menuPath, e);
    }
    if ((e = dos::commitCopy(kept)) != 0) {
        dos::abandonCopy(patched);
        return copyFailed(out, err, menuPath, backup, e);
    }
    if ((e = dos::commitCopy(patched)) != 0) return copyFailed(out, err, kWorkFileName, menuPath, e);
    if ((e = dos::deleteFile(kWorkFileName)) != 0)
        return report(out, err, menuPath + " was modified, but cannot delete " + kWorkFileName + ": " + cause(e), fileFailed);
    std::fprintf(out, "\nMenu %s was modified successfully.\nOld menu is renamed to %s\n",
                 shownName.c_str(), backup.c_str());
    return installed;
}

}  // namespace menupatch
