// SIGKILL and SIGTERM in the middle of a large job, then a retry. After the signal every name
// holds its bytes from before or those of a complete run (temporary files aside); a program that
// saw the termination either stopped (or ended by it) with no temporary file left, or had passed
// its last check and finished the job completely with status 0; the retry removes what a kill
// left and finishes the job as a run without a fault does.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <iostream>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/faults/job_test.h"

namespace faults {
namespace {

// When the signal is sent: once the `nth` temporary file of the run holds `share` of the
// largest file the job writes.
struct KillPoint {
    const char* name;
    int nth;
    double share;
};

const KillPoint kKillPoints[] = {
    {"first temporary file created", 1, 0.0},
    {"first temporary file a quarter written", 1, 0.25},
    {"first temporary file three quarters written", 1, 0.75},
    {"second temporary file created", 2, 0.0},
    {"second temporary file half written", 2, 0.5},
};

// Runs the job until the kill point, stops it there, sends the signal. True when the run was
// caught at that point with a temporary file present (false: it had ended before).
bool killAt(const Job& j, const Scratch& scratch, const KillPoint& point, std::size_t largest,
            int signal, Outcome& outcome) {
    Running running = start(launchOf(j, scratch));
    std::set<std::string> seen;
    bool caught = false;
    for (int polls = 0; polls < 2000000 && !caught; ++polls) {
        drain(running);
        int status = 0;
        if (::waitpid(running.pid, &status, WNOHANG | WUNTRACED) != 0) break;  // ended
        std::error_code e;
        for (const auto& entry : fs::directory_iterator(scratch.work, e)) {
            const std::string name = entry.path().filename().string();
            if (!isTemporaryName(name)) continue;
            seen.insert(name);
            const auto size = entry.file_size(e);
            if (e || static_cast<int>(seen.size()) < point.nth) continue;
            if (static_cast<double>(size) >= point.share * static_cast<double>(largest)) {
                caught = ::kill(running.pid, SIGSTOP) == 0;
                break;
            }
        }
    }
    if (caught) {
        int status = 0;
        caught = ::waitpid(running.pid, &status, WUNTRACED) == running.pid && WIFSTOPPED(status);
        bool temporary = false;
        for (const auto& [name, bytes] : snapshot(scratch.work)) temporary |= isTemporaryName(name);
        caught = caught && temporary;
        ::kill(running.pid, signal);
        ::kill(running.pid, SIGCONT);
    }
    outcome = finish(running);
    return caught;
}

// Every name of before and of the complete run holds one of the two; nothing else is new but
// temporary files and the job's leftovers.
void expectBeforeOrComplete(const Job& j, const Snapshot& before, const Snapshot& complete,
                            const Snapshot& now) {
    std::set<std::string> names;
    for (const auto& files : {before, complete})
        for (const auto& [name, bytes] : files) names.insert(name);
    for (const std::string& name : names) {
        const auto it = now.find(name);
        const bool wasThere = before.contains(name);
        if (it == now.end()) {
            EXPECT_FALSE(wasThere) << name << " is gone";
            continue;
        }
        const bool asBefore = wasThere && it->second == before.at(name);
        const bool asComplete = complete.contains(name) && it->second == complete.at(name);
        EXPECT_TRUE(asBefore || asComplete) << name << " holds " << it->second.size()
                                            << " bytes, neither as before nor complete";
    }
    for (const std::string& name : j.leftovers) names.insert(name);
    for (const auto& [name, bytes] : now)
        EXPECT_TRUE(names.contains(name) || isTemporaryName(name)) << "new file " << name;
}

using Kill = JobTest;

TEST_P(Kill, LeavesTheLastGoodCopyAndARetryCompletes) {
    const Job& j = job(GetParam());
    const Snapshot& before = prepared(j, Size::large);
    const Snapshot complete = referenceRun(j, before);
    const std::size_t largest = largestWritten(j, complete);
    for (const int signal : {SIGKILL, SIGTERM}) {
        int caught = 0;
        for (const KillPoint& point : kKillPoints) {
            SCOPED_TRACE(std::string(strsignal(signal)) + " when " + point.name);
            Scratch scratch;
            place(scratch.work, before);
            Outcome o;
            if (!killAt(j, scratch, point, largest, signal, o)) {
                std::cout << j.what << ": " << strsignal(signal) << " when " << point.name
                          << ": not reached (" << describe(o) << ")" << std::endl;
                continue;
            }
            ++caught;
            const Snapshot killed = snapshot(scratch.work);
            std::size_t temporaries = 0;
            for (const auto& [name, bytes] : killed) temporaries += isTemporaryName(name);
            std::cout << j.what << ": " << strsignal(signal) << " when " << point.name << ": "
                      << describe(o) << ", " << temporaries << " temporary files left" << std::endl;
            expectBeforeOrComplete(j, before, complete, killed);
            if (o.status == 0) {  // the signal came after the last check: the job is done
                EXPECT_TRUE(killed == complete) << "a run reported as done is not complete:" << listing(killed);
            } else if (o.signal != 0) {
                EXPECT_EQ(o.signal, signal);
            }
            // A program that saw the signal removed its temporary files, whether it stopped or
            // ended by the signal.
            if (signal != SIGKILL) {
                EXPECT_EQ(temporaries, 0u);
            }

            const Outcome retry = run(launchOf(j, scratch));
            EXPECT_EQ(retry.status, 0) << retry.err;
            // The retry removes what the kill left.
            Snapshot after = snapshot(scratch.work);
            for (const auto& [backup, source] : j.backupOf) {
                // A backup made by the retry holds what the kill left under the source name.
                if (killed.contains(source) && after[backup] == killed.at(source))
                    after[backup] = complete.at(backup);
            }
            EXPECT_TRUE(after == complete) << "the retry does not finish the job:" << listing(after);
        }
        EXPECT_GE(caught, 2) << strsignal(signal) << ": too few runs caught in the middle";
    }
}

INSTANTIATE_JOBS(Kill, "conversion", "trace", "plot", "renumbering", "menu installation");

}  // namespace
}  // namespace faults
