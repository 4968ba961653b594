// DOS file services with DOS semantics on Linux.
#pragma once
#include <string>

namespace dos {

// Renames a file; refuses (false) when the target exists, as DOS does.
bool renameFile(const std::string& from, const std::string& to);

// Deletes a file; refuses (false) when it is read-only (no owner write permission) or missing.
bool deleteFile(const std::string& path);

// True when the file has the DOS read-only attribute (no owner write permission).
bool isReadOnly(const std::string& path);

// Makes a write beyond the process's file-size limit fail like a write to a full disk instead
// of ending the program.
void reportOversizeWritesAsFailures();

// Makes a write to a pipe nobody reads any more fail (EPIPE) instead of ending the program.
void reportClosedPipeWritesAsFailures();

}  // namespace dos
