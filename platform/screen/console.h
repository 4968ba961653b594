// The console behind the BIOS services: a real terminal (ncursesw) or the headless console
// of the tests.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>

namespace console {

// Exit status when the terminal cannot hold the 80 x 25 screen.
constexpr int kTerminalRefused = 255;

// Takes over the terminal: alternate screen, raw keys, colours (mode 3) or none (mode 7).
// A terminal smaller than 80 x 25, or no terminal at all, gets a one-line message on standard
// error and the process ends with kTerminalRefused, the terminal untouched. The terminal is
// given back at exit and on any fatal signal.
void startTerminal();

// Gives the terminal back now (also done at exit).
void stopTerminal();

// The console of the tests: the given BIOS video mode, all pages blank (spaces, attribute
// 07h), cursor at the top left, no keys. Nothing is shown and nothing waits.
void startHeadless(uint8_t videoMode = 3);

// Headless keys, read in order. A read with no key left ends the process at once with a
// message; so does a long run of peeks with no key left (a wait that would never end).
void scriptKeys(std::initializer_list<uint16_t> keys);
int keysLeft();
// Called at every key read (`take` true) and peek, before the scripted keys are looked at: a
// test may look at the screen then and script the next key.
void setKeyObserver(void (*observer)(bool take));
void setShiftState(uint8_t flags);

// The shown page as text (code page 437 glyphs as UTF-8) and as attributes (two hex digits
// per cell): one line per row, each ended by '\n'.
std::string screenText();
std::string screenAttributes();

// Animation frames presented since the headless console started; the observer, when set, is
// called at each one (a test looks at the frames in order).
int framesPresented();
void setFrameObserver(void (*observer)());

// The segment of the page that is shown: B000h in mode 7, else B800h.
uint16_t shownSegment();

// Shows the page on the terminal now, as a key read or peek does: for long work that reads
// no keys. Nothing on the headless console.
void showPage();

// One frame of an animation of `frames` frames (frame counts from 0): shown at once, and on a
// terminal paced so that the whole animation takes about kAnimationMilliseconds.
constexpr int kAnimationMilliseconds = 120;
void presentFrame(int frame, int frames);

}  // namespace console
