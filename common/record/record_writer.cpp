/*
 * Implements RecordWriter's file handling. Create opens the file and writes its header, Append
 * adds each later block at the recorded end offset, and CloseFile ends it.
 */
#include "record/record_writer.h"

#include "record/rec_io.h"

namespace vrrec {

bool RecordWriter::SetPath(const char *path)
{
    return CopyPath(path_, sizeof path_, path);
}

int RecordWriter::Create(const uint8_t *header, size_t size)
{
    // An empty path means SetPath never succeeded.
    if (path_[0] == '\0') {
        return VR_REC_ERR_OPEN;
    }
    if (IsOpen()) {
        return VR_REC_ERR_ARG;
    }
    // wb+ truncates any existing file and also allows reading it back.
    file_.reset(std::fopen(path_, "wb+"));
    if (!file_) {
        return VR_REC_ERR_OPEN;
    }
    if (!WriteAll(file_.get(), header, size)) {
        // Closing here keeps IsOpen false, so a later Create may try again.
        file_.reset();
        return VR_REC_ERR_WRITE;
    }
    return VR_REC_OK;
}

bool RecordWriter::Append(uint64_t offset, std::initializer_list<std::span<const uint8_t>> parts, bool flush)
{
    FILE *f = file_.get();
    bool ok = true;
    for (const std::span<const uint8_t> &part : parts) {
        // After the first failed write, the remaining parts are skipped.
        ok = ok && WriteAll(f, part.data(), part.size());
    }
    if (ok && flush) {
        ok = std::fflush(f) == 0;
    }
    if (!ok) {
        (void)SeekTo(f, offset);
    }
    return ok;
}

bool RecordWriter::CloseFile()
{
    // release empties file_ before fclose, so the handle is not closed twice.
    return std::fclose(file_.release()) == 0;
}

}  // namespace vrrec
