// BLOCKSEQ: renumbers the block lines of an EMCO part program, keeping NAME.old.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace blockseq {

// Characters 4 to 6 of the line are each a space, a digit or ':'.
bool isBlockLine(std::string_view line);
// The counter with leading zeros to three characters; longer numbers keep all their digits.
struct NumberText {
    char digits[24];
    std::size_t length;
    std::string_view view() const { return {digits, length}; }
};
NumberText numberText(std::int64_t counter);

// Writes the backup (the program's lines as they were) and the renumbered program, showing each
// new number, each under a temporary name beside its name; makes both durable, then renames the
// backup and then the program into place. 0 or the failure, whose subject (the file concerned)
// is set; after a failure both names hold what they held before.
int renumberProgram(const std::string& programPath, const std::string& backupPath,
                    std::string& subject);

// The program: banner, prompt (or the given name), both passes, messages. Returns the exit
// status.
int runBlockseq(const char* givenName);

}  // namespace blockseq
