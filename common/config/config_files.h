// Helpers shared by the configuration loaders: the file names under the
// configuration folder, an owning dictionary handle and bounded field copies.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>

#include "ini/unique_dict.h"
#include "ini/vr_ini.h"

namespace vr::config {

inline constexpr const char *kConfDir = "conf";
inline constexpr const char *kUserFile = "config_user.ini";
inline constexpr const char *kNetFile = "config_net.ini";
inline constexpr const char *kPlatformFile = "config_platform.ini";
inline constexpr const char *kDevTypeFile = "config_devtypese.ini";
inline constexpr const char *kAlarmTokenFile = "config_alarm_token.ini";
inline constexpr const char *kTZFile = "TZ";
inline constexpr size_t kPathMax = 512;

using Dict = vr::UniqueIniDict;

// Copies text into a fixed field, cut to the field's size and always terminated.
template <size_t N>
void CopyField(char (&field)[N], const char *text)
{
    std::snprintf(field, N, "%s", text != nullptr ? text : "");
}

// dir + "/" + file into out; false when it does not fit.
bool JoinPath(char *out, size_t size, const char *dir, const char *file);
// The path of a file of the configuration folder under the IPC root; false when it does not fit.
bool ConfPath(char *out, size_t size, const char *file);

}  // namespace vr::config
