// Replacing a configuration file with a changed dictionary.
#pragma once

#include "ini/vr_ini.h"

namespace vr::config {

// Writes dict into a new file beside path and renames it over path, so that a
// reader (or a power cut) finds either the old or the whole new file, never a
// part. The new file keeps the old one's permission bits. False when anything
// fails; path is then unchanged.
bool ReplaceWithDict(const char *path, sIniDict *dict);

}  // namespace vr::config
