/*
 * Buffers all input and output of one conversion, with its state in FileState. Input goes through
 * several read streams over one descriptor; each keeps its own position and fills by pread, so
 * switching streams disturbs none of them. Numbers come straight from the current stream, while
 * records are first loaded into readBuffer and then taken apart by a cursor. Output is gathered in
 * recordBuffer or put directly into the output stream, which passes full buffers to the sink.
 * Errors are remembered instead of returned by each call, so callers ask for them afterwards.
 */
#include "revshift/drawing/dwg_file.h"

#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace revshift {

namespace {

// Keeps the cause of the first failure only; later ones are usually its consequences. A zero cause
// becomes EIO so that a failure always has a nonzero cause.
void noteOutputFailure(FileState& f, int cause) {
    if (!f.outputFailed)
        f.outputError = cause != 0 ? cause : EIO;
    f.outputFailed = true;
}

bool openStream(Stream& stream, std::size_t size) {
    stream = Stream{};
    stream.buffer = static_cast<uint8_t*>(std::malloc(size));
    if (!stream.buffer)
        return false;
    stream.open = true;
    stream.size = size;
    return true;
}

void closeStream(Stream& stream) {
    std::free(stream.buffer);
    stream = Stream{};
}

// Reads the next bufferful of a read stream; false at the end of the file.
// Once the end is reached, reads past it ask the file no more: a damaged count can make the
// reader take many bytes there.
bool refill(FileState& f, Stream& stream) {
    if (stream.atEnd)
        return false;
    // `start` is the file position of buffer[0], so it moves on by what the buffer held: after a
    // first fill of 65536 bytes it goes from 0 to 65536. After a seek the length is 0 and `start`
    // stays at the target.
    stream.start += static_cast<long>(stream.length);
    stream.cursor = 0;
    stream.length = 0;
    // pread may return fewer bytes than asked, so the loop goes on until the buffer is full, the
    // file ends or a read fails.
    while (stream.length < stream.size) {
        const ssize_t n = ::pread(f.inputFd, stream.buffer + stream.length,
                                  stream.size - stream.length,
                                  static_cast<off_t>(stream.start) + static_cast<off_t>(stream.length));
        if (n > 0) {
            stream.length += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0)
            break;
        if (errno == EINTR)
            continue;
        if (f.inputError == 0)
            f.inputError = errno != 0 ? errno : EIO;
        break;
    }
    // A partly filled last buffer does not count as the end; the next refill, which gets nothing,
    // sets the flag. A read error with no bytes gained sets it too.
    stream.atEnd = stream.length == 0;
    return stream.length > 0;
}

// A position before the start of the file is no seek: the stream stays where it was.
void seekStream(Stream& stream, long position) {
    // The position just after the buffered bytes is accepted as well: the cursor then equals the
    // length, and the next read refills from exactly there.
    if (position >= stream.start && position <= stream.start + static_cast<long>(stream.length)) {
        stream.cursor = static_cast<std::size_t>(position - stream.start);
        return;
    }
    if (position < 0)
        return;
    // Only the position is recorded here; emptying the buffer makes the next read fetch from it.
    // atEnd must be cleared, or a seek back from the end of the file would read nothing.
    stream.start = position;
    stream.length = stream.cursor = 0;
    stream.atEnd = false;
}

void flushOutput(FileState& f) {
    Stream& output = f.output;
    if (output.length == 0)
        return;
    // The sink answers 0 or an errno value. The position advances even after a failure, so
    // outputPosition stays consistent, and finishOutputDrawing reports the failure.
    if (int cause = f.sink->write(output.buffer, output.length))
        noteOutputFailure(f, cause);
    output.start += static_cast<long>(output.length);
    output.length = 0;
}

Stream& in(FileState& f) { return f.readStreams[f.currentStream]; }

void putBytes(FileState& f, const void* bytes, std::size_t count) {
    Stream& output = f.output;
    if (!output.open)
        return;
    auto* from = static_cast<const uint8_t*>(bytes);
    while (count > 0) {
        // A full buffer is flushed only when more bytes follow, so after this loop the last bytes
        // still wait in the buffer.
        if (output.length == output.size)
            flushOutput(f);
        std::size_t room = output.size - output.length;
        std::size_t run = count < room ? count : room;
        std::memcpy(output.buffer + output.length, from, run);
        output.length += run;
        from += run;
        count -= run;
    }
}

void releaseRecordBuffer(FileState& f) {
    std::free(f.recordBuffer);
    f.recordBuffer = nullptr;
}

}  // namespace

// Both calls may follow an earlier close: the pointers are null by then, and freeing null does
// nothing.
FileState::~FileState() {
    closeInputDrawing(*this);
    discardOutputDrawing(*this);
}

int openOutputDrawing(FileState& f, OutputSink& sink, std::size_t bufferSize) {
    f.outputFailed = false;
    f.outputError = 0;
    f.sink = &sink;
    if (!openStream(f.output, bufferSize))
        return 0;
    f.recordBuffer = static_cast<uint8_t*>(std::calloc(kRecordBufferSize, 1));
    if (!f.recordBuffer) {
        closeStream(f.output);
        return 0;
    }
    f.recordPos = 0;
    return 1;
}

int openInputDrawing(FileState& f, int fd, std::size_t mainBufferSize,
                     std::size_t blockBufferSize, std::size_t extrasBufferSize) {
    struct stat st {};
    // Only a regular file is accepted, since the streams read at arbitrary positions and the
    // length checks rely on st_size.
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    f.inputFd = fd;
    if (!openStream(f.readStreams[mainStream], mainBufferSize) ||
        !openStream(f.readStreams[extrasStream], extrasBufferSize) ||
        !openStream(f.readStreams[blockStream], blockBufferSize)) {
        // Frees whichever streams were opened before the one that failed.
        closeInputDrawing(f);
        return 0;
    }
    f.inputShort = false;
    f.inputError = 0;
    f.currentStream = mainStream;
    return 1;
}

// Leaves inputShort and inputError as they are, so the reason for a failure can still be asked
// after closing. The descriptor stays open; it belongs to the caller.
void closeInputDrawing(FileState& f) {
    for (Stream& stream : f.readStreams)
        closeStream(stream);
    f.currentStream = mainStream;
    f.inputFd = -1;
}

int finishOutputDrawing(FileState& f) {
    if (!f.output.open) {
        releaseRecordBuffer(f);
        return 0;
    }
    // The flush must come before the result is taken, because the last buffered bytes may be the
    // ones that fail. The 1 returned thus covers each write and seek since the output was opened.
    flushOutput(f);
    closeStream(f.output);
    releaseRecordBuffer(f);
    return f.outputFailed ? 0 : 1;
}

// Drops the bytes still buffered; what earlier flushes gave to the sink stays there.
void discardOutputDrawing(FileState& f) {
    closeStream(f.output);
    releaseRecordBuffer(f);
}

int outputErrorCause(const FileState& f) { return f.outputError; }

bool inputEndedEarly(const FileState& f) { return f.inputShort; }

int inputErrorCause(const FileState& f) { return f.inputError; }

bool inputFileLength(const FileState& f, uint64_t& length) {
    struct stat st {};
    if (!f.readStreams[mainStream].open || ::fstat(f.inputFd, &st) != 0)
        return false;
    length = static_cast<uint64_t>(st.st_size);
    return true;
}

void selectReadStream(FileState& f, ReadStream stream) { f.currentStream = stream; }

long readPosition(FileState& f) {
    return in(f).open ? in(f).start + static_cast<long>(in(f).cursor) : 0;
}

void seekRead(FileState& f, long position) {
    if (in(f).open)
        seekStream(in(f), position);
}

void seekReadRelative(FileState& f, long offset) {
    if (in(f).open)
        seekStream(in(f), readPosition(f) + offset);
}

namespace {

static_assert(std::endian::native == std::endian::little,
              "drawing numbers are stored as the host holds them");

// Reads up to count bytes of the current read stream, refilling its buffer as needed;
// returns how many the file held.
std::size_t readRefilling(FileState& f, Stream& stream, uint8_t* to, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        if (stream.cursor == stream.length && !refill(f, stream))
            break;
        std::size_t held = stream.length - stream.cursor;
        std::size_t run = count - done < held ? count - done : held;
        std::memcpy(to + done, stream.buffer + stream.cursor, run);
        stream.cursor += run;
        done += run;
    }
    return done;
}

// Reads up to count bytes of the current read stream; returns how many the file held.
std::size_t readHeld(FileState& f, void* destination, std::size_t count) {
    Stream& stream = in(f);
    if (!stream.open)
        return 0;
    // The cursor never passes the length, so this difference cannot wrap. Getting fewer bytes than
    // asked sets inputShort, which stays set until the next drawing is opened.
    if (count > stream.length - stream.cursor) {
        std::size_t got = readRefilling(f, stream, static_cast<uint8_t*>(destination), count);
        if (got < count)
            f.inputShort = true;
        return got;
    }
    std::memcpy(destination, stream.buffer + stream.cursor, count);  // the usual case
    stream.cursor += count;
    return count;
}

}  // namespace

// What the file does not hold reads as 0xFF.
void readNumberAtEnd(FileState& f, void* value, std::size_t size) {
    // Filling first lets a partial read keep its real low bytes: a two-byte number with only 0x05
    // left in the file reads as 0xFF05.
    std::memset(value, 0xFF, size);
    readHeld(f, value, size);
}

// Bytes the file does not hold leave the destination as it was; inputShort tells of it.
void readBytes(FileState& f, void* destination, std::size_t count) { readHeld(f, destination, count); }

std::size_t readIntoBuffer(FileState& f, std::size_t count) {
    if (count > kReadBufferSize)
        count = kReadBufferSize;
    // After a read of 100 bytes, one that gets 40 clears bytes 40 to 99. The value returned is the
    // count after limiting, not the bytes got, so a short file shows in inputShort and in the
    // zeros.
    std::size_t got = readHeld(f, f.readBuffer, count);
    // readBuffer is zero past the bytes of the last read: only what this read did not cover
    // of the last one needs clearing
    if (f.readBufferUsed > got)
        std::memset(f.readBuffer + got, 0, f.readBufferUsed - got);
    f.readBufferUsed = got;
    f.readCursor = 0;
    f.takenPastBuffer = false;
    return count;
}

namespace {
// Moves the cursor by up to count bytes, never beyond the buffer; returns the bytes passed.
std::size_t advanceCursor(FileState& f, std::size_t count) {
    std::size_t available = f.readCursor < kReadBufferSize ? kReadBufferSize - f.readCursor : 0;
    std::size_t passed = count < available ? count : available;
    f.readCursor += passed;
    if (passed < count)
        f.takenPastBuffer = true;
    return passed;
}
}  // namespace

// The flag is needed beside the cursor because the cursor stops at kReadBufferSize, so a take past
// the whole buffer would not show in its value.
bool takenBeyond(const FileState& f, std::size_t size) {
    return f.takenPastBuffer || f.readCursor > size;
}

// The start is saved before the cursor moves; what lies beyond the buffer is given as zeros.
void takeBytesAtEnd(FileState& f, void* destination, std::size_t count) {
    auto* out = static_cast<uint8_t*>(destination);
    std::size_t from = f.readCursor;
    std::size_t taken = advanceCursor(f, count);
    std::memcpy(out, f.readBuffer + from, taken);
    std::memset(out + taken, 0, count - taken);
}

void takeString(FileState& f, char* destination, std::size_t capacity) {
    std::size_t length = takeWord(f);
    // Keeps room for the closing zero: with capacity 33, a stored length of 40 keeps 32
    // characters, and the last line skips the other 8 so that the next field is taken from the
    // right place.
    std::size_t kept = length < capacity ? length : (capacity > 0 ? capacity - 1 : 0);
    takeBytes(f, destination, kept);
    if (capacity > 0)
        destination[kept] = 0;
    advanceCursor(f, length - kept);
}

void writeBytes(FileState& f, const void* bytes, std::size_t count) { putBytes(f, bytes, count); }
void writeLong(FileState& f, uint32_t value) { putBytes(f, &value, 4); }

void writeZeros(FileState& f, std::size_t count) {
    static constexpr uint8_t zeros[256] = {};
    while (count > 0) {
        std::size_t run = count < sizeof zeros ? count : sizeof zeros;
        putBytes(f, zeros, run);
        count -= run;
    }
}

long outputPosition(const FileState& f) {
    return f.output.open ? f.output.start + static_cast<long>(f.output.length) : 0;
}

void seekOutput(FileState& f, long position) {
    if (!f.output.open)
        return;
    // Buffered bytes belong at the old position, so they must reach the sink before it moves.
    // `start` changes only if the seek succeeded.
    flushOutput(f);
    if (int cause = position < 0 ? EINVAL : f.sink->seek(position))
        noteOutputFailure(f, cause);
    else
        f.output.start = position;
}

void clearRecordBuffer(FileState& f) {
    if (f.recordBuffer)
        std::memset(f.recordBuffer, 0, kRecordBufferSize);
    f.recordPos = 0;
}

void appendBytesAtEnd(FileState& f, const void* bytes, std::size_t count) {
    if (!f.recordBuffer)
        return;
    std::size_t room = kRecordBufferSize - f.recordPos;
    // Limiting the copy keeps recordPos within kRecordBufferSize, so the room computed by the next
    // append cannot wrap.
    std::size_t stored = count < room ? count : room;
    std::memcpy(f.recordBuffer + f.recordPos, bytes, stored);
    f.recordPos = static_cast<uint16_t>(f.recordPos + stored);
}

void appendString(FileState& f, const char* text) {
    std::size_t length = std::strlen(text);
    // Stores the length word and the characters without a closing zero, the form takeString reads:
    // "ABC" gives 3 and three bytes.
    appendWord(f, static_cast<uint16_t>(length));
    appendBytes(f, text, length);
}

// Writes the recordPos bytes gathered so far and leaves them in place; clearRecordBuffer starts
// the next record.
void writeRecord(FileState& f) {
    if (f.recordBuffer)
        putBytes(f, f.recordBuffer, f.recordPos);
}

}  // namespace revshift
