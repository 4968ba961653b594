// The drawing file layer: the three read streams of the input, the output stream, the record
// buffers and the primitives on them, all held by one FileState. What the bytes mean is for the
// header, tables and entities.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace revshift {

// Where the converted drawing goes: bytes written at a position the writer moves. The door's
// output (a temporary file beside the drawing) is one; tests use memory.
struct OutputSink {
    // Writes all count bytes at the position and moves it past them: 0 or the cause.
    virtual int write(const void* bytes, std::size_t count) = 0;
    // Moves the position to `position` bytes from the start: 0 or the cause.
    virtual int seek(long position) = 0;

protected:
    ~OutputSink() = default;
};

// The three read streams of the input and the current one.
enum ReadStream : int {
    mainStream,
    extrasStream,
    blockStream
};

// A stream with a buffer of our own over the descriptor: a refill reads a whole buffer at the
// stream's own file position (pread, so the three read streams share one descriptor and no
// stream moves another), a flush writes a whole buffer to the sink, and a seek of a read stream
// that lands in the bytes it holds reads nothing. Only the file layer changes a stream; the read
// primitives below take their usual case inline.
struct Stream {
    bool open = false;
    uint8_t* buffer = nullptr;
    std::size_t size = 0;    // capacity of buffer
    std::size_t length = 0;  // bytes held: read ahead, or written and not yet flushed
    std::size_t cursor = 0;  // next byte of a read stream
    long start = 0;          // file position of buffer[0]; the file stands at start + length
    bool atEnd = false;      // the file has no bytes after the buffer (until the next seek)
};

// readBuffer: one table record or one entity body, with the read cursor of the take primitives.
constexpr std::size_t kReadBufferSize = 1280;
// recordBuffer: each output record is composed from position 0 and written whole.
constexpr std::size_t kRecordBufferSize = 16384;

// The file layer's part of one conversion: the input descriptor and its streams, the output
// sink and its stream, the two record buffers and what has failed. Every primitive works on the
// FileState it is given; two conversions share nothing.
struct FileState {
    FileState() = default;
    FileState(const FileState&) = delete;
    FileState& operator=(const FileState&) = delete;
    ~FileState();

    int inputFd = -1;  // read only, never closed here
    Stream readStreams[3];
    ReadStream currentStream = mainStream;
    bool inputShort = false;  // a read asked for bytes beyond the end of the file
    int inputError = 0;       // the first failed read

    OutputSink* sink = nullptr;
    Stream output;
    bool outputFailed = false;
    int outputError = 0;  // the first failed write or seek

    uint8_t readBuffer[kReadBufferSize] = {};
    std::size_t readCursor = 0;
    std::size_t readBufferUsed = 0;  // bytes the last readIntoBuffer filled; all after are 0
    bool takenPastBuffer = false;    // a take since then asked for bytes past readBuffer

    uint8_t* recordBuffer = nullptr;
    uint16_t recordPos = 0;
};

// Opening, closing, finishing. Results 1 or 0.
// The output goes to the sink, with a buffer of bufferSize and a recordBuffer.
int openOutputDrawing(FileState& f, OutputSink& sink, std::size_t bufferSize);
// The input is read from fd, which must be a regular file open for reading (a FIFO is refused
// without waiting for a writer); it is only read, never closed or moved.
int openInputDrawing(FileState& f, int fd, std::size_t mainBufferSize,
                     std::size_t blockBufferSize, std::size_t extrasBufferSize);
void closeInputDrawing(FileState& f);
// Writes out what the output stream holds and releases it and recordBuffer.
// 1, or 0 when any write to the output failed since it was opened (outputErrorCause says why).
int finishOutputDrawing(FileState& f);
// Releases the output stream as it stands, without its file header, and recordBuffer.
void discardOutputDrawing(FileState& f);
// The errno value of the first failed write or seek of the output, 0 when none failed.
int outputErrorCause(const FileState& f);
// True once a read of the input since it was opened asked for bytes beyond the end of the
// file: some section, list or table of it runs past the end.
bool inputEndedEarly(const FileState& f);
// The errno value of the first failed read of the input since it was opened, 0 when none
// failed. What a failed read did not deliver counts as past the end of the file.
int inputErrorCause(const FileState& f);
// The length of the input file; false when it cannot be told.
bool inputFileLength(const FileState& f, uint64_t& length);

void selectReadStream(FileState& f, ReadStream stream);
long readPosition(FileState& f);                   // position of the current read stream
void seekRead(FileState& f, long position);        // from the start of the file
void seekReadRelative(FileState& f, long offset);  // from the current position

// Read primitives on the current read stream. Past the end of the file: byte 0xFF, word 0xFFFF
// (the stream's end-of-file value), long and double from 0xFF bytes; readBytes leaves the
// rest of the destination as it was.
// The next count bytes of the current read stream when its buffer holds them all, else null
// (a closed stream holds no bytes); passHeld moves the stream past count of them.
inline const uint8_t* heldBytes(FileState& f, std::size_t count) {
    Stream& stream = f.readStreams[f.currentStream];
    return stream.length - stream.cursor >= count ? stream.buffer + stream.cursor : nullptr;
}
inline void passHeld(FileState& f, std::size_t count) { f.readStreams[f.currentStream].cursor += count; }
// True once a read of the current stream has found the end of the file (until the next seek).
inline bool readPastEnd(FileState& f) {
    const Stream& stream = f.readStreams[f.currentStream];
    return stream.atEnd && stream.cursor == stream.length;
}
void readNumberAtEnd(FileState& f, void* value, std::size_t size);  // the number the buffer does not hold
template <typename T> inline T readNumber(FileState& f) {
    T value;
    if (const uint8_t* held = heldBytes(f, sizeof value)) {
        std::memcpy(&value, held, sizeof value);
        passHeld(f, sizeof value);
        return value;
    }
    readNumberAtEnd(f, &value, sizeof value);
    return value;
}
inline uint8_t readByte(FileState& f) { return readNumber<uint8_t>(f); }
inline uint16_t readWord(FileState& f) { return readNumber<uint16_t>(f); }
inline uint32_t readLong(FileState& f) { return readNumber<uint32_t>(f); }
void readBytes(FileState& f, void* destination, std::size_t count);

// Reads count bytes (at most kReadBufferSize) of the current read stream into readBuffer, zeros
// after them, and sets the cursor to 0. Returns the count taken. Only the bytes that the last
// read filled are cleared: the zeros hold while nothing else writes into readBuffer.
std::size_t readIntoBuffer(FileState& f, std::size_t count);
// Take primitives on readBuffer at readCursor; past the end of the buffer they yield zeros and
// never move the cursor beyond it.
void takeBytesAtEnd(FileState& f, void* destination, std::size_t count);  // the part past the end
inline void takeBytes(FileState& f, void* destination, std::size_t count) {
    if (f.readCursor + count > kReadBufferSize) {
        takeBytesAtEnd(f, destination, count);
        return;
    }
    std::memcpy(destination, f.readBuffer + f.readCursor, count);
    f.readCursor += count;
}
template <typename T> inline T takeNumber(FileState& f) {
    T value;
    takeBytes(f, &value, sizeof value);
    return value;
}
inline uint8_t takeByte(FileState& f) { return takeNumber<uint8_t>(f); }
inline uint16_t takeWord(FileState& f) { return takeNumber<uint16_t>(f); }
inline uint32_t takeLong(FileState& f) { return takeNumber<uint32_t>(f); }
inline double takeDouble(FileState& f) { return takeNumber<double>(f); }
// A 16-bit length n, then n bytes: stored in destination with a terminating zero, cut to
// capacity - 1 characters; the cursor moves by 2 + n.
void takeString(FileState& f, char* destination, std::size_t capacity);
// True when the takes since the last readIntoBuffer asked for bytes beyond the first size
// bytes of readBuffer (the fields taken run past the record they were read from).
bool takenBeyond(const FileState& f, std::size_t size);

// Write primitives on the output stream.
void writeLong(FileState& f, uint32_t value);
void writeZeros(FileState& f, std::size_t count);
void writeBytes(FileState& f, const void* bytes, std::size_t count);
long outputPosition(const FileState& f);
void seekOutput(FileState& f, long position);

void clearRecordBuffer(FileState& f);  // all 16384 bytes 0, recordPos 0
// Stores what fits of count bytes; nothing without a recordBuffer.
void appendBytesAtEnd(FileState& f, const void* bytes, std::size_t count);  // the part that fits
inline void appendBytes(FileState& f, const void* bytes, std::size_t count) {
    if (!f.recordBuffer || f.recordPos + count > kRecordBufferSize) {
        appendBytesAtEnd(f, bytes, count);
        return;
    }
    std::memcpy(f.recordBuffer + f.recordPos, bytes, count);
    f.recordPos = static_cast<uint16_t>(f.recordPos + count);
}
template <typename T> inline void appendNumber(FileState& f, T value) { appendBytes(f, &value, sizeof value); }
inline void appendByte(FileState& f, uint8_t value) { appendNumber(f, value); }
inline void appendWord(FileState& f, uint16_t value) { appendNumber(f, value); }
inline void appendLong(FileState& f, uint32_t value) { appendNumber(f, value); }
inline void appendDouble(FileState& f, double value) { appendNumber(f, value); }
void appendString(FileState& f, const char* text);  // 16-bit length, then the characters
void writeRecord(FileState& f);                     // writes recordBuffer[0, recordPos)

// Little-endian helpers for fixed byte images.
template <typename T> inline T numberAt(const uint8_t* bytes) {
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}
inline uint16_t wordAt(const uint8_t* bytes) { return numberAt<uint16_t>(bytes); }
inline uint32_t longAt(const uint8_t* bytes) { return numberAt<uint32_t>(bytes); }
inline void storeWord(uint8_t* bytes, uint16_t value) { std::memcpy(bytes, &value, sizeof value); }

}  // namespace revshift
