// What the AVI and the .264 writer share: the path they write to, the file
// while it is open, and the rules every writer call follows (stream
// parameters only before writing, one open file at a time, a failed append
// leaves the file at the end of its last whole block).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <span>

#include "base/unique_fd.h"
#include "record/rec_result.h"

namespace vrrec {

class RecordWriter {
public:
    // Longest path a writer keeps (with its terminator).
    static constexpr size_t kPathSize = 260;

    // Takes the path; false when it does not fit (cut, it would name another file).
    bool SetPath(const char *path);
    bool IsOpen() const { return file_ != nullptr; }

protected:
    // Stream parameters change only before writing begins: VR_REC_ERR_ARG after.
    template <typename Params>
    int SetBeforeBegin(Params &field, const Params &value)
    {
        if (IsOpen()) {
            return VR_REC_ERR_ARG;
        }
        field = value;
        return VR_REC_OK;
    }

    RecordWriter() = default;
    ~RecordWriter() = default;
    RecordWriter(const RecordWriter &) = delete;
    RecordWriter &operator=(const RecordWriter &) = delete;

    // Creates the file and writes its header. VR_REC_ERR_OPEN without a path
    // or when the file cannot be created, VR_REC_ERR_ARG while a file is open
    // (a second open would lose the first file), VR_REC_ERR_WRITE when the
    // header cannot be written (the file is closed again).
    int Create(const uint8_t *header, size_t size);

    // Appends the parts as one block at offset, the end of the last whole
    // block, flushing afterwards when asked. On failure the file goes back to
    // offset, so that the offsets already indexed stay right if later blocks
    // can be written again.
    bool Append(uint64_t offset, std::initializer_list<std::span<const uint8_t>> parts, bool flush);

    // Closes the file; false when closing failed.
    bool CloseFile();

    FILE *File() const { return file_.get(); }

private:
    vr::UniqueFile file_;
    char path_[kPathSize] = {};
};

}  // namespace vrrec
