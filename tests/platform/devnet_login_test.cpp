// Logins and handles of libdevnet against a running camsvc.
#include <set>
#include <thread>

#include "camsvc_fixture.h"

namespace platform_test {
namespace {

using LoginTest = CamsvcTest;

TEST_F(LoginTest, ConcurrentLoginsGetDistinctNonZeroHandles)
{
    constexpr int kThreads = 6;
    constexpr int kPerThread = 3;
    // Each thread appends only to its own list, so the threads share no container they both write.
    std::vector<std::vector<int>> handles(kThreads);
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                int h = 0;
                // A failed login is not stored, and the size check below then fails for that
                // thread.
                if (VR_NET_DEV_Login(&h, kAdmin, kAdminPassword, "127.0.0.1", port_) == VR_NET_DEV_OK) {
                    handles[static_cast<size_t>(t)].push_back(h);
                }
            }
        });
    }
    for (auto &th : threads) {
        th.join();
    }
    std::set<int> all;
    for (const auto &list : handles) {
        ASSERT_EQ(list.size(), static_cast<size_t>(kPerThread));
        all.insert(list.begin(), list.end());
    }
    // 6 × 3 = 18 handles, all distinct and none zero; the state must also report 18 logins.
    EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kPerThread));
    EXPECT_EQ(all.count(0), 0u);
    EXPECT_NE(Ctl("state").find("logins " + std::to_string(kThreads * kPerThread)), std::string::npos);

    // A handle that was logged out is not handed out again at once.
    const int first = *all.begin();
    ASSERT_EQ(VR_NET_DEV_Logout(first), VR_NET_DEV_OK);
    EXPECT_EQ(VR_NET_DEV_Logout(first), VR_NET_DEV_ERR_HANDLE);
    // The new handle is none of the 18, so the freed one is not handed out again at once.
    EXPECT_EQ(all.count(Login()), 0u);
}

TEST_F(LoginTest, WrongCredentialsGetAnErrorAndNoHandle)
{
    struct Case {
        const char *user;
        const char *password;
        int expected;
    };
    // 33 characters, one more than the 32-byte name field, so the login is refused as a parameter
    // rather than as failed authentication.
    const std::string tooLong(33, 'a');
    const Case cases[] = {
        {"admin", "wrong", VR_NET_DEV_ERR_AUTH},
        {"nobody", "secret", VR_NET_DEV_ERR_AUTH},
        {"Admin", "secret", VR_NET_DEV_ERR_AUTH},
        {"", "", VR_NET_DEV_ERR_AUTH},  // the empty third account cannot log in
        {"admin", "secret ", VR_NET_DEV_ERR_AUTH},
        {tooLong.c_str(), "secret", VR_NET_DEV_ERR_PARAM},
    };
    for (const Case &c : cases) {
        // Starts at -1 so the check shows that a failed login writes 0.
        int handle = -1;
        EXPECT_EQ(VR_NET_DEV_Login(&handle, c.user, c.password, "127.0.0.1", port_), c.expected) << c.user;
        EXPECT_EQ(handle, 0) << c.user;
    }
    // Any account of the user file may log in, not only the administrator.
    int guest = 0;
    EXPECT_EQ(VR_NET_DEV_Login(&guest, "guest", "guest1", "127.0.0.1", port_), VR_NET_DEV_OK);
    EXPECT_NE(guest, 0);
}

TEST_F(LoginTest, CallsWithoutServiceInitOrHandleFailCleanly)
{
    int handle = 0;
    // A port with no listener: the refusal must come back well within 3 s.
    const uint16_t closedPort = vrtest::FreeTcpPort();
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(VR_NET_DEV_Login(&handle, kAdmin, kAdminPassword, "127.0.0.1", closedPort),
              VR_NET_DEV_ERR_CONNECT);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
    EXPECT_EQ(VR_NET_DEV_Login(nullptr, kAdmin, kAdminPassword, "127.0.0.1", port_), VR_NET_DEV_ERR_PARAM);

    uint8_t rec[VR_NET_DEV_VIDEO_PARAM_SIZE] = {};
    // Both a made-up handle and handle 0 are refused as handles.
    EXPECT_EQ(VR_NET_DEV_GetConfig(12345, VR_NET_DEV_CMD_VIDEO_PARAM_EXT, rec, sizeof(rec)),
              VR_NET_DEV_ERR_HANDLE);
    EXPECT_EQ(VR_NET_DEV_StopStream(0), VR_NET_DEV_ERR_HANDLE);

    const int live = Login();
    ASSERT_EQ(VR_NET_DEV_DeInit(), VR_NET_DEV_OK);
    // After DeInit even a handle that was live gets NOINIT, and so does a new login.
    EXPECT_EQ(VR_NET_DEV_GetConfig(live, VR_NET_DEV_CMD_VIDEO_PARAM_EXT, rec, sizeof(rec)),
              VR_NET_DEV_ERR_NOINIT);
    EXPECT_EQ(VR_NET_DEV_Login(&handle, kAdmin, kAdminPassword, "127.0.0.1", port_), VR_NET_DEV_ERR_NOINIT);
    // DeInit logged the session out at the service.
    EXPECT_TRUE(
        vrtest::WaitUntil([&] { return Ctl("state").find("\nlogins 0\n") != std::string::npos; }, 3s));
    // Initialises the library again so it is usable after this test.
    ASSERT_EQ(VR_NET_DEV_Init(), VR_NET_DEV_OK);
}

}  // namespace
}  // namespace platform_test
