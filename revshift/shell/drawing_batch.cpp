#include "revshift/shell/drawing_batch.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos/breaks.h"
#include "platform/files/file_error.h"
#include "platform/files/folder_flush.h"
#include "platform/dos/names.h"
#include "revshift/shell/convert_step.h"
#include "revshift/shell/run_output.h"
#include "platform/files/files.h"

namespace revshift {
namespace {

bool stopped = false;  // a break was taken: nothing more is started

// The break check of the conversions: a break stops the run.
bool breakTaken() {
    if (!dos::takeBreak()) return false;
    stopped = true;
    return true;
}

// A message as an outcome keeps it: without the padding of its box.
std::string unpadded(const std::string& message) {
    const std::size_t first = message.find_first_not_of(' ');
    const std::size_t last = message.find_last_not_of(' ');
    return first == std::string::npos ? std::string() : message.substr(first, last - first + 1);
}

// The messages of `said` from `from` on, unpadded, added to the outcome's.
void keep(DrawingOutcome& outcome, const std::vector<std::string>& said, std::size_t from = 0) {
    for (std::size_t i = from; i < said.size(); ++i) outcome.messages.push_back(unpadded(said[i]));
}

}  // namespace

DrawingOutcome outcomeOf(const StepReport& report) {
    DrawingOutcome outcome{report.result, {}};
    keep(outcome, report.messages);
    return outcome;
}

namespace {

// The descriptors this process may open; SIZE_MAX without a limit.
std::size_t descriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
    return static_cast<std::size_t>(limit.rlim_cur);
}

// Two prepared descriptors a drawing (its lock and its converted file), besides `reserved` ones
// (the drawings' folders) and some kept spare.
std::size_t drawingsForDescriptors(std::size_t reserved) {
    const std::size_t limit = descriptorLimit(), spare = 32 + reserved;
    if (limit == SIZE_MAX) return SIZE_MAX;
    return limit > spare + 64 ? (limit - spare) / 2 : 1;
}

struct Pending {
    std::size_t index;
    PreparedDrawing drawing;
    DrawingOutcome outcome;
    dev_t device;
    ino_t inode;
    std::pair<dev_t, ino_t> folder;
    std::pair<dev_t, ino_t> backup;  // {0, 0} when there was none
};

// The file `name` names in the folder `dir` (links not followed): 0 and `st` set, or -1.
int statAt(int dir, const std::string& name, struct stat& st) {
    return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW);
}

using FileKey = std::pair<dev_t, ino_t>;

class Batches {
public:
    Batches(const std::vector<DrawingPlace>& places, const BatchLimits& limits,
            const ReportOutcome& report, std::size_t reserved = 0)
        : places_(places), report_{report, held_},
          most_(std::max<std::size_t>(1, std::min(limits.drawings, drawingsForDescriptors(reserved)))),
          mostBytes_(limits.bytes) {
        pending_.reserve(most_);
    }

    void convert(std::size_t index) {
        const DrawingPlace& place = places_[index];
        if (!stopped && dos::takeBreak()) stopped = true;
        if (stopped) {
            commit();
            report_(index, DrawingOutcome{});
            return;
        }
        struct stat st {
        }, backupSt{};
        const bool exists = statAt(place.folder, place.name, st) == 0;
        const std::string backup = backupNameFor(place.name);
        const bool backupExists = statAt(place.folder, backup, backupSt) == 0;
        struct stat folder {};
        (void)::fstat(place.folder, &folder);
        if (!pending_.empty() &&
            (pending_.size() >= most_ || bytes_ >= mostBytes_ ||
             std::any_of(pending_.begin(), pending_.end(), [&](const Pending& p) {
                 return (exists && p.device == st.st_dev && p.inode == st.st_ino) ||
                        (p.folder == FileKey{folder.st_dev, folder.st_ino} &&
                         p.drawing.backupName == backup) ||
                        (backupExists && p.backup == FileKey{backupSt.st_dev, backupSt.st_ino});
             })))
            commit();
        // Named before in this run (a.dwg ./a.dwg): the file its name holds now is one converted.
        const bool nowExists = statAt(place.folder, place.name, st) == 0;
        const bool backupNow = statAt(place.folder, backup, backupSt) == 0;
        if (nowExists && made(filesMade_, st)) {
            report_(index, DrawingOutcome{stepConvertedBefore, {}});
            return;
        }
        if (backupNow && made(backupsMade_, backupSt)) {
            DrawingOutcome refused = outcomeOf(sweepDrawing(place));
            refused.result = stepNoBackup;
            refused.messages.push_back(unpadded(" " + backupNameFor(place.shown) +
                                                " already holds a drawing converted in this run "));
            report_(index, refused);
            return;
        }
        Pending next{index, PreparedDrawing{}, DrawingOutcome{}, st.st_dev, st.st_ino, {folder.st_dev, folder.st_ino}, backupNow ? FileKey{backupSt.st_dev, backupSt.st_ino} : FileKey{}};
        const int result = prepareDrawing(place, next.drawing, breakTaken);
        next.outcome = DrawingOutcome{result, {}};
        keep(next.outcome, next.drawing.messages);
        if (result == stepCancelled)
            next.outcome.messages.push_back("Escape key pressed -> File processing cancelled");
        if (result != stepConverted) {
            report_(index, next.outcome);
            if (result == stepCancelled) commit();
            return;
        }
        bytes_ += static_cast<std::uint64_t>(next.drawing.converted.progress.written);
        pending_.push_back(std::move(next));
    }

    // Makes the batch durable, installs it and flushes its folders; after a break, puts it back.
    void commit() {
        if (pending_.empty()) return;
        if (stopped) {
            for (Pending& p : pending_) {
                dos::abandonOutput(p.drawing.converted);
                releaseDrawing(p.drawing);
                p.outcome.result = stepCancelled;
            }
        } else {
            makeDurable();
            install();
        }
        // Reported only now because a folder flush at the end of install can still turn a
        // converted drawing into a failed one.
        for (const Pending& p : pending_) report_(p.index, p.outcome);
        pending_.clear();
        bytes_ = 0;
    }

private:
    // Every disk write is started before the first wait, so the flushes overlap.
    void makeDurable() {
        for (Pending& p : pending_) dos::startWriteBack(p.drawing.converted);
        for (Pending& p : pending_) {
            if (int cause = dos::flushOutput(p.drawing.converted)) {
                dos::abandonOutput(p.drawing.converted);
                releaseDrawing(p.drawing);
                fail(p, "Unable to write output file for " + places_[p.index].shown + ": " +
                            dos::fileErrorText(cause));
                continue;
            }
            p.drawing.durable = true;
        }
    }

    void install() {
        dos::gatherFolderFlushes();
        for (Pending& p : pending_) {
            if (!p.drawing.durable) continue;
            const std::size_t prepared = p.drawing.messages.size();
            const int result = installDrawing(p.drawing);
            releaseDrawing(p.drawing);
            keep(p.outcome, p.drawing.messages, prepared);
            p.outcome.result = result;
            if (result != stepConverted) continue;
            const DrawingPlace& place = places_[p.index];
            struct stat st {};
            if (statAt(place.folder, p.drawing.backupName, st) == 0)
                backupsMade_.emplace_back(st.st_dev, st.st_ino);
            if (statAt(place.folder, place.name, st) == 0)
                filesMade_.emplace_back(st.st_dev, st.st_ino);
        }
        std::vector<dos::FolderFailure> failed;
        dos::flushGatheredFolders(failed);
        // The drawings are converted: what is not certain is that the renames survive a power
        // loss, and the user is told so.
        for (const dos::FolderFailure& folder : failed)
            for (Pending& p : pending_) {
                const std::string& shown = places_[p.index].shown;
                if (p.outcome.result != stepConverted ||
                    p.folder != FileKey{folder.device, folder.inode})
                    continue;
                p.outcome.messages.push_back(
                    unpadded(" " + shown + ": converted; the folder could not be flushed: " +
                             dos::fileErrorText(folder.cause) + " (run sync) "));
                p.outcome.result = stepConvertedNotFlushed;
            }
    }

    void fail(Pending& p, const std::string& message) {
        p.outcome.messages.push_back(message);
        p.outcome.result = stepFailed;
    }

    static bool made(const std::vector<FileKey>& files, const struct stat& st) {
        return std::find(files.begin(), files.end(), FileKey{st.st_dev, st.st_ino}) != files.end();
    }

    // Outcomes handed on in the order of the drawings, each once all before it are known.
    struct InOrder {
        const ReportOutcome& report;
        std::map<std::size_t, DrawingOutcome>& held;
        std::size_t next = 0;
        // With drawing 0 waiting in a batch and drawing 1 not found, outcome 1 arrives first and
        // stays in held; once the commit hands in 0, both go out and next is 2.
        void operator()(std::size_t index, const DrawingOutcome& outcome) {
            held.emplace(index, outcome);
            for (auto at = held.begin(); at != held.end() && at->first == next;
                 at = held.erase(at), ++next)
                report(at->first, at->second);
        }
    };

    const std::vector<DrawingPlace>& places_;
    std::map<std::size_t, DrawingOutcome> held_;
    InOrder report_;
    const std::size_t most_;
    const std::uint64_t mostBytes_;
    std::vector<Pending> pending_;
    std::uint64_t bytes_ = 0;
    std::vector<FileKey> backupsMade_;  // the backups made, by device and inode
    std::vector<FileKey> filesMade_;    // the converted drawings, by device and inode
};

}  // namespace

void convertDrawings(const std::vector<DrawingPlace>& places, const BatchLimits& limits,
                     const ReportOutcome& report) {
    Batches batches(places, limits, report);
    for (std::size_t i = 0; i < places.size(); ++i) batches.convert(i);
    batches.commit();
}

void convertDrawings(const std::vector<std::string>& names, const BatchLimits& limits,
                     const ReportOutcome& report) {
    // Each folder opened once, before any drawing is converted, and its drawings worked on
    // through that descriptor, so that a folder swapped for a link during the run changes
    // nothing. Half the descriptors the process may have go to folders; the folders beyond
    // those are opened in their turn, a few at a time (the batch in work installed before
    // others are opened).
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        (void)::setrlimit(RLIMIT_NOFILE, &limit);
    }
    constexpr std::size_t lateFolders = 32;
    const std::size_t early = std::max<std::size_t>(lateFolders, descriptorLimit() / 2 - lateFolders);
    std::map<std::string, DrawingPlace> folders, late;
    auto placeOf = [&](std::map<std::string, DrawingPlace>& in, std::size_t i, const std::string& folder) {
        auto [at, added] = in.try_emplace(folder);
        if (added) at->second.cause = placeOfPath(names[i], at->second);
        return at->second;
    };
    std::vector<DrawingPlace> places(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string folder = dos::splitPath(names[i]).dir;
        if (folders.size() < early || folders.contains(folder)) places[i] = placeOf(folders, i, folder);
        places[i].name = names[i].substr(folder.size());
        places[i].shown = names[i];
    }
    auto closeAll = [](std::map<std::string, DrawingPlace>& in) {
        for (auto& [folder, place] : in) closePlace(place);
        in.clear();
    };
    Batches batches(places, limits, report, folders.size() + lateFolders);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string folder = dos::splitPath(names[i]).dir;
        if (!folders.contains(folder)) {
            if (!late.contains(folder) && late.size() >= lateFolders) {
                batches.commit();
                closeAll(late);
            }
            const DrawingPlace opened = placeOf(late, i, folder);
            places[i].folder = opened.folder;
            places[i].cause = opened.cause;
        }
        batches.convert(i);
    }
    batches.commit();
    closeAll(late);
    closeAll(folders);
}

}  // namespace revshift
