// Nothing lost: second runs, refusals, kills at any moment, damaged drawings, owners, two runs
// at once and the causes of failures, each on the real program in a scratch directory.
#include <gtest/gtest.h>

#include <sys/file.h>

#include <chrono>
#include <functional>
#include <thread>

#include "tests/revshift/cli_fixture.h"

namespace fs = std::filesystem;
using namespace dwgtest;

namespace {

struct stat statOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

// An unprivileged user to run as when the tests run as root (who may read and rename anything).
constexpr uid_t kNobody = 65534;
bool asRoot() { return ::geteuid() == 0; }

void giveTo(const fs::path& path, uid_t uid) {
    if (asRoot()) {
        ASSERT_EQ(::lchown(path.c_str(), uid, uid), 0) << path;
    }
}

// What a kill leaves must hold the original: under its name, or, once the name holds the
// complete converted drawing, as the backup or still under the hidden name on its way there
// (`waiting`), the old backup kept until then.
void expectOriginalKept(const Bytes& drawing, const Bytes& backup, const Bytes& waiting,
                        const Bytes& original, const Bytes& converted, const Bytes& oldBackup) {
    ASSERT_TRUE(drawing == original || drawing == converted) << "drawing of " << drawing.size() << " bytes";
    if (drawing == converted) {
        EXPECT_TRUE(backup == original || (backup == oldBackup && waiting == original));
    } else {
        EXPECT_TRUE(backup == oldBackup || backup == original);
    }
}

}  // namespace

// A second run, or a refused file of the same backup name, leaves the backup of the original.
TEST_F(CliTest, SecondRunsAndRefusalsKeepTheBackup) {
    Bytes original = release11Drawing();
    put("plan.dwg", original);
    ASSERT_EQ(run({"plan.dwg"}).status, 0);
    Bytes converted = get("plan.dwg");
    struct stat before = statOf(dir / "plan.BAK");

    Outcome again = run({"plan.dwg"});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.out, "plan.dwg: already Release 10, left as it is\n");
    put("plan.dxf", Bytes{'0', '\r', '\n', 'S', 'E', 'C', 'T', 'I', 'O', 'N', '\r', '\n'});
    Outcome dxf = run({"plan.dxf"});
    EXPECT_EQ(dxf.status, 1);
    EXPECT_EQ(dxf.out, "plan.dxf: not converted: plan.dxf is not a valid .DWG file\n");
    put("plan.d", {});
    EXPECT_EQ(run({"plan.d"}).out, "plan.d: not converted: plan.d has zero length - bad .DWG file\n");

    EXPECT_EQ(get("plan.BAK"), original);
    EXPECT_EQ(get("plan.dwg"), converted);
    struct stat after = statOf(dir / "plan.BAK");
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

// SIGKILL at many moments of a conversion, then a retry: the original is never lost, no name
// of the drawing list ("*.DWG") ever holds a partial file, and the retry leaves nothing behind.
TEST_F(CliTest, KillAtAnyMomentThenRetryKeepsTheOriginal) {
    const Bytes original = release11Drawing(150000);
    const Bytes oldBackup = {'o', 'l', 'd'};
    put("REF.DWG", original);
    ASSERT_EQ(run({"REF.DWG"}).status, 0);
    const Bytes converted = get("REF.DWG");
    fs::remove(dir / "REF.DWG");
    fs::remove(dir / "REF.BAK");

    // Moments: as soon as started, once the temporary file is there, once the original has a
    // second name (the backup is being made), and at growing delays.
    auto tempThere = [&] { return names().size() > 2; };
    auto linked = [&] { return statOf(dir / "PLAN.DWG").st_nlink > 1; };
    std::vector<std::function<bool()>> moments = {[] { return true; }, tempThere, linked};
    for (int ms : {3, 8, 15, 30, 60}) {
        auto since = std::make_shared<std::chrono::steady_clock::time_point>();
        moments.push_back([since, ms, first = std::make_shared<bool>(true)] {
            if (*first) *since = std::chrono::steady_clock::now(), *first = false;
            return std::chrono::steady_clock::now() - *since >= std::chrono::milliseconds(ms);
        });
    }
    for (std::size_t m = 0; m < moments.size(); ++m) {
        SCOPED_TRACE("moment " + std::to_string(m));
        for (const std::string& name : names()) fs::remove(dir / name);
        put("PLAN.DWG", original);
        put("PLAN.BAK", oldBackup);
        pid_t pid = start({"PLAN.DWG"});
        for (int i = 0; i < 200000 && !moments[m](); ++i) {
            if (::waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        for (const std::string& name : names()) {
            std::string upper = name;
            for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (upper.size() >= 4 && upper.compare(upper.size() - 4, 4, ".DWG") == 0) {
                EXPECT_EQ(name, "PLAN.DWG");
            }
        }
        expectOriginalKept(get("PLAN.DWG"), get("PLAN.BAK"), get(".PLAN.BAK.acad-emco-prev"), original,
                           converted, oldBackup);

        Outcome retry = run({"PLAN.DWG"});
        EXPECT_EQ(retry.status, 0) << retry.out << retry.err;
        EXPECT_EQ(get("PLAN.DWG"), converted);
        EXPECT_EQ(get("PLAN.BAK"), original);
        EXPECT_EQ(names(), (std::vector<std::string>{"PLAN.BAK", "PLAN.DWG"}));
    }
}

// Temporary files a kill left are removed by the next run of that drawing; other files of
// similar names, a user's own among them, stay.
TEST_F(CliTest, StaleTemporaryFilesAreRemoved) {
    put("PLAN.DWG", release11Drawing());
    put(".PLAN.DWG.~acad-tmp.a1B2c3", {1, 2});
    put(".PLAN.BAK.~acad-tmp.Zz9Yy8", {3});
    put(".PLAN.DWG.notes", {4});
    put(".PLAN.DWG.backup", {6});
    put(".OTHER.DWG.~acad-tmp.a1B2c3", {5});
    EXPECT_EQ(run({"PLAN.DWG"}).status, 0);
    EXPECT_EQ(names(), (std::vector<std::string>{".OTHER.DWG.~acad-tmp.a1B2c3", ".PLAN.DWG.backup",
                                                 ".PLAN.DWG.notes", "PLAN.BAK", "PLAN.DWG"}));
}

// A disk that fills up halfway: the drawing and its old backup stay, no temporary file.
TEST_F(CliTest, FullDiskLeavesDrawingAndOldBackup) {
    Bytes original = release11Drawing(20000);
    put("PLAN.DWG", original);
    put("PLAN.BAK", {9});
    RunAs limited;
    limited.fileSizeLimit = 64 * 1024;
    Outcome r = run({"PLAN.DWG"}, limited);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "PLAN.DWG: not converted: Unable to write output file for PLAN.DWG: File too large\n");
    EXPECT_EQ(get("PLAN.DWG"), original);
    EXPECT_EQ(get("PLAN.BAK"), Bytes{9});
    EXPECT_EQ(names(), (std::vector<std::string>{"PLAN.BAK", "PLAN.DWG"}));
}

// A drawing cut short anywhere is refused and left as it is, its old backup too.
TEST_F(CliTest, TruncatedDrawingsAreRefused) {
    std::vector<std::pair<std::string, Bytes>> cuts;
    Bytes sample = readFile(std::string(SAMPLES_DIR) + "/r11-entities-2d.dwg");
    if (!sample.empty()) cuts.emplace_back("sample", Bytes(sample.begin(), sample.begin() + 3000));
    DrawingSpec recipe;
    recipe.tables[layer] = {layerRecord(0, "0", 7, 0)};
    recipe.tables[block] = {blockRecord(0, "B", 0)};
    recipe.tables[style] = {styleRecord(0, "STANDARD", "txt", "")};
    append(recipe.entities, EntityRec(3).xy(1, 2).f64(3).bytes(true));
    append(recipe.blockSection, EntityRec(12).xy(0, 0).bytes(true));
    append(recipe.blockSection, EntityRec(1, 0x04).xy(0, 0).xy(1, 1).bytes(true));
    append(recipe.blockSection, EntityRec(13).bytes(true));
    const Bytes whole = composeDrawing(recipe);
    const ComposedLayout at = composedLayout(recipe);
    // Inside the header, the entity section, each table, the block definition.
    for (std::size_t cut : {std::size_t{0x200}, std::size_t{at.entitiesStart + 10},
                            std::size_t{at.tableAddress[block] + 5},
                            std::size_t{at.tableAddress[style] + 100},
                            std::size_t{at.blocksStart + 20}, whole.size() - 20})
        cuts.emplace_back("cut at " + std::to_string(cut), Bytes(whole.begin(), whole.begin() + long(cut)));
    put("WHOLE.DWG", whole);
    EXPECT_EQ(run({"WHOLE.DWG"}).status, 0);
    for (const auto& [what, bytes] : cuts) {
        SCOPED_TRACE(what);
        put("CUT.DWG", bytes);
        put("CUT.BAK", {9});
        Outcome r = run({"CUT.DWG"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "CUT.DWG: not converted: CUT.DWG is not a valid .DWG file\n");
        EXPECT_EQ(get("CUT.DWG"), bytes);
        EXPECT_EQ(get("CUT.BAK"), Bytes{9});
    }
}

// Run by root on another user's drawing: the converted drawing keeps owner, group,
// permissions and time; the backup is the original file itself.
TEST_F(CliTest, OwnerGroupPermissionsAndTimeAreKept) {
    if (!asRoot()) GTEST_SKIP() << "giving a file to another user needs root";
    put("PLAN.DWG", release11Drawing());
    ASSERT_EQ(::chown((dir / "PLAN.DWG").c_str(), 1234, 5678), 0);
    setStamp(dir / "PLAN.DWG", 981173106, 123456789, 0640);
    EXPECT_EQ(run({"PLAN.DWG"}).status, 0);
    for (const char* name : {"PLAN.DWG", "PLAN.BAK"}) {
        SCOPED_TRACE(name);
        struct stat st = statOf(dir / name);
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 5678u);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(st.st_mtim.tv_sec, 981173106);
        EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
    }
    EXPECT_EQ(versionOf(get("PLAN.DWG")), "AC1006");
}

// While one process holds the drawing, a run reports it in use and touches nothing: first a
// lock held by this test, then two conversions started together.
TEST_F(CliTest, DrawingInUseIsLeftAlone) {
    Bytes original = release11Drawing();
    put("PLAN.DWG", original);
    put("PLAN.BAK", {9});
    int fd = ::open((dir / "PLAN.DWG").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    Outcome r = run({"PLAN.DWG"});
    ::close(fd);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "PLAN.DWG: not converted: PLAN.DWG is in use by another program\n");
    EXPECT_EQ(get("PLAN.DWG"), original);
    EXPECT_EQ(get("PLAN.BAK"), Bytes{9});

    const Bytes big = release11Drawing(300000);
    Outcome first, second;
    for (int attempt = 0; attempt < 5; ++attempt) {
        for (const std::string& name : names()) fs::remove(dir / name);
        put("BIG.DWG", big);
        pid_t one = start({"BIG.DWG"});
        for (int i = 0; i < 200000 && names().size() < 2; ++i)
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        fs::path other = dir / "other";
        fs::create_directories(other);
        second = run({"../BIG.DWG"}, {}, other);  // its output files replace the first's
        first = finish(one);
        if (second.out.find("in use") != std::string::npos) break;
    }
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.out, "../BIG.DWG: not converted: ../BIG.DWG is in use by another program\n");
    EXPECT_EQ(get("BIG.BAK"), big);
    EXPECT_EQ(versionOf(get("BIG.DWG")), "AC1006");
}

// What a folder holds: its names, and the bytes of its regular files.
std::vector<std::pair<std::string, Bytes>> contents(const fs::path& folder) {
    std::vector<std::pair<std::string, Bytes>> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        Bytes bytes;
        if (entry.is_regular_file() && !entry.is_symlink()) {
            fs::perms p = entry.status().permissions();
            fs::permissions(entry.path(), fs::perms::owner_read, fs::perm_options::add);
            bytes = readFile(entry.path().string());
            fs::permissions(entry.path(), p);
        }
        found.emplace_back(entry.path().filename().string(), bytes);
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Each failure names the drawing as typed and the real cause, and touches nothing. When the
// tests run as root, the program runs as an unprivileged user in folders and on files of its
// own.
TEST_F(CliTest, FailuresNameTheirCause) {
    const Bytes drawing = release11Drawing();
    const std::string longName = std::string(253, 'x') + ".d";  // its backup name is too long
    auto file = [&drawing](const fs::path& folder, const std::string& name) {
        ASSERT_TRUE(writeFile((folder / name).string(), drawing));
        giveTo(folder / name, kNobody);
    };
    struct Case {
        std::string what;
        std::function<void(const fs::path&)> make;  // in the case's own folder
        std::string name;
        std::string cause;
        bool needsRoot = false;
    };
    const std::vector<Case> cases = {
        {"unreadable drawing",
         [&](const fs::path& f) { file(f, "A.DWG"); fs::permissions(f / "A.DWG", fs::perms::owner_write); },
         "A.DWG", "Unable to read A.DWG: Permission denied"},
        {"read-only folder",
         [&](const fs::path& f) {
             file(f, "A.DWG");
             fs::permissions(f, fs::perms::owner_read | fs::perms::owner_exec);
         },
         "A.DWG", "Unable to write in the folder of A.DWG: Permission denied"},
        {"name too long", [&](const fs::path& f) { file(f, longName); }, longName,
         "Unable to make the backup " + std::string(253, 'x') + ".BAK: File name too long"},
        {"read-only backup",
         [&](const fs::path& f) {
             file(f, "A.DWG");
             file(f, "A.BAK");
             fs::permissions(f / "A.BAK", fs::perms::owner_read);
         },
         "A.DWG", "A.BAK is readonly -  Unable to convert"},
        {"backup name taken by a directory",
         [&](const fs::path& f) { file(f, "A.DWG"); fs::create_directory(f / "A.BAK"); },
         "A.DWG", "Unable to make the backup A.BAK: Is a directory"},
        {"directory", [](const fs::path& f) { fs::create_directory(f / "SUB.DWG"); }, "SUB.DWG",
         "SUB.DWG is not a regular file"},
        {"FIFO", [](const fs::path& f) { ASSERT_EQ(::mkfifo((f / "P.DWG").c_str(), 0644), 0); },
         "P.DWG", "P.DWG is not a regular file"},
        {"symbolic link",
         [&](const fs::path& f) { file(f, "REAL.DWG"); fs::create_symlink("REAL.DWG", f / "L.DWG"); },
         "L.DWG", "L.DWG is a symbolic link (nothing is written through one)"},
        {"another user's drawing in a sticky folder",
         [&](const fs::path& f) {
             file(f, "A.DWG");
             giveTo(f / "A.DWG", 0);
             fs::permissions(f / "A.DWG", fs::perms::others_read | fs::perms::others_write,
                             fs::perm_options::add);
             giveTo(f, 0);
             fs::permissions(f, fs::perms::all | fs::perms::sticky_bit);
         },
         "A.DWG",
         "Unable to replace A.DWG: another user's file in a folder where only owners may rename it",
         true},
    };
    RunAs how;
    if (asRoot()) how.uid = kNobody;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        if (c.needsRoot && !asRoot()) continue;  // only root makes another user's file
        fs::path folder = dir / ("case" + std::to_string(i));
        fs::create_directory(folder);
        giveTo(folder, kNobody);
        c.make(folder);
        auto before = contents(folder);
        Outcome r = run({c.name}, how, folder);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.name + ": not converted: " + c.cause + "\n");
        EXPECT_EQ(contents(folder), before);
    }
}

// "--" ends the options: a drawing may begin with a dash; before it, a dash is an option.
TEST_F(CliTest, DoubleDashEndsTheOptions) {
    Bytes original = release11Drawing();
    put("-plan.dwg", original);
    Outcome unknown = run({"-plan.dwg"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.err.rfind("revshift: unknown option -plan.dwg\nusage: revshift", 0), 0u);
    EXPECT_EQ(get("-plan.dwg"), original);
    Outcome r = run({"--", "-plan.dwg"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "-plan.dwg: converted to Release 10\n");
    EXPECT_EQ(get("-plan.BAK"), original);
    EXPECT_EQ(run({"--"}).status, 2);
}

// Root's run over a tree an unprivileged user controls: while an earlier large drawing
// converts, the user swaps a folder of the tree for a symbolic link to another user's private
// folder. Nothing of that folder is read into the tree or changed, with -r as with names; the
// swapped folder's drawing is refused (or, where the run was through before the swap, the
// user's own drawing converted). RACE_TRIALS sets the trials (a few by default).
TEST_F(CliTest, SwappedFolderIsNeverFollowedByRoot) {
    if (!asRoot()) GTEST_SKIP() << "a run as root over another user's tree needs root";
    const char* asked = std::getenv("RACE_TRIALS");
    const int trials = asked != nullptr ? std::atoi(asked) : 4;
    constexpr uid_t other = 65533;  // the owner of the private folder
    const fs::path tree = dir / "tree", victim = dir / "victim";
    const Bytes big = release11Drawing(300000), mine = release11Drawing(5),
                theirs = release11Drawing(7), theirBackup = {'t', 'h', 'e', 'i', 'r', 's'};
    int refused = 0, convertedOwn = 0, tooLate = 0;
    for (int trial = 0; trial < trials; ++trial) {
        const bool recursive = trial % 2 == 0;
        SCOPED_TRACE(std::string(recursive ? "-r" : "names") + ", trial " + std::to_string(trial));
        fs::remove_all(tree);
        fs::remove_all(victim);
        fs::create_directories(tree / "zz");
        fs::create_directories(victim);
        ASSERT_TRUE(writeFile((tree / "a.dwg").string(), big));
        ASSERT_TRUE(writeFile((tree / "zz" / "x.dwg").string(), mine));
        ASSERT_TRUE(writeFile((victim / "x.dwg").string(), theirs));
        ASSERT_TRUE(writeFile((victim / "x.BAK").string(), theirBackup));
        for (const fs::path& p : {tree, tree / "zz", tree / "a.dwg", tree / "zz" / "x.dwg"})
            giveTo(p, kNobody);
        for (const fs::path& p : {victim, victim / "x.dwg", victim / "x.BAK"}) giveTo(p, other);
        ::chmod(victim.c_str(), 0700);
        const auto before = contents(victim);

        // The user's swap, once the large drawing's conversion has begun.
        const pid_t swapper = ::fork();
        if (swapper == 0) {
            if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
            for (int i = 0; i < 2000000; ++i) {
                bool converting = false;
                std::error_code e;
                for (const auto& entry : fs::directory_iterator(tree, e))
                    converting |= entry.path().filename().string().rfind(".a.dwg.", 0) == 0;
                if (converting) break;
                ::usleep(50);
            }
            const bool swapped = ::rename((tree / "zz").c_str(), (tree / "zz.away").c_str()) == 0 &&
                                 ::symlink(victim.c_str(), (tree / "zz").c_str()) == 0;
            ::_exit(swapped ? 0 : 1);
        }
        const Outcome r = recursive ? run({"-r", "-j", "1", "tree"})
                                    : run({"tree/a.dwg", "tree/zz/x.dwg"});
        int swapStatus = 0;
        ::waitpid(swapper, &swapStatus, 0);
        EXPECT_TRUE(WIFEXITED(swapStatus) && WEXITSTATUS(swapStatus) == 0);
        EXPECT_EQ(contents(victim), before) << r.out;
        EXPECT_NE(r.out.find("tree/a.dwg: converted to Release 10"), std::string::npos) << r.out;
        if (r.out.find("tree/zz/x.dwg: not converted: ") != std::string::npos) {
            ++refused;
            EXPECT_EQ(readFile((tree / "zz.away" / "x.dwg").string()), mine);
        } else if (r.out.find("tree/zz/x.dwg: converted to Release 10") != std::string::npos) {
            // through the folder as it was opened: the user's own drawing, now in zz.away
            const bool own = fs::exists(tree / "zz.away" / "x.BAK") &&
                             readFile((tree / "zz.away" / "x.BAK").string()) == mine;
            EXPECT_TRUE(own) << r.out;
            ++(fs::is_symlink(tree / "zz") && own ? convertedOwn : tooLate);
        } else {
            ADD_FAILURE() << r.out;
        }
    }
    std::cout << trials << " trials: " << refused << " refused, " << convertedOwn
              << " converted the user's own drawing through the folder as opened, " << tooLate
              << " other\n";
}
