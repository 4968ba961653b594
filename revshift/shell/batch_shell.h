// The full-screen REVSHIFT: the drawings of the current directory in a list, tagged by the
// user and converted in batches, each step's messages shown in boxes.
#pragma once
#include <cstdint>
#include <ctime>

namespace revshift {

// The program: returns 1 after a normal run; ends the process with 255 when there are no
// drawings or memory runs out.
int runBatchShell();

// The message box: the text centred, " Press any key " on the bottom border; returns after one
// key.
void showMessage(const char* text);

// The status text on screen row 3 of the status panel, whatever window is current.
void showStatus(const char* text);

// In the status panel: the folder cannot be read, and the cause (an errno value) below.
void showFolderUnreadable(int cause);

// What a batch asks of the system, replaceable in tests: the clock of its elapsed time and
// the bytes free for the current directory.
extern std::time_t (*batchClock)(std::time_t*);
extern uint64_t (*freeSpaceHere)();

}  // namespace revshift
