// A scratch folder that is the current directory while a test of menupatch runs.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

class ScratchDir : public ::testing::Test {
protected:
    void SetUp() override {
        dir = scratch.emplace().path;
        home = fs::current_path();
        fs::current_path(dir);
    }
    void TearDown() override {
        fs::current_path(home);
        scratch.reset();
    }
    // Names in the scratch directory, sorted.
    std::vector<std::string> listing() const { return namesIn(dir); }
    std::optional<TempDir> scratch;
    fs::path dir, home;
};
