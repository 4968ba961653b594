// What the shell's conversion step asks of the program around it: messages, the Escape check
// and the screen. The full-screen program installs its own services, the batch its own, tests
// recording ones.
#pragma once

namespace revshift {

struct ShellServices {
    // Shows text in a box and returns once the user has acknowledged it.
    void (*showMessage)(const char* text);
    // 0 when no Escape is waiting. On Escape: shows its message and returns nonzero; the
    // conversion then stops, and the step throws its partial output away (the drawing is
    // only read).
    int (*checkCancel)();
    // Clears the screen.
    void (*blankScreen)();
};

// Installs the services the step calls; every pointer must be set. Until a shell installs its
// own, quiet services are in place (no message shown, Escape never pressed).
void installShellServices(const ShellServices& services);
const ShellServices& shellServices();

}  // namespace revshift
