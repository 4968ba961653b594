// Hostile names through every program: a drawing, plot, program, menu or image named with
// spaces, quotes, semicolons, a leading dash, `$(...)`, a newline or bytes that are not UTF-8 is
// worked on as a file of that name and nothing else: the files a run leaves and what it says are
// those of a run on a plain name, with the name in its place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "tests/faults/jobs.h"

namespace faults {
namespace {

const std::string kHostileNames[] = {
    "two words",
    " leading and trailing ",
    "it's",
    "say \"cheese\"",
    "semi;colon; touch PWNED",
    "-rf",
    "--help",
    "-",
    "$(touch PWNED)",
    "`touch PWNED`",
    "a|b&c>d<e",
    "line\nbreak",
    "tab\there",
    "\xff\xfe latin-1 \xe9t\xe9",
    "broken \xc3( utf-8",
    "%s%n%x%d",
    "star*?[x]",
    "~tilde #hash !bang",
};

// How one program is run on a file: the input it is given, its arguments naming the input and
// the files the run leaves, from the base name of the input.
struct NameJob {
    const char* program;
    const char* extension;  // of the input
    std::string (*input)();
    std::vector<std::string> (*args)(const std::string& base);
    std::vector<std::string> (*files)(const std::string& base);
};

const std::string kPlainBase = "Plain0";

std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The program's output on the plain name, with the name (and its upper-case form) put in.
std::string withName(const std::string& plainOutput, const std::string& base) {
    return replaceAll(replaceAll(plainOutput, kPlainBase, base), upper(kPlainBase), upper(base));
}

// The name as REVSHIFT writes it: as it stands, or, when it holds a control character, quoted
// as a shell reads it back ('line'$'\n''break.dwg').
std::string shellQuoted(const std::string& name) {
    const auto control = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; };
    if (std::none_of(name.begin(), name.end(), control)) return name;
    std::string quoted;
    for (std::size_t i = 0; i < name.size();) {
        const bool escapes = control(name[i]);
        quoted += escapes ? "$'" : "'";
        for (; i < name.size() && control(name[i]) == escapes; ++i) {
            char octal[8];
            std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned char>(name[i]));
            quoted += !escapes          ? (name[i] == '\'' ? std::string("'\\''") : std::string(1, name[i]))
                      : name[i] == '\n' ? std::string("\\n")
                      : name[i] == '\t' ? std::string("\\t")
                                        : std::string(octal);
        }
        quoted += "'";
    }
    return quoted;
}

// The first line where the texts differ, or empty when they are the same.
std::string firstDifference(const std::string& got, const std::string& want) {
    if (got == want) return "";
    std::size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
    const auto lineStart = want.rfind('\n', at);
    const std::size_t line = lineStart == std::string::npos ? 0 : lineStart + 1;
    const auto lineOf = [line](const std::string& text) {
        return text.substr(line, std::min(text.find('\n', line), line + 200) - line);
    };
    return "\n  got:  \"" + lineOf(got) + "\"\n  want: \"" + lineOf(want) + "\"";
}

// Walks the names; the files of the plain run.
Snapshot walkNames(const NameJob& job) {
    Scratch plain;
    writeBytes(plain.work / (kPlainBase + job.extension), job.input());
    Launch launch;
    launch.program = job.program;
    launch.args = job.args(kPlainBase);
    launch.dir = plain.work;
    const Outcome reference = run(launch);
    EXPECT_EQ(reference.status, 0) << reference.err;
    const Snapshot produced = snapshot(plain.work);
    const std::vector<std::string> plainFiles = job.files(kPlainBase);
    EXPECT_EQ(produced.size(), plainFiles.size());
    for (const std::string& name : plainFiles)
        if (!produced.contains(name)) {
            ADD_FAILURE() << "a run on a plain name leaves no " << name;
            return produced;
        }

    for (const std::string& base : kHostileNames) {
        for (const bool endOfOptions : {false, true}) {
            if (!endOfOptions && base.starts_with("-")) continue;
            SCOPED_TRACE("name \"" + base + "\"" + (endOfOptions ? " after --" : ""));
            Scratch scratch;
            writeBytes(scratch.work / (base + job.extension), job.input());
            launch.args = job.args(base);
            if (endOfOptions) launch.args.insert(launch.args.begin(), "--");
            launch.dir = scratch.work;
            const Outcome o = run(launch);
            EXPECT_EQ(o.status, 0) << o.err;
            if (o.status != 0) continue;
            Snapshot expected;
            const std::vector<std::string> files = job.files(base);
            for (std::size_t i = 0; i < files.size(); ++i)
                expected[files[i]] = produced.at(plainFiles[i]);
            const Snapshot left = snapshot(scratch.work);
            EXPECT_TRUE(left == expected) << "left:" << listing(left) << "\nexpected:" << listing(expected);
            const std::string plainName = kPlainBase + job.extension;
            const std::string out = std::string(job.program) == "revshift"
                                        ? replaceAll(reference.out, plainName,
                                                     shellQuoted(base + job.extension))
                                        : withName(reference.out, base);
            EXPECT_EQ(firstDifference(o.out, out), "") << "standard output";
            EXPECT_EQ(firstDifference(o.err, withName(reference.err, base)), "") << "standard error";
        }
    }
    return produced;
}

std::vector<std::string> fileArgument(const std::string& name) { return {name}; }

// The programs that take one file name, each with its input and the files a run leaves.
const NameJob kOneNameJobs[] = {
    {"revshift", ".dwg", [] { return releaseElevenDrawing(40); },
     [](const std::string& base) { return fileArgument(base + ".dwg"); },
     [](const std::string& base) { return std::vector<std::string>{base + ".BAK", base + ".dwg"}; }},
    {"plotcut", ".plt", [] { return plotFile(300); },
     [](const std::string& base) { return fileArgument(base + ".plt"); },
     [](const std::string& base) { return std::vector<std::string>{base + ".plt", base + ".cnc"}; }},
    {"blockseq", ".cnc", [] { return cncProgram(300); },
     [](const std::string& base) { return fileArgument(base + ".cnc"); },
     [](const std::string& base) { return std::vector<std::string>{base + ".cnc", base + ".old"}; }},
    // The image named without its extension, as bittrace takes it.
    {"bittrace", ".pcx", [] { return pcxImage(64, 16); }, fileArgument,
     [](const std::string& base) { return std::vector<std::string>{base + ".dxf", base + ".pcx"}; }},
};

void PrintTo(const NameJob& job, std::ostream* out) { *out << job.program; }

class HostileName : public ::testing::TestWithParam<NameJob> {};

TEST_P(HostileName, IsWorkedOnAsAPlainName) { walkNames(GetParam()); }

INSTANTIATE_TEST_SUITE_P(HostileNames, HostileName, ::testing::ValuesIn(kOneNameJobs),
                         [](const ::testing::TestParamInfo<NameJob>& job) {
                             return std::string(job.param.program);
                         });

TEST(HostileNames, Menupatch) {
    // The directory, written into the menu, is hostile too.
    const Snapshot produced =
        walkNames({"menupatch", ".mnu", [] { return menuFile(20); },
                   [](const std::string& base) {
                       return std::vector<std::string>{base + ".mnu", "C:\\Sym lib;$(x) 'q'"};
                   },
                   [](const std::string& base) {
                       return std::vector<std::string>{upper(base) + ".SD$", base + ".mnu"};
                   }});
    EXPECT_NE(produced.at(kPlainBase + ".mnu").find("C:\\SYM LIB;$(X) 'Q'"), std::string::npos);
}

}  // namespace
}  // namespace faults
