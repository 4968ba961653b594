#include "platform/win/metafile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos/output.h"
#include "platform/win/file.h"
#include "platform/win/gdi.h"
#include "platform/win/gdi_object.h"

namespace win {

namespace {

// The 18-byte metafile header, field by field (little-endian), walked by reader and writer.
enum HeaderField { mtType, mtHeaderSize, mtVersion, mtSize, mtNoObjects, mtMaxRecord, mtNoParameters };
constexpr int kHeaderFieldBytes[] = {2, 2, 2, 4, 2, 4, 2};
constexpr int kHeaderFields = 7;
using HeaderValues = DWORD[kHeaderFields];

void writeHeader(const HeaderValues v, unsigned char* out) {
    for (int f = 0; f < kHeaderFields; ++f)
        for (int b = 0; b < kHeaderFieldBytes[f]; ++b) *out++ = static_cast<unsigned char>(v[f] >> (8 * b));
}

void readHeader(const unsigned char* in, HeaderValues v) {
    for (int f = 0; f < kHeaderFields; ++f) {
        v[f] = 0;
        for (int b = 0; b < kHeaderFieldBytes[f]; ++b) v[f] |= static_cast<DWORD>(*in++) << (8 * b);
    }
}

WORD wordAt(const unsigned char* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

constexpr WORD kEofRecord[3] = {3, 0, META_EOF};

}  // namespace

void Metafile::append(WORD w) {
    if (words % kChunkWords == 0 && words / kChunkWords == chunks.size())
        chunks.push_back(std::shared_ptr<WORD[]>(new WORD[kChunkWords]));
    chunks[words / kChunkWords][words % kChunkWords] = w;
    ++words;
}

void Metafile::appendRecord(WORD function, const short* params, std::size_t count) {
    const DWORD size = static_cast<DWORD>(3 + count);
    append(static_cast<WORD>(size & 0xFFFF));
    append(static_cast<WORD>(size >> 16));
    append(function);
    for (std::size_t i = 0; i < count; ++i) append(static_cast<WORD>(params[i]));
    if (size > maxRecord) maxRecord = size;
}

HDC CreateMetaFile(const char* fileName) {
    if (fileName) return nullptr;
    HDC dc = CreateSurfaceDC(nullptr);
    dc->recording = new Metafile;
    return dc;
}

HMETAFILE CloseMetaFile(HDC dc) {
    if (!dc || !dc->recording) return nullptr;
    HMETAFILE mf = dc->recording;
    dc->recording = nullptr;
    DeleteDC(dc);
    return mf;
}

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
    const HeaderValues values = {1, 9, 0x0300, static_cast<DWORD>(kMetaHeaderBytes / 2 + mf->words + 3),
                                 mf->objects, mf->maxRecord, 0};
    writeHeader(values, header);
    if (const int e = out(header, sizeof header)) return e;
    std::vector<unsigned char> bytes(2 * Metafile::kChunkWords);
    auto put = [&bytes](const WORD* words, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            bytes[2 * i] = static_cast<unsigned char>(words[i]);
            bytes[2 * i + 1] = static_cast<unsigned char>(words[i] >> 8);
        }
        return 2 * n;
    };
    for (std::size_t c = 0; c * Metafile::kChunkWords < mf->words; ++c) {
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
    writeDiskForm(mf, [&bytes](const unsigned char* p, std::size_t n) {
        bytes.insert(bytes.end(), p, p + n);
        return 0;
    });
    return bytes;
}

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
        if (recSize < 3 || recSize > totalWords - pos) return nullptr;
        if (wordAt(records + 2 * pos + 4) == META_EOF) break;
        pos += recSize;
    }
    auto* mf = new Metafile;
    for (std::size_t i = 0; i < pos; ++i) mf->append(wordAt(records + 2 * i));
    mf->objects = static_cast<WORD>(header[mtNoObjects]);
    mf->maxRecord = header[mtMaxRecord] > 3 ? header[mtMaxRecord] : 3;
    return mf;
}

HMETAFILE GetMetaFile(const char* fileName) {
    const int fd = ::open(fileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        SetLastError(errno);
        return nullptr;
    }
    struct stat st {};
    std::vector<unsigned char> bytes;
    int e = ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : !S_ISREG(st.st_mode) ? EINVAL : 0;
    if (e == 0) {
        bytes.resize(static_cast<std::size_t>(st.st_size));
        std::size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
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

int writeFileReplacing(const std::string& path, const std::function<int(int fd)>& write) {
    dos::Output file;
    int e = dos::openOutput(path, {}, file);
    if (e == 0) {
        e = write(file.fd);
        if (e == 0) e = dos::commitOutput(file);
        else dos::abandonOutput(file);
    }
    // The causes of the file layer as errno values, for the messages that name them.
    switch (e) {
    case dos::errSymbolicLink: return ELOOP;
    case dos::errNotRegularFile: return EINVAL;
    case dos::errInUse: return EBUSY;
    case dos::errStickyFolder: return EPERM;
    default: return e;
    }
}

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

// The metafile's object table while it plays: a pen or brush, or a slot taken by an object
// that is not drawn with here (font, palette, region, pattern brush).
struct ObjectSlot {
    bool used = false;
    HGDIOBJ object = nullptr;
};

struct Player {
    HDC dc;
    HMETAFILE mf;
    std::vector<ObjectSlot> table;
    HGDIOBJ originalPen = nullptr;
    HGDIOBJ originalBrush = nullptr;
    std::vector<POINT> points;

    short param(std::size_t recordStart, std::size_t i) const {
        return static_cast<short>(mf->word(recordStart + 3 + i));
    }
    void create(HGDIOBJ object) {
        std::size_t i = 0;
        while (i < table.size() && table[i].used) ++i;
        if (i == table.size()) table.emplace_back();
        table[i] = ObjectSlot{true, object};
    }
    void select(std::size_t i) {
        if (i >= table.size() || !table[i].object) return;
        const bool brush = table[i].object->kind == GdiObject::Brush;
        HGDIOBJ old = SelectObject(dc, table[i].object);
        HGDIOBJ& original = brush ? originalBrush : originalPen;
        if (!original) original = old;
    }
    // The context's own pen and brush again.
    void restoreOriginals() {
        if (originalPen) SelectObject(dc, originalPen);
        if (originalBrush) SelectObject(dc, originalBrush);
    }
    void remove(std::size_t i) {
        if (i >= table.size() || !table[i].used) return;
        if (HGDIOBJ object = table[i].object) {
            if (dc->pen == object) SelectObject(dc, originalPen);
            if (dc->brush == object) SelectObject(dc, originalBrush);
            DeleteObject(object);
        }
        table[i] = ObjectSlot{};
    }
    // A point list record: count, then x, y pairs; false when it claims more than it holds.
    bool pointList(std::size_t start, std::size_t params) {
        if (params < 1) return false;
        const auto count = static_cast<std::size_t>(static_cast<WORD>(param(start, 0)));
        if (1 + 2 * count > params) return false;
        points.resize(count);
        for (std::size_t k = 0; k < count; ++k)
            points[k] = POINT{param(start, 1 + 2 * k), param(start, 2 + 2 * k)};
        return true;
    }
    void play(std::size_t start, WORD function, std::size_t params);
};

// Records played and the parameter words each needs at least; anything else is skipped.
struct PlayedRecord {
    WORD function;
    std::size_t minParams;
};
constexpr PlayedRecord kPlayed[] = {
    {META_MOVETO, 2},          {META_LINETO, 2},          {META_POLYLINE, 1},
    {META_POLYGON, 1},         {META_SETWINDOWEXT, 2},    {META_SETWINDOWORG, 2},
    {META_SETMAPMODE, 1},      {META_CREATEPENINDIRECT, 5}, {META_SELECTOBJECT, 1},
    {META_DELETEOBJECT, 1},    {META_CREATEBRUSHINDIRECT, 3}, {META_CREATEFONTINDIRECT, 0},
    {META_CREATEPALETTE, 0},   {META_CREATEPATTERNBRUSH, 0}, {META_DIBCREATEPATTERNBRUSH, 0},
    {META_CREATEREGION, 0},
};

void Player::play(std::size_t s, WORD function, std::size_t params) {
    switch (function) {
        case META_MOVETO: MoveTo(dc, param(s, 1), param(s, 0)); break;
        case META_LINETO: LineTo(dc, param(s, 1), param(s, 0)); break;
        case META_POLYLINE:
            if (pointList(s, params)) Polyline(dc, points.data(), static_cast<int>(points.size()));
            break;
        case META_POLYGON:
            if (pointList(s, params)) Polygon(dc, points.data(), static_cast<int>(points.size()));
            break;
        case META_SETWINDOWEXT: SetWindowExt(dc, param(s, 1), param(s, 0)); break;
        case META_SETWINDOWORG: SetWindowOrg(dc, param(s, 1), param(s, 0)); break;
        case META_SETMAPMODE: SetMapMode(dc, param(s, 0)); break;
        case META_CREATEPENINDIRECT:
            create(CreatePen(param(s, 0) & 0x0F, param(s, 1),
                             static_cast<WORD>(param(s, 3)) | (static_cast<COLORREF>(static_cast<WORD>(param(s, 4))) << 16)));
            break;
        case META_CREATEBRUSHINDIRECT:
            create(CreateBrushIndirect(LOGBRUSH{static_cast<WORD>(param(s, 0)),
                                                static_cast<WORD>(param(s, 1)) | (static_cast<COLORREF>(static_cast<WORD>(param(s, 2))) << 16)}));
            break;
        case META_SELECTOBJECT: select(static_cast<WORD>(param(s, 0))); break;
        case META_DELETEOBJECT: remove(static_cast<WORD>(param(s, 0))); break;
        default: create(nullptr); break;  // the other object records: a slot taken
    }
}

}  // namespace

BOOL PlayMetaFile(HDC dc, HMETAFILE mf) {
    if (!dc || !mf) return 0;
    Player player{dc, mf, std::vector<ObjectSlot>(mf->objects), nullptr, nullptr, {}};
    std::size_t pos = 0;
    while (pos + 3 <= mf->words) {
        const DWORD size = mf->word(pos) | (static_cast<DWORD>(mf->word(pos + 1)) << 16);
        if (size < 3 || size > mf->words - pos) break;
        const WORD function = mf->word(pos + 2);
        for (const PlayedRecord& r : kPlayed)
            if (r.function == function && size - 3 >= r.minParams) player.play(pos, function, size - 3);
        pos += size;
    }
    player.restoreOriginals();
    for (std::size_t i = 0; i < player.table.size(); ++i) player.remove(i);
    return 1;
}

}  // namespace win
