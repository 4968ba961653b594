// `revshift --files-from LIST`: exactly the drawings a list names, each as the command line
// takes it; GNU parallel spreading one list over several runs; runs given overlapping lists.
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

#include "tests/revshift/cli_fixture.h"

namespace fs = std::filesystem;
using namespace dwgtest;

namespace {

using Lines = std::vector<std::string>;

// The lines of runs' output, sorted: those of drawings, and the summary lines into `summaries`.
Lines drawingLines(const std::string& out, Lines* summaries = nullptr) {
    static const std::regex summary("[0-9]+ drawings?: [0-9]+ (converted|written as DXF), .*");
    Lines lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (!std::regex_match(line, summary)) lines.push_back(line);
        else if (summaries) summaries->push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

void writeText(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

class FilesFromTest : public CliTest {
protected:
    // Runs `binary` in the scratch folder with standard input from `input`; its output goes to
    // the scratch files .out-TAG and .err-TAG, read by finishAs.
    pid_t startAs(const std::string& tag, const std::string& binary, const Lines& args,
                  const fs::path& input = "/dev/null") {
        ProgramStart how;
        how.timeout = 60;
        return startProgram(binary, args, dir, input, dir / (".out-" + tag), dir / (".err-" + tag), how);
    }
    Outcome finishAs(const std::string& tag, pid_t pid) {
        Outcome r;
        int status = 0;
        ::waitpid(pid, &status, 0);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.out = readBytes(dir / (".out-" + tag));
        r.err = readBytes(dir / (".err-" + tag));
        fs::remove(dir / (".out-" + tag));
        fs::remove(dir / (".err-" + tag));
        return r;
    }
    Outcome shell(const std::string& command) {
        return finishAs("sh", startAs("sh", "/bin/sh", {"-c", command}));
    }
    std::string revshift = std::string(BIN_DIR) + "/revshift";

    // In `top`: drawings of every outcome, one of them named with a line break, and drawings
    // the list leaves out.
    void makeTree(const std::string& top) {
        fs::create_directories(dir / top / "Sub");
        put(top + "/plan.dwg", r11);
        put(top + "/Sub/PART.DWG", release11Drawing(300));
        put(top + "/Sub/old.dwg", release10Drawing());
        put(top + "/notes.dwg", {'n', 'o', 't', 'e', 's', '\n'});
        put(top + "/readme.txt", r11);  // named, so converted as the command line converts it
        put(top + "/new\nline.dwg", r11);
        put(top + "/unlisted.dwg", r11);
        put(top + "/Sub/unlisted.dwg", r11);
    }
    Bytes r11 = release11Drawing();
};

// The names of a list, read from standard input ended by NUL or from a file one a line, are
// converted as the same names given on the command line are: the same lines, the same files;
// repeated and empty names are left out, drawings not named are not touched.
TEST_F(FilesFromTest, ConvertsExactlyTheNamedDrawingsAsTheCommandLine) {
    const Lines names = {"plan.dwg", "Sub/PART.DWG", "Sub/old.dwg", "notes.dwg", "readme.txt",
                         "missing.dwg"};
    for (bool nulEnded : {true, false}) {
        SCOPED_TRACE(nulEnded ? "-0 from standard input" : "lines from a file");
        fs::remove_all(dir / "named");
        fs::remove_all(dir / "listed");
        makeTree("named");
        makeTree("listed");
        Lines given = names;
        if (nulEnded) given.push_back("new\nline.dwg");
        std::string list;
        for (const std::string& name : given) list += "listed/" + name + (nulEnded ? '\0' : '\n');
        list += nulEnded ? std::string("listed/plan.dwg\0\0", 17) : "listed/plan.dwg\n\n";
        writeText(dir / "list", list);
        Lines namedArgs;
        for (const std::string& name : given) namedArgs.push_back("named/" + name);
        const Outcome named = finishAs("named", startAs("named", revshift, namedArgs));
        const Outcome listed =
            nulEnded ? finishAs("listed", startAs("listed", revshift, {"--files-from", "-", "-0", "-j", "3"}, dir / "list"))
                     : finishAs("listed", startAs("listed", revshift, {"--files-from", "list"}));
        EXPECT_EQ(listed.status, 1) << listed.err;  // notes.dwg and missing.dwg are refused
        EXPECT_EQ(named.status, 1);
        Lines summaries;
        Lines lines = drawingLines(listed.out, &summaries);
        EXPECT_EQ(summaries, Lines{std::to_string(given.size()) + " drawings: " +
                                   (nulEnded ? "4" : "3") + " converted, 1 already Release 10, 2 refused"});
        for (std::string& line : lines)
            for (std::size_t at; (at = line.find("listed/")) != std::string::npos;) line.replace(at, 7, "named/");
        EXPECT_EQ(lines, drawingLines(named.out));
        EXPECT_EQ(listed.err.find("listed/missing.dwg not found") != std::string::npos, true) << listed.err;
        EXPECT_TRUE(snapshot(dir / "named") == snapshot(dir / "listed"));
        EXPECT_EQ(get("listed/unlisted.dwg"), r11);
        EXPECT_EQ(get("listed/Sub/unlisted.dwg"), r11);
        EXPECT_EQ(versionOf(get("listed/readme.txt")), "AC1006");
        EXPECT_FALSE(fs::exists(dir / "listed/unlisted.BAK"));
    }
}

// With --dxf the listed drawings are written as DXF beside them, as -r --dxf writes them, and
// neither they nor the drawings left out of the list change.
TEST_F(FilesFromTest, DxfOfTheListedDrawingsOnly) {
    makeTree("t");
    writeText(dir / "list", "t/plan.dwg\nt/Sub/PART.DWG\nt/missing.dwg\n");
    const Outcome r = run({"--dxf", "--files-from", "list", "-j", "2"});
    EXPECT_EQ(r.status, 1);  // missing.dwg
    Lines summaries;
    const Lines lines = drawingLines(r.out, &summaries);
    EXPECT_EQ(summaries, Lines{"3 drawings: 2 written as DXF, 1 failed"}) << r.out;
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_EQ(lines[0], "t/Sub/PART.DWG: written as t/Sub/PART.DXF");
    EXPECT_EQ(lines[1].rfind("t/missing.dwg: no DXF written: ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "t/plan.dwg: written as t/plan.dxf");
    EXPECT_EQ(get("t/plan.dwg"), r11);
    const std::string dxf = readBytes(dir / "t/plan.dxf");  // a whole DXF file, comment to EOF
    EXPECT_EQ(dxf.rfind("999\r\n", 0), 0u);
    EXPECT_EQ(dxf.substr(dxf.size() - 5), "EOF\r\n");
    EXPECT_FALSE(fs::exists(dir / "t/unlisted.dxf"));
    EXPECT_FALSE(fs::exists(dir / "t/plan.BAK"));
}

// A list that cannot be read converts nothing: the list is named with the cause.
TEST_F(FilesFromTest, UnreadableListConvertsNothing) {
    put("plan.dwg", r11);
    fs::create_directory(dir / "folder");
    const std::pair<std::string, std::string> faults[] = {
        {"absent", "revshift: absent: No such file or directory\n"},
        {"folder", "revshift: folder: Is a directory\n"},
    };
    for (const auto& [list, message] : faults) {
        const Outcome r = run({"--files-from", list});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, message);
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(get("plan.dwg"), r11);
}

// Four runs started by GNU parallel, each on its share of one list of a tree, leave the same
// tree as one `revshift -r` of it.
TEST_F(FilesFromTest, ParallelJobsOverOneListGiveTheTreeOfOneRecursiveRun) {
    if (commandOutput("command -v parallel").empty()) GTEST_SKIP() << "GNU parallel not installed";
    for (const std::string top : {"one", "four"}) {
        for (const char* folder : {"/f0", "/f1", "/f2"}) fs::create_directories(dir / (top + folder));
        for (int i = 0; i < 24; ++i)
            put(top + "/f" + std::to_string(i % 3) + "/d" + std::to_string(i) + ".dwg",
                i % 8 == 7 ? release10Drawing() : release11Drawing(std::size_t(i) * 40));
        put(top + "/notes.dwg", {'n', 'o', 't', 'e', 's', '\n'});
    }
    const Outcome one = run({"-r", "-q", "one"});
    const Outcome four = shell(
        "cd four && find . -type f -iname '*.dwg' -print0 | parallel --pipe --recend '\\0' -N 3 -j 4 " +
        revshift + " -q -j 1 --files-from - -0");
    EXPECT_EQ(one.status, 1);   // notes.dwg
    EXPECT_EQ(four.status, 1);  // the run that had notes.dwg
    Lines summaries;
    drawingLines(four.out, &summaries);
    EXPECT_EQ(summaries.size(), 9u) << four.out;  // 25 names, 3 to a run
    std::size_t converted = 0;
    for (const std::string& line : summaries) converted += std::stoul(line.substr(line.find(": ") + 2));
    EXPECT_EQ(converted, 21u);
    EXPECT_TRUE(snapshot(dir / "one") == snapshot(dir / "four"));
    EXPECT_EQ(versionOf(get("four/f0/d0.BAK")), "AC1009");
}

// Two runs at once on overlapping lists (the second in the opposite order): every drawing is
// converted once, its NAME.BAK holds its original, and nothing else is left in the folder.
TEST_F(FilesFromTest, OverlappingListsLoseNothing) {
    const int count = 30;
    std::string first, second;
    fs::create_directory(dir / "t");
    for (int i = 0; i < count; ++i) {
        const std::string name = "t/d" + std::to_string(i) + ".dwg";
        put(name, release11Drawing(std::size_t(i) * 400));
        if (i < 20) first += name + "\n";
        if (i >= count - 20) second.insert(0, name + "\n");
    }
    writeText(dir / "first", first);
    writeText(dir / "second", second);
    const pid_t a = startAs("a", revshift, {"--files-from", "first", "-j", "2"});
    const pid_t b = startAs("b", revshift, {"--files-from", "second", "-j", "2"});
    const Outcome ra = finishAs("a", a), rb = finishAs("b", b);
    const std::regex line("t/d([0-9]+)\\.dwg: (converted to Release 10|already Release 10, left as it is|"
                          "not converted: .*in use by another program.*)");
    std::map<int, int> conversions;
    for (const Lines& lines : {drawingLines(ra.out), drawingLines(rb.out)})
        for (const std::string& text : lines) {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(text, m, line)) << text;
            conversions[std::stoi(m[1])] += m[2].str() == "converted to Release 10";
        }
    for (int i = 0; i < count; ++i) {
        const std::string name = "t/d" + std::to_string(i);
        SCOPED_TRACE(name);
        EXPECT_EQ(conversions[i], 1);
        EXPECT_EQ(versionOf(get(name + ".dwg")), "AC1006");
        EXPECT_EQ(get(name + ".BAK"), release11Drawing(std::size_t(i) * 400));
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "t"), fs::directory_iterator()), 2 * count);
}

}  // namespace
