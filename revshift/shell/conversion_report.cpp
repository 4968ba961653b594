/*
 * Hands the converter's writes and seeks to one output, whose cause field carries a failed seek
 * over to later calls.
 */
#include "revshift/shell/conversion_report.h"

#include <cerrno>
#include <string_view>

#include <unistd.h>

namespace revshift {

int DoorSink::write(const void* bytes, std::size_t count) {
    return dos::writeAll(out_, std::string_view(static_cast<const char*>(bytes), count));
}

int DoorSink::seek(long position) {
    if (out_.cause != 0) return out_.cause;
    if (::lseek(out_.fd, position, SEEK_SET) < 0) out_.cause = errno;
    return out_.cause;
}

}  // namespace revshift
