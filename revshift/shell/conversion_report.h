// The converter's side of the shell's conversion step: the door's output as the converter's
// sink.
#pragma once
#include "platform/files/output.h"
#include "revshift/core/convert.h"

namespace revshift {

// Writes through the door (dos::writeAll: retries, a full disk noticed, the disk writes started
// as the file grows); a seek moves the output's descriptor. After the first failure the door
// writes nothing more and every write answers that cause.
class DoorSink final : public OutputSink {
public:
    explicit DoorSink(dos::Output& out) : out_(out) {}
    int write(const void* bytes, std::size_t count) override;
    int seek(long position) override;

private:
    dos::Output& out_;
};

}  // namespace revshift
