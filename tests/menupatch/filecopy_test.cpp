// The DOS-style copy and delete stand-ins.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/files/filecopy.h"
#include "scratch.h"

namespace {

using DosFileCopy = ScratchDir;

// A copy prepared and given its name at once.
int copyFile(const std::string& from, const std::string& to, bool replaceLink = false) {
    // A failed prepareCopy returns its error at once, so commitCopy only sees a copy that was
    // fully prepared; 0 means that both steps succeeded.
    dos::PreparedCopy copy;
    if (const int e = dos::prepareCopy(from, to, replaceLink, copy)) return e;
    return dos::commitCopy(copy);
}

constexpr auto kReadOnly = fs::perms::owner_read | fs::perms::group_read;

TEST_F(DosFileCopy, CopiesToANewFileWithTheSourceDateAndMode) {
    writeBytes("from", "abc\r\n");
    fs::permissions("from", fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    // The date is moved back ten days (240 hours), so a target that merely got the time of copying
    // would not pass.
    const auto stamp = fs::last_write_time("from") - std::chrono::hours(240);
    fs::last_write_time("from", stamp);
    EXPECT_EQ(copyFile("from", "to"), 0);
    EXPECT_EQ(readBytes("to"), "abc\r\n");
    EXPECT_EQ(fs::last_write_time("to"), stamp);
    EXPECT_EQ(fs::status("to").permissions(), fs::status("from").permissions());
    EXPECT_EQ(listing(), (std::vector<std::string>{"from", "to"}));
}

TEST_F(DosFileCopy, ReplacesAnExistingFileKeepingItsMode) {
    writeBytes("from", std::string(200000, 'x'));
    writeBytes("to", "old");
    fs::permissions("to", fs::perms::owner_read | fs::perms::owner_write);
    // Only root may give a file to another user, so the owner check runs just under root; the mode
    // check runs for everyone.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown("to", 65534, 65534), 0);
    }
    EXPECT_EQ(copyFile("from", "to"), 0);
    EXPECT_EQ(readBytes("to"), std::string(200000, 'x'));
    EXPECT_EQ(fs::status("to").permissions(), fs::perms::owner_read | fs::perms::owner_write);
    struct stat st {};
    ASSERT_EQ(::stat("to", &st), 0);
    if (root) {
        EXPECT_EQ(st.st_uid, 65534u);  // the owner of the replaced file stays
    }
    EXPECT_EQ(listing(), (std::vector<std::string>{"from", "to"}));
}

TEST_F(DosFileCopy, APreparedCopyTakesTheNameOnlyWhenCommitted) {
    writeBytes("from", "new");
    writeBytes("to", "old");
    writeBytes("gone", "old");
    dos::PreparedCopy kept, dropped;
    ASSERT_EQ(dos::prepareCopy("from", "to", false, kept), 0);
    ASSERT_EQ(dos::prepareCopy("from", "gone", false, dropped), 0);
    EXPECT_EQ(readBytes("to"), "old");
    EXPECT_EQ(listing().size(), 5u);  // two temporary files beside the three
    // Abandoning must also remove the temporary file: the last listing has just the three names,
    // and "gone" keeps its old text.
    dos::abandonCopy(dropped);
    EXPECT_EQ(readBytes("gone"), "old");
    EXPECT_EQ(dos::commitCopy(kept), 0);
    EXPECT_EQ(readBytes("to"), "new");
    EXPECT_EQ(listing(), (std::vector<std::string>{"from", "gone", "to"}));
}

TEST_F(DosFileCopy, NeverWritesThroughALink) {
    writeBytes("from", "new");
    writeBytes("real", "old");
    fs::create_symlink("real", "link");
    EXPECT_EQ(copyFile("from", "link"), dos::errSymbolicLink);
    EXPECT_TRUE(fs::is_symlink("link"));
    // The file behind the link gets mode 0600, so the mode check below can tell whether the new
    // file took its mode from the source or from the file the link pointed to.
    fs::permissions("real", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(copyFile("from", "link", true), 0);  // the link itself is replaced
    EXPECT_FALSE(fs::is_symlink("link"));
    EXPECT_EQ(readBytes("link"), "new");
    EXPECT_EQ(fs::status("link").permissions(), fs::status("from").permissions());
    EXPECT_EQ(readBytes("real"), "old");
    EXPECT_EQ(listing(), (std::vector<std::string>{"from", "link", "real"}));
}

TEST_F(DosFileCopy, RefusalsLeaveTheTargetAsItWas) {
    const struct {
        const char* name;
        const char* from;
        int error;
    } cases[] = {
        {"missing source", "none", ENOENT},
        {"source is a directory", "sub", EISDIR},
        {"source is a FIFO", "fifo", dos::errNotRegularFile},
    };
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so a
    // copy that simply opened its source would hang the test.
    ASSERT_EQ(::mkfifo("fifo", 0644), 0);
    fs::create_directory("sub");
    writeBytes("to", "old");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(copyFile(c.from, "to"), c.error);
        EXPECT_EQ(readBytes("to"), "old");
    }
    writeBytes("from", "new");
    // The directory itself stays writable, so a rename over the file would succeed; EACCES has to
    // come from the missing write permission of the target.
    fs::permissions("to", kReadOnly);
    EXPECT_EQ(copyFile("from", "to"), EACCES);
    EXPECT_EQ(readBytes("to"), "old");
    EXPECT_EQ(copyFile("from", "sub"), EISDIR);
    EXPECT_EQ(copyFile("from", "nodir/to"), ENOENT);
    // No refused copy may leave a temporary file behind: these are just the names the test made
    // itself.
    EXPECT_EQ(listing(), (std::vector<std::string>{"fifo", "from", "sub", "to"}));
}

}  // namespace
