// The drawing file layer: the three read streams of the input, the output stream, the record
// buffers and the primitives on them. What the bytes mean is for the header, tables and entities.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace revshift {

// Opening, closing, finishing. Results 1 or 0.
// The output is created or truncated; a symbolic link there is refused, not followed.
int openOutputDrawing(const char* path, std::size_t bufferSize);
// The input must be a regular file (a FIFO is refused without waiting for a writer).
int openInputDrawing(const char* path, std::size_t mainBufferSize, std::size_t blockBufferSize,
                     std::size_t extrasBufferSize);
void closeInputDrawing();
// Flushes and closes the output and releases recordBuffer.
// 1, or 0 when any write to the output failed since it was opened (outputErrorCause says why).
int finishOutputDrawing();
// Closes the output as it stands, without its file header, and releases recordBuffer.
void discardOutputDrawing();
// The errno value of the first failed write or seek of the output, 0 when none failed.
int outputErrorCause();
// True once a read of the input since it was opened asked for bytes beyond the end of the
// file: some section, list or table of it runs past the end.
bool inputEndedEarly();
// The errno value of the first failed read of the input since it was opened, 0 when none
// failed. What a failed read did not deliver counts as past the end of the file.
int inputErrorCause();
// The length of the input file; false when it cannot be told.
bool inputFileLength(uint64_t& length);

// The three read streams of the input and the current one.
enum ReadStream : int { mainStream, extrasStream, blockStream };
void selectReadStream(ReadStream stream);
long readPosition();                 // position of the current read stream
void seekRead(long position);        // from the start of the file
void seekReadRelative(long offset);  // from the current position

// A stream with a buffer of our own over an unbuffered stdio stream: a refill or a flush is
// one call of the stream library for a whole buffer, and a seek of a read stream that lands in
// the bytes it holds moves no file position. The file stands at start + length. Only the file
// layer changes a stream; the read primitives below take their usual case inline.
struct Stream {
    std::FILE* file = nullptr;
    uint8_t* buffer = nullptr;
    std::size_t size = 0;     // capacity of buffer
    std::size_t length = 0;   // bytes held: read ahead, or written and not yet flushed
    std::size_t cursor = 0;   // next byte of a read stream
    long start = 0;           // file position of buffer[0]
    bool atEnd = false;       // the file has no bytes after the buffer (until the next seek)
};
extern Stream readStreams[3];
extern ReadStream currentStream;

// Read primitives on the current read stream. Past the end of the file: byte 0xFF, word 0xFFFF
// (the stream's end-of-file value), long and double from 0xFF bytes; readBytes leaves the
// rest of the destination as it was.
// The next count bytes of the current read stream when its buffer holds them all, else null
// (a closed stream holds no bytes); passHeld moves the stream past count of them.
inline const uint8_t* heldBytes(std::size_t count) {
    Stream& stream = readStreams[currentStream];
    return stream.length - stream.cursor >= count ? stream.buffer + stream.cursor : nullptr;
}
inline void passHeld(std::size_t count) { readStreams[currentStream].cursor += count; }
// True once a read of the current stream has found the end of the file (until the next seek).
inline bool readPastEnd() {
    const Stream& stream = readStreams[currentStream];
    return stream.atEnd && stream.cursor == stream.length;
}
void readNumberAtEnd(void* value, std::size_t size);   // the number the buffer does not hold
template <typename T> inline T readNumber() {
    T value;
    if (const uint8_t* held = heldBytes(sizeof value)) {
        std::memcpy(&value, held, sizeof value);
        passHeld(sizeof value);
        return value;
    }
    readNumberAtEnd(&value, sizeof value);
    return value;
}
inline uint8_t readByte() { return readNumber<uint8_t>(); }
inline uint16_t readWord() { return readNumber<uint16_t>(); }
inline uint32_t readLong() { return readNumber<uint32_t>(); }
void readBytes(void* destination, std::size_t count);

// readBuffer: one table record or one entity body, with the read cursor of the take primitives.
constexpr std::size_t readBufferSize = 1280;
extern uint8_t readBuffer[readBufferSize];
extern std::size_t readCursor;
// Reads count bytes (at most readBufferSize) of the current read stream into readBuffer, zeros
// after them, and sets the cursor to 0. Returns the count taken. Only the bytes that the last
// read filled are cleared: the zeros hold while nothing else writes into readBuffer.
std::size_t readIntoBuffer(std::size_t count);
// Take primitives on readBuffer at readCursor; past the end of the buffer they yield zeros and
// never move the cursor beyond it.
void takeBytesAtEnd(void* destination, std::size_t count);   // the part past the end
inline void takeBytes(void* destination, std::size_t count) {
    if (readCursor + count > readBufferSize) {
        takeBytesAtEnd(destination, count);
        return;
    }
    std::memcpy(destination, readBuffer + readCursor, count);
    readCursor += count;
}
template <typename T> inline T takeNumber() {
    T value;
    takeBytes(&value, sizeof value);
    return value;
}
inline uint8_t takeByte() { return takeNumber<uint8_t>(); }
inline uint16_t takeWord() { return takeNumber<uint16_t>(); }
inline uint32_t takeLong() { return takeNumber<uint32_t>(); }
inline double takeDouble() { return takeNumber<double>(); }
// A 16-bit length n, then n bytes: stored in destination with a terminating zero, cut to
// capacity - 1 characters; the cursor moves by 2 + n.
void takeString(char* destination, std::size_t capacity);
// True when the takes since the last readIntoBuffer asked for bytes beyond the first size
// bytes of readBuffer (the fields taken run past the record they were read from).
bool takenBeyond(std::size_t size);

// Write primitives on the output stream.
void writeLong(uint32_t value);
void writeZeros(std::size_t count);
void writeBytes(const void* bytes, std::size_t count);
long outputPosition();
void seekOutput(long position);

// recordBuffer: each output record is composed from position 0 and written whole.
constexpr std::size_t recordBufferSize = 16384;
extern uint8_t* recordBuffer;
extern uint16_t recordPos;
void clearRecordBuffer();                   // all 16384 bytes 0, recordPos 0
// Stores what fits of count bytes; nothing without a recordBuffer.
void appendBytesAtEnd(const void* bytes, std::size_t count);   // the part that fits
inline void appendBytes(const void* bytes, std::size_t count) {
    if (!recordBuffer || recordPos + count > recordBufferSize) {
        appendBytesAtEnd(bytes, count);
        return;
    }
    std::memcpy(recordBuffer + recordPos, bytes, count);
    recordPos = static_cast<uint16_t>(recordPos + count);
}
template <typename T> inline void appendNumber(T value) { appendBytes(&value, sizeof value); }
inline void appendByte(uint8_t value) { appendNumber(value); }
inline void appendWord(uint16_t value) { appendNumber(value); }
inline void appendLong(uint32_t value) { appendNumber(value); }
inline void appendDouble(double value) { appendNumber(value); }
void appendString(const char* text);        // 16-bit length, then the characters
void writeRecord();                         // writes recordBuffer[0, recordPos)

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
