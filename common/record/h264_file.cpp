// The C layer of the frame-header (.264) recording files (h264_file.h) over
// vrrec::H264Writer and vrrec::H264Reader.
#include "record/h264_file.h"

#include "record/h264_reader.h"
#include "record/h264_writer.h"
#include "record/record_handle.h"

using vrrec::H264Reader;
using vrrec::H264Writer;
using vrrec::ReaderVariant;
using vrrec::WithRecord;

// The opaque C handle types are defined here as LockedRecord wrappers of the C++ writer and
// reader, which WithRecord and the other record helpers then act on.
struct H264_WRITER_S : vrrec::LockedRecord<H264Writer> {};
struct H264_READER_S : vrrec::LockedRecord<H264Reader> {};

namespace {

// Shared by both create calls, which differ only in the ReaderVariant passed on to
// H264Reader::Open.
int OpenReader(H264_READER_S **ppReader, const char *pszPath, ReaderVariant variant)
{
    // A null out-pointer or path is refused before any reader object is made.
    if (ppReader == nullptr || pszPath == nullptr) {
        return VR_REC_ERR_ARG;
    }
    return vrrec::MakeRecord(ppReader, [&](H264Reader &r) { return r.Open(pszPath, variant); });
}

// Reader calls fail with VR_REC_FAIL and writer calls with VR_REC_ERR_ARG; a null frame fails
// before the handle is touched.
int ReadFrame(H264_READER_S *pReader, H264_FRAME_S *pFrame, bool noHeadroom)
{
    if (pFrame == nullptr) {
        return VR_REC_FAIL;
    }
    return WithRecord(pReader, VR_REC_FAIL, [&](H264Reader &r) { return r.ReadFrame(*pFrame, noHeadroom); });
}

}  // namespace

extern "C" int H264_CreateWriter(H264_WRITER_S **ppWriter, const char *pszPath)
{
    return vrrec::MakeWriterRecord(ppWriter, pszPath);
}

extern "C" int H264_SetVAStreamParams(H264_WRITER_S *pWriter, const H264_STREAM_PARAM_S *pParams)
{
    if (pParams == nullptr) {
        return VR_REC_ERR_ARG;
    }
    return WithRecord(pWriter, VR_REC_ERR_ARG, [&](H264Writer &w) { return w.SetParams(*pParams); });
}

extern "C" int H264_BeginWriting(H264_WRITER_S *pWriter)
{
    return WithRecord(pWriter, VR_REC_ERR_ARG, [](H264Writer &w) { return w.Begin(); });
}

extern "C" int H264_WriteFrame(H264_WRITER_S *pWriter, const uint8_t *pData, uint32_t u32Len,
                               uint32_t u32TimeMs, uint32_t u32Magic, uint32_t u32Key)
{
    // A null pointer is accepted only with zero length, so an empty block still reaches the
    // writer.
    if (pData == nullptr && u32Len != 0) {
        return VR_REC_ERR_ARG;
    }
    return WithRecord(pWriter, VR_REC_ERR_ARG,
                      [&](H264Writer &w) { return w.WriteFrame(pData, u32Len, u32TimeMs, u32Magic, u32Key); });
}

extern "C" int H264_EndWriting(H264_WRITER_S *pWriter)
{
    return WithRecord(pWriter, VR_REC_ERR_ARG, [](H264Writer &w) { return w.End(); });
}

extern "C" int H264_DestroyWriter(H264_WRITER_S *pWriter)
{
    return vrrec::FreeWriterRecord(pWriter);
}

extern "C" int H264_CreateReader(H264_READER_S **ppReader, const char *pszPath, uint32_t u32NoHeadroom)
{
    (void)u32NoHeadroom;  // placement follows each read's own choice
    // Plain readers use the kLink variant; ORB readers use kOrb below.
    return OpenReader(ppReader, pszPath, ReaderVariant::kLink);
}

extern "C" int H264_ReadFileInfo(H264_READER_S *pReader, H264_STREAM_PARAM_S *pParams)
{
    if (pParams == nullptr) {
        return VR_REC_FAIL;
    }
    // The parameters were read from the file header when the reader opened, so copying them cannot
    // fail.
    return WithRecord(pReader, VR_REC_FAIL, [&](H264Reader &r) {
        *pParams = r.Params();
        return VR_REC_OK;
    });
}

extern "C" int H264_ReadFrame(H264_READER_S *pReader, H264_FRAME_S *pFrame, uint32_t u32NoHeadroom)
{
    // Any nonzero flag means no headroom.
    return ReadFrame(pReader, pFrame, u32NoHeadroom != 0);
}

extern "C" int H264_SeekFrame(H264_READER_S *pReader, int32_t s32Position)
{
    return WithRecord(pReader, VR_REC_FAIL, [&](H264Reader &r) { return r.Seek(s32Position); });
}

extern "C" int H264_DestroyReader(H264_READER_S *pReader, uint32_t u32NoHeadroom)
{
    (void)u32NoHeadroom;
    return vrrec::FreeReaderRecord(pReader, VR_REC_FAIL);
}

extern "C" int H264_ReadFileParams(const char *pszPath, uint32_t *pu32Width, uint32_t *pu32Height,
                                   uint32_t *pu32AudioCodec)
{
    return vrrec::ReadParamsAt<H264Reader>(pszPath, pu32Width, pu32Height, pu32AudioCodec);
}

extern "C" int H264_ORB_CreateReader(H264_READER_S **ppReader, const char *pszPath)
{
    return OpenReader(ppReader, pszPath, ReaderVariant::kOrb);
}

extern "C" int H264_ORB_ReadFrame(H264_READER_S *pReader, H264_FRAME_S *pFrame)
{
    // ORB reads always ask for no headroom, so the payload starts at the beginning of the buffer.
    return ReadFrame(pReader, pFrame, true);
}

extern "C" int H264_ORB_DestroyReader(H264_READER_S *pReader)
{
    // The same release as H264_DestroyReader, without the unused flag.
    return vrrec::FreeReaderRecord(pReader, VR_REC_FAIL);
}
