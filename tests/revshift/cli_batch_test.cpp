// `revshift DRAWING...` end to end in a temporary directory: backups, date and permissions of
// the converted drawings, drawings that fail among good ones, Ctrl-C, exit status.
#include <gtest/gtest.h>

#include <cstring>

#include <chrono>
#include <thread>

#include "tests/revshift/cli_fixture.h"

namespace fs = std::filesystem;
using namespace dwgtest;

namespace {

TEST_F(CliTest, ConvertsInPlaceWithBackupsDateAndPermissions) {
    Bytes input = release11Drawing();
    put("plan.dwg", input);
    put("plan.BAK", {1, 2, 3});  // an old backup, replaced
    put("a.b.dwg", input);
    put("a.c.dwg", input);
    setStamp(dir / "plan.dwg", 981173106, 123456789, 0640);
    Outcome r = run({"plan.dwg", "a.b.dwg", "a.c.dwg"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "plan.dwg: converted to Release 10\n"
              "a.b.dwg: converted to Release 10\n"
              "a.c.dwg: converted to Release 10\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(versionOf(get("plan.dwg")), "AC1006");
    EXPECT_EQ(get("plan.BAK"), input);
    EXPECT_EQ(get("a.b.BAK"), input);
    EXPECT_EQ(get("a.c.BAK"), input);
    struct stat st {};
    ASSERT_EQ(stat((dir / "plan.dwg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 981173106);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(CliTest, FailuresAmongGoodDrawings) {
    Bytes input = release11Drawing();
    Bytes notDrawing = {'A', 'C', '2', '.', '1', '0', 0, 0, 0, 0};
    Bytes tooLarge = [] {
        DrawingSpec recipe;
        recipe.version = "AC1009";
        recipe.headerLevel = 205;
        recipe.tables[layer] = {layerRecord(0, "0", 7, 0)};
        append(recipe.entities, EntityRec(7).xy(0, 0).f64(1).str(std::string(2000, 'x')).bytes(true));
        return composeDrawing(recipe);
    }();
    Bytes r10 = release10Drawing();
    put("GOOD1.DWG", input);
    put("BAD.DWG", notDrawing);
    put("EMPTY.DWG", {});
    put("BIG.DWG", tooLarge);
    put("R10.DWG", r10);
    put("LOCKED.DWG", input);
    put("LOCKED.BAK", {9});
    chmod((dir / "LOCKED.BAK").c_str(), 0444);
    put("GOOD2.DWG", input);
    Outcome r = run({"GOOD1.DWG", "BAD.DWG", "EMPTY.DWG", "BIG.DWG", "R10.DWG", "LOCKED.DWG",
                     "MISSING.DWG", "GOOD2.DWG"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "GOOD1.DWG: converted to Release 10\n"
              "BAD.DWG: not converted: BAD.DWG is not a valid .DWG file\n"
              "EMPTY.DWG: not converted: EMPTY.DWG has zero length - bad .DWG file\n"
              "BIG.DWG: not converted: BIG.DWG is not a valid .DWG file\n"
              "R10.DWG: already Release 10, left as it is\n"
              "LOCKED.DWG: not converted: LOCKED.BAK is readonly -  Unable to convert\n"
              "MISSING.DWG: not converted: MISSING.DWG not found\n"
              "GOOD2.DWG: converted to Release 10\n");
    // every message on standard error, one trimmed line each
    EXPECT_NE(r.err.find("revshift: BAD.DWG is not a valid .DWG file\n"), std::string::npos);
    EXPECT_NE(r.err.find("revshift: Entity record larger than the record buffer at "),
              std::string::npos);
    // the drawings that failed are as they were
    EXPECT_EQ(get("BAD.DWG"), notDrawing);
    EXPECT_EQ(get("BIG.DWG"), tooLarge);
    EXPECT_EQ(get("R10.DWG"), r10);
    EXPECT_EQ(get("LOCKED.DWG"), input);
    EXPECT_EQ(get("LOCKED.BAK"), Bytes{9});
    EXPECT_FALSE(fs::exists(dir / "BAD.BAK"));
    EXPECT_FALSE(fs::exists(dir / "BIG.BAK"));
    EXPECT_FALSE(fs::exists(dir / "R10.BAK"));
    EXPECT_EQ(versionOf(get("GOOD2.DWG")), "AC1006");
}

TEST_F(CliTest, AllReleaseTenIsSuccess) {
    put("R10.DWG", release10Drawing());
    Outcome r = run({"R10.DWG"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "R10.DWG: already Release 10, left as it is\n");
}

// A drawing whose backup name would be its own name is not touched.
TEST_F(CliTest, DrawingNamedLikeItsBackupIsRefused) {
    Bytes input = release11Drawing();
    put("PLAN.BAK", input);
    Outcome r = run({"PLAN.BAK"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(get("PLAN.BAK"), input);
    EXPECT_NE(r.out.find("PLAN.BAK: not converted: PLAN.BAK is its own backup name"),
              std::string::npos);
}

// a.dwg and a.DWG share the backup a.BAK: the second is not converted, so that the backup of
// the first (its original) survives; so is a drawing named twice.
TEST_F(CliTest, BackupOfThisRunIsNeverReplaced) {
    Bytes first = release11Drawing(), second = release11Drawing(3);
    put("a.dwg", first);
    put("a.DWG", second);
    Outcome r = run({"a.dwg", "a.DWG", "a.dwg"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "a.dwg: converted to Release 10\n"
              "a.DWG: not converted: a.BAK already holds a drawing converted in this run\n"
              "a.dwg: already converted in this run\n");
    EXPECT_EQ(get("a.BAK"), first);
    EXPECT_EQ(get("a.DWG"), second);
    EXPECT_EQ(versionOf(get("a.dwg")), "AC1006");
}

// In separate runs too: once a.BAK exists, neither twin may replace it, since it may hold the
// other's original.
TEST_F(CliTest, BackupSharedWithAnotherDrawingIsNeverReplaced) {
    Bytes first = release11Drawing(), second = release11Drawing(3);
    put("a.dwg", first);
    put("a.DWG", second);
    EXPECT_EQ(run({"a.dwg"}).status, 0);
    Outcome r = run({"a.DWG"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "a.DWG: not converted: a.BAK may hold the original of a.dwg -  Unable to convert\n");
    Outcome again = run({"a.dwg"});
    EXPECT_EQ(again.status, 0);  // already Release 10: its backup is not touched
    EXPECT_EQ(get("a.BAK"), first);
    EXPECT_EQ(get("a.DWG"), second);
}

TEST_F(CliTest, UsageHelpAndVersion) {
    // Without names it is the full-screen program, which needs a terminal.
    put("a.dwg", release11Drawing());
    Outcome none = run({});
    EXPECT_EQ(none.status, 255);
    EXPECT_NE(none.err.find("revshift: needs a terminal of at least 80 x 25"), std::string::npos)
        << none.err;
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(versionOf(get("a.dwg")), "AC1009");
    Outcome help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("       revshift [-q] [--] DRAWING..."), std::string::npos);
    Outcome version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("revshift ", 0), 0u);
}

// Ctrl-C (or a termination request) while a drawing converts: the drawing stays as it was,
// the rest is not started, and the run fails.
TEST_F(CliTest, CtrlCLeavesTheDrawingAsItWas) {
    Bytes big = release11Drawing(600000);
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        Outcome r;
        for (int attempt = 0; attempt < 5; ++attempt) {
            fs::remove(dir / "NEXT.BAK");
            put("BIG.DWG", big);
            put("BIG.BAK", {7});  // the old backup, kept
            setStamp(dir / "BIG.DWG", 981173106, 5, 0644);
            put("NEXT.DWG", release11Drawing());
            pid_t pid = start({"BIG.DWG", "NEXT.DWG"});
            // The converted drawing is written under a temporary name once breaks are caught:
            // interrupt when it is there.
            auto writing = [&] { return names().size() > 3; };
            for (int i = 0; i < 20000 && !writing(); ++i)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            ASSERT_TRUE(writing());
            kill(pid, signal);
            r = finish(pid);
            // On a busy machine the conversion can end before the signal reaches it.
            if (r.out.rfind("BIG.DWG: converted", 0) != 0) break;
        }
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out,
                  "BIG.DWG: cancelled, left as it was\n"
                  "NEXT.DWG: not converted: the run was cancelled\n");
        EXPECT_NE(r.err.find("revshift: Escape key pressed -> File processing cancelled"),
                  std::string::npos);
        EXPECT_EQ(get("BIG.DWG"), big);
        EXPECT_EQ(get("BIG.BAK"), Bytes{7});
        EXPECT_EQ(names(), (std::vector<std::string>{"BIG.BAK", "BIG.DWG", "NEXT.DWG"}));
        EXPECT_EQ(versionOf(get("NEXT.DWG")), "AC1009");
        struct stat st {};
        ASSERT_EQ(stat((dir / "BIG.DWG").c_str(), &st), 0);
        EXPECT_EQ(st.st_mtim.tv_sec, 981173106);
    }
}

}  // namespace
