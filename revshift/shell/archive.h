// `revshift -r FOLDER...`: every drawing of whole folder trees, converted by a pool of worker
// processes (the conversion core holds one drawing's state for the whole process), each in
// batches that share one flush (drawing_batch.h). `revshift --files-from LIST`: the drawings a
// list names, by the same pool.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace revshift {

// A drawing found by the walk, with its file as it was then.
struct FoundDrawing {
    std::string path;
    std::uint64_t bytes = 0;
    dev_t device = 0;
    ino_t inode = 0;
    int top = -1;         // the tree's top folder, open while the FoundDrawings last
    std::string folder;   // the drawing's folder below it ("" for the top itself)
    bool listed = false;  // named in a list (taken as given, as a name on the command line)
};

// What a walk of folder trees found.
struct FoundDrawings {
    FoundDrawings() = default;
    FoundDrawings(FoundDrawings&&) noexcept;
    FoundDrawings& operator=(FoundDrawings&&) = delete;
    ~FoundDrawings();  // closes the tops
    std::vector<FoundDrawing> drawings;
    std::vector<int> tops;  // the trees' top folders, open
    // Originals a killed run left on their way to a backup (previousNameOf), by the backup's
    // path and their file: a drawing whose file that is goes to the same worker as the
    // drawings of that backup.
    struct Waiting {
        std::string backup;
        dev_t device;
        ino_t inode;
    };
    std::vector<Waiting> waiting;
    std::vector<std::string> tooLong;  // drawings whose names are longer than a path may be
    int failures = 0;                  // folders that could not be read (each reported)
};

// Every regular file named *.dwg (any case) under the folders, recursively, every name of it
// (each name of a hard-linked file is a drawing of its own); symbolic links are not followed
// and no folder is walked twice (folders by device and inode). A drawing whose name a killed
// run left gone, its converted file waiting under the hidden name of dos::nextNameOf, is found
// by that name (and converted as a run by name converts it). Names start with the folder as
// given; each tree's names are sorted. A few descriptors are held whatever the depth. Folders
// that cannot be read are reported on standard error. `seen` is called now and then with the
// drawings found so far.
using SeenDrawings = std::function<void(std::size_t found, std::uint64_t bytes)>;
FoundDrawings findDrawings(const std::vector<std::string>& folders,
                           const SeenDrawings& seen = nullptr);

// The processors this process may run on (its affinity), at least 1.
int processorCount();

struct ArchiveOptions {
    int jobs = 0;        // workers; 0: one per processor
    bool quiet = false;  // only failures and the summary
};

// Converts the drawings `jobs` at a time, in batches, and writes the summary line. Drawings
// that share a backup name or a file go to one worker, in order. Ctrl-C, SIGTERM or SIGHUP
// stops every worker: the drawings in work are put back, no other one is started. A worker that
// dies leaves its drawings' states to be read from their files. On a terminal, a progress line
// on standard error. The exit status: 0 when every drawing was converted or already Release 10
// and every folder was read, else 1.
int convertArchive(const std::vector<std::string>& folders, const ArchiveOptions& options);

// The names of the list file `list` ("-": standard input, read to its end), each ended by
// `separator` ('\n' or '\0'; the last one may lack it), in their order; empty names and
// repeated ones are left out. False after a failure, reported on standard error.
bool readNameList(const std::string& list, char separator, std::vector<std::string>& names);

// The drawings named, each taken as given (a name that is no regular file is reported by its
// conversion, as on the command line).
FoundDrawings listedDrawings(const std::vector<std::string>& names);

// Converts the drawings found (by a walk or from a list) as convertArchive does, with its
// summary line and exit status.
int convertFound(const FoundDrawings& found, const ArchiveOptions& options);

}  // namespace revshift
