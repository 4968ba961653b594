// The drawing is opened by its name once, when it is locked (without following a link), and
// read from that descriptor only: a run traced for its opens, and root racing an unprivileged
// user who swaps the drawing's name for a link to a third user's private drawing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/revshift/cli_fixture.h"

namespace fs = std::filesystem;
using namespace dwgtest;

namespace {

const char* const strace = "/usr/bin/strace";

bool straceWorks() {
    return ::access(strace, X_OK) == 0 &&
           std::system((std::string(strace) + " -o /dev/null true >/dev/null 2>&1").c_str()) == 0;
}

// The opens of `name` (as given, or relative to a folder descriptor) in an strace log.
int opensOf(const std::string& log, const std::string& name) {
    std::istringstream lines(log);
    int count = 0;
    for (std::string line; std::getline(lines, line);)
        if ((line.find(" open(") != std::string::npos || line.find(" openat(") != std::string::npos) &&
            line.find("\"" + name + "\"") != std::string::npos)
            ++count;
    return count;
}

// One conversion by name and one by the tree walk of -r, each traced with its workers: the
// drawing's name is opened once.
TEST_F(CliTest, TheDrawingIsOpenedByNameOnce) {
    if (!straceWorks()) GTEST_SKIP() << "strace cannot trace here";
    const TempDir traces;
    fs::create_directory(dir / "tree");
    const struct {
        std::vector<std::string> args;
        std::string drawing, name;
    } runs[] = {{{"PLAN.DWG"}, "PLAN.DWG", "PLAN.DWG"},
                {{"-r", "tree"}, "tree/PLAN.DWG", "tree/PLAN.DWG"}};
    for (const auto& r : runs) {
        SCOPED_TRACE(r.drawing);
        put(r.drawing, release11Drawing(2000));
        std::vector<std::string> args = {"-f", "-E", "ASAN_OPTIONS=detect_leaks=0", "-o",
                                         traces.file("opens"), "-e", "trace=open,openat",
                                         std::string(BIN_DIR) + "/revshift"};
        args.insert(args.end(), r.args.begin(), r.args.end());
        const RunResult run = runBinary(strace, args, "", dir);
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(versionOf(get(r.drawing)), "AC1006");
        const std::string log = traces.read("opens");
        // By its path, or by its name in its folder's descriptor: once in all.
        const std::string base = r.name.substr(r.name.rfind('/') + 1);
        EXPECT_EQ(opensOf(log, r.name) + (base == r.name ? 0 : opensOf(log, base)), 1) << log;
    }
}

constexpr uid_t swapper = 65534;  // the user whose folder root converts in
constexpr uid_t victim = 65533;   // the user whose private drawing the link names

long long nowMicros() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000LL + t.tv_nsec / 1000;
}

// A Release 11 drawing whose layer name marks every copy made of it.
Bytes markedDrawing() {
    DrawingSpec recipe;
    recipe.version = "AC1009";
    recipe.headerLevel = 205;
    recipe.tables[layer] = {layerRecord(0, "0", 7, 0), layerRecord(0, "PRIVATE-OF-VICTIM", 1, 0)};
    append(recipe.entities, EntityRec(3, 0, 1).xy(4, 2).f64(3).bytes(true));
    return composeDrawing(recipe);
}

bool holds(const Bytes& bytes, const std::string& text) {
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

// Root converts x.dwg in a folder of the swapper, who replaces the name with a link to the
// victim's 0600 drawing at a moment that moves through root's whole run from trial to trial.
// Whenever the swap comes, root never writes a copy of the victim's drawing (converted or not)
// into the swapper's folder, and the victim's drawing and folder stay as they were. The folder
// holds a few thousand other files, so the sweep of stale temporaries between the lock and the
// conversion takes a while.
TEST_F(CliTest, RootNeverConvertsADrawingSwappedInForALink) {
    if (::geteuid() != 0) GTEST_SKIP() << "the race needs root and two other users";
    const fs::path folder = dir / "swapper", vault = dir / "victim";
    fs::create_directory(folder);
    fs::create_directory(vault);
    const Bytes secret = markedDrawing(), own = release11Drawing(3000);
    ASSERT_TRUE(writeFile((vault / "secret.dwg").string(), secret));
    ASSERT_EQ(::chown((vault / "secret.dwg").c_str(), victim, victim), 0);
    ASSERT_EQ(::chmod((vault / "secret.dwg").c_str(), 0600), 0);
    ASSERT_EQ(::chown(vault.c_str(), victim, victim), 0);
    ASSERT_EQ(::chmod(vault.c_str(), 0711), 0);
    for (int i = 0; i < 3000; ++i) {
        const std::string other = (folder / ("other" + std::to_string(i))).string();
        ASSERT_TRUE(writeFile(other, {}));
    }
    ASSERT_EQ(::chown(folder.c_str(), swapper, swapper), 0);

    // One trial: the name swapped `delay` microseconds after root's run was started.
    auto trial = [&](long long delay, bool swap) {
        for (const auto& entry : fs::directory_iterator(folder))
            if (!entry.path().filename().string().starts_with("other")) fs::remove(entry.path());
        EXPECT_TRUE(writeFile((folder / "x.dwg").string(), own));
        EXPECT_EQ(::chown((folder / "x.dwg").c_str(), swapper, swapper), 0);
        const long long start = nowMicros();
        pid_t child = -1;
        if (swap) {
            child = ::fork();
            if (child == 0) {
                if (::setgroups(0, nullptr) != 0 || ::setgid(swapper) != 0 || ::setuid(swapper) != 0)
                    ::_exit(126);
                while (nowMicros() - start < delay) {}
                const std::string link = (folder / ".swap").string();
                ::_exit(::symlink((vault / "secret.dwg").c_str(), link.c_str()) == 0 &&
                                ::rename(link.c_str(), (folder / "x.dwg").c_str()) == 0
                            ? 0
                            : 125);
            }
        }
        const Outcome o = run({"x.dwg"}, {}, folder);
        const long long took = nowMicros() - start;
        if (child > 0) {
            int status = 0;
            ::waitpid(child, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        for (const auto& entry : fs::directory_iterator(folder)) {
            const bool other = entry.path().filename().string().starts_with("other");
            if (!other && fs::is_regular_file(fs::symlink_status(entry.path()))) {
                EXPECT_FALSE(holds(readFile(entry.path().string()), "PRIVATE-OF-VICTIM"))
                    << entry.path() << " after a swap at " << delay << " us: " << o.out;
            }
        }
        return std::pair(took, o.out);
    };
    // Root's run without a swap, for the span the swaps move through.
    const long long span = trial(0, false).first;
    ASSERT_EQ(versionOf(get("swapper/x.dwg")), "AC1006");
    constexpr int trials = 300;
    int converted = 0, refused = 0;
    for (int i = 0; i < trials; ++i) {
        const auto [took, said] = trial(span * i / trials, true);
        (said.find("converted to Release 10") != std::string::npos ? converted : refused) += 1;
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_EQ(readFile((vault / "secret.dwg").string()), secret);
    std::vector<std::string> kept;
    for (const auto& entry : fs::directory_iterator(vault)) kept.push_back(entry.path().filename());
    EXPECT_EQ(kept, std::vector<std::string>{"secret.dwg"});
    std::cout << trials << " swaps over a run of " << span << " us: " << converted
              << " runs converted the drawing they locked, " << refused << " refused\n";
}

}  // namespace
