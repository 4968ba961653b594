#include "revshift/shell/command_line.h"

int main(int argc, char** argv) { return revshift::runRevshift(argc, argv); }
