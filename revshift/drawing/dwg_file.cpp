#include "revshift/drawing/dwg_file.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/files.h"
#include "platform/files/input.h"
#include "platform/files/output.h"

namespace revshift {

uint8_t readBuffer[readBufferSize];
std::size_t readCursor = 0;
uint8_t* recordBuffer = nullptr;
uint16_t recordPos = 0;
Stream readStreams[3];
ReadStream currentStream = mainStream;

namespace {

Stream output;
bool outputFailed = false;
int outputError = 0;
bool inputShort = false;
int inputError = 0;
dos::WriteProgress outputProgress;   // bytes of the output written and started (writeBehind)

void noteOutputFailure() {
    if (!outputFailed)
        outputError = errno != 0 ? errno : EIO;
    outputFailed = true;
}

// A new or truncated output file, never opened through a symbolic link.
std::FILE* createOutput(const char* path) {
    const int fd = ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    std::FILE* file = ::fdopen(fd, "w+b");
    if (!file)
        ::close(fd);
    return file;
}

std::FILE* openInput(const char* path) {
    std::FILE* file = nullptr;
    return dos::openInputFile(path, file) == 0 ? file : nullptr;
}

bool openStream(Stream& stream, std::FILE* file, std::size_t size) {
    stream.file = file;
    if (!stream.file)
        return false;
    stream.buffer = static_cast<uint8_t*>(std::malloc(size));
    if (!stream.buffer || std::setvbuf(stream.file, nullptr, _IONBF, 0) != 0) {
        std::fclose(stream.file);
        std::free(stream.buffer);
        stream = Stream{};
        return false;
    }
    stream.size = size;
    return true;
}

// Closes the stream; false when the close failed.
bool closeStream(Stream& stream) {
    bool ok = true;
    if (stream.file)
        ok = std::fclose(stream.file) == 0;
    std::free(stream.buffer);
    stream = Stream{};
    return ok;
}

// Reads the next bufferful of a read stream; false at the end of the file.
// Once the end is reached, reads past it ask the file no more: a damaged count can make the
// reader take many bytes there.
bool refill(Stream& stream) {
    if (stream.atEnd)
        return false;
    stream.start += static_cast<long>(stream.length);
    stream.cursor = 0;
    stream.length = 0;
    while (stream.length < stream.size) {
        stream.length += std::fread(stream.buffer + stream.length, 1, stream.size - stream.length,
                                    stream.file);
        if (!std::ferror(stream.file))
            break;
        const int cause = errno != 0 ? errno : EIO;
        std::clearerr(stream.file);
        if (cause == EINTR)
            continue;
        if (inputError == 0)
            inputError = cause;
        break;
    }
    stream.atEnd = stream.length == 0;
    return stream.length > 0;
}

void seekStream(Stream& stream, long position) {
    if (position >= stream.start && position <= stream.start + static_cast<long>(stream.length)) {
        stream.cursor = static_cast<std::size_t>(position - stream.start);
        return;
    }
    if (std::fseek(stream.file, position, SEEK_SET) != 0)
        return;
    stream.start = position;
    stream.length = stream.cursor = 0;
    stream.atEnd = false;
}

void flushOutput() {
    if (output.length == 0)
        return;
    if (std::fwrite(output.buffer, 1, output.length, output.file) != output.length)
        noteOutputFailure();
    output.start += static_cast<long>(output.length);
    output.length = 0;
    // the disk writes start while the conversion goes on, so that the flush at the end is short
    outputProgress.written = std::max<std::int64_t>(outputProgress.written, output.start);
    dos::writeBehind(::fileno(output.file), outputProgress);
}

Stream& in() { return readStreams[currentStream]; }

void putBytes(const void* bytes, std::size_t count) {
    if (!output.file)
        return;
    auto* from = static_cast<const uint8_t*>(bytes);
    while (count > 0) {
        if (output.length == output.size)
            flushOutput();
        std::size_t room = output.size - output.length;
        std::size_t run = count < room ? count : room;
        std::memcpy(output.buffer + output.length, from, run);
        output.length += run;
        from += run;
        count -= run;
    }
}

}  // namespace

int openOutputDrawing(const char* path, std::size_t bufferSize) {
    outputFailed = false;
    outputError = 0;
    outputProgress = {};
    dos::reportOversizeWritesAsFailures();
    if (!openStream(output, createOutput(path), bufferSize))
        return 0;
    recordBuffer = static_cast<uint8_t*>(std::calloc(recordBufferSize, 1));
    if (!recordBuffer) {
        closeStream(output);
        dos::deleteFile(path);
        return 0;
    }
    recordPos = 0;
    return 1;
}

int openInputDrawing(const char* path, std::size_t mainBufferSize, std::size_t blockBufferSize,
                     std::size_t extrasBufferSize) {
    if (!openStream(readStreams[mainStream], openInput(path), mainBufferSize) ||
        !openStream(readStreams[extrasStream], openInput(path), extrasBufferSize) ||
        !openStream(readStreams[blockStream], openInput(path), blockBufferSize)) {
        closeInputDrawing();
        return 0;
    }
    inputShort = false;
    inputError = 0;
    currentStream = mainStream;
    return 1;
}

void closeInputDrawing() {
    for (Stream& stream : readStreams)
        closeStream(stream);
    currentStream = mainStream;
}

int finishOutputDrawing() {
    if (!output.file) {
        std::free(recordBuffer);
        recordBuffer = nullptr;
        return 0;
    }
    flushOutput();
    if (std::fflush(output.file) != 0 || std::ferror(output.file))
        noteOutputFailure();
    if (!closeStream(output))
        noteOutputFailure();
    std::free(recordBuffer);
    recordBuffer = nullptr;
    return outputFailed ? 0 : 1;
}

void discardOutputDrawing() {
    closeStream(output);
    std::free(recordBuffer);
    recordBuffer = nullptr;
}

int outputErrorCause() { return outputError; }

bool inputEndedEarly() { return inputShort; }

int inputErrorCause() { return inputError; }

bool inputFileLength(uint64_t& length) {
    struct stat st {};
    std::FILE* file = readStreams[mainStream].file;
    if (!file || ::fstat(::fileno(file), &st) != 0)
        return false;
    length = static_cast<uint64_t>(st.st_size);
    return true;
}

void selectReadStream(ReadStream stream) { currentStream = stream; }

long readPosition() { return in().file ? in().start + static_cast<long>(in().cursor) : 0; }

void seekRead(long position) {
    if (in().file)
        seekStream(in(), position);
}

void seekReadRelative(long offset) {
    if (in().file)
        seekStream(in(), readPosition() + offset);
}

namespace {

static_assert(std::endian::native == std::endian::little,
              "drawing numbers are stored as the host holds them");

// Reads up to count bytes of the current read stream, refilling its buffer as needed;
// returns how many the file held.
std::size_t readRefilling(Stream& stream, uint8_t* to, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        if (stream.cursor == stream.length && !refill(stream))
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
std::size_t readHeld(void* destination, std::size_t count) {
    Stream& stream = in();
    if (!stream.file)
        return 0;
    if (count > stream.length - stream.cursor) {
        std::size_t got = readRefilling(stream, static_cast<uint8_t*>(destination), count);
        if (got < count)
            inputShort = true;
        return got;
    }
    std::memcpy(destination, stream.buffer + stream.cursor, count);   // the usual case
    stream.cursor += count;
    return count;
}

// readBuffer bytes that the last readIntoBuffer filled from the file; all after them are 0.
std::size_t readBufferUsed = 0;
// A take since the last readIntoBuffer asked for bytes past the end of readBuffer.
bool takenPastBuffer = false;

}  // namespace

// What the file does not hold reads as 0xFF.
void readNumberAtEnd(void* value, std::size_t size) {
    std::memset(value, 0xFF, size);
    readHeld(value, size);
}

void readBytes(void* destination, std::size_t count) { readHeld(destination, count); }

std::size_t readIntoBuffer(std::size_t count) {
    if (count > readBufferSize)
        count = readBufferSize;
    std::size_t got = readHeld(readBuffer, count);
    // readBuffer is zero past the bytes of the last read: only what this read did not cover
    // of the last one needs clearing
    if (readBufferUsed > got)
        std::memset(readBuffer + got, 0, readBufferUsed - got);
    readBufferUsed = got;
    readCursor = 0;
    takenPastBuffer = false;
    return count;
}

namespace {
// Moves the cursor by up to count bytes, never beyond the buffer; returns the bytes passed.
std::size_t advanceCursor(std::size_t count) {
    std::size_t available = readCursor < readBufferSize ? readBufferSize - readCursor : 0;
    std::size_t passed = count < available ? count : available;
    readCursor += passed;
    if (passed < count)
        takenPastBuffer = true;
    return passed;
}
}  // namespace

bool takenBeyond(std::size_t size) { return takenPastBuffer || readCursor > size; }

void takeBytesAtEnd(void* destination, std::size_t count) {
    auto* out = static_cast<uint8_t*>(destination);
    std::size_t from = readCursor;
    std::size_t taken = advanceCursor(count);
    std::memcpy(out, readBuffer + from, taken);
    std::memset(out + taken, 0, count - taken);
}

void takeString(char* destination, std::size_t capacity) {
    std::size_t length = takeWord();
    std::size_t kept = length < capacity ? length : (capacity > 0 ? capacity - 1 : 0);
    takeBytes(destination, kept);
    if (capacity > 0)
        destination[kept] = 0;
    advanceCursor(length - kept);
}

void writeBytes(const void* bytes, std::size_t count) { putBytes(bytes, count); }
void writeLong(uint32_t value) { putBytes(&value, 4); }

void writeZeros(std::size_t count) {
    static constexpr uint8_t zeros[256] = {};
    while (count > 0) {
        std::size_t run = count < sizeof zeros ? count : sizeof zeros;
        putBytes(zeros, run);
        count -= run;
    }
}

long outputPosition() { return output.file ? output.start + static_cast<long>(output.length) : 0; }

void seekOutput(long position) {
    if (!output.file)
        return;
    flushOutput();
    if (std::fseek(output.file, position, SEEK_SET) != 0)
        noteOutputFailure();
    else
        output.start = position;
}

void clearRecordBuffer() {
    if (recordBuffer)
        std::memset(recordBuffer, 0, recordBufferSize);
    recordPos = 0;
}

void appendBytesAtEnd(const void* bytes, std::size_t count) {
    if (!recordBuffer)
        return;
    std::size_t room = recordBufferSize - recordPos;
    std::size_t stored = count < room ? count : room;
    std::memcpy(recordBuffer + recordPos, bytes, stored);
    recordPos = static_cast<uint16_t>(recordPos + stored);
}

void appendString(const char* text) {
    std::size_t length = std::strlen(text);
    appendWord(static_cast<uint16_t>(length));
    appendBytes(text, length);
}

void writeRecord() {
    if (recordBuffer)
        putBytes(recordBuffer, recordPos);
}

}  // namespace revshift
