// The menupatch program itself: arguments, exit statuses and output streams.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>

#include "scratch.h"
#include "tests/support/program_run.h"

namespace {

using Outcome = RunResult;

// Runs the built program in the current directory, under a file-size limit when one is given.
Outcome runProgram(const std::vector<std::string>& args, long fileSizeLimit = -1) {
    return ::runProgram("menupatch", args, "", fs::current_path(), fileSizeLimit);
}

using MenuPatchProgram = ScratchDir;

TEST_F(MenuPatchProgram, ExitStatuses) {
    writeBytes("acad.mnu", "***POP1\r\n[File]\r\n");
    writeBytes("taken.mnu", "***POP10\r\n[Tools]\r\n[Calc]\r\n");
    const struct {
        std::vector<std::string> args;
        int status;
        const char* lastLine;
    } cases[] = {
        {{}, 1, "**  Usage: menupatch MENUFILE DIRECTORY           **"},
        {{"acad.mnu"}, 1, "**  Usage: menupatch MENUFILE DIRECTORY           **"},
        {{"acad.mnu", "c:\\symlib", "x"}, 1, "**  Usage: menupatch MENUFILE DIRECTORY           **"},
        {{"taken.mnu", "c:\\symlib"}, 2, "    the ACAD command line."},
        {{"acad.mnu", "c:\\symlib"}, 0, "Old menu is renamed to ACAD.SD$"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lastLine);
        const Outcome o = runProgram(c.args);
        EXPECT_EQ(o.status, c.status);
        EXPECT_TRUE(o.out.starts_with("*************  SYMDEPOT MENU MODIFIER  *************\n")) << o.out;
        EXPECT_TRUE(o.out.ends_with(std::string(c.lastLine) + "\n")) << o.out;
        EXPECT_EQ(o.err, "");
    }
}

TEST_F(MenuPatchProgram, FailureGoesToStandardError) {
    writeBytes("acad.mnu", "***POP1\r\n");
    fs::create_directory("ACAD.SD$");
    const Outcome o = runProgram({"acad.mnu", "c:\\symlib"});
    EXPECT_EQ(o.status, 3);
    EXPECT_EQ(o.err, "menupatch: cannot copy acad.mnu to ACAD.SD$: Is a directory; the menu is unchanged\n");
    EXPECT_EQ(o.out.find("successfully"), std::string::npos);
    EXPECT_EQ(readBytes("acad.mnu"), "***POP1\r\n");
}

// A file-size limit is a full disk: reported, not a signal; the menu stays and no backup is made.
TEST_F(MenuPatchProgram, AFileSizeLimitLeavesTheMenuIntact) {
    std::string menu;
    while (menu.size() < 200000) menu += "[Line]^C^CLINE\r\n";
    writeBytes("acad.mnu", menu);
    const Outcome o = runProgram({"acad.mnu", "c:\\symlib"}, 100000);
    EXPECT_EQ(o.status, 3);
    EXPECT_EQ(o.err, "menupatch: cannot write acadmnu.$sd: File too large\n");
    EXPECT_EQ(readBytes("acad.mnu"), menu);
    EXPECT_EQ(listing(), std::vector<std::string>{"acad.mnu"});
}

// A new backup is a copy of the menu: it gets no more permissions than the menu, and its ACL
// (the mode's group bits are only the ACL's mask: the owning group gains nothing).
TEST_F(MenuPatchProgram, ANewBackupGetsThePermissionsAndAclOfTheMenu) {
    writeBytes("acad.mnu", "***POP1\r\n[File]\r\n");
    ::chmod("acad.mnu", 0600);
    if (std::system("setfacl -m u:nobody:r-- acad.mnu 2>/dev/null") != 0)
        GTEST_SKIP() << "no setfacl, or no ACLs on this file system";
    const std::string acl = commandOutput("getfacl -cp acad.mnu");
    ASSERT_NE(acl.find("group::---"), std::string::npos) << acl;
    ASSERT_EQ(runProgram({"acad.mnu", "c:\\symlib"}).status, 0);
    EXPECT_EQ(commandOutput("getfacl -cp 'ACAD.SD$'"), acl);
    EXPECT_EQ(commandOutput("getfacl -cp acad.mnu"), acl);
}

// Two runs in one folder share the work file: while another run holds the folder, a run changes
// nothing (else one menu's work file could be copied over the other menu).
TEST_F(MenuPatchProgram, ASecondRunInTheSameFolderIsRefused) {
    writeBytes("a.mnu", "***POP1\r\n[A]\r\n");
    const int fd = ::open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    const Outcome o = runProgram({"a.mnu", "c:\\symlib"});
    ::close(fd);
    EXPECT_EQ(o.status, 3);
    EXPECT_EQ(o.err, "menupatch: cannot create acadmnu.$sd: in use by another program\n");
    EXPECT_EQ(readBytes("a.mnu"), "***POP1\r\n[A]\r\n");
    EXPECT_EQ(listing(), std::vector<std::string>{"a.mnu"});
    EXPECT_EQ(runProgram({"a.mnu", "c:\\symlib"}).status, 0);
}

TEST_F(MenuPatchProgram, HelpAndVersion) {
    const Outcome help = runProgram({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("*************  SYMDEPOT MENU MODIFIER  *************\n"));
    EXPECT_NE(help.out.find("DIRECTORY  the SYMDEPOT directory"), std::string::npos);
    const Outcome version = runProgram({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(version.out.starts_with("menupatch ")) << version.out;
    EXPECT_TRUE(listing().empty());
}

}  // namespace
