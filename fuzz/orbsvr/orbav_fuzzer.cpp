// One phone's session with arbitrary messages: the AV start on channel 0, the
// io-control receive loop of a session thread with the server's handler, the
// speaker channel's audio receive, and sends and stops in between. Input:
// [u8 flags] then messages [u8 channel][u16 length][bytes] (script_link.cpp);
// flag bits put a valid start (1), a client start on channel 1 (2) and a valid
// answer to it (4) in front, so that the fuzzer gets past them easily.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ioctrl/ioctrl.h"
#include "orb/av_wire.h"
#include "orbav.h"
#include "script_link.h"

namespace {

namespace wire = orbav::wire;

int Auth(const char *, const char *password)
{
    return std::strcmp(password, "pw") == 0 ? 1 : 0;
}

std::vector<uint8_t> Message(uint8_t kind, uint8_t chn, uint32_t word, const uint8_t *body, size_t len)
{
    std::vector<uint8_t> m(wire::kHeadSize + len);
    wire::EncodeHead(m.data(), wire::Head{kind, chn, word});
    if (len > 0) {
        std::memcpy(m.data() + wire::kHeadSize, body, len);
    }
    return m;
}

void SetUpOnce()
{
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    if (ORB_Initialize(0, "127.0.0.1:1", "", "", "") != 0 || ORBAV_Initialize(30) != 0 ||
        ORB_Device_Login("FUZZ-DEVICE", nullptr, nullptr) != 0) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    SetUpOnce();
    if (size < 1) {
        return 0;
    }
    static int nextSid = 0;
    const uint8_t flags = data[0];
    fuzz_link::Load(data + 1, size - 1, ++nextSid);
    if ((flags & 4) != 0) {
        uint8_t reply[wire::kReplyBody] = {};
        fuzz_link::Prepend(0, Message(wire::kReply, 1, 0, reply, sizeof(reply)));
    }
    if ((flags & 1) != 0) {
        uint8_t start[wire::kStartBody];
        wire::EncodeStart("anyone", "pw", start);
        fuzz_link::Prepend(0, Message(wire::kStart, 0, 0, start, sizeof(start)));
    }
    const int sid = ORB_Listen(0);
    if (sid < 0) {
        std::abort();
    }
    const int index = ORBAV_ServStart(sid, Auth, 1, 0x1800, 0, nullptr);
    if (index >= 0) {
        int speaker = -1;
        if ((flags & 2) != 0) {
            uint32_t type = 0;
            speaker = ORBAV_ClientStart(sid, nullptr, nullptr, 1, &type, 1, nullptr);
        }
        char buf[kOrbIoCtrlBuffer];
        for (int i = 0; i < 256; ++i) {
            std::memset(buf, 0, sizeof(buf));
            uint32_t type = 0;
            const int n = ORBAV_RecvIOCtrl(index, &type, buf, sizeof(buf), 0);
            if (n <= 0) {
                break;
            }
            handle_ioctrl_cmd(sid, index, buf, n, type);
            ORBAV_SendIOCtrl(index, type + 1, buf, n < 16 ? n : 16);
        }
        if (speaker >= 0) {
            uint8_t audio[1020];
            uint8_t info[ORBAV_FRAME_INFO_SIZE];
            uint32_t no = 0;
            for (int i = 0; i < 256 && ORBAV_CheckAudioBuf(speaker) > 0; ++i) {
                const int r = ORBAV_RecvAudioData(speaker, audio, sizeof(audio), info, sizeof(info), &no);
                if (r < 0 && r != ORBAV_ER_AUDIO_LOST) {
                    break;
                }
            }
            ORBAV_ClientStop(speaker);
        }
        const uint8_t frame[64] = {0, 0, 0, 1, 0x67};
        ORBAV_SendFrameData(index, frame, sizeof(frame), frame, ORBAV_FRAME_INFO_SIZE);
        ORBAV_ServStop(index);
    }
    ORB_CloseSession(sid);
    return 0;
}
