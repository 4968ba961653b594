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
#include "revshift/shell/shell_services.h"
#include "revshift/shell/convert_step.h"
#include "revshift/shell/run_output.h"
#include "platform/files/files.h"

namespace revshift {
namespace {

bool stopped = false;                 // a break was taken: nothing more is started
std::vector<std::string> messages;    // of the drawing in work

void keepMessage(const char* text) {
    std::string line = text;
    const std::size_t first = line.find_first_not_of(' ');
    const std::size_t last = line.find_last_not_of(' ');
    messages.push_back(first == std::string::npos ? std::string()
                                                  : line.substr(first, last - first + 1));
}

int checkBreak() {
    if (!dos::takeBreak()) return 0;
    keepMessage(" Escape key pressed -> File processing cancelled ");
    stopped = true;
    return 1;
}

void noScreen() {}

}  // namespace

std::vector<std::string> takeMessages() { return std::exchange(messages, {}); }

namespace {

// Two prepared descriptors a drawing (its lock and its converted file), some kept spare.
std::size_t drawingsForDescriptors() {
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return SIZE_MAX;
    return limit.rlim_cur > 64 ? static_cast<std::size_t>((limit.rlim_cur - 32) / 2) : 1;
}

struct Pending {
    std::size_t index;
    PreparedDrawing drawing;
    DrawingOutcome outcome;
    dev_t device;
    ino_t inode;
};

class Batches {
public:
    Batches(const std::vector<std::string>& names, const BatchLimits& limits,
            const ReportOutcome& report)
        : names_(names), report_{report, held_},
          most_(std::max<std::size_t>(1, std::min(limits.drawings, drawingsForDescriptors()))),
          mostBytes_(limits.bytes) {
        pending_.reserve(most_);
    }

    void convert(std::size_t index) {
        const std::string& name = names_[index];
        if (!stopped && dos::takeBreak()) stopped = true;
        if (stopped) {
            commit();
            report_(index, DrawingOutcome{});
            return;
        }
        struct stat st {};
        const bool exists = ::lstat(name.c_str(), &st) == 0;
        const std::string backup = backupNameFor(name);
        if (!pending_.empty() &&
            (pending_.size() >= most_ || bytes_ >= mostBytes_ ||
             std::any_of(pending_.begin(), pending_.end(), [&](const Pending& p) {
                 return (exists && p.device == st.st_dev && p.inode == st.st_ino) ||
                        p.drawing.backup == backup || dos::sameFile(p.drawing.backup, backup);
             })))
            commit();
        // Named before in this run (a.dwg ./a.dwg): the file its name holds now is one converted.
        if (convertedInThisRun(name)) {
            report_(index, DrawingOutcome{stepConvertedBefore, {}});
            return;
        }
        if (takenInThisRun(backup)) {
            keepMessage((" " + backup + " already holds a drawing converted in this run ").c_str());
            report_(index, DrawingOutcome{stepNoBackup, takeMessages()});
            return;
        }
        Pending next{index, PreparedDrawing{}, DrawingOutcome{}, st.st_dev, st.st_ino};
        const int result = prepareDrawing(name, next.drawing);
        next.outcome = DrawingOutcome{result, takeMessages()};
        if (result != stepConverted) {
            report_(index, next.outcome);
            if (result == stepCancelled) commit();
            return;
        }
        struct stat written {};
        if (::fstat(next.drawing.converted.fd, &written) == 0)
            bytes_ += static_cast<std::uint64_t>(written.st_size);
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
        for (const Pending& p : pending_) report_(p.index, p.outcome);
        pending_.clear();
        bytes_ = 0;
    }

private:
    // Every disk write is started before the first wait, so the flushes overlap.
    void makeDurable() {
        for (Pending& p : pending_)
            (void)::sync_file_range(p.drawing.converted.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        for (Pending& p : pending_) {
            if (int cause = dos::flushOutput(p.drawing.converted)) {
                dos::abandonOutput(p.drawing.converted);
                releaseDrawing(p.drawing);
                fail(p, " Unable to write output file for " + names_[p.index] + ": " +
                            dos::fileErrorText(cause) + " ");
                continue;
            }
            p.drawing.durable = true;
        }
    }

    void install() {
        dos::gatherFolderFlushes();
        for (Pending& p : pending_) {
            if (!p.drawing.durable) continue;
            const int result = installDrawing(p.drawing);
            releaseDrawing(p.drawing);
            std::vector<std::string> said = takeMessages();
            p.outcome.messages.insert(p.outcome.messages.end(), said.begin(), said.end());
            p.outcome.result = result;
            if (result != stepConverted) continue;
            backupsMade_.push_back(p.drawing.backup);
            struct stat converted {};
            if (::lstat(names_[p.index].c_str(), &converted) == 0)
                filesMade_.emplace_back(converted.st_dev, converted.st_ino);
        }
        std::vector<dos::FolderFailure> failed;
        dos::flushGatheredFolders(failed);
        for (const dos::FolderFailure& folder : failed)
            for (Pending& p : pending_) {
                if (p.outcome.result != stepConverted || !folder.holds(names_[p.index]))
                    continue;
                fail(p, " Unable to flush the folder of " + names_[p.index] + ": " +
                            dos::fileErrorText(folder.cause) + " ");
            }
    }

    void fail(Pending& p, const std::string& message) {
        keepMessage(message.c_str());
        std::vector<std::string> said = takeMessages();
        p.outcome.messages.insert(p.outcome.messages.end(), said.begin(), said.end());
        p.outcome.result = stepFailed;
    }

    bool convertedInThisRun(const std::string& name) const {
        struct stat st {};
        return ::lstat(name.c_str(), &st) == 0 &&
               std::find(filesMade_.begin(), filesMade_.end(), std::pair(st.st_dev, st.st_ino)) !=
                   filesMade_.end();
    }

    bool takenInThisRun(const std::string& backup) const {
        return std::any_of(backupsMade_.begin(), backupsMade_.end(),
                           [&](const std::string& made) { return dos::sameFile(made, backup); });
    }

    // Outcomes handed on in the order of the drawings, each once all before it are known.
    struct InOrder {
        const ReportOutcome& report;
        std::map<std::size_t, DrawingOutcome>& held;
        std::size_t next = 0;
        void operator()(std::size_t index, const DrawingOutcome& outcome) {
            held.emplace(index, outcome);
            for (auto at = held.begin(); at != held.end() && at->first == next;
                 at = held.erase(at), ++next)
                report(at->first, at->second);
        }
    };

    const std::vector<std::string>& names_;
    std::map<std::size_t, DrawingOutcome> held_;
    InOrder report_;
    const std::size_t most_;
    const std::uint64_t mostBytes_;
    std::vector<Pending> pending_;
    std::uint64_t bytes_ = 0;
    std::vector<std::string> backupsMade_;
    std::vector<std::pair<dev_t, ino_t>> filesMade_;   // the converted drawings, by device and inode
};

}  // namespace

void installBatchServices() {
    installShellServices({keepMessage, checkBreak, noScreen});
}

void convertDrawings(const std::vector<std::string>& names, const BatchLimits& limits,
                     const ReportOutcome& report) {
    Batches batches(names, limits, report);
    for (std::size_t i = 0; i < names.size(); ++i) batches.convert(i);
    batches.commit();
}

}  // namespace revshift
