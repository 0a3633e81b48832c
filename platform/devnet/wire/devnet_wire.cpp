/*
 * Serialises the 16-byte message header field by field in little-endian order, checks it on the
 * way in, and moves whole messages over a blocking socket. SendMessage gathers the header and up
 * to two body parts into one sendmsg loop. RecvExact keeps reading until the requested count has
 * arrived. DecodeHeader bounds h.len by maxBody, so a reader can size its body buffer from that
 * limit before reading the body. PutText and TextLength convert between C strings and fixed-size
 * zero-padded fields.
 */
#include "devnet_wire.h"

#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>

namespace devnet {

// Layout: magic at offset 0, type at 4, flags at 6, seq at 8 and len at 12; out must hold
// kHeaderSize bytes.
void EncodeHeader(uint8_t *out, const Header &h)
{
    PutU32(out, h.magic);
    PutU16(out + 4, h.type);
    PutU16(out + 6, h.flags);
    PutU32(out + 8, h.seq);
    PutU32(out + 12, h.len);
}

// Every field is filled even when false is returned, and a length exactly equal to maxBody is
// accepted.
bool DecodeHeader(const uint8_t *in, uint32_t maxBody, Header *h)
{
    h->magic = GetU32(in);
    h->type = GetU16(in + 4);
    h->flags = GetU16(in + 6);
    h->seq = GetU32(in + 8);
    h->len = GetU32(in + 12);
    return h->magic == kWireMagic && h->len <= maxBody;
}

bool SendAll(int fd, const void *data, size_t len)
{
    const auto *p = static_cast<const uint8_t *>(data);
    while (len > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE; a
        // short send only advances p, and the loop sends the rest.
        const ssize_t n = send(fd, p, len, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        p += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

bool SendMessage(int fd, const Header &h, const void *body1, size_t len1, const void *body2, size_t len2)
{
    uint8_t head[kHeaderSize];
    EncodeHeader(head, h);
    // Empty body parts stay in the vector with length 0; the loop below steps over them like any
    // fully sent part.
    iovec iov[3] = {
        {head, kHeaderSize}, {const_cast<void *>(body1), len1}, {const_cast<void *>(body2), len2}};
    int count = 3;
    size_t total = kHeaderSize + len1 + len2;
    iovec *cur = iov;
    while (total > 0) {
        msghdr msg{};
        msg.msg_iov = cur;
        msg.msg_iovlen = static_cast<size_t>(count);
        const ssize_t n = sendmsg(fd, &msg, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        auto sent = static_cast<size_t>(n);
        total -= sent;
        // Drops every part this send used up, including empty ones. Example: parts of 16, 100 and
        // 0 bytes with n = 50 drop the header (sent becomes 34), so body1 is then advanced by 34,
        // leaving 66 bytes.
        while (count > 0 && sent >= cur->iov_len) {
            sent -= cur->iov_len;
            ++cur;
            --count;
        }
        // count reaches 0 only once every byte is sent, so cur is never dereferenced past the
        // array.
        if (count > 0) {
            cur->iov_base = static_cast<uint8_t *>(cur->iov_base) + sent;
            cur->iov_len -= sent;
        }
    }
    return true;
}

bool RecvExact(int fd, void *data, size_t len)
{
    auto *p = static_cast<uint8_t *>(data);
    while (len > 0) {
        const ssize_t n = recv(fd, p, len, 0);
        // A return of 0 means the peer closed before len bytes arrived; the bytes already received
        // stay in the buffer, but the call reports failure.
        if (n == 0) {
            return false;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        p += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

void PutText(uint8_t *field, size_t size, const char *text)
{
    std::memset(field, 0, size);
    if (text == nullptr || size == 0) {
        return;
    }
    // At most size - 1 bytes are copied, so the last byte keeps the memset's zero; for example, a
    // 40-character name in a 32-byte field keeps 31 characters.
    const size_t n = strnlen(text, size - 1);
    std::memcpy(field, text, n);
}

size_t TextLength(const uint8_t *field, size_t size)
{
    const void *nul = std::memchr(field, 0, size);
    // A field with no zero byte counts as text in full, so a 32-byte name that fills its field
    // yields 32.
    return nul == nullptr ? size : static_cast<size_t>(static_cast<const uint8_t *>(nul) - field);
}

}  // namespace devnet
