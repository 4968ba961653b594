// Faults made for the suite's programs on real files: a full disk, a read-only folder, an
// unreadable input, a signal in the middle of a run; and the programs run end to end under them.
#pragma once
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace faults {

namespace fs = std::filesystem;

// The regular files of one folder, name -> bytes.
using Snapshot = std::map<std::string, std::string>;
Snapshot snapshot(const fs::path& dir);
// "NAME (N bytes)" a file, for failure messages.
std::string listing(const Snapshot& files);
using ::readBytes;  // whole-file reads and writes of tests/support/temp_dir.h
using ::writeBytes;
// A temporary file of the programs: ".NAME.~acad-tmp.XXXXXX" beside NAME, or one of REVSHIFT's
// hidden names with the ".acad-emco-" marker (a replacement or an original on its way).
bool isTemporaryName(const std::string& name);

// A scratch folder (tests/support/temp_dir.h): `work` is the folder a program works in (empty at
// first). Mounts made on `work` are undone first when it goes.
struct Scratch {
    fs::path root, work;
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
};

// Mounts of the test process are its own (a private mount namespace, made once); false when
// mounts cannot be made here (not root, no CAP_SYS_ADMIN, a container that forbids them) or
// FAULT_TESTS_NO_MOUNTS is set (to try the fallbacks).
bool privateMounts();

// How the disk fills up: a tmpfs mounted on the work folder and filled up to `headroom` free
// bytes, or, where mounts cannot be made, a file-size limit of `headroom` bytes for the run.
struct FullDisk {
    bool tmpfs = false;
    long fileSizeLimit = -1;  // for the run; -1 for none
    std::string how;          // said in the test output
};
// Mounts the tmpfs (empty) on work, when it can; call before the files are written.
FullDisk prepareFullDisk(const fs::path& work, long bytes);
// Fills the mounted tmpfs so that `headroom` bytes stay free, or sets the file-size limit.
void fillDisk(FullDisk& disk, const fs::path& work, long headroom);

// Makes the work folder read-only: a read-only bind mount where mounts can be made, else its
// permission bits (which root ignores). Empty when it worked, else why not (the test skips).
std::string makeReadOnly(const fs::path& work, std::string& how);

// A user without rights on root's files, for runs where permission bits must count; -1 when
// the tests do not run as root (the bits count already).
uid_t unprivilegedUser();

struct Launch {
    std::string program;  // in BIN_DIR
    std::vector<std::string> args;
    fs::path dir;  // current directory of the run
    long fileSizeLimit = -1;
    uid_t user = static_cast<uid_t>(-1);  // run as this user (and its group) when set; a run
                                          // that cannot take it exits with status 125
    // Standard output: the pipe when empty, else this file ("/dev/full"), or "-" for none
    // (closed).
    std::string output;
    bool closeInput = false;  // standard input closed instead of empty
    bool closeError = false;  // standard error closed instead of the pipe
};

struct Outcome {
    int status = -1;  // exit status; -1 when ended by a signal
    int signal = 0;   // the signal that ended it
    std::string out, err;
};

// "exit 1: FIRST LINE OF STDERR" or "signal 9", for the test output.
std::string describe(const Outcome& o);

// A started run: standard input empty, standard output and error into pipes (a file-size
// limit does not touch them) that are read while it runs.
struct Running {
    pid_t pid = -1;
    int outPipe = -1, errPipe = -1;
    Outcome outcome;
};
Running start(const Launch& launch);
// Reads what the run has written so far, without waiting; false once both pipes are closed.
bool drain(Running& running);
Outcome finish(Running& running);
Outcome run(const Launch& launch);

}  // namespace faults
