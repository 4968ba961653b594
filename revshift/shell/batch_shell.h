// The full-screen REVSHIFT: the drawings of the current directory in a list, tagged by the
// user and converted in batches, and the screen services the conversion calls.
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

// Called by the conversion at its check points: 0 to go on. Escape waiting: shows that the
// processing is cancelled and returns 1; so does a termination request or hang-up, without
// the message.
int checkCancel(const char* backupPath, const char* drawingPath);

// What a batch asks of the system, replaceable in tests: the clock of its elapsed time and
// the bytes free for the current directory.
extern std::time_t (*batchClock)(std::time_t*);
extern uint64_t (*freeSpaceHere)();

}  // namespace revshift
