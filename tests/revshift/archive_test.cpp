// `revshift -r FOLDER...` end to end: the drawings of a folder tree found and converted by
// several workers in batches, the same outcome at any -j, Ctrl-C and kills that leave every
// drawing whole, hard links, deep trees, names that hold control characters, the progress line.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "revshift/shell/backup.h"
#include "tests/revshift/cli_fixture.h"
#include "tests/revshift/fault_shim.h"
#include "tests/support/tmux_pane.h"

namespace fs = std::filesystem;
using namespace dwgtest;

namespace {

using Lines = std::vector<std::string>;

Lines linesOf(const std::string& text) {
    Lines lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class ArchiveTest : public CliTest {
protected:
    // In base: t/ the tree to convert, outside/ a folder that t/linked points to.
    void makeTree(const fs::path& base) {
        fs::create_directories(base / "t/Sub/Deeper");
        fs::create_directories(base / "outside");
        auto write = [&](const std::string& name, const Bytes& bytes) {
            ASSERT_TRUE(writeFile((base / name).string(), bytes));
        };
        write("t/plan.dwg", r11);
        write("t/Sub/Deeper/PART.DWG", r11Large);
        write("t/Sub/mixed.Dwg", r11);
        write("t/Sub/old.dwg", r10);
        write("t/Sub/twin.DWG", r11);  // twin.DWG and twin.dwg share the backup twin.BAK
        write("t/Sub/twin.dwg", r11Large);
        write("t/notes.dwg", {'n', 'o', 't', 'e', 's', '\n'});
        write("t/readme.txt", r11);  // not named as a drawing
        write("outside/far.dwg", r11);
        fs::create_directory_symlink("../outside", base / "t/linked");
        fs::create_symlink("plan.dwg", base / "t/alias.dwg");
        ASSERT_EQ(mkfifo((base / "t/Sub/pipe.dwg").c_str(), 0644), 0);
    }
    Bytes r11 = release11Drawing(), r11Large = release11Drawing(2000), r10 = release10Drawing();
};

// Each tree converted with one worker and with four: the same lines (in any order), the same
// files, and only the drawings of the tree touched.
TEST_F(ArchiveTest, EveryDrawingOfTheTreeWhateverTheWorkers) {
    std::map<std::string, Outcome> runs;
    for (std::string jobs : {"1", "4"}) {
        makeTree(dir / jobs);
        runs[jobs] = run({"-r", "-j", jobs, jobs + "/t"});
    }
    for (auto& [jobs, r] : runs) {
        SCOPED_TRACE("-j " + jobs);
        EXPECT_EQ(r.status, 1) << r.err;  // two drawings were refused
        Lines lines = linesOf(r.out);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "7 drawings: 4 converted, 1 already Release 10, 2 refused");
        lines.pop_back();
        std::string prefix = jobs + "/t/";
        for (std::string& line : lines) {
            ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
            line.erase(0, prefix.size());
            if (line.rfind("notes.dwg: not converted: ", 0) == 0) line = "notes.dwg: refused";
        }
        std::sort(lines.begin(), lines.end());
        EXPECT_EQ(lines, (Lines{
                             "Sub/Deeper/PART.DWG: converted to Release 10",
                             "Sub/mixed.Dwg: converted to Release 10",
                             "Sub/old.dwg: already Release 10, left as it is",
                             "Sub/twin.DWG: converted to Release 10",
                             "Sub/twin.dwg: not converted: " + prefix +
                                 "Sub/twin.BAK already holds a drawing converted in this run",
                             "notes.dwg: refused",
                             "plan.dwg: converted to Release 10",
                         }));
    }
    std::map<std::string, std::string> one = snapshot(dir / "1"), four = snapshot(dir / "4");
    EXPECT_TRUE(one == four);
    Lines names;
    for (const auto& entry : one) names.push_back(entry.first);
    EXPECT_EQ(names, (Lines{"outside", "outside/far.dwg", "t", "t/Sub", "t/Sub/Deeper",
                            "t/Sub/Deeper/PART.BAK", "t/Sub/Deeper/PART.DWG", "t/Sub/mixed.BAK",
                            "t/Sub/mixed.Dwg", "t/Sub/old.dwg", "t/Sub/pipe.dwg", "t/Sub/twin.BAK",
                            "t/Sub/twin.DWG", "t/Sub/twin.dwg", "t/alias.dwg", "t/linked",
                            "t/notes.dwg", "t/plan.BAK", "t/plan.dwg", "t/readme.txt"}));
    auto bytes = [&](const std::string& name) {
        const std::string& s = one[name];
        return Bytes(s.begin(), s.end());
    };
    for (std::string converted : {"t/plan", "t/Sub/Deeper/PART", "t/Sub/mixed", "t/Sub/twin"}) {
        SCOPED_TRACE(converted);
        std::string drawing = converted + (converted == "t/plan"        ? ".dwg"
                                           : converted == "t/Sub/mixed" ? ".Dwg"
                                                                        : ".DWG");
        EXPECT_EQ(versionOf(bytes(drawing)), "AC1006");
        EXPECT_EQ(bytes(converted + ".BAK"), converted == "t/Sub/Deeper/PART" ? r11Large : r11);
    }
    EXPECT_EQ(bytes("t/Sub/twin.dwg"), r11Large);
    EXPECT_EQ(bytes("t/Sub/old.dwg"), r10);
    EXPECT_EQ(bytes("t/readme.txt"), r11);
    EXPECT_EQ(bytes("outside/far.dwg"), r11);
    EXPECT_EQ(one["t/notes.dwg"], "notes\n");
    EXPECT_EQ(one["t/alias.dwg"], "link to plan.dwg");
    EXPECT_EQ(one["t/Sub/pipe.dwg"], "fifo");
}

// Ctrl-C on the terminal (every process of the job) or SIGTERM to the program alone, while
// several workers convert: every drawing is whole, either as it was with no backup, or
// converted with its backup holding the original; each line is whole, and the run fails.
TEST_F(ArchiveTest, BreakLeavesEveryDrawingWhole) {
    const int count = 12;
    Bytes big = release11Drawing(40000);
    const std::regex drawingLine(
        "t/d[0-9]+\\.dwg: (converted to Release 10|cancelled, left as it was)");
    const std::regex summaryLine(
        "12 drawings: ([0-9]+) converted, 0 already Release 10, 0 refused, "
        "([0-9]+) not converted \\(cancelled\\)");
    for (bool wholeJob : {true, false}) {
        SCOPED_TRACE(wholeJob ? "Ctrl-C" : "SIGTERM");
        Outcome r;
        for (int attempt = 0; attempt < 5; ++attempt) {
            fs::remove_all(dir / "t");
            fs::create_directories(dir / "t");
            for (int i = 0; i < count; ++i) put("t/d" + std::to_string(i) + ".dwg", big);
            fs::remove(dir / ".out");  // the output of the run before is not this run's
            RunAs job;
            job.ownGroup = true;
            pid_t pid = start({"-r", "-j", "3", "t"}, job);
            // interrupt once the first drawing is done, while others are in work
            for (int i = 0; i < 20000 && readBytes(dir / ".out").empty(); ++i)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            if (wholeJob)
                killpg(pid, SIGINT);
            else
                kill(pid, SIGTERM);
            r = finish(pid);
            // on a busy machine the run can end before the signal reaches it
            if (r.out.find("not converted (cancelled)") != std::string::npos) break;
        }
        EXPECT_EQ(r.status, 1);
        Lines lines = linesOf(r.out);
        ASSERT_FALSE(lines.empty());
        std::string summary = lines.back();
        lines.pop_back();
        std::smatch counts;
        ASSERT_TRUE(std::regex_match(summary, counts, summaryLine)) << summary;
        std::size_t converted = 0, cancelled = 0;
        for (const std::string& line : lines) {
            EXPECT_TRUE(std::regex_match(line, drawingLine)) << line;
            converted += line.find(": converted") != std::string::npos;
            cancelled += line.find(": cancelled") != std::string::npos;
        }
        EXPECT_EQ(std::to_string(converted), counts[1].str());
        EXPECT_GE(std::stoul(counts[2].str()), cancelled);
        EXPECT_EQ(converted + std::stoul(counts[2].str()), std::size_t(count));
        std::size_t convertedOnDisk = 0;
        for (int i = 0; i < count; ++i) {
            std::string name = "t/d" + std::to_string(i);
            SCOPED_TRACE(name);
            Bytes drawing = get(name + ".dwg");
            if (drawing == big) {
                EXPECT_FALSE(fs::exists(dir / (name + ".BAK")));
            } else {
                EXPECT_EQ(versionOf(drawing), "AC1006");
                EXPECT_EQ(get(name + ".BAK"), big);
                ++convertedOnDisk;
            }
        }
        EXPECT_EQ(convertedOnDisk, converted);
        // nothing else was left in the folder (no partial or temporary file)
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / "t"), fs::directory_iterator()),
                  count + std::ptrdiff_t(converted));
    }
}

// Usage faults give the usage text and status 2; a folder that cannot be read is named, the
// others are still converted, and the run fails.
TEST_F(ArchiveTest, UsageAndUnreadableFolders) {
    const std::pair<Lines, std::string> usageFaults[] = {
        // the arguments, the problem line
        {{"-r"}, ""},
        {{"-j", "2", "x.dwg"}, "revshift: -j goes with -r or --files-from\n"},
        {{"-0", "x.dwg"}, "revshift: -0 goes with --files-from\n"},
        {{"--files-from", "list", "x.dwg"}, "revshift: --files-from takes no drawings or folders besides\n"},
        {{"-r", "--files-from", "list"}, "revshift: --files-from takes no drawings or folders besides\n"},
        {{"--files-from"}, "revshift: option --files-from needs a value\n"},
        {{"-r", "-j", "0", "t"}, "revshift: -j takes 1 to 1024, not 0\n"},
        {{"-r", "-j", "1025", "t"}, "revshift: -j takes 1 to 1024, not 1025\n"},
        {{"-r", "-j", "many", "t"}, "revshift: -j takes 1 to 1024, not many\n"},
        {{"-r", "-j3x", "t"}, "revshift: -j takes 1 to 1024, not 3x\n"},
        {{"-j", "0", "-x"}, "revshift: unknown option -x\n"},
        {{"-r", "-j"}, "revshift: option -j needs a value\n"},
    };
    for (const auto& [args, problem] : usageFaults) {
        Outcome r = run(args);
        EXPECT_EQ(r.status, 2) << args[0] << " " << args.back();
        EXPECT_EQ(r.err.rfind(problem + "usage: revshift\n", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("revshift -r [-j N] [-q] [--] FOLDER..."), std::string::npos);
        EXPECT_EQ(r.out, "");
    }
    Outcome help = run({"--help", "-j", "0"});  // --help is answered whatever the values
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: revshift\n", 0), 0u);
    fs::create_directories(dir / "t/closed");
    put("t/plan.dwg", release11Drawing());
    put("t/closed/hidden.dwg", release11Drawing());
    put("file.dwg", release11Drawing());
    chmod((dir / "t/closed").c_str(), 0);
    bool privileged = ::access((dir / "t/closed").c_str(), R_OK) == 0;  // root reads anyway
    Outcome r = run({"-r", "-j2", "missing", "file.dwg", "t"});
    chmod((dir / "t/closed").c_str(), 0755);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("revshift: missing: cannot read folder: No such file or directory\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("revshift: file.dwg: cannot read folder: Not a directory\n"),
              std::string::npos)
        << r.err;
    if (privileged) {
        Lines lines = linesOf(r.out);
        std::sort(lines.begin(), lines.end());
        EXPECT_EQ(lines, (Lines{"2 drawings: 2 converted, 0 already Release 10, 0 refused",
                                "t/closed/hidden.dwg: converted to Release 10",
                                "t/plan.dwg: converted to Release 10"}));
    } else {
        EXPECT_NE(r.err.find("revshift: t/closed: cannot read folder: Permission denied\n"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.out, "t/plan.dwg: converted to Release 10\n"
                         "1 drawing: 1 converted, 0 already Release 10, 0 refused\n");
    }
    EXPECT_EQ(versionOf(get("file.dwg")), "AC1009");
}

}  // namespace

namespace {

// Reads back a name as a shell would: plain bytes, '...' and $'...' (with \n, \t, \r, \a, \b,
// \v, \f, \\, \' and \NNN), up to the ": " that ends it. `at` moves past it.
std::string decodeName(const std::string& line, std::size_t& at) {
    std::string name;
    while (at < line.size() && line.compare(at, 2, ": ") != 0) {
        if (line[at] == '\'') {
            std::size_t end = line.find('\'', at + 1);
            if (end == std::string::npos) return name + "<unclosed>";
            name += line.substr(at + 1, end - at - 1);
            at = end + 1;
        } else if (line.compare(at, 2, "$'") == 0) {
            for (at += 2; at < line.size() && line[at] != '\''; ++at) {
                if (line[at] != '\\') {
                    name += line[at];
                    continue;
                }
                char c = line[++at];
                const std::string letters = "ntrabvf\\'", bytes = "\n\t\r\a\b\v\f\\'";
                if (letters.find(c) != std::string::npos) {
                    name += bytes[letters.find(c)];
                } else {
                    name += static_cast<char>(std::stoi(line.substr(at, 3), nullptr, 8));
                    at += 2;
                }
            }
            ++at;
        } else if (line.compare(at, 2, "\\'") == 0) {
            name += '\'';
            at += 2;
        } else {
            name += line[at++];
        }
    }
    at += 2;
    return name;
}

bool holdsControlBytes(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        return c != '\n' && (static_cast<unsigned char>(c) < 0x20 || c == 0x7f);
    });
}

}  // namespace

// Names that hold control characters are quoted as a shell reads them back, in the lines of
// the command line and of -r and in the messages; plain names stay as they are. Every line is
// one drawing: a name that spells a line and a summary cannot fake them.
TEST_F(ArchiveTest, NamesWithControlCharactersAreQuoted) {
    const std::vector<std::string> drawings = {
        "a\nb.dwg",
        "x.dwg: converted to Release 10\n"
        "1 drawing: 1 converted, 0 already Release 10, 0 refused\n.dwg",
        "esc\x1b[31mred.dwg", "it's\ttab.dwg", "del\x7f.dwg", "plain name.dwg"};
    const std::string bad = "bad\nnotes.dwg";
    for (bool recursive : {true, false}) {
        SCOPED_TRACE(recursive ? "-r" : "names");
        fs::remove_all(dir / "t");
        fs::create_directories(dir / "t");
        std::vector<std::string> args = {recursive ? "-r" : "--"};
        for (const std::string& name : drawings) {
            put("t/" + name, release11Drawing());
            if (!recursive) args.push_back("t/" + name);
        }
        put("t/" + bad, {'n', 'o', 't', 'e', 's'});
        args.push_back(recursive ? "t" : "t/" + bad);
        Outcome r = run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_FALSE(holdsControlBytes(r.out));
        EXPECT_FALSE(holdsControlBytes(r.err));
        Lines lines = linesOf(r.out);
        if (recursive) {
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.back(), "7 drawings: 6 converted, 0 already Release 10, 1 refused");
            lines.pop_back();
        }
        std::set<std::string> named;
        for (const std::string& line : lines) {
            std::size_t at = 0;
            const std::string name = decodeName(line, at);
            ASSERT_LE(at, line.size()) << line;
            const std::string rest = line.substr(at);
            EXPECT_TRUE(named.insert(name).second) << line;
            if (name == "t/" + bad) {
                std::size_t inMessage = std::string("not converted: ").size();
                ASSERT_EQ(rest.substr(0, inMessage), "not converted: ") << line;
                EXPECT_EQ(decodeName(rest + ": ", inMessage), name + " is not a valid .DWG file")
                    << line;
            } else {
                EXPECT_EQ(rest, "converted to Release 10") << line;
                EXPECT_EQ(versionOf(get(name)), "AC1006") << line;
            }
        }
        EXPECT_EQ(named.size(), drawings.size() + 1);
        EXPECT_NE(r.out.find("'t/a'$'\\n''b.dwg': converted to Release 10\n"), std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("\nt/plain name.dwg: converted to Release 10\n"), std::string::npos)
            << r.out;
        EXPECT_NE(r.err.find("revshift: 't/bad'$'\\n''notes.dwg' is not a valid .DWG file\n"),
                  std::string::npos)
            << r.err;
    }
}

// Every name of a hard-linked drawing is a drawing of its own: each is converted, listed and
// counted, and each keeps the original as its own NAME.BAK.
TEST_F(ArchiveTest, EveryNameOfAHardLinkedDrawingIsConverted) {
    for (std::string jobs : {"1", "4"}) {
        SCOPED_TRACE("-j " + jobs);
        const fs::path t = dir / ("t" + jobs);
        fs::create_directories(t / "Sub");
        put("t" + jobs + "/a.dwg", r11);
        fs::create_hard_link(t / "a.dwg", t / "b.dwg");
        fs::create_hard_link(t / "a.dwg", t / "Sub/c.dwg");
        put("t" + jobs + "/d.dwg", r11Large);
        Outcome r = run({"-r", "-j", jobs, "t" + jobs});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        Lines lines = linesOf(r.out);
        std::sort(lines.begin(), lines.end());
        const std::string p = "t" + jobs + "/";
        EXPECT_EQ(lines, (Lines{"4 drawings: 4 converted, 0 already Release 10, 0 refused",
                                p + "Sub/c.dwg: converted to Release 10",
                                p + "a.dwg: converted to Release 10",
                                p + "b.dwg: converted to Release 10",
                                p + "d.dwg: converted to Release 10"}));
        for (std::string name : {"a", "b", "Sub/c"}) {
            SCOPED_TRACE(name);
            EXPECT_EQ(versionOf(get(p + name + ".dwg")), "AC1006");
            EXPECT_EQ(get(p + name + ".BAK"), r11);
        }
        EXPECT_EQ(get(p + "d.BAK"), r11Large);
    }
}

namespace {

// A chain of `levels` folders "d" below `top`, made and entered one step at a time (its whole
// path may be longer than a path can be); the descriptor of the last one.
int makeChain(const fs::path& top, int levels) {
    int at = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < levels && at >= 0; ++i) {
        ::mkdirat(at, "d", 0755);
        const int next = ::openat(at, "d", O_RDONLY | O_DIRECTORY);
        ::close(at);
        at = next;
    }
    return at;
}

void writeAt(int folder, const std::string& name, const Bytes& bytes) {
    const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << name;
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

Bytes readAt(int folder, const std::string& name) {
    Bytes bytes;
    const int fd = ::openat(folder, name.c_str(), O_RDONLY);
    if (fd < 0) return bytes;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.insert(bytes.end(), buffer, buffer + n);
    ::close(fd);
    return bytes;
}

}  // namespace

// A tree 2,000 folders deep, walked with few descriptors (the run may open 64): every drawing
// in it is found; one whose name is longer than a path can be is reported with that cause.
TEST_F(ArchiveTest, DeepTreeIsWalkedWithFewDescriptors) {
    fs::create_directories(dir / "t");
    const int middle = makeChain(dir / "t", 1000);
    ASSERT_GE(middle, 0);
    writeAt(middle, "mid.dwg", r11);
    const int bottom = makeChain("/proc/self/fd/" + std::to_string(middle), 1000);
    ASSERT_GE(bottom, 0);
    writeAt(bottom, "deep.dwg", r11);
    const std::string wide(100, 'w');  // takes the names below past the longest path
    ASSERT_EQ(::mkdirat(bottom, wide.c_str(), 0755), 0);
    const int past = ::openat(bottom, wide.c_str(), O_RDONLY | O_DIRECTORY);
    writeAt(past, "far.dwg", r11);
    std::string chain;
    for (int i = 0; i < 1000; ++i) chain += "d/";
    const std::string far = "t/" + chain + chain + wide + "/far.dwg";

    rlimit before{};
    ::getrlimit(RLIMIT_NOFILE, &before);
    rlimit few = before;
    few.rlim_cur = 64;
    ::setrlimit(RLIMIT_NOFILE, &few);  // for the run started now
    pid_t pid = start({"-r", "-j", "2", "t"});
    ::setrlimit(RLIMIT_NOFILE, &before);
    Outcome r = finish(pid);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "revshift: Unable to read " + far + ": File name too long\n");
    Lines lines = linesOf(r.out);
    ASSERT_EQ(lines.size(), 4u) << r.out;
    EXPECT_EQ(lines[0], far + ": not converted: Unable to read " + far + ": File name too long");
    EXPECT_EQ(lines[3], "3 drawings: 2 converted, 0 already Release 10, 1 refused");
    std::sort(lines.begin() + 1, lines.begin() + 3);
    EXPECT_EQ(lines[1], "t/" + chain + chain + "deep.dwg: converted to Release 10");
    EXPECT_EQ(lines[2], "t/" + chain + "mid.dwg: converted to Release 10");
    EXPECT_EQ(versionOf(readAt(middle, "mid.dwg")), "AC1006");
    EXPECT_EQ(readAt(middle, "mid.BAK"), r11);
    EXPECT_EQ(versionOf(readAt(bottom, "deep.dwg")), "AC1006");
    EXPECT_EQ(readAt(past, "far.dwg"), r11);
    // cut the chain in two, so that the scratch folder's removal sees no path that long
    EXPECT_EQ(::renameat(middle, "d", AT_FDCWD, (dir / "lower").c_str()), 0);
    for (int fd : {middle, bottom, past}) ::close(fd);
}

namespace {

// The drawings t/d0.dwg ... of a kill test, and what is in their folder.
struct KillTree {
    static constexpr int count = 12;
    static std::string name(int i) { return "t/d" + std::to_string(i); }
};

// Each drawing of the folder holds the original (its old NAME.BAK untouched: there is none) or
// the converted drawing with the original as NAME.BAK, or still on its way there under its
// hidden name (a kill between the last two renames); no other name than the temporaries.
void expectWholeAfterKill(const fs::path& dir, const Bytes& original, const Bytes& converted) {
    for (int i = 0; i < KillTree::count; ++i) {
        const std::string name = KillTree::name(i);
        SCOPED_TRACE(name);
        const Bytes drawing = readFile((dir / (name + ".dwg")).string());
        ASSERT_TRUE(drawing == original || drawing == converted)
            << "a drawing of " << drawing.size() << " bytes";
        const std::string backup = (dir / (name + ".BAK")).string();
        if (drawing == converted)
            EXPECT_EQ(readFile(fs::exists(backup) ? backup : dos::previousNameOf(backup)), original);
        else
            EXPECT_TRUE(!fs::exists(dir / (name + ".BAK")) ||
                        readFile((dir / (name + ".BAK")).string()) == original);
    }
    for (const std::string& name : namesIn(dir / "t"))
        EXPECT_TRUE(name[0] == '.' || std::regex_match(name, std::regex("d[0-9]+\\.(dwg|BAK)")))
            << name;
}

// True while some drawing of the kill tree is locked (by a worker not yet gone).
bool anyLocked(const fs::path& dir) {
    for (int i = 0; i < KillTree::count; ++i) {
        const int fd = ::open((dir / (KillTree::name(i) + ".dwg")).c_str(), O_RDONLY);
        if (fd < 0) continue;
        const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        ::close(fd);
        if (locked) return true;
    }
    return false;
}

}  // namespace

// SIGKILL of the whole run while a batch is flushed (every drawing of it converted into its
// temporary file), while it is installed (the first backups there) and at other moments: every
// drawing is either as it was or converted with its original as NAME.BAK, and a retry
// converts the rest and leaves nothing else.
TEST_F(ArchiveTest, KillDuringABatchThenRetryCompletesIt) {
    const Bytes original = release11Drawing(30000);
    put("ref.dwg", original);
    ASSERT_EQ(run({"ref.dwg"}).status, 0);
    const Bytes converted = get("ref.dwg");
    auto count = [&](const std::function<bool(const std::string&)>& what) {
        std::vector<std::string> names = namesIn(dir / "t");
        return std::count_if(names.begin(), names.end(), what);
    };
    auto hidden = [](const std::string& n) { return n[0] == '.'; };
    auto backup = [](const std::string& n) { return n.ends_with(".BAK"); };
    // One worker, so the batches are of half the drawings. Moments: at once, as the first
    // batch is converted, once it is all converted (its flush), as it is installed (the first
    // backups), and as the second one is installed.
    std::vector<std::function<bool()>> moments = {[] { return true; }};
    for (long temporaries : {1, 3, KillTree::count / 2})
        moments.push_back([&, temporaries] { return count(hidden) >= temporaries; });
    for (long backups : {1, 3, KillTree::count / 2 + 1, KillTree::count - 1})
        moments.push_back([&, backups] { return count(backup) >= backups; });
    for (std::size_t m = 0; m < moments.size(); ++m) {
        SCOPED_TRACE("moment " + std::to_string(m));
        fs::remove_all(dir / "t");
        fs::create_directories(dir / "t");
        for (int i = 0; i < KillTree::count; ++i) put(KillTree::name(i) + ".dwg", original);
        RunAs job;
        job.ownGroup = true;
        pid_t pid = start({"-r", "-j", "1", "t"}, job);
        for (int i = 0; i < 200000 && !moments[m](); ++i) {
            if (::waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
        if (pid > 0) {
            if (::killpg(pid, SIGKILL) != 0) ::kill(pid, SIGKILL);  // not yet a group of its own
            ::waitpid(pid, nullptr, 0);
            // a worker in a flush dies once the flush returns, and holds its locks until then
            for (int i = 0; i < 500 && anyLocked(dir); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        expectWholeAfterKill(dir, original, converted);
        Outcome retry = run({"-r", "t"});
        EXPECT_EQ(retry.status, 0) << retry.out << retry.err;
        for (int i = 0; i < KillTree::count; ++i) {
            EXPECT_EQ(get(KillTree::name(i) + ".dwg"), converted) << i;
            EXPECT_EQ(get(KillTree::name(i) + ".BAK"), original) << i;
        }
        EXPECT_EQ(count(hidden), 0);
    }
}

// Where the file system has neither hard links nor name exchange (the shim refuses both), a
// kill before or after each rename of the installation, in a run by name or in a `-r` worker,
// may leave the drawing's name gone while its converted file waits under its hidden name. One
// `-r` retry finishes or undoes the step as a run by name does: the drawing converted, NAME.BAK
// its original, no hidden name left.
TEST_F(ArchiveTest, OneRetryFinishesWhatAKillLeftOnTheRenameAsidePath) {
    const std::map<std::string, std::string> renameAside = {{"SHIM_NO_LINKS", "1"},
                                                            {"SHIM_NO_EXCHANGE", "1"}};
    const Bytes original = release11Drawing(10), oldBackup = {'o', 'l', 'd'};
    const fs::path folder = dir / "t";
    auto prepare = [&] {
        fs::remove_all(folder);
        fs::create_directories(folder);
        put("t/PLAN.DWG", original);
        put("t/PLAN.BAK", oldBackup);
    };
    auto with = [&](const std::string& name, const std::string& value) {
        std::map<std::string, std::string> settings = renameAside;
        settings[name] = value;
        return settings;
    };
    // The name operations of one conversion there, and what it makes.
    prepare();
    const fs::path log = dir / "steps";
    {
        Preload logging(with("SHIM_LOG", log.string()));
        ASSERT_EQ(run({"PLAN.DWG"}, {}, folder).status, 0);
    }
    const std::string steps = readBytes(log);
    const long operations = std::count(steps.begin(), steps.end(), '\n');
    ASSERT_GE(operations, 4) << steps;
    const Bytes converted = get("t/PLAN.DWG");
    int trials = 0, namesGone = 0;
    for (const bool byArchive : {false, true}) {
        for (long n = 1; n <= operations; ++n) {
            for (const std::string when : {"SHIM_KILL_BEFORE", "SHIM_KILL_AFTER"}) {
                SCOPED_TRACE(std::string(byArchive ? "-r" : "by name") + ", " + when + " " +
                             std::to_string(n));
                prepare();
                {
                    Preload killing(with(when, std::to_string(n)));
                    const Outcome killed = byArchive ? run({"-r", "-j", "1", "t"})
                                                     : run({"PLAN.DWG"}, {}, folder);
                    if (!byArchive) {
                        EXPECT_EQ(killed.status, 128 + SIGKILL);
                    }
                }
                ++trials;
                namesGone += !fs::exists(folder / "PLAN.DWG");
                Preload shim(renameAside);
                const Outcome retry = run({"-r", "t"});
                EXPECT_EQ(retry.status, 0) << retry.out << retry.err;
                EXPECT_EQ(get("t/PLAN.DWG"), converted);
                EXPECT_EQ(get("t/PLAN.BAK"), original);
                EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"PLAN.BAK", "PLAN.DWG"}));
            }
        }
    }
    std::cout << trials << " kills, " << namesGone << " with the drawing's name gone" << std::endl;
    EXPECT_GE(namesGone, 2);  // the moment between the renames, met by both kinds of run

    // The same names while another run holds the original locked are that run's, between its
    // renames: left alone.
    for (long n = 1; n <= operations && fs::exists(folder / "PLAN.DWG"); ++n) {
        prepare();
        Preload killing(with("SHIM_KILL_AFTER", std::to_string(n)));
        run({"PLAN.DWG"}, {}, folder);
    }
    ASSERT_FALSE(fs::exists(folder / "PLAN.DWG"));
    const std::vector<std::string> between = namesIn(folder);
    const int held = ::open((folder / ".PLAN.BAK.acad-emco-prev").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const Outcome meanwhile = run({"-r", "t"});
    ::close(held);
    EXPECT_EQ(meanwhile.status, 0) << meanwhile.out << meanwhile.err;
    EXPECT_EQ(meanwhile.out, "0 drawings: 0 converted, 0 already Release 10, 0 refused\n");
    EXPECT_EQ(namesIn(folder), between);
}

// A worker killed once it has renamed drawings: what became of each drawing it held is read
// from the file (converted, or as it was), a worker takes its place for the rest, and the
// lines and the summary say what the files hold.
TEST_F(ArchiveTest, DrawingsOfAKilledWorkerAreReportedFromTheirFiles) {
    const Bytes original = release11Drawing(30000);
    pid_t worker = 0;
    Outcome r;
    // on a busy machine the run can end before its worker is seen: then again
    for (int attempt = 0; attempt < 5 && worker == 0; ++attempt) {
        fs::remove_all(dir / "t");
        fs::create_directories(dir / "t");
        for (int i = 0; i < KillTree::count; ++i) put(KillTree::name(i) + ".dwg", original);
        pid_t pid = start({"-r", "-j", "1", "t"});
        bool ended = false;
        for (int i = 0; i < 200000 && worker == 0 && !ended; ++i) {
            std::this_thread::sleep_for(std::chrono::microseconds(20));
            if (!fs::exists(dir / "t/d0.BAK")) continue;
            std::ifstream children("/proc/" + std::to_string(pid) + "/task/" +
                                   std::to_string(pid) + "/children");
            if (!(children >> worker)) ended = ::waitpid(pid, nullptr, WNOHANG) == pid;
        }
        if (worker > 0) ::kill(worker, SIGKILL);
        if (!ended) r = finish(pid);
    }
    ASSERT_GT(worker, 0);
    Lines lines = linesOf(r.out);
    ASSERT_EQ(lines.size(), std::size_t(KillTree::count + 1)) << r.out;
    std::size_t onDisk = 0;
    for (int i = 0; i < KillTree::count; ++i) {
        const std::string name = KillTree::name(i) + ".dwg";
        SCOPED_TRACE(name);
        const bool done = versionOf(get(name)) == "AC1006";
        onDisk += done;
        const std::string line =
            name + (done ? ": converted to Release 10"
                         : ": not converted: the conversion was ended by signal 9");
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << r.out;
        if (done) {
            EXPECT_EQ(get(KillTree::name(i) + ".BAK"), original);
        }
    }
    EXPECT_GE(onDisk, 1u);
    const std::size_t failed = KillTree::count - onDisk;
    EXPECT_EQ(lines.back(), std::to_string(KillTree::count) + " drawings: " +
                                std::to_string(onDisk) + " converted, 0 already Release 10, " +
                                std::to_string(failed) + " refused");
    EXPECT_EQ(r.status, failed == 0 ? 0 : 1);
}

// The sanitizers' settings for a run where their leak check cannot work: under a tracer, or
// where no thread may be started.
std::string noLeakCheck() {
    const char* options = std::getenv("ASAN_OPTIONS");
    return std::string("ASAN_OPTIONS=") + (options ? options : "") + ":detect_leaks=0";
}

// The order of the file operations, seen by strace: every converted drawing of a batch is
// flushed before the first original gets its backup name, and the folder is flushed once,
// after the last rename; with names on the command line as with -r.
TEST_F(ArchiveTest, NoOriginalIsTouchedBeforeItsBatchIsOnTheDisk) {
    if (std::system("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "no strace";
    for (bool recursive : {true, false}) {
        SCOPED_TRACE(recursive ? "-r" : "names");
        fs::remove_all(dir / "t");
        fs::create_directories(dir / "t");
        std::vector<std::string> args = {"-f", "-y", "-e", "trace=fsync,link,linkat,rename,renameat",
                                         "-o", (dir / "trace").string(), "-E", noLeakCheck(),
                                         std::string(BIN_DIR) + "/revshift"};
        if (recursive) args.insert(args.end(), {"-r", "-j", "1", "t"});
        for (int i = 0; i < 5; ++i) {
            put(KillTree::name(i) + ".dwg", r11);
            if (!recursive) args.push_back(KillTree::name(i) + ".dwg");
        }
        pid_t pid = startProgram("/usr/bin/strace", args, dir, "/dev/null", dir / ".out",
                                 dir / ".err");
        Outcome r = finish(pid);
        ASSERT_EQ(r.status, 0) << r.err;
        std::ifstream trace(dir / "trace");
        std::vector<std::string> calls;  // "fsync FILE", "link", "rename", "fsync folder"
        const std::regex fsync("fsync\\([0-9]+<([^>]*)>\\)");
        for (std::string line; std::getline(trace, line);) {
            std::smatch m;
            if (std::regex_search(line, m, fsync))
                calls.push_back(fs::is_directory(m[1].str()) ? "fsync folder"
                                : fs::path(m[1].str()).filename().string()[0] == '.'
                                    ? "fsync temporary"
                                    : "fsync " + m[1].str());
            else if (line.find(" link(") != std::string::npos ||
                     line.find(" linkat(") != std::string::npos)
                calls.push_back("link");
            else if (line.find(" rename(") != std::string::npos ||
                     line.find(" renameat(") != std::string::npos)
                calls.push_back("rename");
        }
        // each batch: its temporary files flushed, then the links and renames (and the second,
        // empty flush of each file as it is renamed), then its folder flushed once
        std::size_t links = 0, batches = 0;
        for (auto from = calls.begin(); from != calls.end(); ++batches) {
            SCOPED_TRACE(::testing::PrintToString(calls));
            auto end = std::find(from, calls.end(), "fsync folder");
            ASSERT_NE(end, calls.end());
            auto firstLink = std::find(from, end, "link");
            const auto batchLinks = std::count(from, end, "link");
            EXPECT_GT(batchLinks, 0);
            EXPECT_EQ(std::count(from, firstLink, "fsync temporary"), batchLinks);
            EXPECT_EQ(std::count(from, end, "rename"), 2 * batchLinks);
            links += static_cast<std::size_t>(batchLinks);
            from = end + 1;
        }
        EXPECT_EQ(links, 5u);
        EXPECT_EQ(batches, recursive ? 2u : 1u);  // -r: shares of 3 and 2, so that each has some
        for (int i = 0; i < 5; ++i) EXPECT_EQ(get(KillTree::name(i) + ".BAK"), r11);
    }
}

// When no worker can be started (a process limit), the run says so and why, and touches no
// drawing.
TEST_F(ArchiveTest, WorkersThatCannotStartAreNamedWithTheCause) {
    if (!fs::exists("/usr/bin/prlimit")) GTEST_SKIP() << "no prlimit (util-linux)";
    fs::create_directories(dir / "t");
    for (int i = 0; i < 3; ++i) put(KillTree::name(i) + ".dwg", r11);
    ProgramStart how;
    if (::geteuid() == 0) how.user = 65534;  // root is not held by a process limit
    fs::permissions(dir / "t", fs::perms::all);
    pid_t pid = startProgram("/usr/bin/prlimit",
                             {"--nproc=1", "/usr/bin/env", noLeakCheck(),
                              std::string(BIN_DIR) + "/revshift", "-r", "t"},
                             dir, "/dev/null", dir / ".out", dir / ".err", how);
    Outcome r = finish(pid);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "3 drawings: 0 converted, 0 already Release 10, 0 refused, 3 not converted "
                     "(the workers could not be started: Resource temporarily unavailable)\n");
    EXPECT_EQ(r.err,
              "revshift: the workers could not be started: Resource temporarily unavailable\n");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(get(KillTree::name(i) + ".dwg"), r11);
}

// -q: only the drawings that fail, their messages and (with -r) the summary; without a
// terminal there is no progress line.
TEST_F(ArchiveTest, QuietWritesOnlyFailuresAndTheSummary) {
    fs::create_directories(dir / "t");
    put("t/good.dwg", r11);
    put("t/old.dwg", r10);
    put("t/notes.dwg", {'n', 'o', 't', 'e', 's'});
    Outcome r = run({"-r", "-q", "t"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "t/notes.dwg: not converted: t/notes.dwg is not a valid .DWG file\n"
                     "3 drawings: 1 converted, 1 already Release 10, 1 refused\n");
    EXPECT_EQ(r.err, "revshift: t/notes.dwg is not a valid .DWG file\n");
    put("t/again.dwg", r11);
    Outcome names = run({"-q", "t/again.dwg", "t/notes.dwg", "t/old.dwg"});
    EXPECT_EQ(names.status, 1);
    EXPECT_EQ(names.out, "t/notes.dwg: not converted: t/notes.dwg is not a valid .DWG file\n");
    EXPECT_EQ(versionOf(get("t/again.dwg")), "AC1006");
}

// The progress line on a real terminal at 80 and at 40 columns: one line, redrawn in place,
// that fits the width; the per-drawing lines go to standard output; the line is gone at the end.
TEST_F(ArchiveTest, ProgressLineFitsTheTerminal) {
    if (!TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
    fs::create_directories(dir / "t");
    const Bytes small = release11Drawing();
    for (int i = 0; i < 2500; ++i) put("t/d" + std::to_string(i) + ".dwg", small);
    const std::regex wide("revshift: [0-9]+/2500 drawings, [0-9]+ MB, [0-9]+ drawings/s, "
                          "[0-9]+:[0-9]{2} left *");
    const std::regex narrow("[0-9]+/2500, [0-9]+ MB, [0-9]+/s, [0-9]+:[0-9]{2} left *");
    for (int width : {80, 40}) {
        SCOPED_TRACE(width);
        fs::remove_all(dir / "run");
        fs::create_directories(dir / "run");
        std::ofstream(dir / "run.sh") << "#!/bin/sh\n"
                                      << "cd '" << dir.string() << "' && cp -al t run/t && cd run\n"
                                      << "'" << BIN_DIR << "/revshift' -r -j 1 t | "
                                      << "(sleep 3; cat > out.tmp; mv out.tmp out.log)\n";
        fs::permissions(dir / "run.sh", fs::perms::owner_all);
        TmuxPane pane(width, 25, "tmux-256color", (dir / "run.sh").string());
        // Every line seen fits and has its fields (rate and time left once a rate is known);
        // standard output blocks once its pipe is full, so the last one drawn stays a while.
        const std::regex any("(revshift: )?[0-9]+/2500( drawings)?(, [0-9]+ MB)?"
                             "(, [0-9]+( drawings)?/s)?(, [0-9]+:[0-9]{2} left)?");
        std::string whole;
        for (int i = 0; i < 300 && whole.empty() && !fs::exists(dir / "run/out.log"); ++i) {
            for (const std::string& row : pane.capture()) {
                if (row.find("/2500") == std::string::npos) continue;
                EXPECT_LE(row.size(), std::size_t(width - 1)) << row;
                EXPECT_TRUE(std::regex_match(row, any)) << "'" << row << "'";
                if (std::regex_match(row, width == 80 ? wide : narrow)) whole = row;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_FALSE(whole.empty()) << "no line with a rate and the time left";
        bool ended = false;
        for (int i = 0; i < 6 && !ended; ++i) ended = pane.waitForExit();
        ASSERT_TRUE(ended);
        EXPECT_TRUE(pane.waitFor("/2500", false));
        Lines log = linesOf(readBytes(dir / "run/out.log"));
        ASSERT_EQ(log.size(), 2501u);
        EXPECT_EQ(log.back(), "2500 drawings: 2500 converted, 0 already Release 10, 0 refused");
    }
}
