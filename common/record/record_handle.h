// The C records behind the AVI_* and H264_* functions: one reader or writer
// object and the mutex that every call on it holds for its whole duration.
// The rules both formats share live here once: a missing record gives the
// format's null code, every call runs under the record's lock, a record that
// cannot be set up leaves nothing allocated, a writer still writing is ended
// before its record goes.
#pragma once

#include <mutex>
#include <new>
#include <utility>

#include "record/record_reader.h"
#include "record/rec_result.h"

namespace vrrec {

template <typename T>
struct LockedRecord {
    std::mutex mutex;
    T object;
};

// fn(object) under the record's mutex, or nullCode without a record.
template <typename Record, typename Fn>
int WithRecord(Record *record, int nullCode, Fn &&fn)
{
    if (record == nullptr) {
        return nullCode;
    }
    std::lock_guard<std::mutex> lock(record->mutex);
    return std::forward<Fn>(fn)(record->object);
}

// Makes a record, lets setUp(object) prepare it and hands it out in *out.
// VR_REC_ERR_NOMEM, or setUp's code (the record is freed again), or 0.
template <typename Record, typename SetUp>
int MakeRecord(Record **out, SetUp &&setUp)
{
    *out = nullptr;
    auto *record = new (std::nothrow) Record;
    if (record == nullptr) {
        return VR_REC_ERR_NOMEM;
    }
    const int ret = std::forward<SetUp>(setUp)(record->object);
    if (ret != VR_REC_OK) {
        delete record;
        return ret;
    }
    *out = record;
    return VR_REC_OK;
}

// Makes a writer record for a path; nothing is opened yet.
template <typename Record>
int MakeWriterRecord(Record **out, const char *path)
{
    if (out == nullptr || path == nullptr) {
        return VR_REC_ERR_ARG;
    }
    return MakeRecord(out, [path](auto &writer) { return writer.SetPath(path) ? VR_REC_OK : VR_REC_ERR_ARG; });
}

// Ends the writer if it is still writing, then frees the record; the end's result.
template <typename Record>
int FreeWriterRecord(Record *record)
{
    if (record == nullptr) {
        return VR_REC_ERR_ARG;
    }
    int ret = VR_REC_OK;
    {
        std::lock_guard<std::mutex> lock(record->mutex);
        if (record->object.IsOpen()) {
            ret = record->object.End();
        }
    }
    delete record;  // closes a file that could not be ended
    return ret;
}

template <typename Record>
int FreeReaderRecord(Record *record, int nullCode)
{
    if (record == nullptr) {
        return nullCode;
    }
    delete record;
    return VR_REC_OK;
}

// The stream parameters of a recording by path, through Reader::ReadParams.
template <typename Reader>
int ReadParamsAt(const char *path, uint32_t *width, uint32_t *height, uint32_t *audioCodec)
{
    if (path == nullptr || width == nullptr || height == nullptr || audioCodec == nullptr) {
        return VR_REC_ERR_ARG;
    }
    const vr::UniqueFile file = OpenForReading(path);
    if (!file) {
        return VR_REC_ERR_OPEN;
    }
    return Reader::ReadParams(file.get(), width, height, audioCodec);
}

}  // namespace vrrec
