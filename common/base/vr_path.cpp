/*
 * Resolves the root once per process from IPC_ROOT or the built-in default, and joins relative
 * paths below it into caller buffers.
 */
#include "base/vr_path.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string LoadRoot()
{
    const char *env = std::getenv("IPC_ROOT");
    std::string root = (env != nullptr && env[0] != '\0') ? env : VR_IPC_ROOT_DEFAULT;
    // Trailing slashes are dropped down to a lone '/', so a root of "a/b/" joins as "a/b/rel".
    while (root.size() > 1 && root.back() == '/') {
        root.pop_back();
    }
    return root;
}

}  // namespace

extern "C" const char *VR_IpcRoot(void)
{
    // Initialised once on first call, so later changes to IPC_ROOT are not seen, and the returned
    // pointer stays valid.
    static const std::string root = LoadRoot();
    return root.c_str();
}

extern "C" int VR_MakePath(char *out, size_t size, const char *rel)
{
    if (out == nullptr || size == 0 || rel == nullptr) {
        return -1;
    }
    while (*rel == '/') {
        ++rel;
    }
    const int n = std::snprintf(out, size, "%s/%s", VR_IpcRoot(), rel);
    // A cut path counts as failure.
    if (n < 0 || static_cast<size_t>(n) >= size) {
        out[0] = '\0';
        return -1;
    }
    return 0;
}
