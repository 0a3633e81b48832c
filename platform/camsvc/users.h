// The camera's three user accounts, kept in the user file (sections user0 to
// user2, keys username, password, authtype). The file is read before every
// login check, and rewritten when an account changes.
#pragma once

#include <array>
#include <mutex>
#include <string>

namespace camsvc {

struct UserAccount {
    std::string name;
    std::string password;
    int level = 0;
};

class UserTable {
public:
    static constexpr int kAdminLevel = 15;
    static constexpr size_t kMaxText = 31;  // fits a 32-character field with its terminator

    explicit UserTable(std::string path);

    // Re-reads the file; when it cannot be read the last known accounts stay
    // (and without any file ever read: "admin" with an empty password).
    void Reload();
    bool Check(const std::string &name, const std::string &password);
    std::array<UserAccount, 3> Accounts();
    int Count();

    // The administrator (first account of level 15) gets a new name and password.
    // Returns an SDK code.
    int SetAdmin(const std::string &name, const std::string &password);
    // The account named current gets a new name and password. Returns an SDK code.
    int Rename(const std::string &current, const std::string &name, const std::string &password);

private:
    int ChangeLocked(int index, const std::string &name, const std::string &password);
    bool WriteLocked(const std::array<UserAccount, 3> &accounts);
    void ReloadLocked();

    const std::string path_;
    std::mutex mutex_;
    std::array<UserAccount, 3> accounts_;
};

// A user name or password the file can hold: 1..31 printable characters
// other than the double quote (passwords may be empty).
bool ValidAccountText(const std::string &text, bool allowEmpty);

}  // namespace camsvc
