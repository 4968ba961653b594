// Running a suite program end to end: in its own directory, standard input from given bytes,
// standard output and error captured; or in a tmux terminal.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

struct TempDir {
    fs::path path;
    TempDir() {
        char tmpl[] = "/tmp/suiterunXXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

inline std::string readBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

inline void writeBytes(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

// The names in a directory, sorted (temporary files start with ".").
inline std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct RunResult {
    int status = -1;  // exit status, -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Runs BIN_DIR/program with args in dir, standard input from the given bytes, under a file-size
// limit when one is given. A program that hangs is ended after 20 seconds (status -1).
inline RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                            const std::string& input, const fs::path& dir,
                            long fileSizeLimit = -1) {
    const fs::path io = dir / ".io";
    fs::create_directory(io);
    writeBytes(io / "in", input);
    const std::string binary = std::string(BIN_DIR) + "/" + program;
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        const int in = ::open((io / "in").c_str(), O_RDONLY);
        const int out = ::open((io / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open((io / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        if (fileSizeLimit >= 0) {
            const rlimit limit {static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        ::alarm(20);
        std::vector<char*> argv {const_cast<char*>(binary.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(binary.c_str(), argv.data());
        ::_exit(127);
    }
    RunResult r;
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
    r.out = readBytes(io / "out");
    r.err = readBytes(io / "err");
    fs::remove_all(io);
    return r;
}

// Runs the program with one argument and expects it to fail with this one-line message.
inline void expectFailure(const std::string& program, const std::string& arg, const fs::path& dir,
                          const std::string& message) {
    const RunResult r = runProgram(program, {arg}, "", dir);
    EXPECT_EQ(r.status, 1) << arg;
    EXPECT_EQ(r.err, message + "\n") << arg;
    EXPECT_TRUE(r.out.ends_with("\nHit any key to return to system\n")) << r.out;
}

// Joins lines, each followed by CR LF.
inline std::string crlfLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\r\n";
    return text;
}

// A program in a detached 80 x 25 tmux session; skips the test when tmux is missing.
struct TmuxSession {
    std::string name;
    bool ok = false;
    TmuxSession(const std::string& program, const fs::path& dir) {
        if (std::system("command -v tmux >/dev/null 2>&1") != 0) return;
        name = "suite" + std::to_string(::getpid()) + program;
        const std::string cmd = "tmux new-session -d -s " + name + " -x 80 -y 25 -c " +
                                dir.string() + " 'trap : INT; " + BIN_DIR + "/" + program +
                                "; echo \"[exit $?]\"; sleep 30'";
        ok = std::system(cmd.c_str()) == 0;
    }
    ~TmuxSession() {
        if (ok) std::system(("tmux kill-session -t " + name + " 2>/dev/null").c_str());
    }
    void keys(const std::string& keys) const {
        std::system(("tmux send-keys -t " + name + " " + keys).c_str());
    }
    std::vector<std::string> screen() const {
        const std::string file = "/tmp/" + name + ".pane";
        std::system(("tmux capture-pane -p -t " + name + " > " + file).c_str());
        std::istringstream text(readBytes(file));
        fs::remove(file);
        std::vector<std::string> rows;
        for (std::string row; std::getline(text, row);) rows.push_back(row);
        rows.resize(25);
        return rows;
    }
    // Waits up to five seconds for text to appear on the screen (rows lose their trailing blanks);
    // the screen then.
    std::vector<std::string> waitFor(const std::string& text) const {
        std::vector<std::string> rows;
        for (int i = 0; i < 100; ++i) {
            rows = screen();
            for (const std::string& row : rows)
                if (row.find(text) != std::string::npos) return rows;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "never shown: " << text;
        return rows;
    }
};
