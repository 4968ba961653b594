// The command line every program reads: --help, --version, a program's own options, "--".
#include "platform/dos/program.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Parsed {
    int status;
    std::string text;  // what was read, or the problem
};

// Parses the arguments with the options -r, -j N (1 to 8) and --out NAME; the result as one line
// of text.
Parsed parse(std::vector<std::string> args) {
    bool recursive = false, jobsGiven = false;
    int jobs = 0;
    const char* out = nullptr;
    const dos::OptionEntry table[] = {
        {"-r", &recursive}, {"-j", dos::IntegerRange{&jobs, 1, 8}, &jobsGiven}, {"--out", &out}};
    std::vector<char*> argv{const_cast<char*>("prog")};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    dos::CommandLine line;
    std::string problem;
    const int status = dos::parseCommandLine(static_cast<int>(argv.size() - 1), argv.data(), table, line, problem);
    if (status != 0) return {status, problem};
    std::string text = std::string(line.help ? "help " : "") + (line.version ? "version " : "") +
                       (line.optionsEnded ? "-- " : "") + (recursive ? "-r " : "") +
                       (jobsGiven ? "-j=" + std::to_string(jobs) + " " : "") +
                       (out ? std::string("--out=") + out + " " : "");
    for (const char* operand : line.operands) text += std::string("[") + operand + "] ";
    if (!line.refusedValue.empty()) text += "refused: " + line.refusedValue;
    return {0, text};
}

TEST(DosProgram, CommandLines) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string text;
    };
    const Case cases[] = {
        {{}, 0, ""},
        {{"PART"}, 0, "[PART] "},
        {{"--help"}, 0, "help "},
        {{"PART", "--version"}, 0, "version [PART] "},
        {{"--", "--help"}, 0, "-- [--help] "},
        {{"--", "-rf", "--"}, 0, "-- [-rf] [--] "},
        {{"--"}, 0, "-- "},
        {{"-"}, 0, "[-] "},
        {{"-r", "-j", "4", "tree"}, 0, "-r -j=4 [tree] "},
        {{"tree", "-j", "+3", "-r"}, 0, "-r -j=3 [tree] "},
        {{"-j4", "-r", "-j", "2"}, 0, "-r -j=2 "},  // a value joined to a one-letter option; the last counts
        {{"--out", "-r"}, 0, "--out=-r "},          // a value may begin with "-"
        {{"--out", ""}, 0, "--out= "},
        // Values a range refuses: noted, stored nowhere, reading goes on.
        {{"-j", "0", "PART"}, 0, "[PART] refused: -j takes 1 to 8, not 0"},
        {{"-j", "9", "-j", "x"}, 0, "refused: -j takes 1 to 8, not 9"},
        {{"-j", "4", "-j", "4x"}, 0, "-j=4 refused: -j takes 1 to 8, not 4x"},
        {{"-j", ""}, 0, "refused: -j takes 1 to 8, not "},
        {{"-j", "99999999999999999999"}, 0, "refused: -j takes 1 to 8, not 99999999999999999999"},
        {{"-j", "-1"}, 0, "refused: -j takes 1 to 8, not -1"},
        {{"-j", "0", "-x"}, 2, "unknown option -x"},
        {{"-rj4"}, 2, "unknown option -rj4"},
        {{"-j"}, 2, "option -j needs a value"},
        {{"--out"}, 2, "option --out needs a value"},
        {{"--outfile"}, 2, "unknown option --outfile"},
        {{"-x", "PART"}, 2, "unknown option -x"},
        {{"--helpme"}, 2, "unknown option --helpme"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += "'" + a + "' ";
        SCOPED_TRACE(shown);
        const Parsed p = parse(c.args);
        EXPECT_EQ(p.status, c.status);
        EXPECT_EQ(p.text, c.text);
    }
}

TEST(DosProgram, TheEndReportsAFailedWriteToStandardOutput) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(dos::finishProgram("prog", 0), 0);
    dos::noteStandardOutputFailure(EPIPE);  // a reader that went away is no failure
    EXPECT_EQ(dos::finishProgram("prog", 0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
