// A scratch directory removed with everything in it at the end of the test.
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

struct TempDir {
    std::filesystem::path path;
    TempDir() {
        char tmpl[] = "/tmp/dosdirXXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    // A file of `size` bytes; returns its path.
    std::string touch(const std::string& name, std::size_t size = 1) const {
        std::ofstream(path / name) << std::string(size, 'x');
        return (path / name).string();
    }
};
