// The command kit inside one process: the server's rows against the
// protocol's list and descriptions, requests shorter than their layout, and
// the length of what every command answers. The camera and the session
// library are in-process stand-ins.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "cmd/commands.h"
#include "command/cmd_kit.h"
#include "command/dispatcher.h"
#include "config/vr_config.h"
#include "device/device_sdk.h"
#include "outside_stubs.h"
#include "registry/client_registry.h"

namespace {

constexpr int kHandle = 7;

// Commands whose handlers hand over to threads or workers (live senders,
// talk, searches, playback, uploads): their answers are not the dispatcher's.
bool StartsWork(uint32_t code)
{
    switch (code) {
        case VR_P2P_LIVE_START:
        case VR_P2P_TALK_START:
        case VR_P2P_PB_LIST:
        case VR_P2P_PB_LIST_EXT:
        case VR_P2P_PB_CTRL:
        case VR_P2P_PB_POS_SET:
        case VR_P2P_START_REC_UPLOAD:
        case VR_P2P_START_REC_UPLOAD_EXT:
            return true;
        default:
            return false;
    }
}

class CommandKitTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("IPC_ROOT", "/nonexistent-unit-root", 1);
        std::snprintf(sUserInfo[0].strUsernm, sizeof(sUserInfo[0].strUsernm), "admin");
        std::snprintf(sUserInfo[0].strPasswd, sizeof(sUserInfo[0].strPasswd), "admin123");
        sUserInfo[0].UserLevel = VR_USER_LEVEL_ADMIN;
        VR_Platform_InitShareData();
        VR_Device_SDK_Login();
        VR_Device_SDK_GetDevData();
    }

    void SetUp() override
    {
        ASSERT_EQ(VR_Platform_Register_client(kHandle), 0);
        stubs::Reset();
    }
    void TearDown() override { VR_Platform_UnRegister_client(kHandle); }

    // Dispatches one request and returns its one response.
    stubs::Response Dispatch(uint32_t code, const std::vector<uint8_t> &body)
    {
        stubs::Reset();
        VR_P2P_Cmd_Dispatch(kHandle, 0, code, body.data(), static_cast<uint32_t>(body.size()));
        EXPECT_EQ(stubs::Responses().size(), 1u) << std::hex << code;
        return stubs::Responses().empty() ? stubs::Response{} : stubs::Responses().back();
    }
};

TEST_F(CommandKitTest, TheServerServesExactlyTheDescribedCommands)
{
    for (const vr::cmd::CommandName &c : vr::cmd::kCommands) {
        SCOPED_TRACE(c.name);
        const bool described = vr::cmd::FindSpec(c.code) != nullptr;
        EXPECT_EQ(VR_Cmd_FindRow(c.code) != nullptr, described);
        if (!described) {
            const stubs::Response r = Dispatch(c.code, std::vector<uint8_t>(8, 0));
            EXPECT_EQ(r.status, -1);
            EXPECT_TRUE(r.body.empty());
        }
    }
    EXPECT_EQ(VR_Cmd_FindRow(VR_P2P_ALARM_NOTICE), nullptr) << "a notice is no request";
}

TEST_F(CommandKitTest, ABodyShorterThanTheRequestLayoutIsRefusedBeforeTheHandler)
{
    size_t checked = 0;
    for (const vr::cmd::CommandSpec &spec : vr::cmd::kSpecs) {
        const uint32_t need = spec.request.MinSize();
        if (need == 0) {
            continue;
        }
        SCOPED_TRACE(vr::cmd::CommandNameOf(spec.code));
        for (const uint32_t len : {0u, need - 1}) {
            const stubs::Response r = Dispatch(spec.code, std::vector<uint8_t>(len, 0));
            EXPECT_EQ(r.status, -1) << len << " bytes";
            EXPECT_TRUE(r.body.empty());
            EXPECT_EQ(stubs::ConfigCalls(), 0u) << "the camera was asked";
        }
        ++checked;
    }
    EXPECT_GT(checked, 20u);
}

TEST_F(CommandKitTest, ASuccessCarriesTheWholeReplyRecordAndAFailureNothing)
{
    size_t succeeded = 0;
    for (const vr::cmd::CommandSpec &spec : vr::cmd::kSpecs) {
        if (StartsWork(spec.code)) {
            continue;
        }
        SCOPED_TRACE(vr::cmd::CommandNameOf(spec.code));
        // A zero body of the request's size: some commands refuse it (area 0,
        // year 0), the others succeed against the stand-in camera.
        const stubs::Response r = Dispatch(spec.code, std::vector<uint8_t>(spec.request.size, 0));
        EXPECT_EQ(r.body.size(), r.status == 0 ? spec.reply.size : 0u) << "status " << r.status;
        succeeded += r.status == 0 && !spec.reply.Empty() ? 1 : 0;
    }
    EXPECT_GT(succeeded, 10u) << "too few replies with data to tell anything";
}

}  // namespace
