/*
 * Hands fuzz input to path-opening code by rewriting one memory-backed file, made on the first
 * call, and returning the same /proc path every time.
 */
#include "fuzz_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace recfuzz {

const char *MemFile(const uint8_t *data, size_t size)
{
    static int fd = -1;
    static char path[64];
    if (fd < 0) {
        fd = memfd_create("recfuzz", MFD_CLOEXEC);
        if (fd < 0) {
            std::perror("memfd_create");
            std::abort();
        }
        std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    }
    // Emptying first keeps bytes of a longer earlier input from surviving past the new end.
    if (ftruncate(fd, 0) != 0) {
        std::abort();
    }
    size_t done = 0;
    while (done < size) {
        // A short write resumes at offset done; zero or an error aborts.
        const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0) {
            std::abort();
        }
        done += static_cast<size_t>(n);
    }
    return path;
}

}  // namespace recfuzz
