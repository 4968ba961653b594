#include "revshift/shell/archive.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <set>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <poll.h>
#include <sched.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/dos/breaks.h"
#include "platform/files/file_error.h"
#include "platform/files/files.h"
#include "platform/files/output.h"
#include "revshift/shell/convert_step.h"
#include "revshift/shell/drawing_batch.h"
#include "revshift/shell/run_output.h"

namespace revshift {
namespace {

constexpr std::size_t kLongestPath = PATH_MAX - 1;  // bytes of a name the system takes whole

bool isDrawingName(const char* name) {
    std::size_t length = std::strlen(name);
    return length > 4 && ::strcasecmp(name + length - 4, ".dwg") == 0;
}

void reportFolder(const std::string& folder, int cause, int& failures) {
    writeLine(2, "revshift: " + quotedName(folder) + ": cannot read folder: " +
                     std::strerror(cause) + "\n");
    ++failures;
}

// Opens the folder `path` below `dir` without following a symbolic link on the way.
int openBeneath(int dir, const std::string& path) {
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    const long fd = ::syscall(SYS_openat2, dir, path.c_str(), &how, sizeof how);
    if (fd >= 0 || errno != ENOSYS) return static_cast<int>(fd);
    // An older kernel: one component at a time, two descriptors at most.
    int at = dir;
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t end = std::min(path.find('/', start), path.size());
        const int next = ::openat(at, path.substr(start, end - start).c_str(),
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int cause = errno;
        if (at != dir) ::close(at);
        if (next < 0) {
            errno = cause;
            return -1;
        }
        at = next;
        start = end + 1;
    }
    return at;
}

// Opens the folder `relative` (below the tree's top `top`), in steps of paths the system takes
// when the whole is longer.
int openFolder(int top, const std::string& relative) {
    if (relative.empty()) return ::dup(top);
    int at = top;
    std::size_t start = 0;
    while (true) {
        std::size_t end = relative.size();
        if (end - start > kLongestPath) {
            end = relative.rfind('/', start + kLongestPath);
            if (end == std::string::npos || end <= start) {
                if (at != top) ::close(at);
                errno = ENAMETOOLONG;
                return -1;
            }
        }
        const int next = openBeneath(at, relative.substr(start, end - start));
        const int cause = errno;
        if (at != top) ::close(at);
        if (next < 0 || end == relative.size()) {
            errno = cause;
            return next;
        }
        at = next;
        start = end + 1;
    }
}

struct Walk {
    std::set<std::pair<dev_t, ino_t>> folders;
    FoundDrawings found;
    std::uint64_t bytes = 0;
    SeenDrawings seen;
};

void addDrawing(std::string drawing, const struct stat& st, int top, const std::string& relative, Walk& walk) {
    if (drawing.size() > kLongestPath) {
        walk.found.tooLong.push_back(std::move(drawing));
        return;
    }
    walk.found.drawings.push_back({std::move(drawing), static_cast<std::uint64_t>(st.st_size), st.st_dev,
                                   st.st_ino, top, relative});
    walk.bytes += static_cast<std::uint64_t>(st.st_size);
}

// The drawings of the folder `dir` (named `folder`, ending in '/') whose converted file waits
// under its hidden name while the drawing's own name is gone: a kill between the renames where
// the file system has neither hard links nor exchange. Each is a drawing of the run, which puts
// its original back (or finishes the step) as a run by name does; its file is the original set
// aside, where that is still there. One whose original another run holds locked is that run's,
// between its renames: not a leftover.
void addNamesGone(int dir, const std::string& folder, int top, const std::string& relative,
                  const std::vector<std::string>& waiting, Walk& walk) {
    for (const std::string& name : waiting) {
        struct stat st {};
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
            continue;  // there: listed as it is (or not a drawing)
        const std::string aside = dos::previousNameOf(backupNameFor(name));
        if (::fstatat(dir, aside.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            st = {};
        else if (dos::lockedByAnother(dir, aside))
            continue;
        addDrawing(folder + name, st, top, relative, walk);
    }
}

// Lists the folder `relative` of the tree `path` (ending in '/') open as `top`; its subfolders
// go on `pending`; the hidden names of an interrupted replacement are recognised. Only the
// folder listed is open meanwhile.
void listFolder(int top, const std::string& path, const std::string& relative,
                std::vector<std::string>& pending, Walk& walk) {
    const std::string shown = path + relative;
    const int fd = openFolder(top, relative);
    DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
    if (dir == nullptr) {
        reportFolder(shown.empty() ? "." : shown, errno, walk.found.failures);
        if (fd >= 0) ::close(fd);
        return;
    }
    const std::string prefix = relative.empty() ? relative : relative + "/";
    std::vector<std::string> namesGone;  // drawings whose converted file waits under a hidden name
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone
        if (S_ISDIR(st.st_mode)) {
            if (walk.folders.insert({st.st_dev, st.st_ino}).second)
                pending.push_back(prefix + name);
        } else if (S_ISREG(st.st_mode) && name[0] == '.' &&
                   !dos::backupOfLeftover(name).empty()) {
            walk.found.waiting.push_back(
                {path + prefix + dos::backupOfLeftover(name), st.st_dev, st.st_ino});
        } else if (S_ISREG(st.st_mode) && isDrawingName(name)) {
            addDrawing(path + prefix + name, st, top, relative, walk);
        } else if (S_ISREG(st.st_mode) && name[0] == '.') {
            std::string target = dos::targetOfLeftover(name);
            if (!target.empty() && isDrawingName(target.c_str())) namesGone.push_back(std::move(target));
        }
        errno = 0;
    }
    if (errno != 0) reportFolder(shown, errno, walk.found.failures);
    addNamesGone(::dirfd(dir), path + prefix, top, relative, namesGone, walk);
    ::closedir(dir);
    if (walk.seen) walk.seen(walk.found.drawings.size() + walk.found.tooLong.size(), walk.bytes);
}

// Walks the tree `top` (open, kept in walk.found.tops) named `path` (ending in '/'), depth first.
void walkTree(int top, const std::string& path, Walk& walk) {
    std::vector<std::string> pending{""};
    while (!pending.empty()) {
        std::string relative = std::move(pending.back());
        pending.pop_back();
        listFolder(top, path, relative, pending, walk);
    }
}

// Drawings that must go to one worker, in order: those sharing a backup name (twins) or a file
// (hard links). Groups in the order of their first drawings.
std::vector<std::vector<uint32_t>> groupDrawings(const std::vector<FoundDrawing>& drawings,
                                                 const std::vector<FoundDrawings::Waiting>& waiting) {
    std::vector<uint32_t> leader(drawings.size());
    for (uint32_t i = 0; i < leader.size(); ++i) leader[i] = i;
    auto find = [&](uint32_t i) {
        while (leader[i] != i) i = leader[i] = leader[leader[i]];
        return i;
    };
    auto unite = [&](uint32_t a, uint32_t b) {
        a = find(a), b = find(b);
        leader[std::max(a, b)] = std::min(a, b);
    };
    std::map<std::string, uint32_t> byBackup;
    std::map<std::pair<dev_t, ino_t>, uint32_t> byFile;
    for (uint32_t i = 0; i < drawings.size(); ++i) {
        unite(i, byBackup.try_emplace(backupNameFor(drawings[i].path), i).first->second);
        if (drawings[i].inode != 0)  // a listed name that is no file shares none
            unite(i, byFile.try_emplace({drawings[i].device, drawings[i].inode}, i).first->second);
    }
    // A hard-linked drawing's original waiting for another name's backup: both to one worker,
    // which finishes that backup whichever it takes first.
    for (const FoundDrawings::Waiting& w : waiting) {
        const auto backup = byBackup.find(w.backup);
        const auto file = byFile.find({w.device, w.inode});
        if (backup != byBackup.end() && file != byFile.end()) unite(backup->second, file->second);
    }
    std::vector<std::vector<uint32_t>> groups;
    std::map<uint32_t, std::size_t> groupOf;
    for (uint32_t i = 0; i < drawings.size(); ++i) {
        auto [at, added] = groupOf.try_emplace(find(i), groups.size());
        if (added) groups.emplace_back();
        groups[at->second].push_back(i);
    }
    return groups;
}

// Work handed to one worker at a time: whole groups, up to a batch, smaller when there are few
// drawings for the workers (so that each has some).
std::vector<std::vector<uint32_t>> shares(const std::vector<FoundDrawing>& drawings,
                                          const std::vector<FoundDrawings::Waiting>& waiting,
                                          std::size_t workers) {
    const BatchLimits limits;
    const std::size_t most = std::clamp<std::size_t>(
        (drawings.size() + 2 * workers - 1) / (2 * workers), 1, limits.drawings);
    std::vector<std::vector<uint32_t>> result;
    std::uint64_t bytes = 0;
    for (const std::vector<uint32_t>& group : groupDrawings(drawings, waiting)) {
        if (result.empty() || result.back().size() >= most || bytes >= limits.bytes) {
            result.emplace_back();
            bytes = 0;
        }
        for (uint32_t i : group) bytes += drawings[i].bytes;
        result.back().insert(result.back().end(), group.begin(), group.end());
    }
    return result;
}

// What a worker tells the parent of a drawing: this head, then `length` bytes of its messages,
// each ending in '\n'.
struct OutcomeHead {
    uint32_t drawing;
    int32_t result;
    uint32_t length;
};

// A worker: converts the shares the parent names on `tasks` until the parent closes `tasks`.
[[noreturn]] void runWorker(int tasks, int results, const std::vector<FoundDrawing>& drawings,
                            const std::vector<std::vector<uint32_t>>& work) {
    uint32_t share = 0;
    while (readAll(tasks, &share, sizeof share) && share < work.size()) {
        const std::vector<uint32_t>& members = work[share];
        std::vector<std::string> names;
        // Every step goes through the folder as the walk found it: opened again below the tree's
        // top without following a link, the drawing's file compared with the walk's.
        std::vector<DrawingPlace> places;
        std::map<std::pair<int, std::string>, std::pair<int, int>> folders;  // descriptor, cause
        for (uint32_t i : members) {
            const FoundDrawing& found = drawings[i];
            names.push_back(found.path);
            auto [at, added] = folders.try_emplace({found.top, found.folder}, -1, 0);
            if (added) {
                at->second.first = openFolder(found.top, found.folder);
                at->second.second = at->second.first < 0 ? errno : 0;
            }
            DrawingPlace place;
            place.folder = at->second.first;
            place.cause = at->second.second;
            place.name = found.path.substr(found.path.find_last_of('/') + 1);
            place.shown = found.path;
            place.walked = !found.listed;  // a listed name is taken as given, as on the command line
            place.device = found.device;
            place.inode = found.inode;
            places.push_back(std::move(place));
        }
        convertDrawings(places, BatchLimits{}, [&](std::size_t k, const DrawingOutcome& outcome) {
            // quoted here: a name's own line breaks must not split its messages
            const std::vector<std::string> quoted = {names[k], backupNameFor(names[k])};
            std::string text;
            for (const std::string& message : outcome.messages)
                text += quotedText(message, quoted) + "\n";
            OutcomeHead head{members[k], outcome.result, static_cast<uint32_t>(text.size())};
            text.insert(0, reinterpret_cast<const char*>(&head), sizeof head);
            if (dos::writeAll(results, text) != 0) ::_exit(1);
        });
        for (const auto& [key, folder] : folders)
            if (folder.first >= 0) ::close(folder.first);
    }
    ::_exit(0);
}

struct Worker {
    pid_t pid = -1;
    int tasks = -1;    // shares to the worker; closed when it is to end
    int results = -1;  // outcomes from it; -1 once it has ended
    uint32_t share = 0;
    std::size_t reported = 0;  // outcomes of the share received
    bool busy = false;
    std::string pending;  // bytes of an outcome not yet whole
};

struct Tally {
    std::size_t converted = 0, passedThrough = 0, refused = 0, cancelled = 0;
    std::size_t notFlushed = 0;  // converted, their folder not flushed: a failure all the same
    std::string noWorkers;       // why no worker could be started
    void count(int result) {
        notFlushed += result == stepConvertedNotFlushed ? 1 : 0;
        if (result == stepConverted || result == stepConvertedNotFlushed) ++converted;
        else if (result == stepPassedThrough) ++passedThrough;
        else if (result == stepCancelled || result == stepNotStarted) ++cancelled;
        else ++refused;
    }
};

// The version of the drawing's file now, "" when it cannot be read.
std::string versionNow(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return "";
    char version[6] = {};
    const ssize_t n = ::pread(fd, version, sizeof version, 0);
    ::close(fd);
    return n == static_cast<ssize_t>(sizeof version) ? std::string(version, sizeof version) : "";
}

// What became of a drawing whose worker ended before it said: read from the file.
DrawingOutcome outcomeAfterDeath(const FoundDrawing& drawing, const std::string& cause) {
    struct stat st {};
    const bool named = ::lstat(drawing.path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    const bool same = named && st.st_dev == drawing.device && st.st_ino == drawing.inode;
    const bool release10 = named && versionNow(drawing.path) == "AC1006";
    if (same && release10) return {stepPassedThrough, {}};
    if (!same && release10) {
        // Killed between the last two renames, the original is still on its way to NAME.BAK;
        // put there through the folder as the walk found it.
        DrawingPlace place;
        place.folder = openFolder(drawing.top, drawing.folder);
        place.cause = place.folder < 0 ? errno : 0;
        place.name = drawing.path.substr(drawing.path.find_last_of('/') + 1);
        place.shown = drawing.path;
        const StepReport recovered = recoverDrawing(place);
        closePlace(place);
        if (recovered.result != 0) return {stepFailed, outcomeOf(recovered).messages};
        return {stepConverted, {}};
    }
    if (same) return {stepFailed, {cause}};
    return {stepFailed, {cause + " while it was replaced; run revshift on it again"}};
}

class Pool {
public:
    Pool(const FoundDrawings& found, std::size_t workers, bool quiet)
        : drawings_(found.drawings), work_(shares(found.drawings, found.waiting, workers)),
          reported_(found.drawings.size()),
          quiet_(quiet) {
        progress_.found = found.drawings.size();
        progress_.walkDone = true;
        for (const FoundDrawing& d : found.drawings) progress_.bytesFound += d.bytes;
    }

    Tally run(std::size_t jobs, const sigset_t& waitMask) {
        waitMask_ = &waitMask;
        std::size_t count = std::min(jobs, work_.size());
        std::fflush(nullptr);  // nothing buffered is written twice
        stopped_ = dos::takeBreak();
        ::clock_gettime(CLOCK_MONOTONIC, &started_);
        int cause = 0;
        for (std::size_t i = 0; i < count; ++i)
            if (int failed = start(waitMask)) cause = failed;
        if (workers_.empty() && count > 0) {
            tally_.noWorkers = std::strerror(cause);
            writeLine(2, "revshift: the workers could not be started: " + tally_.noWorkers + "\n");
        } else if (workers_.size() < count) {
            writeLine(2, "revshift: " + std::to_string(workers_.size()) + " of " +
                             std::to_string(count) + " workers started; the others could not be: " +
                             std::strerror(cause) + "\n");
        }
        for (Worker& worker : workers_) giveWork(worker);
        while (alive() > 0) {
            if (dos::takeBreak()) stop();
            std::vector<pollfd> fds;
            std::vector<Worker*> polled;
            for (Worker& worker : workers_) {
                if (worker.results < 0) continue;
                fds.push_back({worker.results, POLLIN, 0});
                polled.push_back(&worker);
            }
            const timespec tenth{0, 100000000};
            if (::ppoll(fds.data(), fds.size(), line_.shown() ? &tenth : nullptr, &waitMask) < 0)
                continue;
            for (std::size_t i = 0; i < fds.size(); ++i)
                if (fds[i].revents != 0) receive(*polled[i]);
            showProgress();
        }
        line_.clear();
        for (; next_ < work_.size(); ++next_)
            for (std::size_t k = 0; k < work_[next_].size(); ++k) tally_.count(stepNotStarted);
        return tally_;
    }

private:
    // 0 once a worker runs, else the cause.
    int start(const sigset_t& waitMask) {
        int tasks[2], results[2];
        if (::pipe2(tasks, O_CLOEXEC) != 0) return errno;
        if (::pipe2(results, O_CLOEXEC) != 0) {
            const int cause = errno;
            ::close(tasks[0]);
            ::close(tasks[1]);
            return cause;
        }
        pid_t pid = ::fork();
        if (pid == 0) {
            ::sigprocmask(SIG_SETMASK, &waitMask, nullptr);
            for (Worker& other : workers_) {
                ::close(other.tasks);
                ::close(other.results);
            }
            ::close(tasks[1]);
            ::close(results[0]);
            runWorker(tasks[0], results[1], drawings_, work_);
        }
        const int cause = errno;
        ::close(tasks[0]);
        ::close(results[1]);
        if (pid < 0) {
            ::close(tasks[1]);
            ::close(results[0]);
            return cause;
        }
        Worker worker;
        worker.pid = pid;
        worker.tasks = tasks[1];
        worker.results = results[0];
        workers_.push_back(worker);
        return 0;
    }

    std::size_t alive() const {
        return static_cast<std::size_t>(std::count_if(
            workers_.begin(), workers_.end(), [](const Worker& w) { return w.results >= 0; }));
    }

    // The next share to an idle worker, or the end of its work.
    void giveWork(Worker& worker) {
        if (worker.tasks < 0) return;
        uint32_t share = static_cast<uint32_t>(next_);
        if (stopped_ || next_ >= work_.size() || dos::writeAll(worker.tasks, {reinterpret_cast<const char*>(&share), sizeof share}) != 0) {
            ::close(worker.tasks);
            worker.tasks = -1;
            return;
        }
        ++next_;
        worker.share = share;
        worker.reported = 0;
        worker.busy = true;
    }

    // Stops the run: every worker is asked to put back its drawings and to start no other one.
    void stop() {
        if (stopped_) return;
        stopped_ = true;
        for (Worker& worker : workers_) {
            if (worker.results >= 0) ::kill(worker.pid, SIGTERM);
            if (!worker.busy && worker.tasks >= 0) giveWork(worker);
        }
    }

    void report(uint32_t drawing, const DrawingOutcome& outcome) {
        reported_[drawing] = true;
        // the progress line makes room only for what goes to the terminal
        const bool written = !(quiet_ && succeeded(outcome.result));
        if (written && (outputIsTerminal_ || !outcome.messages.empty())) line_.clear();
        writeOutcome(drawings_[drawing].path, outcome, quiet_);
        tally_.count(outcome.result);
        ++progress_.done;
        progress_.bytesDone += drawings_[drawing].bytes;
    }

    void showProgress() {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        progress_.seconds = static_cast<double>(now.tv_sec - started_.tv_sec) +
                            static_cast<double>(now.tv_nsec - started_.tv_nsec) / 1e9;
        line_.update(progress_);
    }

    void receive(Worker& worker) {
        char bytes[4096];
        ssize_t n = ::read(worker.results, bytes, sizeof bytes);
        if (n < 0 && errno == EINTR) return;
        if (n <= 0) {
            ended(worker);
            return;
        }
        worker.pending.append(bytes, static_cast<std::size_t>(n));
        std::size_t used = 0;
        OutcomeHead head;
        while (worker.pending.size() - used >= sizeof head) {
            std::memcpy(&head, worker.pending.data() + used, sizeof head);
            if (worker.pending.size() - used - sizeof head < head.length) break;
            DrawingOutcome outcome{head.result, {}};
            std::string text = worker.pending.substr(used + sizeof head, head.length);
            for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos;
                 at = end + 1)
                outcome.messages.push_back(text.substr(at, end - at));
            used += sizeof head + head.length;
            if (head.drawing >= drawings_.size() || reported_[head.drawing]) continue;
            report(head.drawing, outcome);
            if (outcome.result == stepCancelled) stop();
            if (++worker.reported == work_[worker.share].size()) {
                worker.busy = false;
                giveWork(worker);
            }
        }
        worker.pending.erase(0, used);
    }

    // A worker's outcomes have ended: normally after its last share, else it died in work and
    // what became of its drawings is read from their files.
    void ended(Worker& worker) {
        ::close(worker.results);
        worker.results = -1;
        if (worker.tasks >= 0) ::close(worker.tasks);
        worker.tasks = -1;
        int status = 0;
        while (::waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {}
        if (!worker.busy) return;
        worker.busy = false;
        const std::string cause = WIFSIGNALED(status)
                                      ? "the conversion was ended by signal " +
                                            std::to_string(WTERMSIG(status))
                                      : "the conversion ended with status " +
                                            std::to_string(WEXITSTATUS(status));
        for (uint32_t i : work_[worker.share])
            if (!reported_[i]) report(i, outcomeAfterDeath(drawings_[i], cause));
        // the rest of the run goes on with a worker in its place
        if (!stopped_ && next_ < work_.size() && start(*waitMask_) == 0) giveWork(workers_.back());
    }

    const std::vector<FoundDrawing>& drawings_;
    std::vector<std::vector<uint32_t>> work_;
    std::vector<bool> reported_;
    bool quiet_;
    std::deque<Worker> workers_;  // one started in place of another leaves the rest in place
    std::size_t next_ = 0;
    bool stopped_ = false;
    Tally tally_;
    Progress progress_;
    ProgressLine line_;
    const bool outputIsTerminal_ = ::isatty(1) == 1;
    timespec started_{};
    const sigset_t* waitMask_ = nullptr;  // signals while waiting, and of the workers
};

std::string summaryLine(std::size_t total, const Tally& t) {
    std::string line = std::to_string(total) + (total == 1 ? " drawing: " : " drawings: ") +
                       std::to_string(t.converted) + " converted, " +
                       std::to_string(t.passedThrough) + " already Release 10, " +
                       std::to_string(t.refused) + " refused";
    if (t.cancelled > 0)
        line += ", " + std::to_string(t.cancelled) + " not converted (" +
                (t.noWorkers.empty() ? "cancelled"
                                     : "the workers could not be started: " + t.noWorkers) +
                ")";
    return line + "\n";
}


}  // namespace

int processorCount() {
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return static_cast<int>(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));
}

FoundDrawings::FoundDrawings(FoundDrawings&& other) noexcept
    : drawings(std::move(other.drawings)), tops(std::move(other.tops)),
      waiting(std::move(other.waiting)),
      tooLong(std::move(other.tooLong)), failures(other.failures) {
    other.tops.clear();
}

FoundDrawings::~FoundDrawings() {
    for (int fd : tops) ::close(fd);
}

FoundDrawings findDrawings(const std::vector<std::string>& folders, const SeenDrawings& seen) {
    Walk walk;
    walk.seen = seen;
    for (const std::string& folder : folders) {
        int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            reportFolder(folder, errno, walk.found.failures);
            if (fd >= 0) ::close(fd);
            continue;
        }
        if (!walk.folders.insert({st.st_dev, st.st_ino}).second) {
            ::close(fd);
            continue;
        }
        std::size_t first = walk.found.drawings.size();
        walk.found.tops.push_back(fd);
        walkTree(fd, folder.back() == '/' ? folder : folder + "/", walk);
        std::sort(walk.found.drawings.begin() + static_cast<std::ptrdiff_t>(first),
                  walk.found.drawings.end(),
                  [](const FoundDrawing& a, const FoundDrawing& b) { return a.path < b.path; });
    }
    std::sort(walk.found.tooLong.begin(), walk.found.tooLong.end());
    return std::move(walk.found);
}

bool readNameList(const std::string& list, char separator, std::vector<std::string>& names) {
    const bool standardInput = list == "-";
    // A pipe will do (`--files-from <(find ...)`); a folder will not.
    const int fd = standardInput ? 0 : ::open(list.c_str(), O_RDONLY | O_CLOEXEC);
    int cause = fd < 0 ? errno : 0;
    struct stat st {};
    if (cause == 0 && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) cause = EISDIR;
    std::string text;
    char buffer[65536];
    while (cause == 0) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) cause = errno;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    if (fd >= 0 && !standardInput) ::close(fd);
    if (cause != 0) {
        writeLine(2, "revshift: " + quotedName(list) + ": " + dos::fileErrorText(cause) + "\n");
        return false;
    }
    std::set<std::string> seen;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find(separator, at), text.size());
        std::string name = text.substr(at, end - at);
        at = end + 1;
        if (!name.empty() && seen.insert(name).second) names.push_back(std::move(name));
    }
    return true;
}

FoundDrawings listedDrawings(const std::vector<std::string>& names) {
    Walk walk;
    // Each folder of the list opened once, as a name on the command line's: every step of its
    // drawings goes through it.
    std::map<std::string, int> folders;
    for (const std::string& name : names) {
        struct stat st {};
        if (::lstat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) st = {};
        auto [at, added] = folders.try_emplace(dos::folderToOpen(name), -1);
        if (added) {
            at->second = ::open(at->first.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (at->second >= 0) walk.found.tops.push_back(at->second);
        }
        addDrawing(name, st, at->second, "", walk);
        if (!walk.found.drawings.empty() && walk.found.drawings.back().path == name) walk.found.drawings.back().listed = true;
    }
    return std::move(walk.found);
}

int convertFound(const FoundDrawings& found, const ArchiveOptions& options) {
    for (const std::string& name : found.tooLong)
        writeOutcome(name, {stepFailed, {"Unable to read " + name + ": " + dos::fileErrorText(ENAMETOOLONG)}},
                     options.quiet);
    // Breaks are noted while the parent waits for its workers and between its checks, never
    // lost in between: they are blocked except inside ppoll.
    sigset_t breaks, waitMask;
    sigemptyset(&breaks);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&breaks, signal);
    ::sigprocmask(SIG_BLOCK, &breaks, &waitMask);
    const std::size_t jobs = static_cast<std::size_t>(options.jobs > 0 ? options.jobs
                                                                       : processorCount());
    Pool pool(found, jobs, options.quiet);
    Tally tally = pool.run(jobs, waitMask);
    ::sigprocmask(SIG_SETMASK, &waitMask, nullptr);
    tally.refused += found.tooLong.size();
    writeLine(1, summaryLine(found.drawings.size() + found.tooLong.size(), tally));
    bool allDone = found.failures == 0 && tally.refused == 0 && tally.cancelled == 0 &&
                   tally.notFlushed == 0;
    return allDone ? 0 : 1;
}

int convertArchive(const std::vector<std::string>& folders, const ArchiveOptions& options) {
    ProgressLine walking;
    FoundDrawings found = findDrawings(folders, [&](std::size_t count, std::uint64_t bytes) {
        Progress progress;
        progress.found = count;
        progress.bytesFound = bytes;
        walking.update(progress);
    });
    walking.clear();
    return convertFound(found, options);
}

}  // namespace revshift
