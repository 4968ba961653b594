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

// Copies the program file line by line into the backup; 0 or the failure, whose subject (the
// file concerned) is set.
int copyToBackup(const std::string& programPath, const std::string& backupPath,
                 std::string& subject);
// Rewrites the program file from the backup with new block numbers, showing each one.
int renumberFromBackup(const std::string& backupPath, const std::string& programPath,
                       std::string& subject);

// The program: banner, prompt (or the given name), both passes, messages. Returns the exit
// status.
int runBlockseq(const char* givenName);

}  // namespace blockseq
