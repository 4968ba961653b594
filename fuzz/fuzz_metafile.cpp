// Any bytes as a disk metafile, loaded, played and written by the Windows layer. Properties:
// - the loader refuses exactly the files that are not metafiles by the file format (placeable
//   header skipped; header type 1 or 2, header size 9, version 0100h or 0300h; records of at
//   least 3 words, each within the file, up to a META_EOF record), and a loaded metafile holds
//   exactly the file's records before its META_EOF;
// - written with CopyMetaFile and loaded again, it has the same disk form, and plays the same
//   moves, lines and fills on a surface;
// - played into a recording context, it gives a metafile that plays the same moves, lines and
//   fills on a surface as the file; written and loaded again, the same.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_kit.h"
#include "fuzz/stroke_surface.h"
#include "platform/win/metafile.h"
#include "tests/drawpane/wmf_decoder.h"

namespace {

using fuzzkit::require;

bool headerAccepted(const kit::WmfFile& f) {
    return (f.type == 1 || f.type == 2) && f.headerSize == 9 && (f.version == 0x0100 || f.version == 0x0300);
}

kit::WmfFile decode(const std::vector<unsigned char>& bytes) {
    return kit::decodeWmf(std::string(bytes.begin(), bytes.end()));
}

std::vector<fuzzkit::Stroke> played(win::HMETAFILE mf) {
    fuzzkit::StrokeSurface surface;
    win::HDC dc = win::CreateSurfaceDC(&surface);
    require(win::PlayMetaFile(dc, mf) == 1, "a loaded metafile plays");
    win::DeleteDC(dc);
    return surface.strokes;
}

// Written under `path` and loaded again: the same disk form.
win::HMETAFILE writtenAndLoaded(win::HMETAFILE mf, const std::string& path) {
    win::HMETAFILE copy = win::CopyMetaFile(mf, path.c_str());
    require(copy != nullptr, "the metafile is written");
    win::DeleteMetaFile(copy);
    win::HMETAFILE again = win::GetMetaFile(path.c_str());
    require(again != nullptr, "the written metafile loads");
    require(win::GetMetaFileBits(again) == win::GetMetaFileBits(mf), "loaded again, it has the same disk form");
    return again;
}

void checkLoaded(const kit::WmfFile& file, win::HMETAFILE mf) {
    const kit::WmfFile loaded = decode(win::GetMetaFileBits(mf));
    require(loaded.ok && loaded.type == 1 && loaded.headerSize == 9 && loaded.objects == file.objects,
            "the disk form of a loaded metafile is whole");
    // The records before META_EOF as they stand; META_EOF itself is written in its 3 words.
    require(loaded.records.size() == file.records.size() && loaded.records.back() == kit::WmfRecord{win::META_EOF, {}} &&
                std::equal(file.records.begin(), file.records.end() - 1, loaded.records.begin()),
            "a loaded metafile holds the file's records up to META_EOF");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string dir = fuzzkit::scratchDir();
    fuzzkit::writeFile(dir + "in.wmf", data, size);
    const kit::WmfFile file = kit::decodeWmf(std::string(reinterpret_cast<const char*>(data), size));
    win::HMETAFILE mf = win::GetMetaFile((dir + "in.wmf").c_str());
    require((mf != nullptr) == (headerAccepted(file) && file.eofEnd != 0),
            "the loader refuses exactly the files that are not whole metafiles");
    if (!mf) {
        fuzzkit::clearScratch();
        return 0;
    }
    checkLoaded(file, mf);

    win::HMETAFILE again = writtenAndLoaded(mf, dir + "copy.wmf");
    const std::vector<fuzzkit::Stroke> strokes = played(mf);
    require(played(again) == strokes, "loaded again, it plays the same");
    win::DeleteMetaFile(again);

    win::HDC recorder = win::CreateMetaFile(nullptr);
    win::PlayMetaFile(recorder, mf);
    win::HMETAFILE recorded = win::CloseMetaFile(recorder);
    require(decode(win::GetMetaFileBits(recorded)).ok, "played into a recording, it gives a whole metafile");
    require(played(recorded) == strokes, "played into a recording, it gives a metafile that plays the same");
    win::HMETAFILE recordedAgain = writtenAndLoaded(recorded, dir + "played.wmf");
    win::DeleteMetaFile(recordedAgain);
    win::DeleteMetaFile(recorded);
    win::DeleteMetaFile(mf);
    fuzzkit::clearScratch();
    return 0;
}
