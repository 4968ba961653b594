#include "platform/dos/replace.h"

namespace dos {

int beginReplacement(const std::string& target, Replacement& file, bool replaceLink) {
    OutputRules rules;
    rules.refuseReadOnly = false;
    rules.replaceLink = replaceLink;
    rules.lockTarget = false;
    return openOutput(target, rules, file);
}

void writeBehind(int fd, std::int64_t written, std::int64_t& started) {
    WriteProgress progress{written, started};
    writeBehind(fd, progress);
    started = progress.started;
}

}  // namespace dos
