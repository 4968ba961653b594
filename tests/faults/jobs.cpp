/*
 * Makes the starting files of each job, runs the job's program on them and judges what a failed
 * run left behind. A test looks a job up by name, takes its starting files from a cache filled by
 * that job's prepare function, copies them into a scratch folder of its own and launches the
 * program there. The folder's snapshot after the run is then compared with the starting files or
 * with a run without a fault. The caches last for the whole process, so the tests in it start from
 * the same bytes.
 */
#include "tests/faults/jobs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>
#include <random>

#include "tests/bittrace/bittrace_kit.h"

namespace faults {

// The fixed seed makes the text depend on the count alone. Of the draws 0 to 99, 0 and 1 give a
// bare "2" line, 2 to 16 a "3," line and the rest a "4," line.
std::string plotFile(int commands) {
    std::mt19937 random(7);
    std::string text;
    for (int i = 0; i < commands; ++i) {
        const auto r = random() % 100;
        if (r < 2) {
            text += "2\r\n";
            continue;
        }
        text += (r < 17 ? "3," : "4,") + std::to_string(random() % 2000) + "," +
                std::to_string(random() % 1000) + "\r\n";
    }
    return text;
}

std::string cncProgram(int blocks) {
    std::string text = "\xFF\xFF\xFF%\r\n    N` G`  X  `  Y `   Z ` F  \r\n";
    char line[48];
    for (int i = 0; i < blocks; ++i) {
        // Both remainders stay below 1000, so the columns keep their width: block 150 gets 150
        // and, from 1050, " 50". Each line is 32 characters and fits the buffer.
        std::snprintf(line, sizeof line, "   555 01   %3d  %3d-  150  10\r\n", i % 1000,
                      (i * 7) % 1000);
        text += line;
    }
    return text + "  \"I\r\n";
}

std::string menuFile(int lines) {
    std::string text = "***BUTTONS\r\n;\r\n$p1=*\r\n***POP1\r\n[File]\r\n";
    for (int i = 0; i < lines; ++i)
        text += "[Item " + std::to_string(i) + "]^C^Cline;\\\\;\r\n";
    return text + "***POP2\r\n[Draw]\r\n";
}

std::string pcxImage(int width, int height) {
    std::mt19937 random(11);
    kit::Pixels rows(static_cast<std::size_t>(height));
    for (auto& row : rows) {
        int colour = 0;
        while (static_cast<int>(row.size()) < width) {
            // Adds a run of 1 to 12 pixels, cut off at the width; resize gives the colour only to
            // the new pixels.
            row.resize(std::min<std::size_t>(width, row.size() + 1 + random() % 12), colour);
            colour = static_cast<int>(random() % 16);
        }
    }
    // The last argument is the width rounded up to whole groups of 16, two for each group: 1000
    // pixels make 63 groups, so 126.
    return kit::pcxFile(rows, 4, (width + 15) / 16 * 2);
}

// The drawing comes from running another program, so each entity count is made once and kept. An
// empty result is not taken as cached, and the next call tries again.
std::string releaseElevenDrawing(int entities) {
    static std::map<int, std::string> made;
    auto& bytes = made[entities];
    if (bytes.empty()) {
        Scratch scratch;
        Launch writer;
        writer.program = "sample_drawings";
        writer.args = {"--mixed", std::to_string(entities), "D.dwg"};
        writer.dir = scratch.work;
        const Outcome o = run(writer);
        EXPECT_EQ(o.status, 0) << o.err;
        bytes = readBytes(scratch.work / "D.dwg");
    }
    return bytes;
}

namespace {

bool large(Size size) { return size == Size::large; }

void prepareConversion(const fs::path& dir, Size size) {
    writeBytes(dir / "D.dwg", releaseElevenDrawing(large(size) ? 60000 : 3000));
    writeBytes(dir / "D.BAK", releaseElevenDrawing(20));  // the original of an earlier run
}

void prepareTrace(const fs::path& dir, Size size) {
    writeBytes(dir / "I.pcx", large(size) ? pcxImage(1000, 900) : pcxImage(400, 80));
    writeBytes(dir / "I.dxf", "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n  0\r\nENDSEC\r\n  0\r\nEOF\r\n");
}

void preparePlot(const fs::path& dir, Size size) {
    writeBytes(dir / "P.plt", plotFile(large(size) ? 100000 : 4000));
    writeBytes(dir / "P.cnc", cncProgram(3));  // the program of an earlier run
}

void prepareRenumbering(const fs::path& dir, Size size) {
    writeBytes(dir / "P.cnc", cncProgram(large(size) ? 120000 : 4000));
    writeBytes(dir / "P.old", cncProgram(5));
}

void prepareMenuInstallation(const fs::path& dir, Size size) {
    writeBytes(dir / "acad.mnu", menuFile(large(size) ? 50000 : 3000));
    writeBytes(dir / "ACAD.SD$", menuFile(2));
}

}  // namespace

const std::vector<Job>& jobs() {
    // The entries follow the field order of Job. The first written name must be among the prepared
    // files, because the locked-file test opens it before the run. In backupOf the backup comes
    // first and the file it copies second.
    static const std::vector<Job> all{
        {"conversion", "revshift", {"D.dwg"}, {"D.dwg"}, {"D.dwg", "D.BAK"}, {{"D.BAK", "D.dwg"}}, {}, false, prepareConversion},
        {"trace", "bittrace", {"I"}, {"I.pcx"}, {"I.dxf"}, {}, {}, false, prepareTrace},
        {"plot", "plotcut", {"P.plt"}, {"P.plt"}, {"P.cnc"}, {}, {}, false, preparePlot},
        {"renumbering", "blockseq", {"P.cnc"}, {"P.cnc"}, {"P.cnc", "P.old"}, {{"P.old", "P.cnc"}}, {}, true, prepareRenumbering},
        {"menu installation", "menupatch", {"acad.mnu", "C:\\SYMLIB"}, {"acad.mnu"}, {"acad.mnu", "ACAD.SD$", "acadmnu.$sd"}, {{"ACAD.SD$", "acad.mnu"}}, {"acadmnu.$sd"}, true, prepareMenuInstallation},
    };
    return all;
}

const Job& job(const std::string& what) {
    for (const Job& j : jobs())
        if (j.what == what) return j;
    throw std::invalid_argument(what);
}

// The key holds the size too, so large files are made only when a test asks for them. References
// stay valid while other entries are added, since a map does not move its elements.
const Snapshot& prepared(const Job& job, Size size) {
    static std::map<std::pair<std::string, Size>, Snapshot> made;
    Snapshot& files = made[{job.what, size}];
    if (files.empty()) {
        Scratch scratch;
        job.prepare(scratch.work, size);
        files = snapshot(scratch.work);
    }
    return files;
}

void place(const fs::path& dir, const Snapshot& files) {
    for (const auto& [name, bytes] : files) writeBytes(dir / name, bytes);
}

// A failed run is reported, but its files are still returned, so later comparisons may fail as a
// consequence.
Snapshot referenceRun(const Job& job, const Snapshot& start) {
    Scratch scratch;
    place(scratch.work, start);
    const Outcome o = run(launchOf(job, scratch));
    EXPECT_EQ(o.status, 0) << job.what << " without a fault: " << o.err;
    return snapshot(scratch.work);
}

Launch launchOf(const Job& job, const Scratch& scratch) {
    Launch launch;
    launch.program = job.program;
    launch.args = job.args;
    launch.dir = scratch.work;
    return launch;
}

bool runAsAnotherUser(const Job& job, const Scratch& scratch, unsigned folderMode, Outcome& outcome,
                      std::string& why) {
    const uid_t user = unprivilegedUser();
    if (user == static_cast<uid_t>(-1)) {
        why = "needs root, to make another user's files";
        return false;
    }
    const Snapshot& before = prepared(job, Size::small);
    place(scratch.work, before);
    ::chmod(scratch.work.c_str(), folderMode);
    // With every file open to all for reading and writing, a refusal comes from the folder's mode
    // or the files' ownership, not from their own modes.
    for (const auto& [name, bytes] : before) ::chmod((scratch.work / name).c_str(), 0666);
    Launch launch = launchOf(job, scratch);
    launch.user = user;
    outcome = run(launch);
    // Set even when the run succeeds; it has meaning only when the result is false.
    why = "a run as user " + std::to_string(user) + " cannot be made here";
    // Only 125 means the run could not be made. Any other status, a failure included, gives true
    // and is left for the caller to judge.
    return outcome.status != 125;
}

// Names missing from the outcome, such as a work file deleted at the end, are passed over; with
// none present the result is 0.
std::size_t largestWritten(const Job& job, const Snapshot& outcome) {
    std::size_t largest = 0;
    for (const std::string& name : job.written)
        if (outcome.contains(name)) largest = std::max(largest, outcome.at(name).size());
    return largest;
}

void expectKept(const Job& job, const Snapshot& before, const Snapshot& after, bool killed) {
    for (const auto& [name, bytes] : before) {
        const auto now = after.find(name);
        if (now == after.end()) {
            ADD_FAILURE() << name << " is gone";
            continue;
        }
        if (now->second == bytes) continue;
        // A changed file is excused only as a backup. After an ordinary failure D.BAK may hold the
        // old D.dwg, while P.old must be unchanged unless the run was killed.
        if (killed || !job.backupsKeptOnFailure) {
            const auto backup = std::find_if(job.backupOf.begin(), job.backupOf.end(),
                                             [&](const auto& b) { return b.first == name; });
            // Compared with the source's bytes from before the run, so a backup holding new or
            // partial output still fails.
            if (backup != job.backupOf.end() && now->second == before.at(backup->second)) continue;
        }
        ADD_FAILURE() << name << " changed: " << bytes.size() << " bytes before, "
                      << now->second.size() << " now";
    }
    for (const auto& [name, bytes] : after) {
        if (before.contains(name)) continue;
        const bool leftover =
            std::find(job.leftovers.begin(), job.leftovers.end(), name) != job.leftovers.end();
        EXPECT_TRUE(leftover || (killed && isTemporaryName(name)))
            << "new file " << name << " (" << bytes.size() << " bytes)";
    }
}

// One matching file name and one matching cause are enough, each found anywhere in the text. An
// empty list of causes therefore fails.
void expectNamed(const Job& job, const Outcome& o, const std::vector<std::string>& causes) {
    bool named = false;
    for (const auto& list : {job.written, job.inputs})
        for (const std::string& name : list) named = named || o.err.find(name) != std::string::npos;
    EXPECT_TRUE(named) << "no file named on standard error: " << o.err;
    bool said = false;
    for (const std::string& cause : causes) said = said || o.err.find(cause) != std::string::npos;
    EXPECT_TRUE(said) << "no cause on standard error: " << o.err;
}

}  // namespace faults
