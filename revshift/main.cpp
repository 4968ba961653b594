// revshift: converts AutoCAD drawings to Release 10, full-screen or from the command line.
#include "revshift/shell/command_line.h"

int main(int argc, char** argv) { return revshift::revshiftMain(argc, argv); }
