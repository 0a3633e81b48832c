/*
 * Checks that VR_MakePath joins a path, with or without a leading slash, onto VR_IpcRoot with one
 * slash, and returns -1 with an emptied buffer when the buffer is too small or null.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/vr_path.h"

TEST(IpcRoot, PathsJoinTheRootAndRefuseTooSmallBuffers)
{
    const std::string root = VR_IpcRoot();
    ASSERT_FALSE(root.empty());
    EXPECT_NE(root.back(), '/');

    char buf[512];
    ASSERT_EQ(VR_MakePath(buf, sizeof(buf), "/conf/TZ"), 0);
    EXPECT_EQ(std::string(buf), root + "/conf/TZ");
    ASSERT_EQ(VR_MakePath(buf, sizeof(buf), "conf/config_user.ini"), 0);
    EXPECT_EQ(std::string(buf), root + "/conf/config_user.ini");

    char tiny[4];
    EXPECT_EQ(VR_MakePath(tiny, sizeof(tiny), "conf/TZ"), -1);
    EXPECT_STREQ(tiny, "");
    EXPECT_EQ(VR_MakePath(nullptr, 10, "x"), -1);
}
