// An in-memory file with a path, for handing fuzz input to code that opens files.
#pragma once

#include <cstddef>
#include <cstdint>

namespace recfuzz {

// Replaces the content of the process's memory file and returns its path
// ("/proc/self/fd/N"); aborts when no memory file can be made.
const char *MemFile(const uint8_t *data, size_t size);

}  // namespace recfuzz
