// File helpers of the service: whole-file reads, writes that a crash never
// leaves torn, directories, error texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace camsvc {

// Writes path through a temporary file in the same directory (write, fsync,
// rename, fsync of the directory).
bool WriteFileAtomic(const std::string &path, const void *data, size_t len);
// Reads a whole file of at most limit bytes.
bool ReadWholeFile(const std::string &path, size_t limit, std::vector<uint8_t> *out);
// Creates dir and its parents.
bool MakeDirs(const std::string &dir);
// The text of the current errno (thread-safe).
std::string ErrnoText();

}  // namespace camsvc
