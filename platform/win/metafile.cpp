/*
 * Records, saves, loads and plays Windows metafiles, held in memory as a stream of 16-bit words
 * split into chunks. CreateMetaFile opens a recording, the object functions append to it through
 * appendRecord, and CloseMetaFile hands the finished metafile to the caller. The stream has no
 * META_EOF: writeDiskForm adds the header and that record on the way out, and SetMetaFileBits
 * checks and strips them on the way in. PlayMetaFile walks the same stream with a Player, which
 * rebuilds the object table slot by slot. Recorder and player must therefore choose slots by the
 * same rule, the lowest free one, or the recorded indexes would name the wrong objects.
 */
#include "platform/win/metafile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/output.h"
#include "platform/win/file.h"
#include "platform/win/gdi.h"
#include "platform/win/gdi_object.h"

namespace win {

namespace {

// The 18-byte metafile header, field by field (little-endian), walked by reader and writer.
enum HeaderField {
    mtType,
    mtHeaderSize,
    mtVersion,
    mtSize,
    mtNoObjects,
    mtMaxRecord,
    mtNoParameters
};
// Indexed by HeaderField, so order and length must match the enum. The widths add up to the
// header's size: 2 + 2 + 2 + 4 + 2 + 4 + 2 = 18 bytes.
constexpr int kHeaderFieldBytes[] = {2, 2, 2, 4, 2, 4, 2};
constexpr int kHeaderFields = 7;
using HeaderValues = DWORD[kHeaderFields];

// Shifts the bytes out lowest first, so the result does not depend on the machine's byte order:
// version 0x0300 in its two-byte field becomes 00 03. The caller provides room for 18 bytes.
void writeHeader(const HeaderValues v, unsigned char* out) {
    for (int f = 0; f < kHeaderFields; ++f)
        for (int b = 0; b < kHeaderFieldBytes[f]; ++b) *out++ = static_cast<unsigned char>(v[f] >> (8 * b));
}

// The inverse of writeHeader. It reads 18 bytes without a length check, so the caller must have
// checked the size first.
void readHeader(const unsigned char* in, HeaderValues v) {
    for (int f = 0; f < kHeaderFields; ++f) {
        v[f] = 0;
        for (int b = 0; b < kHeaderFieldBytes[f]; ++b) v[f] |= static_cast<DWORD>(*in++) << (8 * b);
    }
}

// Built from single bytes, so p needs no alignment and the host's byte order does not matter.
WORD wordAt(const unsigned char* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

// A record of three words: the size 3 as low and high word, then the function.
constexpr WORD kEofRecord[3] = {3, 0, META_EOF};

}  // namespace

// Chunks stay where they are once allocated, so growing copies no recorded words. Copies made by
// CopyMetaFile share the chunks, so appending is meant for a metafile that has not been copied
// yet.
void Metafile::append(WORD w) {
    // A new chunk is due when the next word would be the first of a chunk that does not exist yet;
    // this also covers the very first word, where words and chunks.size() are both 0.
    if (words % kChunkWords == 0 && words / kChunkWords == chunks.size())
        chunks.push_back(std::shared_ptr<WORD[]>(new WORD[kChunkWords]));
    chunks[words / kChunkWords][words % kChunkWords] = w;
    ++words;
}

void Metafile::appendRecord(WORD function, const short* params, std::size_t count) {
    // The size counts words and includes the record's own three (two of size, one of function):
    // two parameters give 5, stored as 5, 0.
    const DWORD size = static_cast<DWORD>(3 + count);
    append(static_cast<WORD>(size & 0xFFFF));
    append(static_cast<WORD>(size >> 16));
    append(function);
    for (std::size_t i = 0; i < count; ++i) append(static_cast<WORD>(params[i]));
    // The largest record goes into the file header, so it is kept up to date here; append alone
    // does not touch it.
    if (size > maxRecord) maxRecord = size;
}

namespace {

// Does not own the contexts. CreateMetaFile adds one and CloseMetaFile takes it out before
// deleting it, so recordDeleteObject can walk the list without meeting a deleted context.
std::vector<HDC> recordingContexts;  // open recordings

// The object records' parameters, walked by the recorder and the player. A pen: style, width
// (x and an unused y), colour; a brush: style, colour, hatch; a font: five words, eight bytes,
// the face name in LF_FACESIZE bytes.
constexpr int LOGFONT::*kFontWords[] = {&LOGFONT::height, &LOGFONT::width, &LOGFONT::escapement,
                                        &LOGFONT::orientation, &LOGFONT::weight};
// The order here is the byte order in the record; fontByte and fontOf both index this table, so
// reordering it changes the format in both directions.
constexpr unsigned char LOGFONT::*kFontBytes[] = {&LOGFONT::italic, &LOGFONT::underline,
                                                  &LOGFONT::strikeOut, &LOGFONT::charSet,
                                                  &LOGFONT::outPrecision, &LOGFONT::clipPrecision,
                                                  &LOGFONT::quality, &LOGFONT::pitchAndFamily};
// 5 words plus (8 + 32) / 2 = 20 words of packed bytes: 25 parameters.
constexpr std::size_t kFontParams = std::size(kFontWords) + (std::size(kFontBytes) + LF_FACESIZE) / 2;
constexpr std::size_t kPenParams = 5;

short lowWord(COLORREF c) { return static_cast<short>(c & 0xFFFF); }
short highWord(COLORREF c) { return static_cast<short>(c >> 16); }
// The casts to WORD stop sign extension: a low word of 0x80FF arrives as a negative short and
// would otherwise set the upper 16 bits of the colour.
COLORREF colorOf(short low, short high) {
    return static_cast<WORD>(low) | (static_cast<COLORREF>(static_cast<WORD>(high)) << 16);
}

// The byte i of a font record's byte part (its flag bytes, then the face name).
unsigned char fontByte(const LOGFONT& f, std::size_t i) {
    return i < std::size(kFontBytes) ? f.*kFontBytes[i] : static_cast<unsigned char>(f.faceName[i - std::size(kFontBytes)]);
}

// Returns the parameters of the object's create record, with numbers cut to 16 bits. What is
// neither pen nor brush is taken for a font, so a bitmap must not be passed.
std::vector<short> objectParams(const GdiObject& o) {
    if (o.kind == GdiObject::Pen) return {static_cast<short>(o.pen.style), static_cast<short>(o.pen.width), 0, lowWord(o.pen.color), highWord(o.pen.color)};
    if (o.kind == GdiObject::Brush) return {static_cast<short>(o.brush.style), lowWord(o.brush.color), highWord(o.brush.color), 0};
    std::vector<short> params;
    for (int LOGFONT::*field : kFontWords) params.push_back(static_cast<short>(o.font.*field));
    // Two bytes go into one word, the lower-numbered one in the low half; 40 bytes make 20 words.
    for (std::size_t i = 0; i < std::size(kFontBytes) + LF_FACESIZE; i += 2)
        params.push_back(static_cast<short>(fontByte(o.font, i) | (fontByte(o.font, i + 1) << 8)));
    return params;
}

// Undoes objectParams for a font and reads kFontParams words, which the caller must supply; the
// minimum in kPlayed ensures that during playback.
LOGFONT fontOf(const short* params) {
    LOGFONT f;
    for (std::size_t i = 0; i < std::size(kFontWords); ++i) f.*kFontWords[i] = params[i];
    for (std::size_t i = 0; i < std::size(kFontBytes) + LF_FACESIZE; ++i) {
        // Byte 9, for example, is the high half of word 5 + 4 = 9, and lands in faceName[9 - 8],
        // the second character.
        const auto byte = static_cast<unsigned char>(static_cast<WORD>(params[std::size(kFontWords) + i / 2]) >> (8 * (i % 2)));
        if (i < std::size(kFontBytes)) f.*kFontBytes[i] = byte;
        else f.faceName[i - std::size(kFontBytes)] = static_cast<char>(byte);
    }
    // A name in a file may fill its 32 bytes without a terminator; the last one is given up so
    // that faceName is a valid C string.
    f.faceName[LF_FACESIZE - 1] = '\0';
    return f;
}

WORD createFunction(GdiObject::Kind kind) {
    return kind == GdiObject::Pen ? META_CREATEPENINDIRECT : kind == GdiObject::Brush ? META_CREATEBRUSHINDIRECT
                                                                                      : META_CREATEFONTINDIRECT;
}

}  // namespace

// Needs a context that is recording and a non-null object. The table maps handles to slots, so
// selecting the same object again records just the selection.
void recordSelectObject(HDC dc, HGDIOBJ object) {
    Metafile& mf = *dc->recording;
    auto slot = std::find(mf.table.begin(), mf.table.end(), object);
    if (slot == mf.table.end()) {
        const std::vector<short> params = objectParams(*object);
        mf.appendRecord(createFunction(object->kind), params.data(), params.size());
        // Player::create fills slots the same way. With A in slot 0 and B in slot 1, deleting A
        // and then selecting C puts C in slot 0, both here and in playback.
        slot = std::find(mf.table.begin(), mf.table.end(), nullptr);  // the lowest free slot
        if (slot == mf.table.end()) slot = mf.table.insert(mf.table.end(), nullptr);
        *slot = object;
        // The high-water mark of the table, not the number of creations: A, B, then C in A's old
        // slot gives 2. Playback uses it as the table's starting size.
        mf.objects = std::max(mf.objects, static_cast<WORD>(mf.table.size()));
    }
    const short index = static_cast<short>(slot - mf.table.begin());
    mf.appendRecord(META_SELECTOBJECT, &index, 1);
}

// Compares handles without looking into the object. Emptying the slot matters because a later
// object may get the same address and would be mistaken for one already created.
void recordDeleteObject(HGDIOBJ object) {
    for (HDC dc : recordingContexts) {
        // Done even when the object is not in this recording's table, so the context does not keep
        // a handle to a deleted object; nullptr means the stock object.
        for (HGDIOBJ* selected : {&dc->pen, &dc->brush, &dc->font})
            if (*selected == object) *selected = nullptr;
        Metafile& mf = *dc->recording;
        const auto slot = std::find(mf.table.begin(), mf.table.end(), object);
        if (slot == mf.table.end()) continue;
        const short index = static_cast<short>(slot - mf.table.begin());
        mf.appendRecord(META_DELETEOBJECT, &index, 1);
        *slot = nullptr;
    }
}

// Records in memory only, so a file name is refused with nullptr; CopyMetaFile is the way to a
// file. The new metafile belongs to the context until CloseMetaFile.
HDC CreateMetaFile(const char* fileName) {
    if (fileName) return nullptr;
    HDC dc = CreateSurfaceDC(nullptr);
    dc->recording = new Metafile;
    recordingContexts.push_back(dc);
    return dc;
}

// Ends the recording and passes the metafile to the caller, who releases it with DeleteMetaFile.
// The context is gone afterwards; one that is not recording is left alone and gives nullptr.
HMETAFILE CloseMetaFile(HDC dc) {
    if (!dc || !dc->recording) return nullptr;
    recordingContexts.erase(std::remove(recordingContexts.begin(), recordingContexts.end(), dc), recordingContexts.end());
    HMETAFILE mf = dc->recording;
    // The handles served to find slots while recording; the records and the objects count are
    // enough for playback.
    mf->table.clear();
    dc->recording = nullptr;
    DeleteDC(dc);
    return mf;
}

// Frees this handle's metafile; chunks shared with a copy live on until the last metafile holding
// them is deleted.
BOOL DeleteMetaFile(HMETAFILE mf) {
    if (!mf) return 0;
    delete mf;
    return 1;
}

namespace {

// The disk form piece by piece (header, records a chunk at a time, META_EOF) to `out`, which
// returns 0 or an errno value.
int writeDiskForm(HMETAFILE mf, const std::function<int(const unsigned char*, std::size_t)>& out) {
    unsigned char header[kMetaHeaderBytes];
    // The file size is in words: 9 for the header, the records, and 3 for META_EOF. A metafile
    // with one five-word record gives 17 words, or 34 bytes.
    const HeaderValues values = {1, 9, 0x0300, static_cast<DWORD>(kMetaHeaderBytes / 2 + mf->words + 3),
                                 mf->objects, mf->maxRecord, 0};
    writeHeader(values, header);
    if (const int e = out(header, sizeof header)) return e;
    // One buffer serves all chunks, so `out` must finish with the bytes before it returns.
    std::vector<unsigned char> bytes(2 * Metafile::kChunkWords);
    auto put = [&bytes](const WORD* words, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            bytes[2 * i] = static_cast<unsigned char>(words[i]);
            bytes[2 * i + 1] = static_cast<unsigned char>(words[i] >> 8);
        }
        return 2 * n;
    };
    for (std::size_t c = 0; c * Metafile::kChunkWords < mf->words; ++c) {
        // Full chunks but for the last, which holds the remainder; an empty metafile skips the
        // loop and is written as header and META_EOF.
        const std::size_t n = std::min(Metafile::kChunkWords, mf->words - c * Metafile::kChunkWords);
        if (const int e = out(bytes.data(), put(mf->chunks[c].get(), n))) return e;
    }
    return out(bytes.data(), put(kEofRecord, 3));
}

// The bytes through the door's one writeAll.
int writeAll(int fd, const unsigned char* p, std::size_t size) {
    return dos::writeAll(fd, std::string_view(reinterpret_cast<const char*>(p), size));
}

}  // namespace

std::vector<unsigned char> GetMetaFileBits(HMETAFILE mf) {
    std::vector<unsigned char> bytes;
    bytes.reserve(kMetaHeaderBytes + 2 * (mf->words + 3));
    // The result can be ignored because this sink returns 0 each time.
    writeDiskForm(mf, [&bytes](const unsigned char* p, std::size_t n) {
        bytes.insert(bytes.end(), p, p + n);
        return 0;
    });
    return bytes;
}

// Accepts the disk form with or without a placeable header, whose contents are dropped. Returns a
// new metafile owned by the caller, or nullptr when the header or the chain of records is
// malformed; what follows META_EOF is ignored.
HMETAFILE SetMetaFileBits(const unsigned char* bytes, std::size_t size) {
    if (size >= kPlaceableHeaderBytes &&
        (wordAt(bytes) | (static_cast<DWORD>(wordAt(bytes + 2)) << 16)) == kPlaceableKey) {
        bytes += kPlaceableHeaderBytes;
        size -= kPlaceableHeaderBytes;
    }
    if (size < kMetaHeaderBytes) return nullptr;
    HeaderValues header;
    readHeader(bytes, header);
    if ((header[mtType] != 1 && header[mtType] != 2) || header[mtHeaderSize] != 9 ||
        (header[mtVersion] != 0x0100 && header[mtVersion] != 0x0300))
        return nullptr;
    // Every record lies within the file; the last one read is META_EOF.
    const std::size_t totalWords = (size - kMetaHeaderBytes) / 2;
    const unsigned char* records = bytes + kMetaHeaderBytes;
    std::size_t pos = 0;
    for (;;) {
        if (pos + 3 > totalWords) return nullptr;
        const DWORD recSize = wordAt(records + 2 * pos) | (static_cast<DWORD>(wordAt(records + 2 * pos + 2)) << 16);
        // A size below 3 could keep the loop from advancing. Comparing with totalWords - pos
        // cannot wrap, since pos + 3 <= totalWords was checked just before.
        if (recSize < 3 || recSize > totalWords - pos) return nullptr;
        if (wordAt(records + 2 * pos + 4) == META_EOF) break;
        pos += recSize;
    }
    auto* mf = new Metafile;
    // pos stands at META_EOF, so the copy stops just short of it and writeDiskForm can add its
    // own.
    for (std::size_t i = 0; i < pos; ++i) mf->append(wordAt(records + 2 * i));
    mf->objects = static_cast<WORD>(header[mtNoObjects]);
    // At least 3, the length of the META_EOF record.
    mf->maxRecord = header[mtMaxRecord] > 3 ? header[mtMaxRecord] : 3;
    return mf;
}

HMETAFILE GetMetaFile(const char* fileName) {
    // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO; the file type
    // check below then turns it down.
    const int fd = ::open(fileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        SetLastError(errno);
        return nullptr;
    }
    struct stat st {};
    std::vector<unsigned char> bytes;
    // Directories and other special files are refused before reading, as st_size tells the length
    // to read just for a regular file.
    int e = ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR
                                        : !S_ISREG(st.st_mode)  ? EINVAL
                                                                : 0;
    if (e == 0) {
        bytes.resize(static_cast<std::size_t>(st.st_size));
        std::size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            // A read of 0 before st_size bytes means the file became shorter after fstat, reported
            // as EIO.
            if (n <= 0) {
                e = n < 0 ? errno : EIO;
                break;
            }
            got += static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
    if (e != 0) {
        SetLastError(e);
        return nullptr;
    }
    HMETAFILE mf = SetMetaFileBits(bytes.data(), bytes.size());
    if (!mf) SetLastError(EILSEQ);
    return mf;
}

// A quick test on the first six bytes: the placeable key, or the type, header size and version
// that SetMetaFileBits accepts. The records are not checked, so loading may still fail; a file
// shorter than six bytes gives false.
bool looksLikeMetafile(const char* fileName) {
    const int fd = ::open(fileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    unsigned char head[6] = {};
    const bool read = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::read(fd, head, sizeof head) == sizeof head;
    ::close(fd);
    if (!read) return false;
    if ((wordAt(head) | (static_cast<DWORD>(wordAt(head + 2)) << 16)) == kPlaceableKey) return true;
    return (wordAt(head) == 1 || wordAt(head) == 2) && wordAt(head + 2) == 9 &&
           (wordAt(head + 4) == 0x0100 || wordAt(head + 4) == 0x0300);
}

int writeFileReplacing(const std::string& path, const void* bytes, std::size_t size) {
    return writeFileReplacing(path, [bytes, size](int fd) { return writeAll(fd, static_cast<const unsigned char*>(bytes), size); });
}

// Returns 0 or an error value. The output is committed when `write` returned 0 and abandoned
// otherwise, with the error of `write` passed on; if opening fails, `write` is not called.
int writeFileReplacing(const std::string& path, const std::function<int(int fd)>& write) {
    dos::Output file;
    int e = dos::openOutput(path, {}, file);
    if (e == 0) {
        e = write(file.fd);
        if (e == 0) e = dos::commitOutput(file);
        else dos::abandonOutput(file);
    }
    return e;
}

// With a file name it writes the file and still returns a new handle in memory, which the caller
// must delete as well. If writing fails there is no copy, and the error is in SetLastError.
HMETAFILE CopyMetaFile(HMETAFILE mf, const char* fileName) {
    if (!mf) return nullptr;
    if (fileName) {
        const int e = writeFileReplacing(fileName, [mf](int fd) {
            return writeDiskForm(mf, [fd](const unsigned char* p, std::size_t n) { return writeAll(fd, p, n); });
        });
        if (e != 0) {
            SetLastError(e);
            return nullptr;
        }
    }
    return new Metafile(*mf);  // shares the chunks
}

// ---- playing ----

namespace {

// The metafile's object table while it plays: a pen, brush or font, or a slot taken by an
// object that is not drawn with here (palette, region, pattern brush).
struct ObjectSlot {
    // Separate from object: a slot can be taken while object is null, and it must not be handed
    // out again until its delete record.
    bool used = false;
    HGDIOBJ object = nullptr;
};

struct Player {
    HDC dc;
    HMETAFILE mf;
    std::vector<ObjectSlot> table;
    // Indexed by GdiObject::Kind, so Pen is 0, Brush 1, Bitmap 2 and Font 3. An entry stays null
    // until an object of its kind is first selected.
    HGDIOBJ original[4] = {};  // by kind: the context's own pen, brush, (bitmap), font
    COLORREF textColor;
    UINT textAlign;
    int bkMode;
    std::vector<POINT> points;
    std::vector<short> words;
    std::string text;

    // Parameters start after the record's three words of size and function; i is not checked here,
    // so callers stay below the record's parameter count.
    short param(std::size_t recordStart, std::size_t i) const {
        return static_cast<short>(mf->word(recordStart + 3 + i));
    }
    const short* paramWords(std::size_t recordStart, std::size_t count) {
        words.resize(count);
        for (std::size_t i = 0; i < count; ++i) words[i] = param(recordStart, i);
        return words.data();
    }
    // Takes the lowest free slot, as the recorder did, and grows the table when the header
    // announced too few objects. A null object still takes a slot: a palette in slot 1 keeps the
    // next pen in slot 2, where the select records expect it.
    void create(HGDIOBJ object) {
        std::size_t i = 0;
        while (i < table.size() && table[i].used) ++i;
        if (i == table.size()) table.emplace_back();
        table[i] = ObjectSlot{true, object};
    }
    void select(std::size_t i) {
        if (i >= table.size() || !table[i].object) return;
        HGDIOBJ old = SelectObject(dc, table[i].object);
        HGDIOBJ& kept = original[table[i].object->kind];
        // Just the first replaced object is the context's own. After pens A and B are selected in
        // turn, the second call returns A, which must not overwrite it.
        if (!kept) kept = old;
    }
    // The context's own objects and text settings again.
    void restoreOriginals() {
        for (HGDIOBJ o : original)
            if (o) SelectObject(dc, o);
        dc->textColor = textColor;
        dc->textAlign = textAlign;
        dc->bkMode = bkMode;
    }
    // Frees the slot for a later create. The object is deleted here, as the player owns what its
    // records created.
    void remove(std::size_t i) {
        if (i >= table.size() || !table[i].used) return;
        if (HGDIOBJ object = table[i].object) {
            HGDIOBJ selected[4] = {dc->pen, dc->brush, nullptr, dc->font};
            // An object still selected is first replaced by the context's own, so the context is
            // not left with a deleted handle.
            if (selected[object->kind] == object) SelectObject(dc, original[object->kind]);
            DeleteObject(object);
        }
        table[i] = ObjectSlot{};
    }
    // A point list record: count, then x, y pairs; false when it claims more than it holds.
    bool pointList(std::size_t start, std::size_t params) {
        if (params < 1) return false;
        const auto count = static_cast<std::size_t>(static_cast<WORD>(param(start, 0)));
        // Three points need 1 + 2 * 3 = 7 parameters. The count is read as unsigned, so it is at
        // most 65535 and the sum cannot overflow.
        if (1 + 2 * count > params) return false;
        points.resize(count);
        for (std::size_t k = 0; k < count; ++k)
            points[k] = POINT{param(start, 1 + 2 * k), param(start, 2 + 2 * k)};
        return true;
    }
    // TEXTOUT: count, the bytes, y, x; false when it claims more than it holds.
    void textOut(std::size_t start, std::size_t params) {
        const auto count = static_cast<std::size_t>(static_cast<WORD>(param(start, 0)));
        const std::size_t textWords = (count + 1) / 2;
        // For 5 bytes: textWords is 3, the text lies in parameters 1 to 3, y in 4 and x in 5, so 6
        // parameters are needed. With an odd count the last high byte is padding.
        if (1 + textWords + 2 > params) return;
        text.resize(count);
        for (std::size_t i = 0; i < count; ++i)
            text[i] = static_cast<char>(static_cast<WORD>(param(start, 1 + i / 2)) >> (8 * (i % 2)));
        TextOut(dc, param(start, 2 + textWords), param(start, 1 + textWords), text.data(), static_cast<int>(count));
    }
    void play(std::size_t start, WORD function, std::size_t params);
};

// Records played and the parameter words each needs at least; anything else is skipped.
struct PlayedRecord {
    WORD function;
    std::size_t minParams;
};
// These minimums let Player::play read fixed parameters without checking. Point lists and text
// also depend on their count, which pointList and textOut check themselves.
constexpr PlayedRecord kPlayed[] = {
    {META_MOVETO, 2},
    {META_LINETO, 2},
    {META_POLYLINE, 1},
    {META_POLYGON, 1},
    {META_SETWINDOWEXT, 2},
    {META_SETWINDOWORG, 2},
    {META_SETMAPMODE, 1},
    {META_CREATEPENINDIRECT, kPenParams},
    {META_SELECTOBJECT, 1},
    {META_DELETEOBJECT, 1},
    {META_CREATEBRUSHINDIRECT, 3},
    {META_CREATEFONTINDIRECT, kFontParams},
    {META_CREATEPALETTE, 0},
    {META_CREATEPATTERNBRUSH, 0},
    {META_DIBCREATEPATTERNBRUSH, 0},
    {META_CREATEREGION, 0},
    {META_ARC, 8},
    {META_ELLIPSE, 4},
    {META_TEXTOUT, 3},
    {META_SETTEXTCOLOR, 2},
    {META_SETTEXTALIGN, 1},
    {META_SETBKMODE, 1},
};

void Player::play(std::size_t s, WORD function, std::size_t params) {
    switch (function) {
        // Records hold the parameters in reverse order of the call, y before x; the Arc case shows
        // it in full, from parameter 7 down to 0.
        case META_MOVETO: MoveTo(dc, param(s, 1), param(s, 0)); break;
        case META_LINETO: LineTo(dc, param(s, 1), param(s, 0)); break;
        case META_POLYLINE:
            if (pointList(s, params)) Polyline(dc, points.data(), static_cast<int>(points.size()));
            break;
        case META_POLYGON:
            if (pointList(s, params)) Polygon(dc, points.data(), static_cast<int>(points.size()));
            break;
        case META_ARC:
            Arc(dc, param(s, 7), param(s, 6), param(s, 5), param(s, 4), param(s, 3), param(s, 2), param(s, 1), param(s, 0));
            break;
        case META_ELLIPSE: Ellipse(dc, param(s, 3), param(s, 2), param(s, 1), param(s, 0)); break;
        case META_TEXTOUT: textOut(s, params); break;
        case META_SETTEXTCOLOR: SetTextColor(dc, colorOf(param(s, 0), param(s, 1))); break;
        case META_SETTEXTALIGN: SetTextAlign(dc, static_cast<WORD>(param(s, 0))); break;
        case META_SETBKMODE: SetBkMode(dc, param(s, 0)); break;
        case META_SETWINDOWEXT: SetWindowExt(dc, param(s, 1), param(s, 0)); break;
        case META_SETWINDOWORG: SetWindowOrg(dc, param(s, 1), param(s, 0)); break;
        case META_SETMAPMODE: SetMapMode(dc, param(s, 0)); break;
        // The low four bits of the style are used, and parameter 2, the unused y of the width, is
        // skipped.
        case META_CREATEPENINDIRECT: create(CreatePen(param(s, 0) & 0x0F, param(s, 1), colorOf(param(s, 3), param(s, 4)))); break;
        case META_CREATEBRUSHINDIRECT:
            create(CreateBrushIndirect(LOGBRUSH{static_cast<WORD>(param(s, 0)), colorOf(param(s, 1), param(s, 2))}));
            break;
        case META_CREATEFONTINDIRECT: create(CreateFontIndirect(fontOf(paramWords(s, kFontParams)))); break;
        // Through WORD, so an index above 32767, stored as a negative short, comes back as it was.
        case META_SELECTOBJECT: select(static_cast<WORD>(param(s, 0))); break;
        case META_DELETEOBJECT: remove(static_cast<WORD>(param(s, 0))); break;
        // Reached by the rows of kPlayed without a case above: palette, pattern brushes and
        // region. A new row needs its own case, or it would take a slot and shift later indexes.
        default: create(nullptr); break;  // the other object records: a slot taken
    }
}

}  // namespace

// Returns 1 even if a bad record size ends playback early. Objects and text settings are put back
// afterwards, but the mapping and current position stay as the records left them.
BOOL PlayMetaFile(HDC dc, HMETAFILE mf) {
    if (!dc || !mf) return 0;
    // The values follow the order of Player's members, and the text settings are taken before a
    // record can change them.
    Player player{dc, mf, std::vector<ObjectSlot>(mf->objects), {}, dc->textColor, dc->textAlign, dc->bkMode, {}, {}, {}};
    std::size_t pos = 0;
    while (pos + 3 <= mf->words) {
        const DWORD size = mf->word(pos) | (static_cast<DWORD>(mf->word(pos + 1)) << 16);
        // A bad size leaves no way to find the next record, so playback stops, but the cleanup
        // below still runs.
        if (size < 3 || size > mf->words - pos) break;
        const WORD function = mf->word(pos + 2);
        for (const PlayedRecord& r : kPlayed)
            if (r.function == function && size - 3 >= r.minParams) player.play(pos, function, size - 3);
        pos += size;
    }
    // Before the removals, so that the context has let go of the player's objects when they are
    // deleted. The loop then deletes those for which no delete record came.
    player.restoreOriginals();
    for (std::size_t i = 0; i < player.table.size(); ++i) player.remove(i);
    return 1;
}

}  // namespace win
