// blockseq [--] [PROGRAM]: renumbers the blocks of an EMCO part program, keeping NAME.old.
#include "blockseq/blockseq.h"
#include "platform/dos/program.h"

namespace {

int run(const dos::CommandLine& line) {
    // The list is tested before it is indexed. With no PROGRAM typed there is no element 0, and
    // runBlockseq gets null, the case in which the name is asked for.
    return blockseq::runBlockseq(line.operands.empty() ? nullptr : line.operands[0]);
}

}  // namespace

int main(int argc, char** argv) {
    // run looks at the first operand only, so raising .most by itself would accept further names
    // and leave them unread.
    return dos::programMain(
        argc, argv,
        {.name = "blockseq",
         .help = "Renumbers the block lines of the EMCO part program PROGRAM (\".cnc\" added when\n"
                 "the name has no \".\") from 000 and keeps the previous version as NAME.old.\n"
                 "Without PROGRAM the name is asked for.\n",
         .operands = {.most = 1, .names = "[PROGRAM]"}},
        run);
}
