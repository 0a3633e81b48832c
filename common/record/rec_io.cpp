/*
 * Implements the stdio helpers declared in rec_io.h: whole-block reads and writes, positioning
 * through fseeko and ftello so offsets use off_t, a patch of one word at an offset, and a bounded
 * path copy.
 */
#include "record/rec_io.h"

#include <sys/types.h>

#include <climits>

namespace vrrec {

bool ReadAll(FILE *f, void *buf, size_t size)
{
    // A zero size succeeds without calling fread, so buf may then be null.
    return size == 0 || std::fread(buf, 1, size, f) == size;
}

bool WriteAll(FILE *f, const void *buf, size_t size)
{
    return size == 0 || std::fwrite(buf, 1, size, f) == size;
}

bool SeekTo(FILE *f, uint64_t offset)
{
    // Larger offsets cannot be represented as a signed file position.
    if (offset > static_cast<uint64_t>(INT64_MAX)) {
        return false;
    }
    const auto pos = static_cast<off_t>(offset);
    if (static_cast<uint64_t>(pos) != offset) {
        return false;  // beyond what off_t holds on this target
    }
    return fseeko(f, pos, SEEK_SET) == 0;
}

bool SeekFromEnd(FILE *f, int64_t back)
{
    // back counts bytes before the end; 0 puts the file at its end.
    return fseeko(f, static_cast<off_t>(-back), SEEK_END) == 0;
}

bool StepBack(FILE *f, size_t bytes)
{
    return fseeko(f, -static_cast<off_t>(bytes), SEEK_CUR) == 0;
}

int64_t Tell(FILE *f)
{
    return static_cast<int64_t>(ftello(f));
}

bool PatchWord(FILE *f, uint64_t offset, uint32_t value)
{
    uint8_t word[4];
    PutLe32(word, value);
    return SeekTo(f, offset) && WriteAll(f, word, sizeof word);
}

bool CopyPath(char *dst, size_t size, const char *src)
{
    // strnlen reads at most size bytes, so src need not be terminated within them; len == size
    // means no terminator fits: size 4 with "abcd" gives 4 and false.
    const size_t len = strnlen(src, size);
    if (len >= size) {
        return false;
    }
    std::memcpy(dst, src, len + 1);
    return true;
}

}  // namespace vrrec
