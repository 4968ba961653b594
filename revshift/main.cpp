// revshift: converts AutoCAD drawings to Release 10, full-screen or from the command line.
#include "platform/dos/program.h"
#include "revshift/shell/command_line.h"

int main(int argc, char** argv) {
    // The command line is read by runRevshift (-r, -j); the shell handles its own signals.
    dos::startProgram({.name = "revshift", .usage = "", .help = "", .removeOutputsOnSignals = false});
    return dos::finishProgram("revshift", revshift::runRevshift(argc, argv));
}
