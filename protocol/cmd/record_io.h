// Bounds-checked access to the fields of a record in a byte buffer. A reader
// never reads past its bytes and a writer never writes past its record: a
// field beyond them reads as 0 (or a null pointer) and is not written, and
// unless the field is optional the access is remembered as an overrun, which
// shows that the record is shorter than the code expected.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/vr_le.h"
#include "cmd/layout.h"

namespace vr::cmd {

class RecordReader {
public:
    RecordReader(const void *data, size_t size)
        : data_(static_cast<const uint8_t *>(data)), size_(data ? size : 0)
    {
    }

    size_t Size() const { return size_; }
    // The record as given, for a routine that checks and reads it itself.
    const uint8_t *Data() const { return data_; }
    // The record reaches to the end of f.
    bool Has(const Field &f) const { return f.End() <= size_; }
    bool Overrun() const { return overrun_; }

    uint32_t U32(const Field &f) { return Has(f) || Missing(f) ? GetLe32(data_ + f.offset) : 0; }
    int32_t I32(const Field &f) { return static_cast<int32_t>(U32(f)); }
    uint16_t U16(const Field &f) { return Has(f) || Missing(f) ? GetLe16(data_ + f.offset) : 0; }
    uint8_t U8(const Field &f) { return Has(f) || Missing(f) ? data_[f.offset] : 0; }
    // The field's f.size bytes, or null when the record does not reach them.
    const uint8_t *At(const Field &f) { return Has(f) || Missing(f) ? data_ + f.offset : nullptr; }
    // The record's first l.size bytes, for a routine that decodes a whole
    // layout; null when the record is shorter.
    const uint8_t *At(const Layout &l)
    {
        if (l.size <= size_) {
            return data_;
        }
        overrun_ = true;
        return nullptr;
    }

private:
    // Notes a missing field; always false, so that the access yields nothing.
    bool Missing(const Field &f)
    {
        overrun_ = overrun_ || !f.optional;
        return false;
    }

    const uint8_t *data_;
    size_t size_;
    bool overrun_ = false;
};

class RecordWriter {
public:
    // Writes into buf (capacity bytes), within the first size bytes only.
    RecordWriter(void *buf, size_t capacity, size_t size)
        : buf_(static_cast<uint8_t *>(buf)), size_(buf != nullptr && size <= capacity ? size : 0)
    {
    }

    size_t Size() const { return size_; }
    bool Overrun() const { return overrun_; }

    void U32(const Field &f, uint32_t v)
    {
        if (Fits(f)) {
            PutLe32(buf_ + f.offset, v);
        }
    }
    void I32(const Field &f, int32_t v) { U32(f, static_cast<uint32_t>(v)); }
    void U16(const Field &f, uint16_t v)
    {
        if (Fits(f)) {
            PutLe16(buf_ + f.offset, v);
        }
    }
    void U8(const Field &f, uint8_t v)
    {
        if (Fits(f)) {
            buf_[f.offset] = v;
        }
    }
    // Copies min(len, f.size) bytes into the field.
    void Bytes(const Field &f, const void *src, size_t len)
    {
        if (Fits(f) && src != nullptr) {
            std::memcpy(buf_ + f.offset, src, len < f.size ? len : f.size);
        }
    }
    // The field's f.size writable bytes, or null when the record has no room for them.
    uint8_t *At(const Field &f) { return Fits(f) ? buf_ + f.offset : nullptr; }

private:
    bool Fits(const Field &f)
    {
        if (f.End() <= size_) {
            return true;
        }
        overrun_ = true;
        return false;
    }

    uint8_t *buf_;
    size_t size_;
    bool overrun_ = false;
};

}  // namespace vr::cmd
