// DOS-style file names on a case-sensitive file system. These are questions about names, not
// services that can fail: the predicates answer yes or no (a name that cannot be looked at is
// "no"), and the failure, if any, comes from the service that then opens the file.
#pragma once
#include <string>
#include <vector>

namespace dos {

// Parts of a path as DOS splits them: directory (with its trailing '/'), base name, extension
// (with its leading '.', empty when the last component has no dot).
struct PathParts {
    std::string dir;
    std::string name;
    std::string ext;
};

PathParts splitPath(const std::string& path);

// An existing file named the DOS way: the exact path when it exists, else the one file of that
// directory whose name matches case-insensitively. Returns the path to open, or the path as
// given when there is no unique match (opening it then fails as it should).
std::string resolveExisting(const std::string& path);

// True when name matches the DOS pattern ('*' any run, '?' any one character; "*.*" matches
// every name), letters compared case-insensitively.
bool matchesPattern(const std::string& name, const std::string& pattern);

}  // namespace dos
