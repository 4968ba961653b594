/*
 * Writes a DXF beside each drawing, for drawings named one by one or found in folders. exportDxf
 * does one drawing: it opens it, decides what to do about an earlier DXF, converts into an output
 * that is committed only at the end, and returns an outcome instead of printing. exportNamed runs
 * through its names in order, while exportFound shares the list among threads through an atomic
 * index and prints under a mutex. Both return 0 only when everything asked for was written.
 */
#include "revshift/shell/dxf_export.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos/breaks.h"
#include "platform/files/filecopy.h"
#include "platform/files/folder_flush.h"
#include "platform/files/files.h"
#include "platform/files/input.h"
#include "platform/files/output.h"
#include "revshift/core/messages.h"
#include "revshift/dxf/dxf_writer.h"
#include "revshift/shell/conversion_report.h"
#include "revshift/shell/run_output.h"

namespace revshift {

namespace {

// The signature line a DXF of ours begins with, as the writer writes it.
std::string signatureLines() { return std::string("999\r\n") + kDxfSignature + "\r\n"; }

// True when the regular file at `path` begins with our signature.
bool writtenByUs(const std::string& path) {
    const std::string expected = signatureLines();
    // The path may have changed since it was checked: O_NOFOLLOW refuses a symbolic link, and
    // O_NONBLOCK keeps the open from waiting on a FIFO.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    std::string head(expected.size(), '\0');
    const ssize_t n = ::pread(fd, head.data(), head.size(), 0);
    ::close(fd);
    // A file shorter than the signature, or one that cannot be read, counts as not ours, and so is
    // kept rather than replaced.
    return n == static_cast<ssize_t>(head.size()) && head == expected;
}

bool regularFile(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a symbolic link is not a regular file here, whatever it
    // points to.
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool exists(const std::string& path) {
    struct stat st {};
    // A symbolic link that points nowhere still takes the name, which stat would miss.
    return ::lstat(path.c_str(), &st) == 0;
}

// NAME.DX$ beside NAME.DXF.
std::string keptNameOf(const std::string& target) { return target.substr(0, target.size() - 1) + "$"; }

// Keeps the earlier NAME.DXF, which came from elsewhere, as NAME.DX$: a second name of the file
// where the file system has links, else a flushed copy. 0 or the cause.
int keepForeign(const std::string& target, const std::string& kept) {
    // link fails when the name is taken, so a NAME.DX$ that appeared since the check is not
    // overwritten; that error is returned below.
    if (::link(target.c_str(), kept.c_str()) == 0) {
        dos::flushFolderAt(AT_FDCWD, kept);
        return 0;
    }
    // Only these errors, no links on this file system or too many on this file, lead to the copy;
    // others, such as a full disk, end the attempt.
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK && errno != ENOSYS) return errno;
    dos::PreparedCopy copy;
    if (const int cause = dos::prepareCopy(target, kept, false, copy)) return cause;
    return dos::commitCopy(copy);
}

std::string stripped(const std::string& message) {
    const auto first = message.find_first_not_of(' ');
    const auto last = message.find_last_not_of(' ');
    // A message of nothing but spaces becomes empty.
    return first == std::string::npos ? std::string() : message.substr(first, last - first + 1);
}

// The cause of a walk that wrote nothing, in the converter's words.
std::string causeOf(const ConversionResult& result, const std::string& drawing) {
    std::string said;
    for (const std::string& message : conversionMessages(result, drawing))
        said += (said.empty() ? "" : "; ") + stripped(message);
    return said.empty() ? "not a drawing" : said;
}

void writeOutcomeLine(const std::string& drawing, const DxfOutcome& outcome, bool quiet) {
    const std::vector<std::string> names = {drawing, outcome.target};
    if (outcome.written) {
        // Quiet drops only the lines of success; a failure is still reported.
        if (quiet) return;
        std::string line = quotedName(drawing) + ": written as " + quotedName(outcome.target);
        if (outcome.keptForeign) line += " (the earlier one kept as " + quotedName(keptNameOf(outcome.target)) + ")";
        writeLine(1, line + "\n");
        return;
    }
    writeLine(1, quotedName(drawing) + ": no DXF written: " + quotedText(outcome.cause, names) + "\n");
}

}  // namespace

std::string dxfNameOf(const std::string& drawing) {
    const std::size_t folder = dos::folderOf(drawing).size();
    std::size_t dot = drawing.rfind('.');
    // A dot in the folder part is no extension: "a.b/plan" becomes "a.b/plan.DXF".
    if (dot == std::string::npos || dot < folder) dot = drawing.size();
    bool capital = false;
    // One capital in the extension is enough: "plan.dwg" gives "plan.dxf", "plan.Dwg" gives
    // "plan.DXF".
    for (std::size_t i = dot; i < drawing.size(); ++i)
        capital = capital || std::isupper(static_cast<unsigned char>(drawing[i]));
    if (dot == drawing.size()) capital = true;
    return drawing.substr(0, dot) + (capital ? ".DXF" : ".dxf");
}

DxfOutcome exportDxf(const std::string& drawing, const FoundDrawing* expected) {
    DxfOutcome outcome;
    outcome.target = dxfNameOf(drawing);
    const std::string& target = outcome.target;
    const std::string kept = keptNameOf(target);
    int fd = -1;
    if (const int cause = dos::openInputDescriptor(drawing, fd, true)) {
        outcome.cause = cause == ENOENT ? "not found" : dos::fileErrorText(cause);
        return outcome;
    }
    struct stat opened {};
    // Device and inode are taken from the open descriptor, so the file checked is the very one
    // that is converted.
    if (expected && (::fstat(fd, &opened) != 0 || opened.st_dev != expected->device || opened.st_ino != expected->inode)) {
        ::close(fd);
        outcome.cause = "it was replaced by another file since the folder was read";
        return outcome;
    }
    // An earlier NAME.DXF that is not ours is kept, unless NAME.DX$ holds something else.
    const bool ours = regularFile(target) && writtenByUs(target);
    // A target that is no regular file is neither ours nor foreign; openOutput decides about it.
    const bool foreign = regularFile(target) && !ours;
    // Both names are one file when an earlier run made the link and then failed to commit; nothing
    // needs keeping again.
    const bool keptAlready = foreign && dos::sameFile(target, kept);
    if (foreign && !keptAlready && exists(kept)) {
        ::close(fd);
        outcome.cause = target + " was not written by revshift and " + kept + " is taken: " + target +
                        " left as it is";
        return outcome;
    }
    dos::OutputRules rules;
    rules.notInput = drawing;
    rules.copyOf = drawing;        // no more permissions than the drawing
    rules.refuseReadOnly = !ours;  // ours is read-only when the drawing is
    dos::Output out;
    if (const int cause = dos::openOutput(target, rules, out)) {
        ::close(fd);
        outcome.cause = target + ": " + dos::fileErrorText(cause);
        return outcome;
    }
    DoorSink sink(out);
    Conversion conversion;
    const ConversionResult result = writeDxf(conversion, fd, sink);
    ::close(fd);
    if (result.status != ConversionStatus::converted) {
        // Each failure from here up to the commit has to abandon the output, which is open by now.
        dos::abandonOutput(out);
        // A failed output carries an error number about the target; other failures are explained
        // by the converter's messages about the drawing.
        outcome.cause = result.status == ConversionStatus::outputFailed
                            ? target + ": " + dos::fileErrorText(result.cause)
                            : causeOf(result, drawing);
        return outcome;
    }
    // Done after the conversion, so that a drawing that fails leaves no NAME.DX$ behind, and
    // before the commit, which puts the new DXF under the earlier one's name.
    if (foreign && !keptAlready) {
        if (const int cause = keepForeign(target, kept)) {
            dos::abandonOutput(out);
            outcome.cause = "the earlier " + target + " could not be kept as " + kept + ": " +
                            dos::fileErrorText(cause);
            return outcome;
        }
        outcome.keptForeign = true;
    }
    if (const int cause = dos::commitOutput(out)) {
        outcome.cause = target + ": " + dos::fileErrorText(cause);
        return outcome;
    }
    outcome.written = true;
    return outcome;
}

int exportNamed(const std::vector<std::string>& drawings, bool quiet) {
    bool allWritten = true;
    for (const std::string& drawing : drawings) {
        // Looked at between drawings. One skipped for a break still gets its line and makes the
        // result 1.
        if (dos::takeBreak()) {
            writeLine(1, quotedName(drawing) + ": no DXF written: the run was cancelled\n");
            allWritten = false;
            continue;
        }
        const DxfOutcome outcome = exportDxf(drawing);
        allWritten = allWritten && outcome.written;
        writeOutcomeLine(drawing, outcome, quiet);
    }
    return allWritten ? 0 : 1;
}

int exportTrees(const std::vector<std::string>& folders, const ArchiveOptions& options) {
    return exportFound(findDrawings(folders), options);
}

int exportFound(const FoundDrawings& found, const ArchiveOptions& options) {
    const std::size_t total = found.drawings.size();
    // At least one job and no more than there are drawings: 8 jobs for 3 drawings become 3, and an
    // empty list still gets 1. Without a number given, the processors are counted.
    const int jobs = static_cast<int>(std::min<std::size_t>(
        static_cast<std::size_t>(options.jobs > 0 ? options.jobs : processorCount()), std::max<std::size_t>(total, 1)));
    std::atomic<std::size_t> next{0}, written{0}, failed{0};
    std::atomic<bool> stopped{false};
    std::mutex lines;
    auto work = [&] {
        // next++ gives each index to one worker only; it may run past total, which ends the loop.
        for (std::size_t i; !stopped && (i = next++) < total;) {
            if (dos::takeBreak()) {
                // The index just taken is counted neither as written nor as failed, so it ends up
                // among those not started.
                stopped = true;
                break;
            }
            const std::string& drawing = found.drawings[i].path;
            // a listed name that was no file when listed is opened as a name given
            const FoundDrawing* expected = found.drawings[i].inode != 0 ? &found.drawings[i] : nullptr;
            const DxfOutcome outcome = exportDxf(drawing, expected);
            (outcome.written ? written : failed)++;
            // Held for the printing alone: conversions run side by side, and the lines come in the
            // order in which they finish.
            const std::lock_guard<std::mutex> hold(lines);
            writeOutcomeLine(drawing, outcome, options.quiet);
        }
    };
    std::vector<std::thread> workers;
    // Starts at 1 because the calling thread works too.
    for (int j = 1; j < jobs; ++j) workers.emplace_back(work);
    work();
    // The counters are final only once all workers have ended, so the sums below must come after
    // this.
    for (std::thread& t : workers) t.join();
    for (const std::string& name : found.tooLong)
        writeLine(1, quotedName(name) + ": no DXF written: File name too long\n");
    // Of 10 drawings with 6 written and 1 failed, 3 were not started.
    const std::size_t notStarted = total - written - failed;
    // Names that were too long are not in found.drawings, so they are added both to the total and
    // to the failures.
    std::string summary = std::to_string(total + found.tooLong.size()) + " drawings: " +
                          std::to_string(written) + " written as DXF, " +
                          std::to_string(failed + found.tooLong.size()) + " failed";
    if (notStarted > 0) summary += ", " + std::to_string(notStarted) + " not started (the run was cancelled)";
    if (found.failures > 0) summary += ", " + std::to_string(found.failures) + " folders not read";
    writeLine(1, summary + "\n");
    // A folder that could not be read also makes the result 1, even when each drawing found was
    // written.
    return failed == 0 && found.tooLong.empty() && notStarted == 0 && found.failures == 0 ? 0 : 1;
}

}  // namespace revshift
