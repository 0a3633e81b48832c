// An owning handle of an INI dictionary: freed exactly once, when the owner
// goes, whichever way it leaves.
#pragma once

#include <memory>

#include "ini/vr_ini.h"

namespace vr {

struct IniDictFree {
    void operator()(sIniDict *d) const { ini_FreeDict(d); }
};
using UniqueIniDict = std::unique_ptr<sIniDict, IniDictFree>;

}  // namespace vr
