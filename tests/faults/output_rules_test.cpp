// What every program keeps when it replaces a file, on the real binaries: a user's files whose
// names look like temporary ones stay while the stale temporary files of a killed run go; a
// replaced file keeps its POSIX ACL (without the owning group gaining the mask's rights) and its
// extended attributes; a failed write to standard output is reported and fails the run; closed
// standard descriptors never make the console write into a file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/xattr.h>

#include <cstdlib>
#include <iostream>

#include "tests/faults/job_test.h"
#include "tests/support/program_run.h"

namespace faults {
namespace {

using OutputRules = JobTest;
using StandardOutput = JobTest;
using StickyFolder = JobTest;
using LockedTarget = JobTest;
using ForeignGroup = JobTest;
using ClosedDescriptors = JobTest;

bool haveAclTools() { return std::system("command -v setfacl >/dev/null && command -v getfacl >/dev/null") == 0; }

TEST_P(OutputRules, UsersDotFilesStayAndStaleTemporaryFilesGo) {
    const Job& j = job(GetParam());
    const Snapshot& before = prepared(j, Size::small);
    const Snapshot complete = referenceRun(j, before);
    Scratch scratch;
    place(scratch.work, before);
    Snapshot mine;
    for (const std::string& name : j.written)
        for (const char* look : {".backup", ".Ab12Cd", ".~acad-tmp.Ab12Cd7", ".~acad-tmp"})
            mine["." + name + look] = "the user's own " + name + look;
    place(scratch.work, mine);
    for (const std::string& name : j.written)
        writeBytes(scratch.work / ("." + name + ".~acad-tmp.Stale1"), "left by a killed run");
    const Outcome o = run(launchOf(j, scratch));
    EXPECT_EQ(o.status, 0) << o.err;
    Snapshot expected = complete;
    expected.insert(mine.begin(), mine.end());
    EXPECT_TRUE(snapshot(scratch.work) == expected) << listing(snapshot(scratch.work));
}

// Stale temporary files of another user: a run as root removes them with its own; a user's run
// removes only the user's own.
TEST_P(OutputRules, RootRemovesEveryUsersStaleTemporaryFilesAUserOnlyTheirOwn) {
    const uid_t user = unprivilegedUser();
    if (user == static_cast<uid_t>(-1)) GTEST_SKIP() << "needs root, to own files as another user";
    const Job& j = job(GetParam());
    const Snapshot& before = prepared(j, Size::small);
    const Snapshot complete = referenceRun(j, before);
    for (const bool asRoot : {true, false}) {
        SCOPED_TRACE(asRoot ? "run as root" : "run as user " + std::to_string(user));
        Scratch scratch;
        place(scratch.work, before);
        Launch launch = launchOf(j, scratch);
        Snapshot expected = complete;
        for (const std::string& name : j.written) {
            const std::string users = "." + name + ".~acad-tmp.Users1", roots = "." + name + ".~acad-tmp.Roots1";
            writeBytes(scratch.work / users, "left by the user's killed run");
            writeBytes(scratch.work / roots, "left by root's killed run");
            ASSERT_EQ(::chown((scratch.work / users).c_str(), user, static_cast<gid_t>(-1)), 0);
            ASSERT_EQ(::chmod((scratch.work / roots).c_str(), 0600), 0);
            if (!asRoot) expected[roots] = "left by root's killed run";
        }
        if (!asRoot) {
            launch.user = user;
            bool given = ::chown(scratch.work.c_str(), user, static_cast<gid_t>(-1)) == 0;
            for (const auto& [name, bytes] : before)
                given = given && ::chown((scratch.work / name).c_str(), user, static_cast<gid_t>(-1)) == 0;
            if (!given) GTEST_SKIP() << "the files cannot be given to user " << user << " here";
        }
        const Outcome o = run(launch);
        if (o.status == 125) GTEST_SKIP() << "a run as user " << user << " cannot be made here";
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_TRUE(snapshot(scratch.work) == expected) << listing(snapshot(scratch.work));
    }
}

TEST_P(OutputRules, AReplacedFileKeepsItsAclAndExtendedAttributes) {
    if (!haveAclTools()) GTEST_SKIP() << "setfacl and getfacl (package acl) are not installed";
    const Job& j = job(GetParam());
    Scratch scratch;
    place(scratch.work, prepared(j, Size::small));
    // Every file of the job: mode 0640, user nobody may read it, the mask r-- (so the group bits
    // of the mode are r--), and an attribute of the user's.
    std::string acl;
    for (const auto& [name, bytes] : snapshot(scratch.work)) {
        const std::string path = (scratch.work / name).string();
        ::chmod(path.c_str(), 0640);
        if (std::system(("setfacl -m u:nobody:r--,m::r-- '" + path + "' 2>/dev/null").c_str()) != 0)
            GTEST_SKIP() << "no ACLs on this file system";
        if (::setxattr(path.c_str(), "user.origin", "mill 3", 6, 0) != 0)
            GTEST_SKIP() << "no user extended attributes on this file system";
        acl = commandOutput("getfacl -cp '" + path + "'");
    }
    ASSERT_NE(acl.find("user:nobody:r--"), std::string::npos) << acl;
    const Outcome o = run(launchOf(j, scratch));
    ASSERT_EQ(o.status, 0) << o.err;
    for (const std::string& name : j.written) {
        const std::string path = (scratch.work / name).string();
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) continue;  // the work file, deleted
        SCOPED_TRACE(name);
        EXPECT_EQ(commandOutput("getfacl -cp '" + path + "'"), acl);
        EXPECT_EQ(st.st_mode & 07777, 0640u);  // the owning group gained nothing
        char value[16] = {};
        EXPECT_EQ(::getxattr(path.c_str(), "user.origin", value, sizeof value), 6);
        EXPECT_STREQ(value, "mill 3");
    }
}

TEST_P(StandardOutput, AFailedWriteFailsTheRun) {
    const Job& j = job(GetParam());
    for (const std::string output : {"/dev/full", "-"}) {
        SCOPED_TRACE("standard output " + output);
        Scratch scratch;
        place(scratch.work, prepared(j, Size::small));
        Launch launch = launchOf(j, scratch);
        launch.output = output;
        const Outcome o = run(launch);
        std::cout << j.what << " > " << output << ": " << describe(o) << std::endl;
        EXPECT_NE(o.status, 0);
        EXPECT_EQ(o.signal, 0);
        const std::string cause = output == "-" ? "Bad file descriptor" : "No space left on device";
        EXPECT_NE(o.err.find(std::string(j.program) + ": write error: " + cause + "\n"), std::string::npos)
            << o.err;
    }
}

// With standard input and output closed (standard error too), the first files a program opens
// would take those numbers: the console must never write into an output, nor read an input.
TEST_P(ClosedDescriptors, NeverReachAFileOfTheRun) {
    const Job& j = job(GetParam());
    // Only the inputs: an output is then among the first files opened.
    Snapshot start;
    for (const std::string& name : j.inputs) start[name] = prepared(j, Size::small).at(name);
    const Snapshot complete = referenceRun(j, start);
    for (const bool closeError : {false, true}) {
        SCOPED_TRACE(closeError ? "standard input, output and error closed"
                                : "standard input and output closed");
        Scratch scratch;
        place(scratch.work, start);
        Launch launch = launchOf(j, scratch);
        launch.output = "-";
        launch.closeInput = true;
        launch.closeError = closeError;
        const Outcome o = run(launch);
        std::cout << j.what << ": " << describe(o) << std::endl;
        EXPECT_EQ(o.signal, 0);
        EXPECT_TRUE(snapshot(scratch.work) == complete) << listing(snapshot(scratch.work));
        if (!closeError) {
            EXPECT_NE(o.status, 0);
            EXPECT_NE(o.err.find(std::string(j.program) + ": write error: Bad file descriptor\n"),
                      std::string::npos)
                << o.err;
        }
    }
}

// In a folder where only owners may rename (the sticky bit, as /tmp), another user's files are
// refused by name and cause, before anything is written.
TEST_P(StickyFolder, AnotherUsersFileIsRefusedNamingTheStickyFolder) {
    const Job& j = job(GetParam());
    Scratch scratch;
    Outcome o;
    if (std::string why; !runAsAnotherUser(j, scratch, 01777, o, why)) GTEST_SKIP() << why;
    std::cout << j.what << ": " << describe(o) << std::endl;
    EXPECT_NE(o.status, 0);
    expectKept(j, prepared(j, Size::small), snapshot(scratch.work), false);
    expectNamed(j, o, {"another user's file in a folder where only owners may rename it"});
}

// A user's file whose group the user is not in: the replacement cannot keep the group, so the
// group the new file gets (the user's own) is given none of the old group's rights.
TEST_P(ForeignGroup, GetsNoneOfTheOldGroupsRights) {
    const Job& j = job(GetParam());
    const uid_t user = unprivilegedUser();
    if (user == static_cast<uid_t>(-1)) GTEST_SKIP() << "needs root, to give a file a group its owner is not in";
    Scratch scratch;
    place(scratch.work, prepared(j, Size::small));
    ::chown(scratch.work.c_str(), user, static_cast<gid_t>(-1));
    for (const auto& [name, bytes] : snapshot(scratch.work)) {
        const std::string path = (scratch.work / name).string();
        ::chown(path.c_str(), user, 0);
        ::chmod(path.c_str(), 0640);
    }
    Launch launch = launchOf(j, scratch);
    launch.user = user;
    const Outcome o = run(launch);
    if (o.status == 125) GTEST_SKIP() << "a run as user " << user << " cannot be made here";
    ASSERT_EQ(o.status, 0) << o.err;
    for (const std::string& name : j.written) {
        struct stat st {};
        if (::stat((scratch.work / name).c_str(), &st) != 0) continue;  // the work file, deleted
        SCOPED_TRACE(name);
        // A file still of group 0 is an original kept as it was (REVSHIFT's backup).
        EXPECT_EQ(st.st_mode & 07777, st.st_gid == 0 ? 0640u : 0600u);
    }
}

// A file that another process holds locked (another run replacing it) is refused and kept.
TEST_P(LockedTarget, IsRefusedAsInUse) {
    const Job& j = job(GetParam());
    Scratch scratch;
    const Snapshot& before = prepared(j, Size::small);
    place(scratch.work, before);
    const int held = ::open((scratch.work / j.written[0]).c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const Outcome o = run(launchOf(j, scratch));
    ::close(held);
    std::cout << j.what << ": " << describe(o) << std::endl;
    EXPECT_NE(o.status, 0);
    expectKept(j, before, snapshot(scratch.work), false);
    expectNamed(j, o, {"in use by another program"});
}

INSTANTIATE_JOBS(OutputRules, "conversion", "trace", "plot", "renumbering", "menu installation");
INSTANTIATE_JOBS(ForeignGroup, "conversion", "trace", "plot", "renumbering", "menu installation");
INSTANTIATE_JOBS(StickyFolder, "conversion", "trace", "plot", "renumbering", "menu installation");
INSTANTIATE_JOBS(LockedTarget, "conversion", "trace", "plot", "renumbering", "menu installation");
INSTANTIATE_JOBS(StandardOutput, "conversion", "trace", "plot", "renumbering", "menu installation");
INSTANTIATE_JOBS(ClosedDescriptors, "conversion", "trace", "plot", "renumbering", "menu installation");

}  // namespace
}  // namespace faults
