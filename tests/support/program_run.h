// Running a suite program end to end as a user does: in a folder of its own, standard input
// from given bytes, standard output and error captured, optionally under a file-size limit or
// as another user.
#pragma once
#include <gtest/gtest.h>

#include <grp.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

// The standard output of a shell command, or empty when it failed.
inline std::string commandOutput(const std::string& command) {
    std::string text;
    if (std::FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) text.append(buffer, n);
        if (::pclose(p) != 0) text.clear();
    }
    return text;
}

// How a program is started.
struct ProgramStart {
    long fileSizeLimit = -1;              // RLIMIT_FSIZE in bytes; -1 for none
    uid_t user = static_cast<uid_t>(-1);  // run as this user and group; -1: as the test runs
    unsigned timeout = 20;                // seconds before a hanging run is ended (SIGALRM)
    bool ownGroup = false;                // leads a process group, as a job of a shell: killpg is Ctrl-C
};

// Starts `binary` with args in the folder `dir`, standard input from the file `input`, standard
// output and error into the files `out` and `err`. A child that cannot be set up exits with 126,
// one that cannot be started with 127.
inline pid_t startProgram(const std::string& binary, const std::vector<std::string>& args,
                          const fs::path& dir, const fs::path& input, const fs::path& out,
                          const fs::path& err, const ProgramStart& how = {}) {
    std::vector<std::string> copy = args;
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (how.ownGroup) ::setpgid(0, 0);
        const int i = ::open(input.c_str(), O_RDONLY);
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (i < 0 || o < 0 || e < 0 || ::dup2(i, 0) < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0 ||
            ::chdir(dir.c_str()) != 0)
            ::_exit(126);
        const rlimit limit{static_cast<rlim_t>(how.fileSizeLimit),
                           static_cast<rlim_t>(how.fileSizeLimit)};
        if (how.fileSizeLimit >= 0 && ::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
        if (how.user != static_cast<uid_t>(-1) &&
            (::setgroups(0, nullptr) != 0 || ::setgid(how.user) != 0 || ::setuid(how.user) != 0))
            ::_exit(126);
        ::alarm(how.timeout);
        ::execv(binary.c_str(), argv.data());
        ::_exit(127);
    }
    EXPECT_GT(pid, 0);
    return pid;
}

struct RunResult {
    int status = -1;  // exit status, -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Runs the binary with args in dir, standard input from the given bytes, under a file-size
// limit when one is given. A program that hangs is ended after 20 seconds (status -1).
inline RunResult runBinary(const std::string& binary, const std::vector<std::string>& args,
                           const std::string& input, const fs::path& dir,
                           long fileSizeLimit = -1) {
    const TempDir io;  // the streams, outside the program's folder
    writeBytes(io.path / "in", input);
    ProgramStart how;
    how.fileSizeLimit = fileSizeLimit;
    const pid_t pid = startProgram(binary, args, dir, io.file("in"), io.file("out"),
                                   io.file("err"), how);
    RunResult r;
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
    r.out = io.read("out");
    r.err = io.read("err");
    return r;
}

// runBinary of BIN_DIR/program.
inline RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                            const std::string& input, const fs::path& dir,
                            long fileSizeLimit = -1) {
    return runBinary(std::string(BIN_DIR) + "/" + program, args, input, dir, fileSizeLimit);
}

// Runs a BASIC-console program (plotcut, blockseq) with one argument and expects it to fail
// with this one-line message.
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
