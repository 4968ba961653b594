// Windows Metafiles: memory metafiles recorded through a device context, disk metafiles (the
// 18-byte header, the records, META_EOF), loading (also behind the 22-byte placeable header)
// and playing into a device context.
#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/types.h"

namespace win {

// Record functions (the record's third word). A record's parameters are 16-bit words; points
// are y before x, except in point lists.
enum : WORD {
    META_EOF = 0x0000,
    META_SAVEDC = 0x001E,
    META_SETBKMODE = 0x0102,
    META_CREATEPALETTE = 0x00F7,
    META_SETMAPMODE = 0x0103,
    META_RESTOREDC = 0x0127,
    META_SELECTOBJECT = 0x012D,
    META_SETTEXTALIGN = 0x012E,
    META_DIBCREATEPATTERNBRUSH = 0x0142,
    META_DELETEOBJECT = 0x01F0,
    META_CREATEPATTERNBRUSH = 0x01F9,
    META_SETTEXTCOLOR = 0x0209,
    META_SETWINDOWORG = 0x020B,
    META_SETWINDOWEXT = 0x020C,
    META_SETVIEWPORTORG = 0x020D,
    META_SETVIEWPORTEXT = 0x020E,
    META_LINETO = 0x0213,
    META_MOVETO = 0x0214,
    META_CREATEPENINDIRECT = 0x02FA,
    META_CREATEFONTINDIRECT = 0x02FB,
    META_CREATEBRUSHINDIRECT = 0x02FC,
    META_POLYGON = 0x0324,
    META_POLYLINE = 0x0325,
    META_ELLIPSE = 0x0418,
    META_TEXTOUT = 0x0521,
    META_ARC = 0x0817,
    META_CREATEREGION = 0x06FF,
};

constexpr std::size_t kMetaHeaderBytes = 18;
constexpr std::size_t kPlaceableHeaderBytes = 22;
constexpr DWORD kPlaceableKey = 0x9AC6CDD7;

// The records of a metafile as 16-bit words, kept in fixed chunks so that a large recording
// never holds more than one partly used chunk beyond its own size. A closed metafile does not
// change: its copies share the chunks.
struct Metafile {
    static constexpr std::size_t kChunkWords = std::size_t{1} << 15;
    std::vector<std::shared_ptr<WORD[]>> chunks;
    std::size_t words = 0;                // record words, META_EOF not included
    DWORD maxRecord = 3;                  // largest record in words (META_EOF counts)
    WORD objects = 0;                     // size of the object table the records need
    std::vector<const GdiObject*> table;  // while recording: the object in each slot, or nullptr

    WORD word(std::size_t i) const { return chunks[i / kChunkWords][i % kChunkWords]; }
    void append(WORD w);
    void appendRecord(WORD function, const short* params, std::size_t count);
};

// A recording context for a new memory metafile (fileName must be nullptr: disk recording is
// not offered).
HDC CreateMetaFile(const char* fileName);
// Ends the recording and hands over the metafile; the context is gone.
HMETAFILE CloseMetaFile(HDC dc);
// fileName nullptr: a memory copy. Else writes the disk metafile under fileName (beside it
// under a temporary name, flushed, renamed into place; a symbolic link, a directory or other
// non-regular file of that name is refused) and returns a handle to a copy, nullptr on failure
// with GetLastError() naming the cause (the door's: an errno value or a cause of
// platform/files/file_error.h, worded by dos::fileErrorText).
HMETAFILE CopyMetaFile(HMETAFILE mf, const char* fileName);
// Loads a disk metafile (regular files only); nullptr when it cannot be read or is damaged:
// records must lie within the file and end with META_EOF.
HMETAFILE GetMetaFile(const char* fileName);
// True when the file begins as a metafile does (placeable key, or a metafile header).
bool looksLikeMetafile(const char* fileName);
// The same from the bytes of a file.
HMETAFILE SetMetaFileBits(const unsigned char* bytes, std::size_t size);
// The disk form of a metafile: header, records, META_EOF.
std::vector<unsigned char> GetMetaFileBits(HMETAFILE mf);
BOOL PlayMetaFile(HDC dc, HMETAFILE mf);
BOOL DeleteMetaFile(HMETAFILE mf);

// Writes a file under path the safe way described at CopyMetaFile: `write` fills the open
// temporary file (returns 0 or an errno value). 0 or the door's cause, as CopyMetaFile's.
int writeFileReplacing(const std::string& path, const std::function<int(int fd)>& write);
int writeFileReplacing(const std::string& path, const void* bytes, std::size_t size);

}  // namespace win
