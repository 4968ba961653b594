// DOS rename and delete semantics that the driver relies on to put a drawing back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "platform/dos/files.h"

namespace fs = std::filesystem;

namespace {

// Tries the dos:: file calls on real files and checks both their return value and what is left on
// disk. Each test gets an empty directory named after the process id, so processes running at once
// stay apart and leftovers of a stopped run are cleared first.
struct DosFilesTest : ::testing::Test {
    fs::path dir = fs::temp_directory_path() / ("dos_files_" + std::to_string(::getpid()));
    void SetUp() override {
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string make(const char* name, const char* text) {
        std::ofstream(dir / name) << text;
        return (dir / name).string();
    }
    static std::string content(const std::string& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

}  // namespace

TEST_F(DosFilesTest, RenameRefusesAnExistingTarget) {
    std::string from = make("A.BAK", "old"), to = make("A.DWG", "new");
    // A plain POSIX rename would replace the target without a word, so both contents are checked.
    EXPECT_FALSE(dos::renameFile(from, to));
    EXPECT_EQ(content(from), "old");
    EXPECT_EQ(content(to), "new");
    fs::remove(to);
    EXPECT_TRUE(dos::renameFile(from, to));
    EXPECT_EQ(content(to), "old");
    EXPECT_FALSE(fs::exists(from));
    EXPECT_FALSE(dos::renameFile(from, to));   // the source is gone
}

TEST_F(DosFilesTest, DeleteRefusesReadOnlyAndMissingFiles) {
    std::string path = make("R.DWG", "x");
    fs::permissions(path, fs::perms::owner_read);
    EXPECT_TRUE(dos::isReadOnly(path));
    // POSIX lets a file be removed whatever its own mode, so the refusal must come from
    // deleteFile().
    EXPECT_FALSE(dos::deleteFile(path));
    EXPECT_TRUE(fs::exists(path));
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(dos::isReadOnly(path));
    EXPECT_TRUE(dos::deleteFile(path));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(dos::deleteFile(path));
    // The directory is empty by now, so the refusal is not owed to its contents.
    EXPECT_FALSE(dos::deleteFile(dir.string()));   // not a file
}
