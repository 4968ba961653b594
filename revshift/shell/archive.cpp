#include "revshift/shell/archive.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <type_traits>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/dos/breaks.h"
#include "revshift/shell/convert_step.h"

namespace revshift {
namespace {

constexpr int maxJobs = 1024;
// A drawing of a group that a worker did not start because the run was stopped.
constexpr int32_t notStarted = 100;

bool isDrawingName(const char* name) {
    std::size_t length = std::strlen(name);
    return length > 4 && ::strcasecmp(name + length - 4, ".dwg") == 0;
}

void reportFolder(const std::string& folder, int cause, int& failures) {
    writeLine(2, "revshift: " + folder + ": cannot read folder: " + std::strerror(cause) + "\n");
    ++failures;
}

// What one walk has seen: folders by device and inode (a bind mount cannot make it loop),
// files the same way (overlapping folders list a drawing once).
struct Walk {
    std::set<std::pair<dev_t, ino_t>> folders, files;
    std::vector<std::string> drawings;
    int failures = 0;
};

// Walks the open folder `fd` (taken over and closed) named `path` (ending in '/').
void walkFolder(int fd, const std::string& path, Walk& walk) {
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        reportFolder(path, errno, walk.failures);
        ::close(fd);
        return;
    }
    std::vector<std::string> subfolders;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        struct stat st {};
        if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;   // gone meanwhile
        if (S_ISDIR(st.st_mode)) {
            if (walk.folders.insert({st.st_dev, st.st_ino}).second) subfolders.push_back(name);
        } else if (S_ISREG(st.st_mode) && isDrawingName(name) &&
                   walk.files.insert({st.st_dev, st.st_ino}).second) {
            walk.drawings.push_back(path + name);
        }
        errno = 0;
    }
    if (errno != 0) reportFolder(path, errno, walk.failures);
    for (const std::string& name : subfolders) {
        int sub = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0)
            reportFolder(path + name, errno, walk.failures);
        else
            walkFolder(sub, path + name + "/", walk);
    }
    ::closedir(dir);
}

// Drawings sharing a backup name, in the order of the list.
std::vector<std::vector<uint32_t>> groupByBackup(const std::vector<std::string>& drawings) {
    std::vector<std::vector<uint32_t>> groups;
    std::map<std::string, std::size_t> groupOf;
    for (uint32_t i = 0; i < drawings.size(); ++i) {
        auto [at, added] = groupOf.try_emplace(backupNameFor(drawings[i]), groups.size());
        if (added) groups.emplace_back();
        groups[at->second].push_back(i);
    }
    return groups;
}

// Moves count bytes with read or write, going on after partial transfers and interruptions.
template <typename Bytes, typename Transfer>
bool transferWhole(Bytes* bytes, std::size_t count, Transfer transfer) {
    using Byte = std::conditional_t<std::is_const_v<Bytes>, const char, char>;
    auto* at = reinterpret_cast<Byte*>(bytes);
    while (count > 0) {
        ssize_t n = transfer(at, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

bool writeWhole(int fd, const void* bytes, std::size_t count) {
    return transferWhole(bytes, count,
                         [fd](const char* at, std::size_t n) { return ::write(fd, at, n); });
}

bool readWhole(int fd, void* bytes, std::size_t count) {
    return transferWhole(bytes, count, [fd](char* at, std::size_t n) { return ::read(fd, at, n); });
}

// What a worker tells the parent of each drawing of its group.
struct Outcome {
    uint32_t drawing;
    int32_t result;
};

// A worker: converts the groups the parent names on `tasks`, one drawing at a time, until the
// parent closes `tasks`; after a break it starts no other drawing.
[[noreturn]] void runWorker(int tasks, int results, const std::vector<std::string>& drawings,
                            const std::vector<std::vector<uint32_t>>& groups, DrawingStep step) {
    bool stopped = false;
    uint32_t group = 0;
    while (readWhole(tasks, &group, sizeof group) && group < groups.size()) {
        std::vector<std::string> backupsMade;
        for (uint32_t index : groups[group]) {
            stopped = stopped || dos::takeBreak();
            Outcome outcome{index, notStarted};
            if (!stopped) outcome.result = step(drawings[index], backupsMade);
            stopped = stopped || outcome.result == stepCancelled;
            if (!writeWhole(results, &outcome, sizeof outcome)) ::_exit(1);
        }
    }
    std::fflush(nullptr);
    ::_exit(0);
}

struct Worker {
    pid_t pid = -1;
    int tasks = -1;      // group numbers to the worker; closed when it is to end
    int results = -1;    // outcomes from it; -1 once it has ended
    uint32_t group = 0;
    std::size_t reported = 0;   // outcomes of the group received
    bool busy = false;
    std::string pending;        // bytes of an outcome not yet whole
};

struct Tally {
    std::size_t converted = 0, passedThrough = 0, refused = 0, cancelled = 0;
    void count(int result) {
        if (result == stepConverted) ++converted;
        else if (result == stepPassedThrough) ++passedThrough;
        else if (result == stepCancelled || result == notStarted) ++cancelled;
        else ++refused;
    }
};

class Pool {
public:
    Pool(const std::vector<std::string>& drawings, DrawingStep step)
        : drawings_(drawings), groups_(groupByBackup(drawings)), step_(step) {}

    Tally run(int jobs, const sigset_t& waitMask) {
        std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(jobs), groups_.size());
        std::fflush(nullptr);   // nothing buffered is written twice
        stopped_ = dos::takeBreak();
        for (std::size_t i = 0; i < count; ++i) start(waitMask);
        if (workers_.empty() && count > 0)
            writeLine(2, std::string("revshift: cannot start a worker: ") + std::strerror(errno) +
                             "\n");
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
            if (::ppoll(fds.data(), fds.size(), nullptr, &waitMask) < 0) continue;
            for (std::size_t i = 0; i < fds.size(); ++i)
                if (fds[i].revents != 0) receive(*polled[i]);
        }
        for (; next_ < groups_.size(); ++next_)
            for (std::size_t k = 0; k < groups_[next_].size(); ++k) tally_.count(notStarted);
        return tally_;
    }

private:
    void start(const sigset_t& waitMask) {
        int tasks[2], results[2];
        if (::pipe2(tasks, O_CLOEXEC) != 0) return;
        if (::pipe2(results, O_CLOEXEC) != 0) {
            ::close(tasks[0]);
            ::close(tasks[1]);
            return;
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
            runWorker(tasks[0], results[1], drawings_, groups_, step_);
        }
        ::close(tasks[0]);
        ::close(results[1]);
        if (pid < 0) {
            ::close(tasks[1]);
            ::close(results[0]);
            return;
        }
        Worker worker;
        worker.pid = pid;
        worker.tasks = tasks[1];
        worker.results = results[0];
        workers_.push_back(worker);
    }

    std::size_t alive() const {
        return static_cast<std::size_t>(std::count_if(
            workers_.begin(), workers_.end(), [](const Worker& w) { return w.results >= 0; }));
    }

    // The next group to an idle worker, or the end of its work.
    void giveWork(Worker& worker) {
        if (worker.tasks < 0) return;
        uint32_t group = static_cast<uint32_t>(next_);
        if (stopped_ || next_ >= groups_.size() ||
            !writeWhole(worker.tasks, &group, sizeof group)) {
            ::close(worker.tasks);
            worker.tasks = -1;
            return;
        }
        ++next_;
        worker.group = group;
        worker.reported = 0;
        worker.busy = true;
    }

    // Stops the run: every worker is asked to put back its drawing and to start no other one.
    void stop() {
        if (stopped_) return;
        stopped_ = true;
        for (Worker& worker : workers_) {
            if (worker.results >= 0) ::kill(worker.pid, SIGTERM);
            if (!worker.busy && worker.tasks >= 0) giveWork(worker);
        }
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
        for (; worker.pending.size() - used >= sizeof(Outcome); used += sizeof(Outcome)) {
            Outcome outcome;
            std::memcpy(&outcome, worker.pending.data() + used, sizeof outcome);
            tally_.count(outcome.result);
            if (outcome.result == stepCancelled) stop();
            if (++worker.reported == groups_[worker.group].size()) {
                worker.busy = false;
                giveWork(worker);
            }
        }
        worker.pending.erase(0, used);
    }

    // A worker's outcomes have ended: normally after its last group, else it died in work.
    void ended(Worker& worker) {
        ::close(worker.results);
        worker.results = -1;
        if (worker.tasks >= 0) ::close(worker.tasks);
        worker.tasks = -1;
        int status = 0;
        while (::waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {}
        if (!worker.busy) return;
        const std::vector<uint32_t>& group = groups_[worker.group];
        std::string cause = WIFSIGNALED(status)
                                ? std::string("the conversion was ended by signal ") +
                                      std::to_string(WTERMSIG(status))
                                : "the conversion ended with status " +
                                      std::to_string(WEXITSTATUS(status));
        writeLine(1, drawings_[group[worker.reported]] + ": not converted: " + cause + "\n");
        tally_.count(stepFailed);
        for (std::size_t k = worker.reported + 1; k < group.size(); ++k) tally_.count(notStarted);
        worker.busy = false;
    }

    const std::vector<std::string>& drawings_;
    std::vector<std::vector<uint32_t>> groups_;
    DrawingStep step_;
    std::vector<Worker> workers_;
    std::size_t next_ = 0;
    bool stopped_ = false;
    Tally tally_;
};

std::string summaryLine(std::size_t total, const Tally& t) {
    std::string line = std::to_string(total) + (total == 1 ? " drawing: " : " drawings: ") +
                       std::to_string(t.converted) + " converted, " +
                       std::to_string(t.passedThrough) + " already Release 10, " +
                       std::to_string(t.refused) + " refused";
    if (t.cancelled > 0) line += ", " + std::to_string(t.cancelled) + " not converted (cancelled)";
    return line + "\n";
}

int processorCount() {
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return static_cast<int>(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));
}

}  // namespace

int jobCount(const char* text) {
    char* end = nullptr;
    long jobs = std::strtol(text, &end, 10);
    return *text != '\0' && *end == '\0' && jobs >= 1 && jobs <= maxJobs ? static_cast<int>(jobs)
                                                                          : 0;
}

std::vector<std::string> findDrawings(const std::vector<std::string>& folders, int& failures) {
    Walk walk;
    std::vector<std::string> drawings;
    for (const std::string& folder : folders) {
        int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            reportFolder(folder, errno, walk.failures);
            if (fd >= 0) ::close(fd);
            continue;
        }
        if (!walk.folders.insert({st.st_dev, st.st_ino}).second) {
            ::close(fd);
            continue;
        }
        walk.drawings.clear();
        walkFolder(fd, folder.back() == '/' ? folder : folder + "/", walk);
        std::sort(walk.drawings.begin(), walk.drawings.end());
        drawings.insert(drawings.end(), walk.drawings.begin(), walk.drawings.end());
    }
    failures = walk.failures;
    return drawings;
}

int convertArchive(const std::vector<std::string>& folders, int jobs, DrawingStep step) {
    int failures = 0;
    std::vector<std::string> drawings = findDrawings(folders, failures);
    // Breaks are noted while the parent waits for its workers and between its checks, never
    // lost in between: they are blocked except inside ppoll.
    sigset_t breaks, waitMask;
    sigemptyset(&breaks);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&breaks, signal);
    ::sigprocmask(SIG_BLOCK, &breaks, &waitMask);
    Pool pool(drawings, step);
    Tally tally = pool.run(jobs > 0 ? jobs : processorCount(), waitMask);
    ::sigprocmask(SIG_SETMASK, &waitMask, nullptr);
    writeLine(1, summaryLine(drawings.size(), tally));
    bool allDone = failures == 0 && tally.refused == 0 && tally.cancelled == 0;
    return allDone ? 0 : 1;
}

void writeLine(int fd, const std::string& line) { writeWhole(fd, line.data(), line.size()); }

}  // namespace revshift
