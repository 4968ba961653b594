// No memory for a window record: the library calls the program's handler. This binary
// replaces the global allocation functions so that an allocation can be made to fail.
#include "revshift/textwin/textwin.h"

#include "platform/screen/console.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <unistd.h>

namespace {
// Read by the nothrow operator new, to which the other forms lead, so this one flag governs them
// all.
bool failAllocations = false;
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    // malloc(0) may return null, which would look like a failed allocation, so size 0 asks for one
    // byte.
    return failAllocations ? nullptr : std::malloc(size ? size : 1);
}
void* operator new(std::size_t size) {
    if (void* p = operator new(size, std::nothrow)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void* operator new[](std::size_t size) { return operator new(size); }
// Memory comes from malloc in every form of new above, so each form of delete has to hand it to
// free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

void failOutOfMemory() {
    std::fputs("Not enough memory. (wind_error)\n", stderr);
    _exit(255);
}

TEST(WindowMemoryDeathTest, NoRecordCallsTheProgramsHandler) {
    console::startHeadless(3);
    initVideo(failOutOfMemory);
    ASSERT_EQ(openWindow(10, 5, 20, 9, 1, 1), 1);
    closeWindow(0);
    EXPECT_EXIT(
        {
            failAllocations = true;
            openWindow(10, 5, 20, 9, 1, 1);
        },
        testing::ExitedWithCode(255), "wind_error");
    // A handler that returns, or none: the program still ends.
    initVideo([] {});
    EXPECT_EXIT(
        {
            failAllocations = true;
            openWindow(10, 5, 20, 9, 1, 1);
        },
        testing::KilledBySignal(SIGABRT), "");
}

}  // namespace
