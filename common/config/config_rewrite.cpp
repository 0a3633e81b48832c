/*
 * Replaces a configuration file by writing the dictionary to path + ".new", flushing and syncing
 * it, then renaming it over path. A failure after the open removes the temporary file.
 */
#include "config/config_rewrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "base/unique_fd.h"

namespace vr::config {

bool ReplaceWithDict(const char *path, sIniDict *dict)
{
    if (path == nullptr || dict == nullptr) {
        return false;
    }
    const std::string tmp = std::string(path) + ".new";
    struct stat old {};
    // Without an existing file the new one asks for 0644; the process umask still applies to the
    // mode given to open.
    const mode_t mode = stat(path, &old) == 0 ? (old.st_mode & 07777) : 0644;
    // The name beside the file is ours; whatever an earlier crash left there goes.
    (void)unlink(tmp.c_str());
    // O_EXCL and O_NOFOLLOW make the open fail if that name reappeared or is a link since the
    // unlink, rather than write through it.
    UniqueFd fd(open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
    if (!fd) {
        return false;
    }
    UniqueFile f(fdopen(fd.Get(), "w"));
    if (!f) {
        (void)unlink(tmp.c_str());
        return false;
    }
    (void)fd.Release();
    ini_WriteFile(dict, f.get());
    const bool written =
        std::fflush(f.get()) == 0 && std::ferror(f.get()) == 0 && fsync(fileno(f.get())) == 0;
    const bool closed = std::fclose(f.release()) == 0;
    if (!written || !closed || std::rename(tmp.c_str(), path) != 0) {
        (void)unlink(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace vr::config
