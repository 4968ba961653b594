/*
 * Keeps one file-wide record that the three service callbacks write to, since they are plain
 * functions with no object of their own.
 */
#include "tests/revshift/recording_shell.h"

#include "revshift/core/shell_services.h"

namespace dwgtest {

namespace {

RecordingShell shell;

void showMessage(const char* text) { shell.messages.emplace_back(text); }

int checkCancel(const char*, const char*) {
    // Counts first, so checks are numbered from 1 and an escapeAtCheck of 0 never matches.
    if (++shell.cancelChecks != shell.escapeAtCheck)
        return 0;
    shell.messages.emplace_back(" Cancelled ");
    return 1;
}

void blankScreen() { ++shell.blankScreens; }

}  // namespace

RecordingShell& installRecordingShell() {
    // Also resets escapeAtCheck, so a test sets it after installing.
    shell = RecordingShell{};
    revshift::installShellServices({showMessage, checkCancel, blankScreen});
    return shell;
}

}  // namespace dwgtest
