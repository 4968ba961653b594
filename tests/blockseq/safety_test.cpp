// blockseq never leaves a part program half written: kills at any moment, inputs that are not
// programs, a file-size limit.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/stat.h>

#include "tests/support/program_run.h"

namespace {

// A program of `blocks` block lines with a heading and an end line: all numbered 555, or
// renumbered (000, 001, ...; from 1000 on the first three digits).
std::string program(int blocks, bool renumbered) {
    std::string text = "\xFF\xFF\xFF%\r\n    N` G`  X  `  Y `   Z ` F  \r\n";
    char line[48];
    for (int i = 0; i < blocks; ++i) {
        char number[16];
        std::snprintf(number, sizeof number, "%03d", renumbered ? i : 555);
        std::snprintf(line, sizeof line, "   %.3s 01   %3d  %3d-  150  10\r\n", number, i % 1000,
                      (i * 7) % 1000);
        text += line;
    }
    return text + "  \"I\r\n";
}

// Starts blockseq on P.cnc in dir; its process id.
pid_t startBlockseq(const fs::path& dir) {
    return startProgram(std::string(BIN_DIR) + "/blockseq", {"P"}, dir, "/dev/null", "/dev/null",
                        "/dev/null");
}

bool temporaryFileOf(const fs::path& dir, const std::string& name) {
    for (const std::string& n : namesIn(dir))
        if (n.starts_with("." + name + ".")) return true;
    return false;
}

// Where in the run the signal is sent: when a temporary file of the backup or of the program
// first shows, or after a delay.
struct KillPoint {
    const char* name;
    const char* temporaryOf;  // null: after `delay` microseconds
    int delay;
};

TEST(BlockseqSafety, AKillAtAnyMomentLeavesACompleteProgramAndBackup) {
    // About 4 MB: the run takes long enough to be caught in each pass.
    const std::string original = program(120000, false);
    const std::string renumbered = program(120000, true);
    const std::string earlierBackup = program(3, true);
    const KillPoint points[] = {
        {"at once", nullptr, 0},
        {"backup being written", "P.old", 0},
        {"program being written", "P.cnc", 0},
        {"after 2 ms", nullptr, 2000},
        {"after 15 ms", nullptr, 15000},
        {"after 60 ms", nullptr, 60000},
    };
    for (const int signal : {SIGKILL, SIGTERM}) {
        for (const KillPoint& point : points) {
            SCOPED_TRACE(std::string(strsignal(signal)) + ", " + point.name);
            TempDir dir;
            writeBytes(dir.path / "P.cnc", original);
            writeBytes(dir.path / "P.old", earlierBackup);
            const pid_t pid = startBlockseq(dir.path);
            if (point.temporaryOf != nullptr) {
                for (int i = 0; i < 20000 && !temporaryFileOf(dir.path, point.temporaryOf); ++i)
                    ::usleep(50);
            } else {
                ::usleep(static_cast<useconds_t>(point.delay));
            }
            ::kill(pid, signal);
            int status = 0;
            ::waitpid(pid, &status, 0);

            const std::string now = readBytes(dir.path / "P.cnc");
            EXPECT_TRUE(now == original || now == renumbered) << now.size() << " bytes";
            const std::string backup = readBytes(dir.path / "P.old");
            EXPECT_TRUE(backup == earlierBackup || backup == original) << backup.size() << " bytes";
            if (signal == SIGTERM && WIFEXITED(status)) {
                // A termination request seen by the program: stopped cleanly, nothing left over.
                EXPECT_EQ(namesIn(dir.path), (std::vector<std::string>{"P.cnc", "P.old"}));
            }

            // The retry renumbers the complete program and keeps it whole as the backup.
            const RunResult retry = runProgram("blockseq", {"P"}, "", dir.path);
            EXPECT_EQ(retry.status, 0) << retry.err;
            EXPECT_EQ(readBytes(dir.path / "P.cnc"), renumbered);
            const std::string keptBackup = readBytes(dir.path / "P.old");
            EXPECT_TRUE(keptBackup == original || keptBackup == renumbered)
                << keptBackup.size() << " bytes";
            EXPECT_EQ(keptBackup, now);
        }
    }
}

TEST(BlockseqSafety, InputsThatAreNotProgramFilesAreRefusedByName) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir.path / "FIFO.cnc").c_str(), 0644), 0);
    fs::create_directory(dir.path / "DIR.cnc");
    fs::create_symlink("/dev/zero", dir.path / "ZERO.cnc");
    struct Case {
        const char* entry;
        const char* message;
    };
    const Case cases[] = {
        {"FIFO", "Bad file name: FIFO.cnc: not a regular file"},
        {"DIR", "Bad file name: DIR.cnc: Is a directory"},
        {"ZERO", "Bad file name: ZERO.cnc: not a regular file"},
    };
    for (const Case& c : cases) expectFailure("blockseq", c.entry, dir.path, c.message);
    EXPECT_EQ(namesIn(dir.path), (std::vector<std::string>{"DIR.cnc", "FIFO.cnc", "ZERO.cnc"}));
}

TEST(BlockseqSafety, ALineLongerThanABasicStringIsRefusedAndChangesNothing) {
    TempDir dir;
    const std::string longest = "   123 " + std::string(32760, 'x') + "\r\n";
    writeBytes(dir.path / "OK.cnc", longest);
    EXPECT_EQ(runProgram("blockseq", {"OK"}, "", dir.path).status, 0);
    EXPECT_EQ(readBytes(dir.path / "OK.cnc"), "   000 " + std::string(32760, 'x') + "\r\n");

    // A line without an end, 3 MB long: read no further than the limit.
    const std::string endless = "   123 01\r\n   456 " + std::string(3 << 20, '0');
    writeBytes(dir.path / "P.cnc", endless);
    writeBytes(dir.path / "P.old", "earlier\r\n");
    expectFailure("blockseq", "P", dir.path,
                  "String too long: line 2 of P.cnc is longer than 32767 characters; nothing "
                  "changed");
    EXPECT_EQ(readBytes(dir.path / "P.cnc"), endless);
    EXPECT_EQ(readBytes(dir.path / "P.old"), "earlier\r\n");
}

TEST(BlockseqSafety, AFileSizeLimitIsADiskFullAndTheProgramStaysWhole) {
    TempDir dir;
    const std::string original = program(5000, false);  // about 170 KB
    writeBytes(dir.path / "P.cnc", original);
    writeBytes(dir.path / "P.old", "earlier\r\n");
    const RunResult r = runProgram("blockseq", {"P"}, "", dir.path, 100000);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Disk full: P.old\n");
    EXPECT_TRUE(r.out.ends_with("\nHit any key to return to system\n"));
    EXPECT_EQ(readBytes(dir.path / "P.cnc"), original);
    EXPECT_EQ(readBytes(dir.path / "P.old"), "earlier\r\n");
    EXPECT_EQ(namesIn(dir.path), (std::vector<std::string>{"P.cnc", "P.old"}));
}

TEST(BlockseqSafety, OwnerAndPermissionsOfTheProgramAreKept) {
    TempDir dir;
    writeBytes(dir.path / "P.cnc", "   123 01\r\n");
    ::chmod((dir.path / "P.cnc").c_str(), 0640);
    ASSERT_EQ(runProgram("blockseq", {"P"}, "", dir.path).status, 0);
    struct stat st {};
    ASSERT_EQ(::stat((dir.path / "P.cnc").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(readBytes(dir.path / "P.cnc"), "   000 01\r\n");
}

// A new backup is a copy of the program: it never gets permissions the program lacks (a
// private program keeps a private backup), nor more than the usual mode.
TEST(BlockseqSafety, ANewBackupGetsNoMoreThanTheProgramsPermissions) {
    const struct {
        mode_t program, backup;
    } cases[] = {{0600, 0600}, {0640, 0640}, {0644, 0644}, {0755, 0644}, {0400 | 0200 | 0004, 0604}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        TempDir dir;
        writeBytes(dir.path / "P.cnc", "   123 01\r\n");
        ::chmod((dir.path / "P.cnc").c_str(), c.program);
        const mode_t mask = ::umask(022);
        const RunResult r = runProgram("blockseq", {"P"}, "", dir.path);
        ::umask(mask);
        ASSERT_EQ(r.status, 0) << r.err;
        struct stat st {};
        ASSERT_EQ(::stat((dir.path / "P.old").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.backup);
        EXPECT_EQ(readBytes(dir.path / "P.old"), "   123 01\r\n");
    }
    // With an ACL the mode's group bits are only its mask: the backup takes the ACL itself, so
    // the owning group gains nothing.
    TempDir dir;
    const std::string program = (dir.path / "P.cnc").string();
    writeBytes(program, "   123 01\r\n");
    ::chmod(program.c_str(), 0600);
    if (std::system(("setfacl -m u:nobody:r-- '" + program + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "no setfacl, or no ACLs on this file system";
    const auto acl = [](const fs::path& file) { return commandOutput("getfacl -cp '" + file.string() + "'"); };
    ASSERT_NE(acl(program).find("group::---"), std::string::npos) << acl(program);
    ASSERT_EQ(runProgram("blockseq", {"P"}, "", dir.path).status, 0);
    EXPECT_EQ(acl(dir.path / "P.old"), acl(program));
}

}  // namespace
