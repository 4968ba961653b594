// `revshift -r FOLDER...`: every drawing of whole folder trees, converted by a pool of worker
// processes (the conversion core holds one drawing's state for the whole process).
#pragma once
#include <string>
#include <vector>

namespace revshift {

// Converts one drawing of a run with convertInPlace and writes its line; `backupsMade` holds
// the backups made so far by this run among drawings that share a backup name. Returns the
// step's result.
using DrawingStep = int (*)(const std::string& drawing, std::vector<std::string>& backupsMade);

// The N of -j N: 1 to 1024, or 0 when the text is not such a number.
int jobCount(const char* text);

// Every regular file named *.dwg (any case) under the folders, recursively; symbolic links are
// not followed and no folder is walked twice. Names start with the folder as given; each tree's
// names are sorted, a file reached twice is listed once. Folders that cannot be read are
// reported on standard error and counted in `failures`.
std::vector<std::string> findDrawings(const std::vector<std::string>& folders, int& failures);

// Converts the drawings `jobs` at a time and writes the summary line. Drawings that share a
// backup name go to one worker, in order. Ctrl-C, SIGTERM or SIGHUP stops every worker: each
// drawing in work is put back, no other one is started. The exit status: 0 when every drawing
// was converted or already Release 10 and every folder was read, else 1.
int convertArchive(const std::vector<std::string>& folders, int jobs, DrawingStep step);

// Writes the line with one write, so that lines of workers writing at once never mix.
void writeLine(int fd, const std::string& line);

}  // namespace revshift
