// Setting commands against a running camera: a logged-in client, direct
// access to the simulator's stored records, and records seeded with marker
// values so that a test can tell every word apart.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "libdevnet.h"
#include "linksvr_fixture.h"

namespace vrtest {

using Record = std::vector<uint8_t>;

// Camera-service errors injected through the simulator.
inline constexpr int32_t kCamRefused = VR_NET_DEV_ERR_REFUSED;
inline constexpr int32_t kCamTimeout = VR_NET_DEV_ERR_TIMEOUT;

inline void SetU32(Record &r, size_t off, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        r.at(off + static_cast<size_t>(i)) = static_cast<uint8_t>(v >> (8 * i));
    }
}

// The text of a fixed field: up to its first NUL or its end.
inline std::string Text(const Record &r, size_t off, size_t size)
{
    std::string s;
    for (size_t i = off; i < off + size && i < r.size() && r[i] != 0; ++i) {
        s += static_cast<char>(r[i]);
    }
    return s;
}

// Writes text into a fixed field of size bytes (not terminated when it fills the field).
inline void PutText(Record &r, size_t off, size_t size, const std::string &text)
{
    for (size_t i = 0; i < size; ++i) {
        r.at(off + i) = i < text.size() ? static_cast<uint8_t>(text[i]) : 0;
    }
}

inline std::string Hex(uint32_t v)
{
    char b[16];
    std::snprintf(b, sizeof(b), "0x%X", v);
    return b;
}

// A record seeded before a command runs: every word except the key word
// holds base + its index, then fill (if any) adjusts it.
struct Seed {
    uint32_t code;
    uint32_t key = 0;
    int keyWord = -1;  // the word that selects the record, kept
    uint32_t base = 0;
    std::function<void(Record &)> fill = nullptr;
};

class SettingsTest : public LinkSvrFixture {
protected:
    void SetUp() override
    {
        // The servers run with a zone set, as on the camera. Without TZ the C
        // library drops and copies its zone text at every tzset, under a lock
        // the thread checker cannot see, and a server restart reports that.
        setenv("TZ", "UTC", 0);
        LinkSvrFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        client_ = ConnectAndLogin();
        ASSERT_TRUE(client_);
    }

    vr::client::Response Request(uint32_t cmd, const std::vector<uint8_t> &body)
    {
        return Request(*client_, cmd, body);
    }

    static vr::client::Response Request(vr::client::P2PClient &c, uint32_t cmd, const std::vector<uint8_t> &body)
    {
        vr::client::Response r;
        EXPECT_EQ(c.Request(cmd, body.data(), body.size(), &r), 0) << "cmd " << Hex(cmd);
        return r;
    }

    // The simulator's stored record (keyed records by key).
    Record CamGet(uint32_t code, uint32_t key = 0)
    {
        const std::string out = CamCtl("get " + std::to_string(code) + " " + std::to_string(key));
        Record rec;
        if (out.rfind("ok ", 0) != 0) {
            ADD_FAILURE() << "camsvc get " << Hex(code) << ": " << out;
            return rec;
        }
        for (size_t i = 3; i + 1 < out.size() && out[i] != '\n'; i += 2) {
            rec.push_back(static_cast<uint8_t>(std::stoul(out.substr(i, 2), nullptr, 16)));
        }
        return rec;
    }

    void CamSet(uint32_t code, const Record &rec)
    {
        static const char kDigits[] = "0123456789abcdef";
        std::string hex;
        for (const uint8_t b : rec) {
            hex += kDigits[b >> 4];
            hex += kDigits[b & 15];
        }
        const std::string out = CamCtl("set " + std::to_string(code) + " " + hex);
        EXPECT_EQ(out.rfind("ok", 0), 0u) << "camsvc set " << Hex(code) << ": " << out;
    }

    // Makes every read ("get") or write ("set") of a record fail with error.
    void CamFail(const std::string &op, uint32_t code, int32_t error)
    {
        const std::string out =
            CamCtl("fail " + op + " " + std::to_string(code) + " " + std::to_string(static_cast<int64_t>(error)));
        EXPECT_EQ(out.rfind("ok", 0), 0u) << out;
    }

    void CamFailClear() { CamCtl("fail clear"); }

    // Seeds a record with its markers and returns what the simulator stored.
    Record SeedRecord(const Seed &s)
    {
        Record rec = CamGet(s.code, s.key);
        for (size_t i = 0; i < rec.size() / 4; ++i) {
            if (static_cast<int>(i) != s.keyWord) {
                SetU32(rec, 4 * i, s.base + static_cast<uint32_t>(i));
            }
        }
        if (s.fill) {
            s.fill(rec);
        }
        CamSet(s.code, rec);
        return CamGet(s.code, s.key);
    }

    std::unique_ptr<vr::client::P2PClient> client_;
};

}  // namespace vrtest
