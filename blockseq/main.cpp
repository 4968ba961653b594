// blockseq [PROGRAM]: renumbers the blocks of an EMCO part program, keeping NAME.old.
#include "blockseq/blockseq.h"
#include "platform/dos/basic_console.h"

int main(int argc, char** argv) {
    return dos::consoleProgramMain(
        argc, argv, "blockseq " SUITE_VERSION, "usage: blockseq [PROGRAM]\n",
        "Renumbers the block lines of the EMCO part program PROGRAM (\".cnc\" added when\n"
        "the name has no \".\") from 000 and keeps the previous version as NAME.old.\n"
        "Without PROGRAM the name is asked for.\n",
        blockseq::runBlockseq);
}
