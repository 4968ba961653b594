// A test run once per job, named after it.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/faults/jobs.h"

namespace faults {

class JobTest : public ::testing::TestWithParam<std::string> {};

inline std::string jobTestName(const ::testing::TestParamInfo<std::string>& info) {
    std::string name = info.param;
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
}

}  // namespace faults

#define INSTANTIATE_JOBS(suite, ...) \
    INSTANTIATE_TEST_SUITE_P(Jobs, suite, ::testing::Values(__VA_ARGS__), ::faults::jobTestName)
