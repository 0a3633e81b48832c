// The transport engine hosted with a channel plan of its own, as another
// program's session layer would host it: each channel behaves as the plan
// says, not as linksvr's plan would have it.
#include <gtest/gtest.h>

#include <sys/uio.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "p2pt.h"
#include "p2pt/transport.h"

namespace p2ptest {
namespace {

using p2pt::ChannelRule;

// Channel 0 both ways; 3 a small input queue that drops its oldest message;
// 4 a small input queue that holds the peer back instead; 6 output only.
// Channel 1, an input channel in linksvr's plan, is not one here.
p2pt::Config Plan()
{
    p2pt::Config c;
    c.channels[0] = ChannelRule{.inMax = 64, .inQueue = 4, .outMax = 64, .outCapacity = 1024, .first = true};
    c.channels[3] = ChannelRule{.inMax = 64, .inQueue = 2, .dropOldest = true};
    c.channels[4] = ChannelRule{.inMax = 64, .inQueue = 2};
    c.channels[6] = ChannelRule{.outMax = 256, .outCapacity = 4096};
    c.maxSessions = 2;
    return c;
}

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        P2PT_INIT_S init{"127.0.0.1:0", 0};
        ASSERT_EQ(engine_.Initialize(&init), P2PT_OK);
        P2PT_NETWORK_S net{};
        ASSERT_EQ(engine_.NetworkDetect(&net), P2PT_OK);
        // Registers the identity; sessions that arrive are taken by the next Listen.
        ASSERT_EQ(engine_.Listen(kUid, kKey, 0), P2PT_ERR_TIMEOUT);
        peer_ = RawPeer::Connect("127.0.0.1:" + std::to_string(net.u16Port));
        ASSERT_TRUE(peer_);
        const int sid = engine_.Listen(kUid, kKey, 5000);
        ASSERT_GT(sid, 0);
        ASSERT_EQ(engine_.Find(sid, &session_), P2PT_OK);
    }

    // Waits until the channel holds n messages or dropped d.
    bool WaitQueued(int chn, uint32_t n, uint32_t dropped)
    {
        const auto end = std::chrono::steady_clock::now() + 5s;
        P2PT_BUFFER_S b{};
        while (std::chrono::steady_clock::now() < end) {
            if (session_->CheckBuffer(chn, &b) == P2PT_OK && b.u32RecvFrames == n &&
                b.u32RecvDropped == dropped) {
                return true;
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    std::string ReadText(int chn)
    {
        char buf[64];
        const int n = session_->Read(chn, buf, sizeof(buf), 1000);
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "error " + std::to_string(n);
    }

    void SendText(uint8_t chn, const std::string &text)
    {
        peer_->SendFrame(chn, std::vector<uint8_t>(text.begin(), text.end()));
    }

    const p2pt::Config plan_ = Plan();
    p2pt::Transport engine_{plan_};
    std::unique_ptr<RawPeer> peer_;
    std::shared_ptr<p2pt::Session> session_;
};

TEST_F(EngineTest, ADroppingChannelKeepsTheNewestMessages)
{
    for (const char *text : {"m1", "m2", "m3", "m4", "m5"}) {
        SendText(3, text);
    }
    ASSERT_TRUE(WaitQueued(3, 2, 3));
    EXPECT_EQ(ReadText(3), "m4");
    EXPECT_EQ(ReadText(3), "m5");
}

TEST_F(EngineTest, AHoldingChannelLosesNothingAndHoldsThePeerBack)
{
    for (const char *text : {"m1", "m2", "m3", "m4", "m5"}) {
        SendText(4, text);
    }
    ASSERT_TRUE(WaitQueued(4, 2, 0)) << "the queue fills up to its bound and no further";
    for (const char *text : {"m1", "m2", "m3", "m4", "m5"}) {
        EXPECT_EQ(ReadText(4), text);
    }
}

TEST_F(EngineTest, TheHostUsesOnlyTheChannelsThePlanGivesIt)
{
    char buf[16];
    EXPECT_EQ(session_->Read(6, buf, sizeof(buf), 0), P2PT_ERR_PARAM) << "an output channel";
    EXPECT_EQ(session_->Read(1, buf, sizeof(buf), 0), P2PT_ERR_PARAM) << "a channel the plan does not have";
    const uint8_t byte = 1;
    iovec one{const_cast<uint8_t *>(&byte), 1};
    EXPECT_EQ(session_->Write(3, &one, 1, nullptr), P2PT_ERR_PARAM) << "an input channel";
    std::vector<uint8_t> big(257, 0);
    iovec tooBig{big.data(), big.size()};
    EXPECT_EQ(session_->Write(6, &tooBig, 1, nullptr), P2PT_ERR_TOO_BIG);
    EXPECT_EQ(session_->Write(6, &one, 1, nullptr), P2PT_OK);
}

TEST_F(EngineTest, APeerWritingWhereThePlanHasNoInputLosesItsSession)
{
    SendText(1, "talk");
    EXPECT_TRUE(peer_->WaitClosed());
    P2PT_SESSION_S info{};
    session_->Check(&info);
    EXPECT_EQ(info.u32State, static_cast<uint32_t>(P2PT_STATE_CLOSED));
}

}  // namespace
}  // namespace p2ptest
