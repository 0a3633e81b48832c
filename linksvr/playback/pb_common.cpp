/*
 * Classifies a recording by the extension after its last dot, ignoring case, as AVI or raw H.264.
 */
#include <strings.h>

#include <cstring>

#include "playback/pb_internal.h"

namespace vr::playback {

KindCheck KindOfPath(const char *path, RecKind *kind)
{
    const char *dot = std::strrchr(path, '.');
    if (dot == nullptr) {
        return KindCheck::kNoExtension;
    }
    // On kNoExtension or kUnsupported, *kind is left untouched.
    if (strcasecmp(dot + 1, "avi") == 0) {
        *kind = RecKind::kAvi;
        return KindCheck::kOk;
    }
    if (strcasecmp(dot + 1, "264") == 0) {
        *kind = RecKind::kH264;
        return KindCheck::kOk;
    }
    return KindCheck::kUnsupported;
}

}  // namespace vr::playback
