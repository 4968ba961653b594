// The door to every output: rules as data, the temporary file, its lock, the rename, what a
// replaced file keeps, stale temporary files and signals.
#include "platform/files/output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/files/input.h"
#include "tests/support/temp_dir.h"

namespace {

unsigned modeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

int put(dos::Output& out, const std::string& text) { return dos::writeAll(out, text); }

TEST(DosOutput, TargetChangesOnlyAtCommitAndKeepsItsPermissions) {
    TempDir t;
    const std::string target = t.write("PART.cnc", "old");
    ::chmod(target.c_str(), 0640);
    dos::Output r;
    ASSERT_EQ(dos::openOutput(target, {}, r), 0);
    ASSERT_EQ(put(r, "new text"), 0);
    EXPECT_EQ(readBytes(target), "old");
    EXPECT_EQ(t.names().size(), 2u);
    ASSERT_EQ(dos::commitOutput(r), 0);
    EXPECT_EQ(readBytes(target), "new text");
    EXPECT_EQ(modeOf(target), 0640u);
    EXPECT_EQ(t.names().size(), 1u);
}

TEST(DosOutput, NewFileGetsTheUsualModeOrTheCopiedFilesAndAKeptStampItsTime) {
    TempDir t;
    const mode_t old = ::umask(022);
    dos::Output r;
    ASSERT_EQ(dos::openOutput((t.path / "new.dxf").string(), {}, r), 0);
    ASSERT_EQ(dos::commitOutput(r), 0);
    EXPECT_EQ(modeOf((t.path / "new.dxf").string()), 0644u);
    // A copy of a private file stays private; an existing target keeps its own mode.
    const std::string original = (t.path / "P.cnc").string();
    writeBytes(original, "program");
    ::chmod(original.c_str(), 0640);
    for (const char* name : {"P.old", "new.dxf"}) {
        ASSERT_EQ(dos::openOutput((t.path / name).string(), {.copyOf = original}, r), 0);
        ASSERT_EQ(dos::commitOutput(r), 0);
    }
    EXPECT_EQ(modeOf((t.path / "P.old").string()), 0640u);
    EXPECT_EQ(modeOf((t.path / "new.dxf").string()), 0644u);

    dos::FileStamp stamp;
    stamp.seconds = 1000000000;
    stamp.nanoseconds = 123456789;
    stamp.mode = 0604;
    stamp.owner = ::geteuid();
    stamp.group = ::getegid();
    const std::string kept = (t.path / "kept.dwg").string();
    ASSERT_EQ(dos::openOutput(kept, {}, r), 0);
    ASSERT_EQ(dos::commitOutput(r, &stamp), 0);
    struct stat st {};
    ASSERT_EQ(::stat(kept.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    ::umask(old);
}

TEST(DosOutput, AbandonLeavesTheTargetAndNoTemporaryFile) {
    TempDir t;
    const std::string target = t.write("menu.mnu", "menu");
    dos::Output r;
    ASSERT_EQ(dos::openOutput(target, {}, r), 0);
    ASSERT_EQ(put(r, "half"), 0);
    dos::abandonOutput(r);
    EXPECT_EQ(readBytes(target), "menu");
    EXPECT_EQ(t.names().size(), 1u);
}

TEST(DosOutput, LinksAndOtherFilesAreNeverReplaced) {
    TempDir t;
    const std::string victim = t.write("victim", "precious");
    const std::string link = (t.path / "out.dxf").string();
    fs::create_symlink(victim, link);
    dos::Output r;
    EXPECT_EQ(dos::openOutput(link, {}, r), dos::errSymbolicLink);
    fs::create_directory(t.path / "dir.dxf");
    EXPECT_EQ(dos::openOutput((t.path / "dir.dxf").string(), {}, r), EISDIR);
    ::mkfifo((t.path / "fifo.dxf").c_str(), 0600);
    EXPECT_EQ(dos::openOutput((t.path / "fifo.dxf").string(), {}, r), dos::errNotRegularFile);
    EXPECT_EQ(readBytes(victim), "precious");
    EXPECT_EQ(t.names().size(), 4u);

    // A link that appears while the file is written is not followed at commit either.
    const std::string late = t.write("late.dxf", "x");
    ASSERT_EQ(dos::openOutput(late, {}, r), 0);
    fs::remove(late);
    fs::create_symlink(victim, late);
    EXPECT_EQ(dos::commitOutput(r), dos::errSymbolicLink);
    EXPECT_EQ(readBytes(victim), "precious");
    EXPECT_EQ(t.names().size(), 5u);
}

TEST(DosOutput, InputsMustBeRegularFilesAndAFifoDoesNotBlock) {
    TempDir t;
    const std::string plain = t.write("PART.PLT", "PU;");
    std::FILE* in = nullptr;
    ASSERT_EQ(dos::openInputFile(plain, in), 0);
    char buf[8] = {};
    EXPECT_EQ(std::fread(buf, 1, sizeof buf, in), 3u);
    std::fclose(in);
    ::mkfifo((t.path / "fifo").c_str(), 0600);
    EXPECT_EQ(dos::openInputFile((t.path / "fifo").string(), in), dos::errNotRegularFile);
    EXPECT_EQ(in, nullptr);
    EXPECT_EQ(dos::openInputFile(t.path.string(), in), EISDIR);
    EXPECT_EQ(dos::openInputFile((t.path / "none").string(), in), ENOENT);
    EXPECT_STREQ(dos::fileErrorText(dos::errNotRegularFile), "not a regular file");
}

// The rules an output is opened with, one case each: what they refuse and what they allow.
TEST(DosOutput, RulesSayWhatIsRefused) {
    TempDir t;
    const std::string input = t.write("in.plt", "input");
    const std::string readOnly = t.write("ro.cnc", "kept");
    ::chmod(readOnly.c_str(), 0444);
    const std::string victim = t.write("victim", "precious");
    fs::create_symlink(victim, t.path / "link.cnc");
    fs::create_symlink(input, t.path / "inlink.cnc");
    ::link(input.c_str(), t.file("hard.cnc").c_str());
    struct Case {
        const char* target;
        dos::OutputRules rules;
        int cause;
    };
    const Case cases[] = {
        {"in.plt", {.notInput = input}, dos::errIsInput},
        {"hard.cnc", {.notInput = input}, dos::errIsInput},  // another name of the input
        {"inlink.cnc", {.notInput = input, .replaceLink = true}, dos::errIsInput},
        {"other.cnc", {.notInput = input}, 0},
        {"ro.cnc", {}, EACCES},
        {"ro.cnc", {.refuseReadOnly = false}, 0},
        {"link.cnc", {}, dos::errSymbolicLink},
        {"link.cnc", {.replaceLink = true}, 0},
        {"no/such.cnc", {}, ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        // A missing folder is found when the file is made.
        EXPECT_EQ(dos::checkOutput(t.file(c.target), c.rules), c.cause == ENOENT ? 0 : c.cause);
        dos::Output out;
        ASSERT_EQ(dos::openOutput(t.file(c.target), c.rules, out), c.cause);
        if (c.cause != 0) continue;
        ASSERT_EQ(put(out, "new"), 0);
        ASSERT_EQ(dos::commitOutput(out), 0);
        EXPECT_EQ(t.read(c.target), "new");
    }
    EXPECT_EQ(readBytes(victim), "precious");  // the link was replaced, not written through
    EXPECT_FALSE(fs::is_symlink(t.path / "link.cnc"));
    EXPECT_EQ(readBytes(input), "input");
    EXPECT_EQ(modeOf(readOnly), 0444u);  // a read-only file replaced on purpose stays read-only
}

// The read-only test looks at the entry itself: a link to a read-only file is no read-only file.
TEST(DosOutput, ReadOnlyIsTheEntryNotWhatALinkReaches) {
    TempDir t;
    const std::string file = t.write("ro", "x");
    ::chmod(file.c_str(), 0444);
    fs::create_symlink(file, t.path / "link");
    EXPECT_EQ(dos::checkOutput(file, {}), EACCES);
    EXPECT_EQ(dos::checkOutput(t.file("link"), {.replaceLink = true}), 0);
}

// While one output replaces a file, a second one for it is refused; after the first, it is not.
TEST(DosOutput, TheTargetIsLockedWhileItIsReplaced) {
    TempDir t;
    const std::string target = t.write("P.cnc", "old");
    dos::Output first, second;
    ASSERT_EQ(dos::openOutput(target, {}, first), 0);
    EXPECT_EQ(dos::openOutput(target, {}, second), dos::errInUse);
    EXPECT_EQ(dos::openOutput(target, {.lockTarget = false}, second), 0);
    dos::abandonOutput(second);
    ASSERT_EQ(put(first, "first"), 0);
    ASSERT_EQ(dos::commitOutput(first), 0);
    ASSERT_EQ(dos::openOutput(target, {}, second), 0);
    dos::abandonOutput(second);
    EXPECT_EQ(t.names(), std::vector<std::string>{"P.cnc"});
}

// Temporary names carry a marker and a stale one is removed only when its lock is free: files
// a user made, and ones a live run writes, stay.
TEST(DosOutput, OnlyStaleTemporaryFilesOfOursAreRemoved) {
    TempDir t;
    const std::string target = t.write("plan.dwg", "drawing");
    const std::vector<std::string> users = {".plan.dwg.backup", ".plan.dwg.Ab12Cd", ".plan.BAK.backup",
                                            ".plan.dwg.~acad-tmp.Ab12Cd7", ".plan.dwg.~acad-tmp.Ab-2Cd"};
    for (const std::string& name : users) t.write(name, "mine");
    t.write(".plan.dwg.~acad-tmp.Stale1", "left by a killed run");
    const std::string live = t.write(".plan.dwg.~acad-tmp.Alive2", "being written");
    const int held = ::open(live.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);  // as the run writing it holds it
    dos::Output out;
    ASSERT_EQ(dos::openOutput(target, {}, out), 0);
    EXPECT_EQ(out.tempPath.rfind(t.file(".plan.dwg.~acad-tmp.")), 0u) << out.tempPath;
    ASSERT_EQ(dos::commitOutput(out), 0);
    ::close(held);
    std::vector<std::string> expected = users;
    expected.push_back(".plan.dwg.~acad-tmp.Alive2");
    expected.push_back("plan.dwg");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(t.names(), expected);
    dos::removeStaleOutputs(target);  // its lock is free now
    EXPECT_FALSE(t.exists(".plan.dwg.~acad-tmp.Alive2"));
}

// Two long names that share their first 240 bytes get temporary names of their own, each a
// name the file system takes.
TEST(DosOutput, LongNamesGetTemporaryNamesOfTheirOwn) {
    TempDir t;
    const std::string stem(240, 'n');
    const std::string a = t.file(stem + "-first.cnc"), b = t.file(stem + "-second.cnc");
    dos::Output first, second;
    ASSERT_EQ(dos::openOutput(a, {}, first), 0);
    ASSERT_EQ(dos::openOutput(b, {}, second), 0);
    const auto prefix = [](const dos::Output& o) {
        const std::string name = fs::path(o.tempPath).filename().string();
        EXPECT_LE(name.size(), 255u);
        return name.substr(0, name.size() - 6);
    };
    EXPECT_NE(prefix(first), prefix(second));
    // The stale files of one are never taken for the other's.
    dos::removeStaleOutputs(a);
    EXPECT_TRUE(fs::exists(second.tempPath));
    ASSERT_EQ(dos::commitOutput(first), 0);
    ASSERT_EQ(dos::commitOutput(second), 0);
    EXPECT_TRUE(fs::exists(a));
    EXPECT_TRUE(fs::exists(b));
}

// A replaced file keeps its extended attributes.
TEST(DosOutput, AReplacedFileKeepsItsExtendedAttributes) {
    TempDir t;
    const std::string target = t.write("P.cnc", "old");
    if (::setxattr(target.c_str(), "user.origin", "mill 3", 6, 0) != 0)
        GTEST_SKIP() << "no user extended attributes here: " << std::strerror(errno);
    dos::Output out;
    ASSERT_EQ(dos::openOutput(target, {}, out), 0);
    ASSERT_EQ(dos::commitOutput(out), 0);
    char value[16] = {};
    ASSERT_EQ(::getxattr(target.c_str(), "user.origin", value, sizeof value), 6);
    EXPECT_STREQ(value, "mill 3");
}

// One answer for every failed write: the cause, and the target as it was after the commit.
TEST(DosOutput, AFailedWriteIsAnsweredAndTheTargetKept) {
    TempDir t;
    const int full = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    EXPECT_EQ(dos::writeAll(full, "bytes"), ENOSPC);
    ::close(full);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    ::close(pipeEnds[0]);
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    EXPECT_EQ(dos::writeAll(pipeEnds[1], "bytes"), EPIPE);
    std::signal(SIGPIPE, previous);
    ::close(pipeEnds[1]);

    const std::string target = t.write("P.cnc", "old");
    dos::Output out;
    ASSERT_EQ(dos::openOutput(target, {}, out), 0);
    ::close(out.fd);
    out.fd = ::open("/dev/full", O_WRONLY);  // the disk fills up under it
    EXPECT_EQ(put(out, "new"), ENOSPC);
    EXPECT_EQ(put(out, "more"), ENOSPC);  // nothing more after the first failure
    const std::string temp = out.tempPath;
    EXPECT_EQ(dos::commitOutput(out), ENOSPC);
    EXPECT_EQ(t.read("P.cnc"), "old");
    EXPECT_FALSE(fs::exists(temp));
}

// A termination signal removes the temporary files of the open outputs before it ends the
// program.
TEST(DosOutput, ASignalRemovesTheTemporaryFiles) {
    TempDir t;
    const std::string target = t.write("P.cnc", "old");
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        const pid_t child = ::fork();
        if (child == 0) {
            dos::removeOutputsOnSignals();
            dos::Output a, b;
            if (dos::openOutput(target, {}, a) != 0 || dos::openOutput(t.file("Q.cnc"), {}, b) != 0 ||
                put(a, "half") != 0)
                ::_exit(3);
            ::raise(signal);
            ::_exit(4);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_EQ(t.names(), std::vector<std::string>{"P.cnc"});
        EXPECT_EQ(t.read("P.cnc"), "old");
    }
}

}  // namespace
