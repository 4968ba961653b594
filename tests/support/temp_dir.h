// A scratch folder for one test, removed with everything in it at the end (permissions a test
// took away are given back first), and whole-file reads and writes.
#pragma once
#include <stdlib.h>

#include <cstdlib>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

inline std::string readBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

inline void writeBytes(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

// The names in a folder, sorted (temporary files start with ".").
inline std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Gives the owner back every permission on a folder and what it holds, then removes it.
inline void removeScratch(const fs::path& dir) {
    std::error_code ignored;
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (auto it = fs::recursive_directory_iterator(dir, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored))
        if (!it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(dir, ignored);
}

// A new folder "PREFIXXXXXXX" in the temporary folder ($TMPDIR, else /tmp).
inline fs::path makeScratchFolder(const char* prefix) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/" + prefix + "XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
}

struct TempDir {
    fs::path path;
    TempDir() : path(makeScratchFolder("suitetest")) {}
    ~TempDir() { removeScratch(path); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The path of a file in the folder.
    std::string file(const std::string& name) const { return (path / name).string(); }
    // Writes a file in the folder; its path.
    std::string write(const std::string& name, const std::string& bytes) const {
        writeBytes(path / name, bytes);
        return file(name);
    }
    std::string read(const std::string& name) const { return readBytes(path / name); }
    bool exists(const std::string& name) const {
        std::error_code ignored;
        return fs::exists(path / name, ignored);
    }
    std::vector<std::string> names() const { return namesIn(path); }
};
