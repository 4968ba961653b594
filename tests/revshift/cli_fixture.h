// `revshift DRAWING...` run as a program in a scratch directory: its exit status, standard
// output and standard error, optionally as an unprivileged user or under a file-size limit.
#pragma once
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/revshift/drawing_writer.h"
#include "tests/revshift/entity_writer.h"

namespace dwgtest {

struct Outcome {
    int status = -1;
    std::string out, err;
};

// How the program is started.
struct RunAs {
    uid_t uid = static_cast<uid_t>(-1);   // -1: as the test runs
    rlim_t fileSizeLimit = RLIM_INFINITY;
};

inline std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("revshift_cli_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(dir, ignored);
    }
    // Starts revshift in `in` (the scratch directory by default); standard output and error go
    // to files of the scratch directory. A run that hangs is ended after 30 seconds.
    pid_t start(const std::vector<std::string>& args, const RunAs& how = {},
                const std::filesystem::path& in = {}) {
        std::string program = std::string(BIN_DIR) + "/revshift";
        std::vector<std::string> copy = args;
        std::vector<char*> argv{program.data()};
        for (std::string& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::string out = (dir / ".out").string(), err = (dir / ".err").string();
        std::string where = (in.empty() ? dir : in).string();
        pid_t pid = ::fork();
        if (pid == 0) {
            int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (o < 0 || e < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0 || ::chdir(where.c_str()) != 0)
                ::_exit(120);
            rlimit limit{how.fileSizeLimit, how.fileSizeLimit};
            if (how.fileSizeLimit != RLIM_INFINITY && ::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                ::_exit(121);
            if (how.uid != static_cast<uid_t>(-1) &&
                (::setgroups(0, nullptr) != 0 || ::setgid(how.uid) != 0 || ::setuid(how.uid) != 0))
                ::_exit(122);
            ::alarm(30);
            ::execv(program.c_str(), argv.data());
            ::_exit(123);
        }
        EXPECT_GT(pid, 0);
        return pid;
    }
    Outcome finish(pid_t pid) {
        Outcome r;
        int status = 0;
        ::waitpid(pid, &status, 0);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.out = slurp(dir / ".out");
        r.err = slurp(dir / ".err");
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
    std::filesystem::path dir;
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

}  // namespace dwgtest
