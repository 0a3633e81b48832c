/*
 * Wraps POSIX calls for whole-file reads and writes, directory creation and errno text. A write
 * goes to path.tmp and is renamed over the target only after the full write, fsync and close all
 * succeed. The containing directory is then synced so the rename itself persists.
 */
#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace camsvc {

namespace {

// Loops over short writes, retrying on EINTR.
bool WriteAll(int fd, const uint8_t *p, size_t len)
{
    while (len > 0) {
        const ssize_t n = write(fd, p, len);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        p += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool WriteFileAtomic(const std::string &path, const void *data, size_t len)
{
    const std::string tmp = path + ".tmp";
    const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    bool ok = WriteAll(fd, static_cast<const uint8_t *>(data), len) && fsync(fd) == 0;
    // A failed close also fails the write; the temporary file is then removed and the target is
    // left as it was.
    ok = close(fd) == 0 && ok;
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        unlink(tmp.c_str());
        return false;
    }
    const size_t slash = path.rfind('/');
    // The directory holding path: "/a/b" gives "/a", "/b" gives "/", and a bare "b" gives ".". A
    // failed directory sync does not fail the call.
    const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return true;
}

bool ReadWholeFile(const std::string &path, size_t limit, std::vector<uint8_t> *out)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    // Only regular files within limit are read. A file that ends early makes read return 0 and the
    // call fail, with out already resized.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= limit;
    if (ok) {
        out->resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
        while (got < out->size()) {
            const ssize_t n = read(fd, out->data() + got, out->size() - got);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                ok = false;
                break;
            }
            got += static_cast<size_t>(n);
        }
    }
    close(fd);
    return ok;
}

std::string ErrnoText()
{
    return std::error_code(errno, std::generic_category()).message();
}

bool MakeDirs(const std::string &dir)
{
    std::string cur;
    size_t pos = 0;
    // Creates every prefix in turn: "a/b/c" makes "a", then "a/b", then "a/b/c". A leading slash
    // gives an empty first prefix, which is skipped. EEXIST is accepted for any prefix, so the
    // final stat confirms that dir is a directory.
    while (pos <= dir.size()) {
        const size_t next = dir.find('/', pos);
        cur = dir.substr(0, next == std::string::npos ? dir.size() : next);
        if (!cur.empty() && mkdir(cur.c_str(), 0755) != 0 && errno != EEXIST) {
            return false;
        }
        if (next == std::string::npos) {
            break;
        }
        pos = next + 1;
    }
    struct stat st {};
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace camsvc
