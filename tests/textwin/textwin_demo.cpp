// A small program on the window library for runs on a real terminal: a patterned, framed
// background revealed from the centre, a framed window with a shadow revealed over it, closed
// on a key; then the code of each key read is shown until q ends the run.
#include "revshift/textwin/textwin.h"

#include "platform/screen/console.h"

#include <cstdio>
#include <cstdlib>

namespace {

void failOutOfMemory() {
    std::fputs("textwin_demo: out of memory\n", stderr);
    std::exit(255);
}

}  // namespace

int main() {
    console::startTerminal();
    initVideo(failOutOfMemory);
    saveScreen(dosScreen);
    drawOffScreen(0);
    hideCursor();
    videoState.colours = {7, 1, 0, 11, 0, 7};
    fillWindowPattern(1);
    printAt(" TEXTWIN DEMO ", 1, 34, 0);
    revealScreen(1, 0, 0);

    drawOffScreen(1);
    videoState.colours = {15, 1, 1, 15, 0, 4};
    openWindow(20, 8, 60, 14, 1, 1);
    gotoXY(1, 2, 1);
    printCentred("Hello from a framed window", 0);
    gotoXY(1, 4, 1);
    printCentred("with a shadow", 1);
    revealScreen(1, 1, 0);
    printOnBorder(" Press any key ", 1, 1);
    readKeyboard(0);
    closeWindow(1);

    videoState.colours = {14, 1, 0, 11, 0, 7};
    printAt(" Window closed. Keys: q ends. ", 3, 3, 0);
    for (uint16_t key = 0; key != 0x1071;) {
        key = readKeyboard(0);
        char line[40];
        std::snprintf(line, sizeof line, " Last key: %04X ", key);
        printAt(line, 4, 3, 0);
    }
    releaseAllWindows();
    blankScreen();
    restoreDosScreen();
    return 0;
}
