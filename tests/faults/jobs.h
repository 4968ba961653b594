// The five jobs the fault tests put the programs to, with what each may and may not leave.
#pragma once
#include <string>
#include <vector>

#include "tests/faults/fault_kit.h"

namespace faults {

enum class Size {
    small,
    large
};  // a few hundred KB, or a few MB for the kills

struct Job {
    const char* what;  // "conversion", "trace", ...
    const char* program;
    std::vector<std::string> args;
    std::vector<std::string> inputs;   // what the program reads: unreadable in one test
    std::vector<std::string> written;  // the names a run writes; a failure names one of them
    // Backups: these names may hold a copy of the file they back up instead of their old bytes.
    std::vector<std::pair<std::string, std::string>> backupOf;
    std::vector<std::string> leftovers;  // new names a failed run may leave
    // The backups are made durable with the output before either name changes, so a failed run
    // keeps the old backups too (backupOf then only holds after a kill).
    bool backupsKeptOnFailure;
    // Writes the inputs and the outputs of an earlier run into dir.
    void (*prepare)(const fs::path& dir, Size size);
};

const std::vector<Job>& jobs();
const Job& job(const std::string& what);

// The files the job starts from: its inputs and the outputs of an earlier run.
const Snapshot& prepared(const Job& job, Size size);
void place(const fs::path& dir, const Snapshot& files);
// The files a run without a fault leaves, starting from these.
Snapshot referenceRun(const Job& job, const Snapshot& start);
// A run of the job in the scratch folder.
Launch launchOf(const Job& job, const Scratch& scratch);
// The size of the largest file the job writes in this outcome.
std::size_t largestWritten(const Job& job, const Snapshot& outcome);

// A run of the job as a user without rights on root's files: the job's small files, root's with
// mode 0666, in a folder of `folderMode`. False with the reason when the tests do not run as
// root or such a run cannot be made here (the test then skips).
bool runAsAnotherUser(const Job& job, const Scratch& scratch, unsigned folderMode, Outcome& outcome,
                      std::string& why);

// Generators for the inputs of the jobs.
std::string plotFile(int commands);
std::string cncProgram(int blocks);
std::string menuFile(int lines);
std::string pcxImage(int width, int height);
std::string releaseElevenDrawing(int entities);

// After a failed run: every file holds its bytes from before (a backup may instead hold a copy of
// what it backs up, unless backupsKeptOnFailure), and only the job's leftovers are new; with
// `killed`, temporary files too.
void expectKept(const Job& job, const Snapshot& before, const Snapshot& after, bool killed);
// stderr names one of the files the job writes (or reads) and holds the cause.
void expectNamed(const Job& job, const Outcome& o, const std::vector<std::string>& causes);

}  // namespace faults
