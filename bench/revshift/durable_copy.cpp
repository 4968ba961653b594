// The disk's share of `revshift -r -j N`: every *.dwg under DIR copied, N processes at a time,
// with the file operations of the conversion step and no conversion: the copy written under a
// temporary name beside the drawing and flushed, the original linked as NAME.BAK and the
// folder flushed, the copy renamed onto the drawing's name and the folder flushed again. A
// Release 10 drawing is only read, as the step only reads it.
//   bench_durable_copy N DIR
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

void syncFolder(const fs::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool copyDurably(const fs::path& drawing, std::vector<char>& buffer) {
    const fs::path folder = drawing.parent_path();
    const fs::path temp = folder / ("." + drawing.filename().string() + ".copy");
    const fs::path link = folder / ("." + drawing.stem().string() + ".BAK.link");
    const fs::path backup = folder / (drawing.stem().string() + ".BAK");
    int in = ::open(drawing.c_str(), O_RDONLY);
    char version[6] = {};
    if (in < 0 || ::read(in, version, sizeof version) != sizeof version) return false;
    if (std::string(version, sizeof version) == "AC1006") return ::close(in) == 0;
    int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    bool ok = out >= 0 && ::write(out, version, sizeof version) == sizeof version;
    for (ssize_t n; ok && (n = ::read(in, buffer.data(), buffer.size())) > 0;)
        ok = ::write(out, buffer.data(), static_cast<std::size_t>(n)) == n;
    ok = ok && ::fsync(out) == 0;
    if (in >= 0) ::close(in);
    if (out >= 0) ::close(out);
    ok = ok && ::link(drawing.c_str(), link.c_str()) == 0 &&
         ::rename(link.c_str(), backup.c_str()) == 0;
    syncFolder(folder);
    ok = ok && ::rename(temp.c_str(), drawing.c_str()) == 0;
    syncFolder(folder);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::atoi(argv[1]) < 1) {
        std::fputs("Usage: bench_durable_copy N DIR\n", stderr);
        return 2;
    }
    const int jobs = std::atoi(argv[1]);
    std::vector<fs::path> drawings;
    for (const auto& entry : fs::recursive_directory_iterator(argv[2])) {
        std::string ext = entry.path().extension().string();
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (entry.is_regular_file() && !entry.is_symlink() && ext == ".dwg")
            drawings.push_back(entry.path());
    }
    // the next drawing to take, shared by the workers
    auto* next = static_cast<std::atomic<std::size_t>*>(::mmap(
        nullptr, sizeof(std::atomic<std::size_t>), PROT_READ | PROT_WRITE,
        MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    new (next) std::atomic<std::size_t>(0);
    for (int j = 0; j < jobs; ++j) {
        if (::fork() != 0) continue;
        std::vector<char> buffer(1 << 16);
        bool ok = true;
        for (std::size_t i; (i = next->fetch_add(1)) < drawings.size();)
            ok = copyDurably(drawings[i], buffer) && ok;
        ::_exit(ok ? 0 : 1);
    }
    int failed = 0;
    for (int status = 0; ::wait(&status) > 0;) failed += !WIFEXITED(status) || WEXITSTATUS(status);
    std::printf("%zu drawings\n", drawings.size());
    return failed == 0 ? 0 : 1;
}
