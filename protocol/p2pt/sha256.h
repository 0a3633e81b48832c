// SHA-256 and HMAC-SHA256, used to prove knowledge of the device key during
// the session handshake without sending the key itself.
#pragma once

#include <cstddef>
#include <cstdint>

namespace p2pt {

class Sha256 {
public:
    static constexpr size_t kDigestSize = 32;
    static constexpr size_t kBlockSize = 64;

    Sha256();
    void Update(const void *data, size_t len);
    void Final(uint8_t out[kDigestSize]);

private:
    void Block(const uint8_t *p);

    uint32_t h_[8];
    uint8_t buf_[kBlockSize];
    size_t bufLen_ = 0;
    uint64_t total_ = 0;
};

// HMAC-SHA256 over the concatenation of the parts.
struct ByteSpan {
    const void *data;
    size_t len;
};
void HmacSha256(const void *key, size_t keyLen, const ByteSpan *parts, size_t count,
                uint8_t out[Sha256::kDigestSize]);

}  // namespace p2pt
