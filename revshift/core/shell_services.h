// What the conversion core asks of the program around it: messages, the Escape check and the
// screen. The shell installs its own services; tests install recording ones.
#pragma once

namespace revshift {

struct ShellServices {
    // Shows text in a box and returns once the user has acknowledged it.
    void (*showMessage)(const char* text);
    // 0 when no Escape is waiting. On Escape: shows its message and returns nonzero; the core
    // then closes both files and removes its partial output (the input, the drawing, is only
    // read). The paths are the ones the conversion was called with, for the message only.
    int (*checkCancel)(const char* inputPath, const char* outputPath);
    // Clears the screen.
    void (*blankScreen)();
};

// Installs the services the core calls; every pointer must be set. Until a shell installs its
// own, quiet services are in place (no message shown, Escape never pressed).
void installShellServices(const ShellServices& services);
const ShellServices& shellServices();

}  // namespace revshift
