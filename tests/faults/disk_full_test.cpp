// The disk fills up during each job, at several points of the run: the input and the last good
// output survive byte for byte, stderr names the file and the cause, the exit status is not 0.
// A run the space was enough for must be a complete one.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

#include "tests/faults/job_test.h"

namespace faults {
namespace {

using DiskFull = JobTest;

TEST_P(DiskFull, InputAndLastGoodOutputSurvive) {
    const Job& j = job(GetParam());
    const Snapshot& before = prepared(j, Size::small);
    const Snapshot reference = referenceRun(j, before);
    const std::size_t largest = largestWritten(j, reference);
    long used = 0;
    for (const auto& [name, bytes] : before) used += static_cast<long>(bytes.size()) + 4096;

    int failures = 0;
    // Free space in shares of the largest file written: none, half of it (the first file fails
    // midway), more than one file (a later step fails).
    for (const double share : {0.0, 0.5, 1.5, 2.5}) {
        const long headroom = static_cast<long>(share * static_cast<double>(largest));
        SCOPED_TRACE(std::to_string(headroom) + " bytes free");
        Scratch scratch;
        FullDisk disk = prepareFullDisk(scratch.work, used + headroom + (64 << 10));
        place(scratch.work, before);
        fillDisk(disk, scratch.work, headroom);

        Launch launch = launchOf(j, scratch);
        launch.fileSizeLimit = disk.fileSizeLimit;
        const Outcome o = run(launch);
        std::cout << j.what << ": " << disk.how << ": " << describe(o) << std::endl;
        Snapshot after = snapshot(scratch.work);
        after.erase("filler");
        EXPECT_EQ(o.signal, 0) << "ended by signal " << o.signal;
        if (o.status == 0) {
            EXPECT_TRUE(after == reference) << "a run reported as done is not complete:" << listing(after);
            continue;
        }
        ++failures;
        expectKept(j, before, after, false);
        expectNamed(j, o, {"Disk full", "No space left on device", "File too large"});
    }
    EXPECT_GE(failures, 2);
}

INSTANTIATE_JOBS(DiskFull, "conversion", "trace", "plot", "renumbering", "menu installation");

}  // namespace
}  // namespace faults
