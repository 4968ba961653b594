// revshift: converts AutoCAD drawings to Release 10, full-screen or from the command line.
#include "platform/dos/program.h"
#include "revshift/shell/command_line.h"

int main(int argc, char** argv) { return dos::programMain(argc, argv, revshift::revshiftProgram, revshift::runRevshift); }
