/*
 * Splits paths and compares file names by DOS rules on a file system that tells upper from lower
 * case. splitPath and matchesPattern work on the text alone. resolveExisting asks the file system,
 * first for the exact path and then, through caseMatches, by reading the folder. A folder that
 * cannot be read gives the same answer as one without a match.
 */
#include "platform/dos/names.h"

#include "platform/files/files.h"

#include <cctype>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

namespace dos {

PathParts splitPath(const std::string& path) {
    PathParts p;
    const auto slash = path.find_last_of("/\\");
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    p.dir = path.substr(0, nameStart);
    const std::string last = path.substr(nameStart);
    const auto dot = last.find_last_of('.');
    // A dot in front starts no extension: ".profile" is all name, while "a.tar.gz" gives "a.tar"
    // and ".gz".
    if (dot == std::string::npos || dot == 0) {
        p.name = last;
    } else {
        p.name = last.substr(0, dot);
        p.ext = last.substr(dot);
    }
    return p;
}

namespace {

// The entries of the path's folder named as its last component without regard to case, as
// paths in that folder.
std::vector<std::string> caseMatches(const std::string& path) {
    std::vector<std::string> found;
    const std::string dir = folderOf(path);
    const std::string name = path.substr(dir.size());
    if (name.empty()) return found;
    DIR* d = ::opendir(folderToOpen(path).c_str());
    if (!d) return found;
    while (const dirent* e = ::readdir(d))
        if (::strcasecmp(e->d_name, name.c_str()) == 0) found.push_back(dir + e->d_name);
    ::closedir(d);
    return found;
}

}  // namespace

std::string resolveExisting(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return path;
    const std::vector<std::string> found = caseMatches(path);
    // When both "A.dat" and "a.DAT" answer to "a.dat", neither is picked.
    return found.size() == 1 ? found[0] : path;
}

bool matchesPattern(const std::string& name, const std::string& pattern) {
    // The loop below would demand a dot in the name, so "README" matches only through this case.
    if (pattern == "*.*") return true;
    // Greedy match with one back-off point: the last '*' seen.
    std::size_t n = 0, p = 0, starP = std::string::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' || std::tolower(static_cast<unsigned char>(pattern[p])) ==
                                             std::tolower(static_cast<unsigned char>(name[n])))) {
            ++p;
            ++n;
        } else if (starP != std::string::npos) {
            // Lets the last '*' take one more character and tries again behind it. With "*b" and
            // "abb" the first 'b' matches too early, so the star grows to "ab" and the last 'b'
            // ends the match.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace dos
