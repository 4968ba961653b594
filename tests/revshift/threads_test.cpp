// Conversions share nothing: two drawings converted at once in two threads of one process give
// the bytes each gives alone.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <barrier>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "revshift/core/convert.h"
#include "tests/revshift/recording_shell.h"
#include "tests/support/program_run.h"

using namespace dwgtest;

namespace {

// Each call makes its own Conversion and sink, so the test itself adds no shared state between the
// threads. EXPECT is used because an ASSERT cannot return from a function that gives a value.
std::vector<uint8_t> convertedBytes(int fd) {
    const auto c = std::make_unique<revshift::Conversion>();
    MemorySink sink;
    const revshift::ConversionResult r = revshift::convert(*c, fd, sink);
    EXPECT_EQ(r.status, revshift::ConversionStatus::converted);
    return sink.bytes;
}

TEST(Threads, TwoConversionsAtOnceGiveTheBytesOfEachAlone) {
    const TempDir dir;
    const std::vector<std::pair<std::string, std::string>> drawings = {{"r11", "a.dwg"},
                                                                       {"r9", "b.dwg"}};
    std::vector<int> fds;
    for (const auto& [version, name] : drawings) {
        ASSERT_EQ(runBinary(std::string(BIN_DIR) + "/sample_drawings",
                            {"--mixed", "100000", dir.file(name), version}, "", dir.path)
                      .status,
                  0);
        fds.push_back(::open(dir.file(name).c_str(), O_RDONLY));
        ASSERT_GE(fds.back(), 0);
    }
    const std::vector<uint8_t> alone[2] = {convertedBytes(fds[0]), convertedBytes(fds[1])};
    // The two outputs must differ, or bytes mixed up between the conversions could go unnoticed.
    ASSERT_NE(alone[0], alone[1]);
    constexpr int rounds = 4;
    // Each thread writes only its own row, and the rows are read after both joins, so no lock is
    // needed.
    std::vector<uint8_t> together[2][rounds];
    std::barrier start(2);
    auto work = [&](int which) {
        for (int round = 0; round < rounds; ++round) {
            start.arrive_and_wait();  // both conversions begin together
            // A descriptor is converted again in every round, so the result must not depend on
            // where an earlier run left it.
            together[which][round] = convertedBytes(fds[std::size_t(which)]);
        }
    };
    std::thread one(work, 0), two(work, 1);
    one.join();
    two.join();
    // Comparing inside EXPECT_TRUE keeps a failure from printing both large vectors; the thread
    // and round are named instead.
    for (int which = 0; which < 2; ++which)
        for (int round = 0; round < rounds; ++round)
            EXPECT_TRUE(together[which][round] == alone[which]) << which << " round " << round;
    for (int fd : fds) ::close(fd);
}

}  // namespace
