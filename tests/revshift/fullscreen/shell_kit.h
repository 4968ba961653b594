// The full-screen REVSHIFT run in-process on the headless console, in a scratch directory:
// keys given step by step (one step scripted at each key read that finds none waiting), the
// screen kept at every read.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tools/drawing_writer/drawing_writer.h"

namespace shelltest {

using Screen = std::vector<uint16_t>;  // 25 rows of 80 cells
using Steps = std::vector<std::vector<uint16_t>>;

uint8_t charAt(const Screen& s, int column, int row);
uint8_t attrAt(const Screen& s, int column, int row);
// Code page 437 bytes of `count` cells from (column, row).
std::string bytesAt(const Screen& s, int column, int row, int count);
// A row as UTF-8, for failure messages.
std::string rowText(const Screen& s, int row);
// The rows (6 to 19) on which the list shows its bar, the name column in bar colours.
std::vector<int> barRows(const Screen& s);
// Names shown on the list rows, markers and padding taken off.
std::vector<std::string> listedNames(const Screen& s);

class FullScreen : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs the program with the given steps; returns its result.
    int run(const Steps& steps);
    // Message box texts seen at key reads, in order, trailing spaces taken off.
    std::vector<std::string> messages() const;

    void put(const std::string& name, const dwgtest::Bytes& bytes);
    dwgtest::Bytes get(const std::string& name) const;
    bool exists(const std::string& name) const;
    // Sets the modification time of a file to a local date and time.
    void setLocalTime(const std::string& name, int year, int month, int day, int hour,
                      int minute, int second);
    std::time_t modified(const std::string& name) const;

    std::filesystem::path dir;
    std::vector<Screen> reads;  // the screen at each key read
    Screen lastPeek;            // the screen at the last key peek

private:
    std::filesystem::path home_;
    TempDir scratch_;
};

// A small Release 11 drawing; `lines` LINE entities make it larger.
dwgtest::Bytes release11Drawing(std::size_t lines = 0);
std::string versionOf(const dwgtest::Bytes& bytes);

}  // namespace shelltest
