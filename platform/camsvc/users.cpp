/*
 * Keeps three accounts, user0 to user2, in an INI file and rereads that file before every check,
 * listing and change, so edits made to it outside the service apply at once. A change validates
 * the text and refuses a name another slot already holds. It then writes the table and reads it
 * back, and only after that updates the in-memory copy; a file that reads back differently is
 * replaced by the earlier one. Public methods lock mutex_, Count through Accounts, and the Locked
 * helpers expect it held.
 */
#include "users.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "files.h"
#include "ini/vr_ini.h"
#include "libdevnet.h"

namespace camsvc {

namespace {

// These are the authtype levels for user0 to user2, used before any file loads or when the file
// lacks the key.
constexpr int kDefaultLevels[3] = {15, 3, 1};

// Example: Key(1, "password") gives "user1:password", the section:key form used for every lookup.
std::string Key(int index, const char *field)
{
    return "user" + std::to_string(index) + ":" + field;
}

// Writes the dictionary through a temporary file and renames it over path.
bool WriteDict(sIniDict *dict, const std::string &path)
{
    // The data is flushed and synced before the rename, so the renamed file holds all of it.
    // fclose runs even after a failure, and the temporary file is removed on any failure.
    const std::string tmp = path + ".tmp";
    FILE *f = std::fopen(tmp.c_str(), "w");
    if (f == nullptr) {
        return false;
    }
    ini_WriteFile(dict, f);
    bool ok = std::fflush(f) == 0 && fsync(fileno(f)) == 0;
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        (void)std::remove(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace

// Rejects text over UserTable::kMaxText bytes, control bytes, DEL and double quotes. Empty text
// passes only with allowEmpty, which ChangeLocked grants to passwords but not to names.
bool ValidAccountText(const std::string &text, bool allowEmpty)
{
    if (text.size() > UserTable::kMaxText || (text.empty() && !allowEmpty)) {
        return false;
    }
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == '"') {
            return false;
        }
    }
    return true;
}

// These defaults hold until a file loads: user0 named admin with an empty password, and the other
// two slots with no name.
UserTable::UserTable(std::string path) : path_(std::move(path))
{
    accounts_[0] = {"admin", "", kDefaultLevels[0]};
    accounts_[1].level = kDefaultLevels[1];
    accounts_[2].level = kDefaultLevels[2];
}

void UserTable::Reload()
{
    std::lock_guard<std::mutex> lock(mutex_);
    ReloadLocked();
}

// A file that does not load leaves the accounts unchanged. A missing key gives an empty name or
// password, and values are cut to 32 characters.
void UserTable::ReloadLocked()
{
    sIniDict *dict = iniparser_load(path_.c_str());
    if (dict == nullptr) {
        return;
    }
    for (int i = 0; i < 3; ++i) {
        const char *name = ini_GetString(dict, Key(i, "username").c_str());
        const char *pass = ini_GetString(dict, Key(i, "password").c_str());
        accounts_[static_cast<size_t>(i)].name = std::string(name != nullptr ? name : "").substr(0, 32);
        accounts_[static_cast<size_t>(i)].password = std::string(pass != nullptr ? pass : "").substr(0, 32);
        accounts_[static_cast<size_t>(i)].level =
            ini_GetInt(dict, Key(i, "authtype").c_str(), kDefaultLevels[i]);
    }
    ini_FreeDict(dict);
}

bool UserTable::Check(const std::string &name, const std::string &password)
{
    std::lock_guard<std::mutex> lock(mutex_);
    ReloadLocked();
    for (const UserAccount &a : accounts_) {
        // Slots with an empty name never match, so an unused slot cannot be logged into.
        if (!a.name.empty() && a.name == name && a.password == password) {
            return true;
        }
    }
    return false;
}

std::array<UserAccount, 3> UserTable::Accounts()
{
    std::lock_guard<std::mutex> lock(mutex_);
    ReloadLocked();
    return accounts_;
}

int UserTable::Count()
{
    int n = 0;
    for (const UserAccount &a : Accounts()) {
        n += a.name.empty() ? 0 : 1;
    }
    return n;
}

// Changes the first slot whose level equals kAdminLevel, whatever its name.
int UserTable::SetAdmin(const std::string &name, const std::string &password)
{
    std::lock_guard<std::mutex> lock(mutex_);
    ReloadLocked();
    for (size_t i = 0; i < accounts_.size(); ++i) {
        if (accounts_[i].level == kAdminLevel) {
            return ChangeLocked(static_cast<int>(i), name, password);
        }
    }
    std::printf("camsvc: no administrator account to change\n");
    return VR_NET_DEV_ERR_REFUSED;
}

// An empty current name never matches, so an unused slot cannot be renamed.
int UserTable::Rename(const std::string &current, const std::string &name, const std::string &password)
{
    std::lock_guard<std::mutex> lock(mutex_);
    ReloadLocked();
    for (size_t i = 0; i < accounts_.size(); ++i) {
        if (!current.empty() && accounts_[i].name == current) {
            return ChangeLocked(static_cast<int>(i), name, password);
        }
    }
    std::printf("camsvc: no account named %s\n", current.c_str());
    return VR_NET_DEV_ERR_REFUSED;
}

// The level stays as it was. The new table is written first and becomes accounts_ only once the
// file holds it.
int UserTable::ChangeLocked(int index, const std::string &name, const std::string &password)
{
    if (!ValidAccountText(name, false) || !ValidAccountText(password, true)) {
        return VR_NET_DEV_ERR_PARAM;
    }
    for (size_t i = 0; i < accounts_.size(); ++i) {
        if (static_cast<int>(i) != index && !accounts_[i].name.empty() && accounts_[i].name == name) {
            std::printf("camsvc: user name %s is taken by user%zu\n", name.c_str(), i);
            return VR_NET_DEV_ERR_REFUSED;
        }
    }
    std::array<UserAccount, 3> next = accounts_;
    next[static_cast<size_t>(index)].name = name;
    next[static_cast<size_t>(index)].password = password;
    if (!WriteLocked(next)) {
        std::printf("camsvc: cannot rewrite user file %s\n", path_.c_str());
        return VR_NET_DEV_ERR_REFUSED;
    }
    accounts_ = next;
    std::printf("camsvc: user%d is now %s\n", index, name.c_str());
    return VR_NET_DEV_OK;
}

bool UserTable::WriteLocked(const std::array<UserAccount, 3> &accounts)
{
    std::vector<uint8_t> previous;
    // The old file, read with a 1 MiB limit, is kept so it can be restored if the new one reads
    // back wrong.
    const bool hadFile = ReadWholeFile(path_, 1u << 20, &previous);

    bool written = false;
    if (sIniDict *dict = iniparser_load(path_.c_str())) {
        // Keep the file's comments and other keys: replace the nine values in place.
        bool all = true;
        for (int i = 0; i < 3; ++i) {
            const UserAccount &a = accounts[static_cast<size_t>(i)];
            all = ini_SetString(dict, Key(i, "username").c_str(), a.name.c_str()) == 0 && all;
            all = ini_SetString(dict, Key(i, "password").c_str(), a.password.c_str()) == 0 && all;
            all =
                ini_SetString(dict, Key(i, "authtype").c_str(), std::to_string(a.level).c_str()) == 0 && all;
        }
        written = all && WriteDict(dict, path_);
        ini_FreeDict(dict);
    }
    if (!written) {
        // No usable file: write all three sections anew.
        std::string text;
        for (int i = 0; i < 3; ++i) {
            const UserAccount &a = accounts[static_cast<size_t>(i)];
            text += "[user" + std::to_string(i) + "]\nusername = " + a.name + "\npassword = " + a.password +
                    "\nauthtype = " + std::to_string(a.level) + "\n\n";
        }
        if (!WriteFileAtomic(path_, text.data(), text.size())) {
            return false;
        }
    }

    // The file must read back as written; otherwise put the old one back.
    const std::array<UserAccount, 3> keep = accounts_;
    // ReloadLocked overwrites accounts_, so the table is saved before and restored after. Only
    // names and passwords are compared, and the caller installs the new table itself.
    ReloadLocked();
    bool same = true;
    for (size_t i = 0; i < 3; ++i) {
        same = same && accounts_[i].name == accounts[i].name && accounts_[i].password == accounts[i].password;
    }
    accounts_ = keep;
    // With no earlier file there is nothing to restore, and the new file stays as written.
    if (!same && hadFile) {
        WriteFileAtomic(path_, previous.data(), previous.size());
    }
    return same;
}

}  // namespace camsvc
