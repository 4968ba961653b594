// `revshift DRAWING...` run as a program in a scratch directory: its exit status, standard
// output and standard error, optionally as an unprivileged user or under a file-size limit.
#pragma once
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"
#include "tools/drawing_writer/drawing_writer.h"
#include "tools/drawing_writer/entity_records.h"

namespace dwgtest {

struct Outcome {
    int status = -1;
    std::string out, err;
};

// How the program is started.
struct RunAs {
    uid_t uid = static_cast<uid_t>(-1);  // -1: as the test runs
    rlim_t fileSizeLimit = RLIM_INFINITY;
    bool ownGroup = false;  // leads a process group of its own: killpg stands for Ctrl-C
};

class CliTest : public ::testing::Test {
protected:
    // Other users may enter the scratch directory (runs as an unprivileged user).
    void SetUp() override {
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all |
                                              std::filesystem::perms::group_read |
                                              std::filesystem::perms::group_exec |
                                              std::filesystem::perms::others_read |
                                              std::filesystem::perms::others_exec);
    }
    // Starts revshift in `in` (the scratch directory by default); standard output and error go
    // to files of the scratch directory. A run that hangs is ended after 30 seconds.
    pid_t start(const std::vector<std::string>& args, const RunAs& how = {},
                const std::filesystem::path& in = {}) {
        ProgramStart launch;
        if (how.fileSizeLimit != RLIM_INFINITY) launch.fileSizeLimit = static_cast<long>(how.fileSizeLimit);
        launch.user = how.uid;
        launch.timeout = 30;
        launch.ownGroup = how.ownGroup;
        return startProgram(std::string(BIN_DIR) + "/revshift", args, in.empty() ? dir : in,
                            "/dev/null", dir / ".out", dir / ".err", launch);
    }
    Outcome finish(pid_t pid) {
        Outcome r;
        int status = 0;
        ::waitpid(pid, &status, 0);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.out = readBytes(dir / ".out");
        r.err = readBytes(dir / ".err");
        return r;
    }
    Outcome run(const std::vector<std::string>& args, const RunAs& how = {},
                const std::filesystem::path& in = {}) {
        return finish(start(args, how, in));
    }
    void put(const std::string& name, const Bytes& bytes) {
        ASSERT_TRUE(writeFile((dir / name).string(), bytes));
    }
    Bytes get(const std::string& name) { return readFile((dir / name).string()); }
    // The names in the scratch directory besides the run's output files.
    std::vector<std::string> names() {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            std::string name = entry.path().filename().string();
            if (name != ".out" && name != ".err") found.push_back(name);
        }
        std::sort(found.begin(), found.end());
        return found;
    }
    TempDir scratch;
    std::filesystem::path dir = scratch.path;
};

// A Release 11 drawing with a few entities; n more LINE records make it larger.
inline Bytes release11Drawing(std::size_t lines = 0) {
    DrawingSpec recipe;
    recipe.version = "AC1009";
    recipe.headerLevel = 205;
    recipe.tables[layer] = {layerRecord(0, "0", 7, 0), layerRecord(0, "X|Y", 1, 0)};
    append(recipe.entities, EntityRec(3, 0, 1).xy(1, 2).f64(3).bytes(true));
    append(recipe.entities, EntityRec(7).xy(0, 0).f64(1).str("NOTE").bytes(true));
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
    return bytes.size() < 6 ? std::string() : std::string(bytes.begin(), bytes.begin() + 6);
}

inline void setStamp(const std::filesystem::path& path, time_t seconds, long nanoseconds,
                     mode_t mode) {
    struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

// Everything under root, not following links: each name with its kind and, for files, bytes.
inline std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> entries;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::end(it); ++it) {
        std::string name = it->path().lexically_relative(root).string();
        fs::file_status status = it->symlink_status();
        if (fs::is_symlink(status))
            entries[name] = "link to " + fs::read_symlink(it->path()).string();
        else if (fs::is_directory(status))
            entries[name] = "folder";
        else if (fs::is_fifo(status))
            entries[name] = "fifo";
        else
            entries[name] = readBytes(it->path());
    }
    return entries;
}

}  // namespace dwgtest
