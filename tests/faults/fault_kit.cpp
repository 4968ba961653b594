#include "tests/faults/fault_kit.h"

#include <fcntl.h>
#include <poll.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace faults {

Snapshot snapshot(const fs::path& dir) {
    Snapshot files;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file()) files[e.path().filename().string()] = readBytes(e.path());
    return files;
}

std::string listing(const Snapshot& files) {
    std::string text;
    for (const auto& [name, bytes] : files)
        text += "\n  \"" + name + "\" (" + std::to_string(bytes.size()) + " bytes)";
    return text;
}

bool isTemporaryName(const std::string& name) {
    const std::string marker = ".~acad-tmp.";
    if (name.size() > marker.size() + 7 && name[0] == '.' &&
        name.compare(name.size() - 6 - marker.size(), marker.size(), marker) == 0)
        return true;
    // REVSHIFT's next and previous names
    return name[0] == '.' && name.find(".acad-emco-") != std::string::npos;
}

Scratch::Scratch() {
    root = makeScratchFolder("faults");
    ::chmod(root.c_str(), 0711);  // open to a run as another user
    work = root / "work";
    fs::create_directory(work);
}

Scratch::~Scratch() {
    while (::umount2(work.c_str(), MNT_DETACH) == 0) {}
    removeScratch(root);
}

bool privateMounts() {
    static const bool made = [] {
        if (std::getenv("FAULT_TESTS_NO_MOUNTS") != nullptr) return false;  // the fallbacks tried
        if (::unshare(CLONE_NEWNS) != 0) return false;
        return ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }();
    return made;
}

FullDisk prepareFullDisk(const fs::path& work, long bytes) {
    FullDisk disk;
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (privateMounts() &&
        ::mount("tmpfs", work.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
        disk.tmpfs = true;
    }
    return disk;
}

void fillDisk(FullDisk& disk, const fs::path& work, long headroom) {
    if (!disk.tmpfs) {
        disk.fileSizeLimit = headroom;
        disk.how = "file-size limit (RLIMIT_FSIZE) of " + std::to_string(headroom) + " bytes";
        return;
    }
    // Filled to the last page, then the headroom given back.
    const fs::path filler = work / "filler";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    static const std::string page(4096, 'f');
    long size = 0;
    for (ssize_t n; (n = ::write(fd, page.data(), page.size())) > 0;) size += n;
    const long kept = std::max(0L, size - headroom);
    (void)::ftruncate(fd, kept);
    ::close(fd);
    disk.how = "tmpfs filled to " + std::to_string(size - kept) + " bytes free";
}

std::string makeReadOnly(const fs::path& work, std::string& how) {
    if (privateMounts() && ::mount(work.c_str(), work.c_str(), nullptr, MS_BIND, nullptr) == 0) {
        if (::mount(nullptr, work.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0) {
            how = "read-only bind mount";
            return "";
        }
        ::umount2(work.c_str(), MNT_DETACH);
    }
    ::chmod(work.c_str(), 0555);
    how = "folder mode 0555";
    const fs::path probe = work / ".probe";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) return "";
    ::close(fd);
    ::unlink(probe.c_str());
    ::chmod(work.c_str(), 0755);
    return "neither a read-only mount nor the folder's permission bits hold here";
}

uid_t unprivilegedUser() {
    if (::geteuid() != 0) return static_cast<uid_t>(-1);
    const passwd* nobody = ::getpwnam("nobody");
    return nobody != nullptr ? nobody->pw_uid : 65534;
}

Running start(const Launch& launch) {
    const std::string binary = std::string(BIN_DIR) + "/" + launch.program;
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const std::string& a : launch.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    gid_t group = static_cast<gid_t>(-1);
    if (launch.user != static_cast<uid_t>(-1)) {
        const passwd* who = ::getpwuid(launch.user);
        group = who != nullptr ? who->pw_gid : launch.user;
    }
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return {};
    Running running;
    running.pid = ::fork();
    if (running.pid == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        ::dup2(in, 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        if (launch.closeInput) ::close(0);
        if (launch.closeError) ::close(2);
        if (launch.output == "-") ::close(1);
        else if (!launch.output.empty()) ::dup2(::open(launch.output.c_str(), O_WRONLY), 1);
        if (launch.user != static_cast<uid_t>(-1) &&
            (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(launch.user) != 0))
            ::_exit(125);
        if (::chdir(launch.dir.c_str()) != 0) ::_exit(126);
        if (launch.fileSizeLimit >= 0) {
            const rlimit limit{static_cast<rlim_t>(launch.fileSizeLimit),
                               static_cast<rlim_t>(launch.fileSizeLimit)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        ::alarm(60);  // a hang ends the run
        ::execv(binary.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    running.outPipe = out[0];
    running.errPipe = err[0];
    for (const int fd : {out[0], err[0]}) ::fcntl(fd, F_SETFL, O_NONBLOCK);
    return running;
}

namespace {

// Appends what the pipe holds now; closes it at its end.
void readPipe(int& fd, std::string& into) {
    char buffer[65536];
    ssize_t n = 0;
    while (fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0) into.append(buffer, static_cast<std::size_t>(n));
    if (fd >= 0 && n == 0) {
        ::close(fd);
        fd = -1;
    }
}

}  // namespace

bool drain(Running& running) {
    readPipe(running.outPipe, running.outcome.out);
    readPipe(running.errPipe, running.outcome.err);
    return running.outPipe >= 0 || running.errPipe >= 0;
}

Outcome finish(Running& running) {
    while (drain(running)) {
        pollfd fds[] = {{running.outPipe, POLLIN, 0}, {running.errPipe, POLLIN, 0}};
        ::poll(fds, 2, 1000);
    }
    int status = 0;
    ::waitpid(running.pid, &status, 0);
    if (WIFEXITED(status)) running.outcome.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) running.outcome.signal = WTERMSIG(status);
    return running.outcome;
}

std::string describe(const Outcome& o) {
    if (o.signal != 0) return "signal " + std::to_string(o.signal);
    const auto first = o.err.find_first_not_of('\n');
    const std::string line = first == std::string::npos ? "" : o.err.substr(first, o.err.find('\n', first) - first);
    return "exit " + std::to_string(o.status) + (line.empty() ? "" : ": " + line);
}

Outcome run(const Launch& launch) {
    Running running = start(launch);
    return finish(running);
}

}  // namespace faults
