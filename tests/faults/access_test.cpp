// Each job in a folder it may not write in, and on an input it may not read: nothing changes,
// stderr names the file and the cause, the exit status is not 0.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>

#include "tests/faults/job_test.h"

namespace faults {
namespace {

using ReadOnlyFolder = JobTest;
using UnreadableInput = JobTest;

TEST_P(ReadOnlyFolder, NothingChanges) {
    const Job& j = job(GetParam());
    Scratch scratch;
    const Snapshot& before = prepared(j, Size::small);
    place(scratch.work, before);
    std::string how;
    if (const std::string why = makeReadOnly(scratch.work, how); !why.empty()) GTEST_SKIP() << why;
    const Outcome o = run(launchOf(j, scratch));
    std::cout << j.what << ": " << how << ": " << describe(o) << std::endl;
    EXPECT_NE(o.status, 0);
    EXPECT_EQ(o.signal, 0);
    expectKept(j, before, snapshot(scratch.work), false);
    // The real cause: the file system, or the folder's permission bits.
    expectNamed(j, o, {how == "folder mode 0555" ? "Permission denied" : "Read-only file system"});
}

// A file the user may write, in a folder where the user may make no new file: the replacement
// cannot be made beside it, and the message says that it is the folder, not the file.
TEST_P(ReadOnlyFolder, AWritableFileIsRefusedNamingItsFolder) {
    const Job& j = job(GetParam());
    Scratch scratch;
    Outcome o;
    if (std::string why; !runAsAnotherUser(j, scratch, 0755, o, why)) GTEST_SKIP() << why;
    std::cout << j.what << ": " << describe(o) << std::endl;
    EXPECT_NE(o.status, 0);
    EXPECT_EQ(o.signal, 0);
    expectKept(j, prepared(j, Size::small), snapshot(scratch.work), false);
    expectNamed(j, o, {"cannot write in its folder", "Unable to write in the folder of", "cannot create"});
}

TEST_P(UnreadableInput, NothingChanges) {
    const Job& j = job(GetParam());
    Scratch scratch;
    const Snapshot& before = prepared(j, Size::small);
    place(scratch.work, before);
    Launch launch = launchOf(j, scratch);
    // Root reads any file: the run is made as a user the permission bits hold for, who owns
    // the folder and everything in it.
    launch.user = unprivilegedUser();
    if (launch.user != static_cast<uid_t>(-1)) {
        bool given = ::chown(scratch.work.c_str(), launch.user, static_cast<gid_t>(-1)) == 0;
        for (const auto& [name, bytes] : before)
            given = given && ::chown((scratch.work / name).c_str(), launch.user, static_cast<gid_t>(-1)) == 0;
        if (!given) GTEST_SKIP() << "the files cannot be given to user " << launch.user << " here";
    }
    for (const std::string& input : j.inputs) ::chmod((scratch.work / input).c_str(), 0);
    if (launch.user == static_cast<uid_t>(-1)) {
        const int fd = ::open((scratch.work / j.inputs[0]).c_str(), O_RDONLY);
        if (fd >= 0) {
            ::close(fd);
            GTEST_SKIP() << "this user reads files whatever their permission bits";
        }
    }
    const Outcome o = run(launch);
    if (o.status == 125) GTEST_SKIP() << "a run as user " << launch.user << " cannot be made here";
    std::cout << j.what << ": input of mode 0"
              << (launch.user != static_cast<uid_t>(-1) ? ", run as user " + std::to_string(launch.user) : "")
              << ": " << describe(o) << std::endl;
    EXPECT_NE(o.status, 0);
    EXPECT_EQ(o.signal, 0);
    for (const std::string& input : j.inputs) ::chmod((scratch.work / input).c_str(), 0644);
    expectKept(j, before, snapshot(scratch.work), false);
    expectNamed(j, o, {"Permission denied"});
}

INSTANTIATE_JOBS(ReadOnlyFolder, "conversion", "trace", "plot", "renumbering", "menu installation");
INSTANTIATE_JOBS(UnreadableInput, "conversion", "trace", "plot", "renumbering", "menu installation");

}  // namespace
}  // namespace faults
