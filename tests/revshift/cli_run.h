// Runs of the revshift program in a temporary directory, and the drawings they convert.
#pragma once
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/revshift/drawing_writer.h"
#include "tests/revshift/entity_writer.h"

// Passed to posix_spawn below, so revshift runs with the same environment variables as the test;
// POSIX leaves this declaration to the program.
extern char** environ;

namespace clitest {

namespace fs = std::filesystem;
using namespace dwgtest;

// Until finish fills it in, status is -1, which no ended run yields: exit codes and signal results
// are both zero or more.
struct Outcome {
    int status = -1;
    std::string out, err;
};

// A file that cannot be opened gives an empty string, just as an empty file does.
inline std::string slurp(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep test processes running side by side out of each
        // other's directories.
        dir = fs::temp_directory_path() /
              ("revshift_cli_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // An earlier process with the same id may have left this directory behind; its files would
        // show up in this test.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        // With an error code passed in, a failed removal does not throw out of TearDown.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    // Starts revshift in the directory with the arguments; stdout and stderr go to files.
    // With ownGroup it leads a process group of its own, as a job of a shell does, so that
    // killpg stands for Ctrl-C on its terminal.
    pid_t start(const std::vector<std::string>& args, bool ownGroup = false) {
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        if (ownGroup) {
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
            // Group 0 means the child's own pid becomes its group id, so killpg on the returned
            // pid reaches revshift and not the test itself.
            posix_spawnattr_setpgroup(&attributes, 0);
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // O_TRUNC empties the output of the previous run, so finish has to read it before the next
        // start.
        posix_spawn_file_actions_addopen(&actions, 1, (dir / ".out").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, (dir / ".err").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Only the child changes directory: plain names in args then mean files in dir, while the
        // test stays where it was.
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
        std::string program = std::string(BIN_DIR) + "/revshift";
        std::vector<char*> argv{program.data()};
        // argv needs writable char pointers; they point into this copy, which must outlive the
        // posix_spawn call.
        std::vector<std::string> copy = args;
        for (std::string& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ),
                  0);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        return pid;
    }
    Outcome finish(pid_t pid) {
        Outcome r;
        int status = 0;
        // Blocks until the program ends, since the output files are complete only then.
        waitpid(pid, &status, 0);
        // An exit code is kept as it is; death by a signal gives 128 plus its number, so SIGKILL
        // (9) reads as 137.
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.out = slurp(dir / ".out");
        r.err = slurp(dir / ".err");
        return r;
    }
    Outcome run(const std::vector<std::string>& args) { return finish(start(args)); }
    void put(const std::string& name, const Bytes& bytes) {
        ASSERT_TRUE(writeFile((dir / name).string(), bytes));
    }
    Bytes get(const std::string& name) { return readFile((dir / name).string()); }
    fs::path dir;
};

// A Release 11 drawing with a few entities; n more LINE records make it larger.
inline Bytes release11Drawing(std::size_t lines = 0) {
    DrawingSpec recipe;
    recipe.version = "AC1009";
    recipe.headerLevel = 205;
    recipe.tables[layer] = {layerRecord(0, "0", 7, 0), layerRecord(0, "X|Y", 1, 0)};
    append(recipe.entities, EntityRec(3, 0, 1).xy(1, 2).f64(3).bytes(true));
    append(recipe.entities, EntityRec(7).xy(0, 0).f64(1).str("NOTE").bytes(true));
    // The LINE record is the same each time, so it is encoded once and its bytes are appended as
    // often as asked.
    EntityBytes line = EntityRec(1, 0x04).xy(0, 0).xy(1, 1).bytes(true);
    recipe.entities.reserve(recipe.entities.size() + lines * line.size());
    for (std::size_t i = 0; i < lines; ++i) append(recipe.entities, line);
    return composeDrawing(recipe);
}

inline Bytes release10Drawing() {
    DrawingSpec recipe;
    recipe.version = "AC1006";
    recipe.headerLevel = 160;
    recipe.tables[layer] = {layerRecord(0, "0", 7, 0)};
    append(recipe.entities, EntityRec(3).xy(1, 2).f64(3).bytes(false));
    return composeDrawing(recipe);
}

inline std::string versionOf(const Bytes& bytes) {
    // The version is the first six bytes, such as AC1006; shorter input gives an empty string
    // instead of a read past the end.
    return bytes.size() < 6 ? std::string() : std::string(bytes.begin(), bytes.begin() + 6);
}

inline void setStamp(const fs::path& path, time_t seconds, long nanoseconds, mode_t mode) {
    // The first entry is the access time, the second the modification time; both get the same
    // value.
    struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

}  // namespace clitest
