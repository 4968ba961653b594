// Backups that hold the right original: twins converted at once, drawings of one stem over
// several runs, failures and kills at every step of the installation (a preloaded shim makes
// them, and stands in for file systems without hard links, name exchange or extended
// attributes), another user's drawing under protected hard links, a drawing named twice.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

#include "revshift/shell/backup.h"
#include "revshift/shell/convert_step.h"
#include "tests/revshift/cli_fixture.h"
#include "tests/revshift/fault_shim.h"

namespace fs = std::filesystem;
using namespace dwgtest;

namespace {

constexpr uid_t kNobody = 65534;
bool asRoot() { return ::geteuid() == 0; }

// How the file system takes the installation's steps.
struct FileSystem {
    std::string what;
    std::map<std::string, std::string> settings;
};
const std::vector<FileSystem> kFileSystems = {
    {"hard links", {}},
    {"no hard links, names exchanged", {{"SHIM_NO_LINKS", "1"}}},
    {"no hard links, no exchange", {{"SHIM_NO_LINKS", "1"}, {"SHIM_NO_EXCHANGE", "1"}}},
};

// Two different Release 11 drawings and a backup older than both.
const Bytes kFirst = release11Drawing(10);
const Bytes kSecond = release11Drawing(20);
const Bytes kOldBackup = {'o', 'l', 'd'};

bool xattrsHere(const fs::path& file) {
    const char value = 'x';
    return ::setxattr(file.c_str(), "user.acad-emco.probe", &value, 1, 0) == 0 &&
           ::removexattr(file.c_str(), "user.acad-emco.probe") == 0;
}

// revshift started in `folder`, its standard output and error in the files out and err there.
pid_t startIn(const std::vector<std::string>& args, const fs::path& folder) {
    fs::create_directories(folder);
    ProgramStart launch;
    launch.timeout = 60;
    return startProgram(std::string(BIN_DIR) + "/revshift", args, folder, "/dev/null",
                        folder / "out", folder / "err", launch);
}

// Gives a backup the record of the drawing it was kept for, as a conversion does.
bool recordFor(const fs::path& backup, const std::string& drawing) {
    return ::setxattr(backup.c_str(), "user.acad-emco.drawing", drawing.data(), drawing.size(), 0) == 0;
}

std::size_t countLines(const fs::path& file) {
    std::ifstream in(file);
    std::size_t lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
}

}  // namespace

// Twins started together: one is converted and its original is the backup; the other is
// refused, because the backup holds the first one's original by then.
TEST_F(CliTest, TwinsAtOnceNeverShareABackup) {
    const Bytes lower = release11Drawing(200000), upper = release11Drawing(200001);
    for (int attempt = 0; attempt < 8; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        for (const std::string& name : names()) fs::remove_all(dir / name);
        put("a.dwg", lower);
        put("a.DWG", upper);
        const pid_t one = startIn({"../a.dwg"}, dir / "one");
        if (attempt % 2 == 1) {  // the second once the first is converting
            for (int i = 0; i < 200000 && !fs::exists(dir / ".a.dwg.acad-emco-next"); ++i)
                std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
        const pid_t two = startIn({"../a.DWG"}, dir / "two");
        int status[2] = {};
        ::waitpid(one, &status[0], 0);
        ::waitpid(two, &status[1], 0);
        const Bytes nowLower = get("a.dwg"), nowUpper = get("a.DWG"), backup = get("a.BAK");
        const bool lowerDone = versionOf(nowLower) == "AC1006",
                   upperDone = versionOf(nowUpper) == "AC1006";
        ASSERT_NE(lowerDone, upperDone) << "exactly one of the twins is converted";
        EXPECT_EQ(WEXITSTATUS(status[0]), lowerDone ? 0 : 1);
        EXPECT_EQ(WEXITSTATUS(status[1]), upperDone ? 0 : 1);
        EXPECT_TRUE(backup == (lowerDone ? lower : upper))
            << "a.BAK holds the converted one's original";
        EXPECT_TRUE(lowerDone ? nowUpper == upper : nowLower == lower) << "the other is as it was";
        const std::string out = readBytes(dir / (lowerDone ? "two" : "one") / "out");
        EXPECT_EQ(out, std::string(lowerDone ? "../a.DWG" : "../a.dwg") +
                           ": not converted: ../a.BAK may hold the original of ../" +
                           (lowerDone ? "a.dwg" : "a.DWG") + " -  Unable to convert\n");
        fs::remove_all(dir / "one");
        fs::remove_all(dir / "two");
        EXPECT_EQ(names(), (std::vector<std::string>{"a.BAK", "a.DWG", "a.dwg"}));
    }
}

// A run that has converted its drawing waits for the folder's lock to replace the backup, and
// looks at the backup again under it: meanwhile the twin's original has taken the name, so it
// is refused and leaves nothing.
TEST_F(CliTest, BackupTakenWhileConvertingIsRefusedAtTheLastCheck) {
    put("a.dwg", kFirst);
    put("a.DWG", kSecond);
    const int folder = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(::flock(folder, LOCK_EX), 0);  // as a run replacing a backup there holds it
    const pid_t pid = startIn({"../a.DWG"}, dir / "one");
    // Its checks passed once the new file is there under its hidden name; then it waits.
    const fs::path next = dir / ".a.DWG.acad-emco-next";
    for (int i = 0; i < 100000 && !fs::exists(next); ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    ASSERT_TRUE(fs::exists(next));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "still waiting";
    put("a.BAK", kFirst);  // the twin's original, kept as another run would
    (void)recordFor(dir / "a.BAK", "a.dwg");
    ::close(folder);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(readBytes(dir / "one" / "out"),
              "../a.DWG: not converted: ../a.BAK may hold the original of ../a.dwg -  Unable to "
              "convert\n");
    fs::remove_all(dir / "one");
    EXPECT_EQ(get("a.DWG"), kSecond);
    EXPECT_EQ(get("a.BAK"), kFirst);
    EXPECT_EQ(names(), (std::vector<std::string>{"a.BAK", "a.DWG", "a.dwg"}));
}

// Two `revshift -r -j 4` at once over a tree of 33 twin pairs, three times: in every pair one
// drawing is converted with its original as the backup, the other is as it was.
TEST_F(CliTest, TwoArchiveRunsOverTwinsKeepEveryOriginal) {
    struct Pair {
        fs::path lower, upper;
        Bytes lowerBytes, upperBytes;
    };
    for (int trial = 0; trial < 3; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        for (const std::string& name : names()) fs::remove_all(dir / name);
        std::vector<Pair> pairs;
        for (int i = 0; i < 33; ++i) {
            const fs::path folder = dir / "tree" / ("f" + std::to_string(i % 3));
            fs::create_directories(folder);
            const std::string stem = "p" + std::to_string(i);
            Pair p{folder / (stem + ".dwg"), folder / (stem + ".DWG"),
                   release11Drawing(2000 + 2 * std::size_t(i)),
                   release11Drawing(2001 + 2 * std::size_t(i))};
            ASSERT_TRUE(writeFile(p.lower.string(), p.lowerBytes));
            ASSERT_TRUE(writeFile(p.upper.string(), p.upperBytes));
            pairs.push_back(p);
        }
        const pid_t one = startIn({"-r", "-j", "4", "../tree"}, dir / "one");
        const pid_t two = startIn({"-r", "-j", "4", "../tree"}, dir / "two");
        ::waitpid(one, nullptr, 0);
        ::waitpid(two, nullptr, 0);
        int lost = 0;
        for (const Pair& p : pairs) {
            const Bytes lower = readFile(p.lower.string()), upper = readFile(p.upper.string());
            const fs::path backup = p.lower.parent_path() / (p.lower.stem().string() + ".BAK");
            const Bytes kept = readFile(backup.string());
            const bool lowerDone = versionOf(lower) == "AC1006",
                       upperDone = versionOf(upper) == "AC1006";
            const bool sound = lowerDone != upperDone &&
                               kept == (lowerDone ? p.lowerBytes : p.upperBytes) &&
                               (lowerDone ? upper == p.upperBytes : lower == p.lowerBytes);
            if (!sound) ++lost;
            EXPECT_TRUE(sound) << p.lower;
        }
        EXPECT_EQ(lost, 0);
        for (int f = 0; f < 3; ++f)
            EXPECT_EQ(
                std::distance(fs::directory_iterator(dir / "tree" / ("f" + std::to_string(f))),
                              fs::directory_iterator{}),
                33)
                << "22 drawings and 11 backups, nothing else";
    }
}

// A NAME.BAK is replaced only when it is known to hold an earlier original of the same drawing:
// by its record, or, without one, when no other file of the stem stands beside it. Where the
// file system keeps no extended attributes, the record is a hidden file beside the backup.
TEST_F(CliTest, BackupOfAStemAcrossRuns) {
    struct Step {
        std::string put;  // a file given `bytes` before the run ("" for none)
        Bytes bytes;
        std::string drawing;  // the run
    };
    struct Case {
        std::string what;
        std::vector<std::pair<std::string, Bytes>> files;
        std::vector<Step> steps;
        std::string lastOut;  // of the last run
        Bytes backup;         // plan.BAK afterwards
    };
    const std::string mayHold = "plan.BAK may hold the original of ";
    const std::vector<Case> cases = {
        {"another drawing of the stem, converted earlier",
         {{"plan.dwg", kFirst}, {"plan.old", kSecond}},
         {{"", {}, "plan.dwg"}, {"", {}, "plan.old"}},
         "plan.old: not converted: " + mayHold + "plan.dwg -  Unable to convert\n",
         kFirst},
        {"the same drawing again, with a new original",
         {{"plan.dwg", kFirst}},
         {{"", {}, "plan.dwg"}, {"plan.dwg", kSecond, "plan.dwg"}},
         "plan.dwg: converted to Release 10\n",
         kSecond},
        {"the same drawing again beside its twin",
         {{"plan.dwg", kFirst}, {"plan.DWG", release10Drawing()}},
         {{"", {}, "plan.dwg"}, {"plan.dwg", kSecond, "plan.dwg"}},
         "plan.dwg: converted to Release 10\n",
         kSecond},
        {"a backup without record, no other file of the stem",
         {{"plan.BAK", kOldBackup}, {"plan.dwg", kFirst}, {"planet.dwg", kSecond}},
         {{"", {}, "plan.dwg"}},
         "plan.dwg: converted to Release 10\n",
         kFirst},
        {"a backup without record beside another file of the stem",
         {{"plan.BAK", kOldBackup}, {"plan.dwg", kFirst}, {"plan.dxf", {'0', '\n'}}},
         {{"", {}, "plan.dwg"}},
         "plan.dwg: not converted: " + mayHold + "plan.dxf -  Unable to convert\n",
         kOldBackup},
    };
    for (const bool attributes : {true, false}) {
        std::optional<Preload> without;
        if (!attributes) without.emplace(std::map<std::string, std::string>{{"SHIM_NO_XATTRS", "1"}});
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what + (attributes ? "" : ", without extended attributes"));
            for (const std::string& name : names()) fs::remove_all(dir / name);
            for (const auto& [name, bytes] : c.files) put(name, bytes);
            Outcome last;
            for (const Step& s : c.steps) {
                if (!s.put.empty()) put(s.put, s.bytes);
                last = run({s.drawing});
            }
            EXPECT_EQ(last.out, c.lastOut);
            EXPECT_EQ(last.status, c.lastOut.find("not converted") == std::string::npos ? 0 : 1);
            EXPECT_TRUE(get("plan.BAK") == c.backup);
            const fs::path recordFile = dir / ".plan.BAK.acad-emco-for";
            if (!attributes && c.backup != kOldBackup) {
                EXPECT_EQ(readBytes(recordFile), "plan.dwg");  // each case's backup is plan.dwg's
            }
            if (attributes) {
                EXPECT_FALSE(fs::exists(recordFile));
            }
        }
    }
}

// A record that names a drawing which is not there any more still keeps the backup.
TEST_F(CliTest, BackupRecordedForAnotherDrawingIsKept) {
    put("plan.BAK", kOldBackup);
    if (!xattrsHere(dir / "plan.BAK")) GTEST_SKIP() << "no extended attributes in " << dir;
    ASSERT_TRUE(recordFor(dir / "plan.BAK", "plan.old"));
    put("plan.dwg", kFirst);
    Outcome r = run({"plan.dwg"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "plan.dwg: not converted: plan.BAK may hold the original of plan.old -  Unable to "
              "convert\n");
    EXPECT_EQ(get("plan.BAK"), kOldBackup);
    EXPECT_EQ(get("plan.dwg"), kFirst);
}

// revshift PLAN.DWG, where PLAN.DWG is `kFirst` and PLAN.BAK the old backup, with the shim set
// for a kind of file system.
class InstallTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        fs::create_directories(dir / "one");  // beside the drawing, for the shim's log
    }
    Outcome runPlan(const FileSystem& fsys, const std::string& setting, const std::string& value) {
        for (const std::string& name : names())
            if (name != "one") fs::remove(dir / name);
        put("PLAN.DWG", kFirst);
        put("PLAN.BAK", kOldBackup);
        auto settings = fsys.settings;
        settings[setting] = value;
        Preload shim(settings);
        return run({"PLAN.DWG"});
    }
    // How many renames and links the conversion makes there.
    std::size_t stepsOn(const FileSystem& fsys) {
        const fs::path log = dir / "one" / "log";
        EXPECT_EQ(runPlan(fsys, "SHIM_LOG", log.string()).status, 0);
        const std::size_t steps = countLines(log);
        fs::remove(log);
        return steps;
    }
    std::vector<std::string> complete = {"PLAN.BAK", "PLAN.DWG", "one"};
};

// Every rename or link of the installation failing in turn, on each kind of file system: the
// run fails and says so, the drawing and the old backup are as they were, nothing is left; a
// retry converts.
TEST_F(InstallTest, FailureAtEveryStepKeepsDrawingAndOldBackup) {
    for (const FileSystem& fsys : kFileSystems) {
        SCOPED_TRACE(fsys.what);
        const std::size_t steps = stepsOn(fsys);
        ASSERT_GE(steps, 3u);
        const Bytes converted = get("PLAN.DWG");
        ASSERT_EQ(get("PLAN.BAK"), kFirst);
        for (std::size_t n = 1; n <= steps; ++n) {
            SCOPED_TRACE("rename or link " + std::to_string(n) + " of " + std::to_string(steps) +
                         " fails");
            const Outcome r = runPlan(fsys, "SHIM_FAIL_AT", std::to_string(n));
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out.rfind("PLAN.DWG: not converted: Unable to ", 0), 0u) << r.out;
            EXPECT_NE(r.out.find("Input/output error"), std::string::npos) << r.out;
            EXPECT_EQ(get("PLAN.DWG"), kFirst);
            EXPECT_EQ(get("PLAN.BAK"), kOldBackup);
            EXPECT_EQ(names(), complete);
            Outcome retry = run({"PLAN.DWG"});
            EXPECT_EQ(retry.status, 0) << retry.out;
            EXPECT_EQ(get("PLAN.DWG"), converted);
            EXPECT_EQ(get("PLAN.BAK"), kFirst);
        }
    }
}

// A kill before and after every rename or link of the installation, on each kind of file
// system: the original is under the drawing's name, as NAME.BAK or set aside under a hidden
// name; the old backup stays until the original takes its place; the next run (by name, or
// `-r` where the drawing's name is there) finishes or undoes the step and converts.
TEST_F(InstallTest, KillAtEveryStepThenTheNextRunFinishes) {
    for (const FileSystem& fsys : kFileSystems) {
        SCOPED_TRACE(fsys.what);
        const bool drawingNameAlways = fsys.settings.size() < 2;
        const std::size_t steps = stepsOn(fsys);
        const Bytes converted = get("PLAN.DWG");
        for (std::size_t n = 1; n <= steps; ++n) {
            for (const std::string when : {"SHIM_KILL_BEFORE", "SHIM_KILL_AFTER"}) {
                SCOPED_TRACE(when + " " + std::to_string(n));
                const Outcome killed = runPlan(fsys, when, std::to_string(n));
                EXPECT_EQ(killed.status, 128 + SIGKILL);
                bool originalKept = false;
                for (const std::string& name : names())
                    originalKept = originalKept || (name != "one" && get(name) == kFirst);
                EXPECT_TRUE(originalKept);
                const Bytes backup = get("PLAN.BAK");
                EXPECT_TRUE(backup == kOldBackup ||
                            (backup == kFirst && get("PLAN.DWG") == converted));
                if (drawingNameAlways) {
                    EXPECT_TRUE(fs::exists(dir / "PLAN.DWG"));
                }
                const bool byArchive = drawingNameAlways && when == "SHIM_KILL_AFTER";
                Outcome retry = byArchive ? run({"-r", "."}) : run({"PLAN.DWG"});
                EXPECT_EQ(retry.status, 0) << retry.out << retry.err;
                EXPECT_EQ(get("PLAN.DWG"), converted);
                EXPECT_EQ(get("PLAN.BAK"), kFirst);
                EXPECT_EQ(names(), complete);
            }
        }
    }
}

// Where the file system has neither links nor exchange, a kill can leave the drawing's name
// gone: the function the folder walk calls on the leftover it meets puts the original back
// under the name, which the walk then converts.
TEST_F(InstallTest, RecoverDrawingPutsTheOriginalBackUnderItsName) {
    const FileSystem& neither = kFileSystems.back();
    std::size_t renamedAway = 0;  // the step that renames the drawing aside
    {
        const fs::path log = dir / "one" / "log";
        ASSERT_EQ(runPlan(neither, "SHIM_LOG", log.string()).status, 0);
        const std::string steps = readBytes(log);
        ASSERT_NE(steps.find(" exchange\n"), std::string::npos) << steps;
        renamedAway = countLines(log) - 2;  // then the new file onto the drawing, the backup
        fs::remove(log);
    }
    ASSERT_EQ(runPlan(neither, "SHIM_KILL_AFTER", std::to_string(renamedAway)).status,
              128 + SIGKILL);
    ASSERT_FALSE(fs::exists(dir / "PLAN.DWG"));
    const std::string next = (dir / ".PLAN.DWG.acad-emco-next").string();
    ASSERT_TRUE(fs::exists(next));
    const std::string drawing = dos::targetOfLeftover(next);
    EXPECT_EQ(drawing, (dir / "PLAN.DWG").string());
    EXPECT_EQ(dos::targetOfLeftover((dir / ".PLAN.BAK.acad-emco-prev").string()), "");
    EXPECT_EQ(dos::targetOfLeftover((dir / ".PLAN.DWG.notes").string()), "");
    const revshift::StepReport recovered = revshift::recoverDrawing(drawing);
    EXPECT_EQ(recovered.result, 0);
    EXPECT_TRUE(recovered.messages.empty());
    EXPECT_EQ(get("PLAN.DWG"), kFirst);
    EXPECT_EQ(get("PLAN.BAK"), kOldBackup);
    EXPECT_EQ(names(), complete);
    EXPECT_EQ(revshift::recoverDrawing(drawing).result, 0);  // nothing left: nothing done
    EXPECT_EQ(names(), complete);
}

// A twin's original set aside by a killed run keeps the backup name for it: the other twin is
// refused until the next run of the first one has finished its backup.
TEST_F(CliTest, TwinWaitsForAnInterruptedBackup) {
    put("a.dwg", kFirst);
    put("a.DWG", kSecond);
    {
        Preload killing(std::map<std::string, std::string>{
            {"SHIM_KILL_AFTER", "3"}});  // the new file is in place, the backup not
        ASSERT_EQ(run({"a.dwg"}).status, 128 + SIGKILL);
    }
    ASSERT_FALSE(fs::exists(dir / "a.BAK"));
    ASSERT_EQ(versionOf(get("a.dwg")), "AC1006");
    Outcome twin = run({"a.DWG"});
    EXPECT_EQ(twin.out,
              "a.DWG: not converted: a.BAK may hold the original of a.dwg -  Unable to convert\n");
    EXPECT_EQ(get("a.DWG"), kSecond);
    Outcome again = run({"a.dwg"});
    EXPECT_EQ(again.out, "a.dwg: already Release 10, left as it is\n");
    EXPECT_EQ(get("a.BAK"), kFirst);
    EXPECT_EQ(names(), (std::vector<std::string>{"a.BAK", "a.DWG", "a.dwg"}));
}

// A leftover that this user may not read is left alone: it may be another user's original.
TEST_F(CliTest, UnreadableLeftoverIsLeftAlone) {
    if (!asRoot()) GTEST_SKIP() << "giving a file to another user needs root";
    const fs::path folder = dir / "shared";
    fs::create_directory(folder);
    ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0);
    const fs::path drawing = folder / "PLAN.DWG", leftover = folder / ".PLAN.BAK.acad-emco-prev";
    ASSERT_TRUE(writeFile(drawing.string(), release10Drawing()));
    ASSERT_EQ(::chown(drawing.c_str(), kNobody, kNobody), 0);
    ASSERT_TRUE(writeFile(leftover.string(), kFirst));
    ::chmod(leftover.c_str(), 0600);  // root's
    RunAs user;
    user.uid = kNobody;
    Outcome r = run({"PLAN.DWG"}, user, folder);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "PLAN.DWG: not converted: Unable to finish an interrupted conversion of "
                     "PLAN.DWG: Permission denied\n");
    EXPECT_EQ(readFile(leftover.string()), kFirst);
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{".PLAN.BAK.acad-emco-prev", "PLAN.DWG"}));
    Outcome owner = run({"PLAN.DWG"}, {}, folder);  // its owner's run finishes the backup
    EXPECT_EQ(owner.status, 0) << owner.out;
    EXPECT_EQ(readFile((folder / "PLAN.BAK").string()), kFirst);
}

// A twin killed once its original had a second name, before the new file took its name: the
// other twin's run removes that name and keeps the old backup (it may hold anyone's original).
TEST_F(CliTest, TwinsHalfMadeLinkIsRemovedAndTheOldBackupKept) {
    put("a.dwg", kFirst);
    put("a.DWG", kSecond);
    put("a.BAK", kOldBackup);  // from an earlier conversion of a.dwg
    if (!xattrsHere(dir / "a.BAK")) GTEST_SKIP() << "no extended attributes in " << dir;
    ASSERT_TRUE(recordFor(dir / "a.BAK", "a.dwg"));
    {
        Preload killing(std::map<std::string, std::string>{{"SHIM_KILL_AFTER", "2"}});  // the link
        ASSERT_EQ(run({"a.dwg"}).status, 128 + SIGKILL);
    }
    ASSERT_TRUE(fs::exists(dir / ".a.BAK.acad-emco-prev"));
    Outcome twin = run({"a.DWG"});
    EXPECT_EQ(twin.out,
              "a.DWG: not converted: a.BAK may hold the original of a.dwg -  Unable to convert\n");
    EXPECT_EQ(get("a.BAK"), kOldBackup);
    EXPECT_EQ(get("a.dwg"), kFirst);
    EXPECT_EQ(get("a.DWG"), kSecond);
    // a.dwg's own output waits for its next run, which converts it.
    EXPECT_EQ(names(), (std::vector<std::string>{".a.dwg.acad-emco-next", "a.BAK", "a.DWG", "a.dwg"}));
    EXPECT_EQ(run({"a.dwg"}).status, 0);
    EXPECT_EQ(get("a.BAK"), kFirst);
    EXPECT_EQ(names(), (std::vector<std::string>{"a.BAK", "a.DWG", "a.dwg"}));
}

// Without links or exchange a kill can leave a twin's name gone, its original set aside for the
// backup: the other twin leaves it alone and is refused; the first one's next run puts it back
// and converts it.
TEST_F(InstallTest, TwinWhoseNameIsGoneKeepsItsOriginal) {
    if (!xattrsHere(dir / "one")) GTEST_SKIP() << "no extended attributes in " << dir;
    const FileSystem& neither = kFileSystems.back();
    ASSERT_EQ(runPlan(neither, "SHIM_KILL_AFTER", "4").status, 128 + SIGKILL);  // renamed aside
    ASSERT_FALSE(fs::exists(dir / "PLAN.DWG"));
    // The old backup is PLAN.DWG's, from an earlier run.
    ASSERT_TRUE(recordFor(dir / "PLAN.BAK", "PLAN.DWG"));
    put("PLAN.dwg", kSecond);
    Outcome twin = run({"PLAN.dwg"});
    EXPECT_EQ(twin.status, 1);
    EXPECT_EQ(twin.out, "PLAN.dwg: not converted: PLAN.BAK may hold the original of PLAN.DWG -  "
                        "Unable to convert\n");
    EXPECT_EQ(get("PLAN.dwg"), kSecond);
    EXPECT_EQ(get("PLAN.BAK"), kOldBackup);
    Outcome again = run({"PLAN.DWG"});
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_EQ(versionOf(get("PLAN.DWG")), "AC1006");
    EXPECT_EQ(get("PLAN.BAK"), kFirst);
    EXPECT_EQ(names(), (std::vector<std::string>{"PLAN.BAK", "PLAN.DWG", "PLAN.dwg", "one"}));
}

// The hidden name of an original that another run holds locked is that run's backup on its way:
// left alone, and the backup name kept for it; once no run holds it, it is a leftover.
TEST_F(CliTest, BackupOnItsWayForAnotherRunIsLeftAlone) {
    put("a.dwg", kFirst);
    put("a.DWG", kSecond);
    if (!xattrsHere(dir / "a.dwg")) GTEST_SKIP() << "no extended attributes in " << dir;
    ASSERT_TRUE(recordFor(dir / "a.dwg", "a.dwg"));
    const fs::path waiting = dir / ".a.BAK.acad-emco-prev";
    fs::create_hard_link(dir / "a.dwg", waiting);
    const int fd = ::open((dir / "a.dwg").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);  // as the run converting a.dwg holds it
    Outcome busy = run({"a.DWG"});
    EXPECT_EQ(busy.status, 1);
    EXPECT_EQ(busy.out,
              "a.DWG: not converted: a.BAK may hold the original of a.dwg -  Unable to convert\n");
    EXPECT_TRUE(fs::exists(waiting));
    ::close(fd);
    Outcome later = run({"a.DWG"});  // the link a killed run left goes
    EXPECT_EQ(later.status, 0) << later.out;
    EXPECT_EQ(get("a.BAK"), kSecond);
    EXPECT_EQ(get("a.dwg"), kFirst);
    EXPECT_EQ(names(), (std::vector<std::string>{"a.BAK", "a.DWG", "a.dwg"}));
}

// Another user's drawing under fs.protected_hardlinks: no link may be made to it, so the new
// file and the drawing exchange their names; the backup is the original file itself.
TEST_F(CliTest, ProtectedHardLinksExchangeTheNames) {
    if (!asRoot()) GTEST_SKIP() << "giving a file to another user needs root";
    if (readBytes("/proc/sys/fs/protected_hardlinks").rfind('1', 0) != 0)
        GTEST_SKIP() << "fs.protected_hardlinks is off";
    const fs::path folder = dir / "theirs";
    fs::create_directory(folder);
    ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0);
    ASSERT_TRUE(writeFile((folder / "PLAN.DWG").string(), kFirst));
    ASSERT_TRUE(writeFile((folder / "PLAN.BAK").string(), kOldBackup));
    ASSERT_EQ(::chown((folder / "PLAN.BAK").c_str(), kNobody, kNobody), 0);
    ::chmod((folder / "PLAN.DWG").c_str(), 0644);  // root's, readable by all
    RunAs user;
    user.uid = kNobody;
    struct stat original {};
    ASSERT_EQ(::stat((folder / "PLAN.DWG").c_str(), &original), 0);
    {
        // Killed right after the exchange: the next run completes the backup.
        fs::create_directory(dir / "logs");
        ASSERT_EQ(::chown((dir / "logs").c_str(), kNobody, kNobody), 0);
        const fs::path log = dir / "logs" / "log";
        Preload killing({{"SHIM_KILL_AFTER", "3"}, {"SHIM_LOG", log.string()}});
        Outcome killed = run({"PLAN.DWG"}, user, folder);
        EXPECT_EQ(killed.status, 128 + SIGKILL);
        EXPECT_NE(readBytes(log).find("3 exchange"), std::string::npos) << readBytes(log);
    }
    EXPECT_EQ(versionOf(readFile((folder / "PLAN.DWG").string())), "AC1006");
    Outcome r = run({"PLAN.DWG"}, user, folder);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(readFile((folder / "PLAN.BAK").string()), kFirst);
    struct stat kept {};
    ASSERT_EQ(::stat((folder / "PLAN.BAK").c_str(), &kept), 0);
    EXPECT_EQ(kept.st_ino, original.st_ino);
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"PLAN.BAK", "PLAN.DWG"}));

    // And without a kill.
    ASSERT_TRUE(writeFile((folder / "NEXT.DWG").string(), kSecond));
    ::chmod((folder / "NEXT.DWG").c_str(), 0644);
    Outcome plain = run({"NEXT.DWG"}, user, folder);
    EXPECT_EQ(plain.status, 0) << plain.out;
    EXPECT_EQ(readFile((folder / "NEXT.BAK").string()), kSecond);
    EXPECT_EQ(versionOf(readFile((folder / "NEXT.DWG").string())), "AC1006");
}

// One drawing named twice is converted once; the second mention is no failure.
TEST_F(CliTest, DrawingNamedTwiceIsConvertedOnce) {
    fs::create_directory(dir / "sub");
    const std::vector<std::vector<std::string>> namings = {
        {"a.dwg", "./a.dwg"}, {"a.dwg", "a.dwg"}, {"sub/../a.dwg", "a.dwg"}};
    for (const auto& twice : namings) {
        SCOPED_TRACE(twice[0] + " " + twice[1]);
        fs::remove(dir / "a.BAK");
        put("a.dwg", kFirst);
        Outcome r = run(twice);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, twice[0] + ": converted to Release 10\n" + twice[1] +
                             ": already converted in this run\n");
        EXPECT_EQ(get("a.BAK"), kFirst);
        EXPECT_EQ(versionOf(get("a.dwg")), "AC1006");
    }
}

// A message about a name of any length holds the whole name and its cause.
TEST_F(CliTest, LongNamesKeepTheirCause) {
    std::string deep;
    while (deep.size() < 4200) deep += "folder/";
    const std::string name = deep + "a.dwg";
    Outcome r = run({name});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, name + ": not converted: Unable to read " + name + ": File name too long\n");
    EXPECT_EQ(r.err, "revshift: Unable to read " + name + ": File name too long\n");
}

namespace {

std::string recordOf(const fs::path& file) {
    char value[512];
    const ssize_t n = ::lgetxattr(file.c_str(), "user.acad-emco.drawing", value, sizeof value);
    return n < 0 ? std::string() : std::string(value, static_cast<std::size_t>(n));
}

}  // namespace

// Where the link is refused, the names are exchanged and the original waits under the drawing's
// hidden name until the last rename. Killed there: no twin takes the backup name meanwhile (it
// holds no file yet), and a recovery never puts the waiting original onto a NAME.BAK recorded
// for another drawing.
TEST_F(CliTest, TwinsOriginalWaitingOnTheExchangePathKeepsItsBackupName) {
    if (!xattrsHere(dir)) GTEST_SKIP() << "no extended attributes in " << dir;
    auto killOnTheExchangePath = [&] {
        for (const std::string& name : names()) fs::remove(dir / name);
        put("a.dwg", kFirst);
        put("a.DWG", kSecond);
        Preload killing({{"SHIM_NO_LINKS", "1"}, {"SHIM_KILL_AFTER", "3"}});  // the exchange
        ASSERT_EQ(run({"a.dwg"}).status, 128 + SIGKILL);
        ASSERT_EQ(get(".a.dwg.acad-emco-next"), kFirst);
        ASSERT_EQ(versionOf(get("a.dwg")), "AC1006");
    };
    for (const std::vector<std::string>& twinRun : {std::vector<std::string>{"a.DWG"},
                                                    std::vector<std::string>{"-r", "."}}) {
        SCOPED_TRACE(twinRun[0]);
        killOnTheExchangePath();
        // -r finishes a.dwg's backup too.
        const bool tree = twinRun[0] == "-r";
        const std::string at = tree ? "./" : "";
        Outcome twin = run(twinRun);
        EXPECT_EQ(twin.status, 1);
        EXPECT_NE(twin.out.find(at + "a.DWG: not converted: " + at + "a.BAK may hold the original "
                                                                     "of " +
                                at + "a.dwg -  Unable to convert\n"),
                  std::string::npos)
            << twin.out;
        EXPECT_EQ(get("a.DWG"), kSecond);
        EXPECT_EQ(fs::exists(dir / "a.BAK"), tree);
        Outcome own = run({"a.dwg"});
        EXPECT_EQ(own.status, 0) << own.out;
        EXPECT_EQ(get("a.BAK"), kFirst);
        EXPECT_EQ(run({"a.DWG"}).status, 1);  // a.BAK holds a.dwg's original now
        EXPECT_EQ(get("a.DWG"), kSecond);
        EXPECT_EQ(names(), (std::vector<std::string>{"a.BAK", "a.DWG", "a.dwg"}));
    }
    // A NAME.BAK recorded for the twin (however it came there) is never replaced by a recovery.
    killOnTheExchangePath();
    put("a.BAK", kOldBackup);
    ASSERT_TRUE(recordFor(dir / "a.BAK", "a.DWG"));
    Outcome r = run({"a.dwg"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "a.dwg: not converted: Unable to finish an interrupted conversion of a.dwg: "
                     "a.BAK holds the original of a.DWG\n");
    EXPECT_EQ(get("a.BAK"), kOldBackup);
    EXPECT_EQ(get(".a.dwg.acad-emco-next"), kFirst);
}

// Two names of one file, killed after the first one's new file took its name: the original
// waits under a hidden name that is the same file as the second name, which the retry locks
// itself (or, with -r, another worker would lock, were the two not given to one). One retry
// finishes both, whichever comes first, and each backup records both names,
// so that a later conversion of either is not refused naming the other.
TEST_F(CliTest, HardLinkedDrawingsAfterAKill) {
    if (!xattrsHere(dir)) GTEST_SKIP() << "no extended attributes in " << dir;
    for (const std::vector<std::string>& retry :
         {std::vector<std::string>{"h1.dwg", "h2.dwg"}, std::vector<std::string>{"h2.dwg", "h1.dwg"},
          std::vector<std::string>{"-r", "-j", "4", "."}}) {
        SCOPED_TRACE(retry[0]);
        for (const std::string& name : names()) fs::remove(dir / name);
        put("h1.dwg", kFirst);
        fs::create_hard_link(dir / "h1.dwg", dir / "h2.dwg");
        {
            Preload killing(std::map<std::string, std::string>{{"SHIM_KILL_AFTER", "3"}});  // h1's new file in place, no backup yet
            ASSERT_EQ(run({"h1.dwg", "h2.dwg"}).status, 128 + SIGKILL);
        }
        ASSERT_EQ(get(".h1.BAK.acad-emco-prev"), kFirst);
        Outcome r = run(retry);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(get("h1.BAK"), kFirst);
        EXPECT_EQ(get("h2.BAK"), kFirst);
        EXPECT_EQ(versionOf(get("h1.dwg")), "AC1006");
        EXPECT_EQ(versionOf(get("h2.dwg")), "AC1006");
        EXPECT_EQ(names(), (std::vector<std::string>{"h1.BAK", "h1.dwg", "h2.BAK", "h2.dwg"}));
        const std::string record = recordOf(dir / "h1.BAK");
        EXPECT_NE(record.find("h1.dwg"), std::string::npos) << record;
        EXPECT_NE(record.find("h2.dwg"), std::string::npos) << record;
        // A new original of h1.dwg takes its place in h1.BAK.
        fs::remove(dir / "h1.dwg");
        put("h1.dwg", kSecond);
        Outcome again = run({"h1.dwg"});
        EXPECT_EQ(again.out, "h1.dwg: converted to Release 10\n");
        EXPECT_EQ(get("h1.BAK"), kSecond);
        EXPECT_EQ(get("h2.BAK"), kFirst);
    }
}

// A twin refused because the backup holds the other one's original still loses the temporary
// files and the unused output a kill left of it, by name and when the other one took the backup
// in the same run.
TEST_F(CliTest, RefusedTwinsLeftoversAreSweptFirst) {
    if (!xattrsHere(dir)) GTEST_SKIP() << "no extended attributes in " << dir;
    for (const bool together : {false, true}) {
        SCOPED_TRACE(together ? "both named" : "the twin alone");
        for (const std::string& name : names()) fs::remove(dir / name);
        put("a.dwg", kFirst);
        put("a.DWG", kSecond);
        if (!together) {
            ASSERT_EQ(run({"a.dwg"}).status, 0);
        }
        put(".a.DWG.~acad-tmp.Stale1", {1, 2, 3});
        put(".a.DWG.acad-emco-next", release10Drawing());  // an output never installed
        put(".a.BAK.~acad-tmp.Stale2", {4});
        Outcome r = together ? run({"a.dwg", "a.DWG"}) : run({"a.DWG"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find("a.DWG: not converted: "), std::string::npos) << r.out;
        EXPECT_EQ(get("a.DWG"), kSecond);
        EXPECT_EQ(get("a.BAK"), kFirst);
        EXPECT_EQ(names(), (std::vector<std::string>{"a.BAK", "a.DWG", "a.dwg"}));
    }
}

// The folder cannot be flushed after the renames: the drawing is converted and its original is
// NAME.BAK, and that is what is said, with a failure status, by name and with -r.
TEST_F(CliTest, FailedFolderFlushSaysTheDrawingIsConverted) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"PLAN.DWG"}, std::vector<std::string>{"-r", "."}}) {
        SCOPED_TRACE(args[0]);
        for (const std::string& name : names()) fs::remove(dir / name);
        put("PLAN.DWG", kFirst);
        Outcome r;
        {
            Preload failing(std::map<std::string, std::string>{{"SHIM_FAIL_FOLDER_SYNC", "1"}});
            r = run(args);
        }
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find("PLAN.DWG: converted; the folder could not be flushed: Input/output "
                             "error (run sync)\n"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.find("not converted"), std::string::npos) << r.out;
        EXPECT_NE(r.err.find("PLAN.DWG: converted; the folder could not be flushed"),
                  std::string::npos)
            << r.err;
        if (args[0] == "-r") {
            EXPECT_NE(r.out.find("1 drawing: 1 converted, 0 already Release 10, 0 refused\n"),
                      std::string::npos)
                << r.out;
        }
        EXPECT_EQ(versionOf(get("PLAN.DWG")), "AC1006");
        EXPECT_EQ(get("PLAN.BAK"), kFirst);
    }
}
