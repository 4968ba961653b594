/*
 * Exercises replacing a file in one step: begin opens a stream on a temporary file beside the
 * target, the caller writes to it, and commit puts it in the target's place or abandon drops it.
 * One Replacement carries the state between these calls and can be used for a new begin once it
 * has been committed. Calls answer 0 or a cause, either an errno value or one of the library's own
 * codes. The last test covers the reading side, which accepts regular files only.
 */
#include "platform/dos/replace.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/temp_dir.h"

namespace {

// Permission bits without the file type, or 0 when stat fails. It follows links.
unsigned modeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(DosReplace, TargetChangesOnlyAtCommitAndKeepsItsPermissions) {
    TempDir t;
    const std::string target = t.write("PART.cnc", "old");
    ::chmod(target.c_str(), 0640);
    dos::Replacement r;
    ASSERT_EQ(dos::beginReplacement(target, r), 0);
    std::fputs("new text", r.stream);
    // Empties the stdio buffer, so the old text read next shows that the bytes went elsewhere and
    // are not merely waiting in memory.
    std::fflush(r.stream);
    EXPECT_EQ(readBytes(target), "old");
    // The target and the temporary file.
    EXPECT_EQ(t.names().size(), 2u);
    ASSERT_EQ(dos::commitReplacement(r), 0);
    EXPECT_EQ(readBytes(target), "new text");
    EXPECT_EQ(modeOf(target), 0640u);
    EXPECT_EQ(t.names().size(), 1u);
}

TEST(DosReplace, NewFileGetsTheUsualModeAndAKeptStampItsTime) {
    TempDir t;
    // The expected mode depends on the mask: 0666 without 022 is 0644. The mask belongs to the
    // whole process, so the old one is put back at the end.
    const mode_t old = ::umask(022);
    dos::Replacement r;
    ASSERT_EQ(dos::beginReplacement((t.path / "new.dxf").string(), r), 0);
    ASSERT_EQ(dos::commitReplacement(r), 0);
    EXPECT_EQ(modeOf((t.path / "new.dxf").string()), 0644u);

    dos::FileStamp stamp;
    stamp.seconds = 1000000000;
    stamp.nanoseconds = 123456789;
    // Differs from the 0644 a new file gets under this mask, so it can only have come from the
    // stamp.
    stamp.mode = 0604;
    stamp.owner = ::geteuid();
    stamp.group = ::getegid();
    const std::string kept = (t.path / "kept.dwg").string();
    ASSERT_EQ(dos::beginReplacement(kept, r), 0);
    ASSERT_EQ(dos::commitReplacement(r, &stamp), 0);
    struct stat st {};
    ASSERT_EQ(::stat(kept.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    ::umask(old);
}

TEST(DosReplace, AbandonLeavesTheTargetAndNoTemporaryFile) {
    TempDir t;
    const std::string target = t.write("menu.mnu", "menu");
    dos::Replacement r;
    ASSERT_EQ(dos::beginReplacement(target, r), 0);
    std::fputs("half", r.stream);
    dos::abandonReplacement(r);
    EXPECT_EQ(readBytes(target), "menu");
    EXPECT_EQ(t.names().size(), 1u);
}

TEST(DosReplace, LinksAndOtherFilesAreNeverReplaced) {
    TempDir t;
    const std::string victim = t.write("victim", "precious");
    const std::string link = (t.path / "out.dxf").string();
    fs::create_symlink(victim, link);
    dos::Replacement r;
    EXPECT_EQ(dos::beginReplacement(link, r), dos::errSymbolicLink);
    fs::create_directory(t.path / "dir.dxf");
    EXPECT_EQ(dos::beginReplacement((t.path / "dir.dxf").string(), r), EISDIR);
    ::mkfifo((t.path / "fifo.dxf").c_str(), 0600);
    EXPECT_EQ(dos::beginReplacement((t.path / "fifo.dxf").string(), r), dos::errNotRegularFile);
    EXPECT_EQ(readBytes(victim), "precious");
    // The victim, the link, the folder and the FIFO: a refused begin leaves no temporary file.
    EXPECT_EQ(t.names().size(), 4u);

    // A link that appears while the file is written is not followed at commit either.
    const std::string late = t.write("late.dxf", "x");
    // The target is still a regular file here, so begin accepts it; the swap below is caught only
    // because commit looks at the target again.
    ASSERT_EQ(dos::beginReplacement(late, r), 0);
    fs::remove(late);
    fs::create_symlink(victim, late);
    EXPECT_EQ(dos::commitReplacement(r), dos::errSymbolicLink);
    EXPECT_EQ(readBytes(victim), "precious");
    EXPECT_EQ(t.names().size(), 5u);
}

TEST(DosReplace, InputsMustBeRegularFilesAndAFifoDoesNotBlock) {
    TempDir t;
    const std::string plain = t.write("PART.PLT", "PU;");
    std::FILE* in = nullptr;
    ASSERT_EQ(dos::openInputFile(plain, in), 0);
    char buf[8] = {};
    EXPECT_EQ(std::fread(buf, 1, sizeof buf, in), 3u);
    std::fclose(in);
    ::mkfifo((t.path / "fifo").c_str(), 0600);
    // A plain blocking open of a FIFO for reading would wait for a writer, and none ever comes
    // here.
    EXPECT_EQ(dos::openInputFile((t.path / "fifo").string(), in), dos::errNotRegularFile);
    // The pointer still held the closed stream from above, so the failed open must have cleared
    // it.
    EXPECT_EQ(in, nullptr);
    EXPECT_EQ(dos::openInputFile(t.path.string(), in), EISDIR);
    EXPECT_EQ(dos::openInputFile((t.path / "none").string(), in), ENOENT);
    EXPECT_EQ(dos::checkRegularFile((t.path / "fifo").string()), dos::errNotRegularFile);
    EXPECT_EQ(dos::checkRegularFile(plain), 0);
    EXPECT_STREQ(dos::fileErrorText(dos::errNotRegularFile), "not a regular file");
}

}  // namespace
