// DOS rename and delete: the rules the converter relies on to put a drawing back and menupatch
// to remove its work file, each answered with its cause; the folder of a path.
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/files/files.h"
#include "platform/files/folder_flush.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(DosFiles, RenameRefusesAnExistingTarget) {
    TempDir dir;
    const std::string from = dir.write("A.BAK", "old"), to = dir.write("A.DWG", "new");
    EXPECT_EQ(dos::renameFile(from, to), EEXIST);
    EXPECT_EQ(readBytes(from), "old");
    EXPECT_EQ(readBytes(to), "new");
    fs::remove(to);
    EXPECT_EQ(dos::renameFile(from, to), 0);
    EXPECT_EQ(readBytes(to), "old");
    EXPECT_FALSE(fs::exists(from));
    EXPECT_EQ(dos::renameFile(from, to), ENOENT);  // the source is gone
}

TEST(DosFiles, DeleteRefusesReadOnlyFilesAndFolders) {
    TempDir dir;
    const std::string path = dir.write("R.DWG", "x");
    fs::permissions(path, fs::perms::owner_read);
    EXPECT_TRUE(dos::isReadOnly(path));
    EXPECT_EQ(dos::deleteFile(path), EACCES);
    EXPECT_TRUE(fs::exists(path));
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(dos::isReadOnly(path));
    EXPECT_EQ(dos::deleteFile(path), 0);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(dos::deleteFile(path), ENOENT);
    EXPECT_EQ(dos::deleteFile(dir.path.string()), EISDIR);
    // A link is removed itself, whatever it points to.
    const std::string kept = dir.write("kept", "x");
    fs::permissions(kept, fs::perms::owner_read);
    fs::create_symlink(kept, dir.path / "link");
    EXPECT_EQ(dos::deleteFile(dir.file("link")), 0);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"kept"});
}

}  // namespace

// The folder of a path, the one computation every service uses.
TEST(DosFiles, FolderOfAPath) {
    struct Case {
        const char* path;
        const char* folder;
        const char* toOpen;
    } cases[] = {
        {"plan.dwg", "", "."},
        {"tree/zz/plan.dwg", "tree/zz/", "tree/zz/"},
        {"/plan.dwg", "/", "/"},
        {"tree/", "tree/", "tree/"},
        {"a\\plan.dwg", "", "."},  // a backslash is part of a name here
        {"", "", "."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(dos::folderOf(c.path), c.folder);
        EXPECT_EQ(dos::folderToOpen(c.path), c.toOpen);
    }
}
