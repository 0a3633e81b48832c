// The command kit inside one process: the server's rows against the
// protocol's list and descriptions, requests shorter than their layout, and
// the length of what every command answers. The camera and the session
// library are in-process stand-ins.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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

    // Dispatches one request on behalf of caller (the administrator unless
    // named) and returns its one response.
    stubs::Response Dispatch(uint32_t code, const std::vector<uint8_t> &body)
    {
        VR_CMD_CALLER_S admin{0, VR_ACCESS_ADMIN};
        return Dispatch(code, body, admin);
    }
    stubs::Response Dispatch(uint32_t code, const std::vector<uint8_t> &body, VR_CMD_CALLER_S &caller)
    {
        stubs::Reset();
        VR_P2P_Cmd_Dispatch(kHandle, 0, code, body.data(), static_cast<uint32_t>(body.size()), caller);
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

TEST_F(CommandKitTest, ACommandAboveTheCallersLevelIsRefusedBeforeTheCamera)
{
    struct Case {
        const char *who;
        VR_CMD_CALLER_S caller;
    } cases[] = {
        {"not logged in", {}},
        {"guest", {2, VR_ACCESS_GUEST}},
        {"operator", {1, VR_ACCESS_OPERATOR}},
        {"an account of level 2", {2, 2}},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.who);
        size_t refused = 0;
        for (const vr::cmd::CommandSpec &spec : vr::cmd::kSpecs) {
            const VR_CMD_ROW_S *row = VR_Cmd_FindRow(spec.code);
            if (row == nullptr || row->level <= tc.caller.s32Level) {
                continue;
            }
            SCOPED_TRACE(vr::cmd::CommandNameOf(spec.code));
            VR_CMD_CALLER_S caller = tc.caller;
            // A request the command would take from the administrator.
            const stubs::Response r = Dispatch(spec.code, std::vector<uint8_t>(spec.request.size, 0), caller);
            EXPECT_EQ(r.status, -1);
            EXPECT_TRUE(r.body.empty());
            EXPECT_EQ(stubs::ConfigCalls(), 0u) << "the camera was asked";
            EXPECT_EQ(caller.s32Account, tc.caller.s32Account);
            EXPECT_EQ(caller.s32Level, tc.caller.s32Level);
            ++refused;
        }
        EXPECT_GT(refused, 0u);
    }
}

TEST_F(CommandKitTest, ASuccessfulLoginGivesTheSessionItsAccountAndAFailedOneLeavesIt)
{
    std::snprintf(sUserInfo[2].strUsernm, sizeof(sUserInfo[2].strUsernm), "guest");
    std::snprintf(sUserInfo[2].strPasswd, sizeof(sUserInfo[2].strPasswd), "guest789");
    sUserInfo[2].UserLevel = VR_ACCESS_GUEST;
    const auto login = [](uint32_t index, const char *text) {
        std::vector<uint8_t> body = {static_cast<uint8_t>(index), 0, 0, 0};
        body.insert(body.end(), text, text + std::strlen(text) + 1);
        return body;
    };
    const std::vector<uint8_t> guest = login(2, "Z3Vlc3Q6Z3Vlc3Q3ODk=");       // guest:guest789
    const std::vector<uint8_t> admin = login(0, "YWRtaW46YWRtaW4xMjM=");       // admin:admin123
    const std::vector<uint8_t> wrongAdmin = login(0, "YWRtaW46YWRtaW4xMjQ=");  // admin:admin124
    VR_CMD_CALLER_S caller;
    EXPECT_EQ(Dispatch(VR_P2P_LOGIN, guest, caller).status, 0);
    EXPECT_EQ(caller.s32Account, 2);
    EXPECT_EQ(caller.s32Level, VR_ACCESS_GUEST);
    EXPECT_NE(Dispatch(VR_P2P_LOGIN, wrongAdmin, caller).status, 0);
    EXPECT_EQ(caller.s32Account, 2) << "a failed login changed the session's account";
    EXPECT_EQ(caller.s32Level, VR_ACCESS_GUEST);
    EXPECT_EQ(Dispatch(VR_P2P_LOGIN, admin, caller).status, 0);
    EXPECT_EQ(caller.s32Account, 0);
    EXPECT_EQ(caller.s32Level, VR_ACCESS_ADMIN);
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
