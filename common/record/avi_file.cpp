// The C layer of the AVI recording files (avi_file.h) over vrrec::AviWriter
// and vrrec::AviReader.
#include "record/avi_file.h"

#include "record/avi_reader.h"
#include "record/avi_writer.h"
#include "record/record_handle.h"

using vrrec::AviReader;
using vrrec::AviWriter;
using vrrec::ReaderVariant;
using vrrec::WithRecord;

// The opaque handles of avi_file.h are completed as LockedRecord of AviWriter and AviReader. The C
// calls reach the C++ objects only through MakeRecord, WithRecord and the Free calls.
struct AVI_WRITER_S : vrrec::LockedRecord<AviWriter> {};
struct AVI_READER_S : vrrec::LockedRecord<AviReader> {};

namespace {

// Shared by the four create calls. They differ only in the variant (kLink or kOrb) and in whether
// the key table is read from idx1 at open.
int OpenReader(AVI_READER_S **ppReader, const char *pszPath, ReaderVariant variant, bool loadKeys)
{
    if (ppReader == nullptr || pszPath == nullptr) {
        return VR_REC_ERR_ARG;
    }
    return vrrec::MakeRecord(ppReader, [&](AviReader &r) { return r.Open(pszPath, variant, loadKeys); });
}

int ReadFrame(AVI_READER_S *pReader, AVI_FRAME_S *pFrame, bool noHeadroom)
{
    // The frame is checked only for a non-null reader, so a null reader goes on to WithRecord,
    // which is given VR_REC_ERR_NULL_READER.
    if (pReader != nullptr && pFrame == nullptr) {
        return VR_REC_ERR_ARG;
    }
    return WithRecord(pReader, VR_REC_ERR_NULL_READER, [&](AviReader &r) { return r.ReadFrame(*pFrame, noHeadroom); });
}

}  // namespace

extern "C" int AVI_CreateWriter(AVI_WRITER_S **ppWriter, const char *pszPath)
{
    return vrrec::MakeWriterRecord(ppWriter, pszPath);
}

extern "C" int AVI_SetVideoStreamParams(AVI_WRITER_S *pWriter, const AVI_VIDEO_PARAM_S *pParams)
{
    if (pParams == nullptr) {
        return VR_REC_ERR_ARG;
    }
    return WithRecord(pWriter, VR_REC_ERR_ARG, [&](AviWriter &w) { return w.SetVideoParams(*pParams); });
}

extern "C" int AVI_SetAudioStreamParams(AVI_WRITER_S *pWriter, const AVI_AUDIO_PARAM_S *pParams)
{
    if (pParams == nullptr) {
        return VR_REC_ERR_ARG;
    }
    return WithRecord(pWriter, VR_REC_ERR_ARG, [&](AviWriter &w) { return w.SetAudioParams(*pParams); });
}

extern "C" int AVI_BeginWriting(AVI_WRITER_S *pWriter)
{
    return WithRecord(pWriter, VR_REC_ERR_ARG, [](AviWriter &w) { return w.Begin(); });
}

extern "C" int AVI_WriteFrame(AVI_WRITER_S *pWriter, const uint8_t *pData, uint32_t u32Len, uint32_t u32Type,
                              uint64_t u64TimeMs)
{
    // Null data is accepted only with length 0. Types above AVI_FRAME_AUDIO (2) are refused before
    // the writer is reached.
    if ((pData == nullptr && u32Len != 0) || u32Type > AVI_FRAME_AUDIO) {
        return VR_REC_ERR_ARG;
    }
    return WithRecord(pWriter, VR_REC_ERR_ARG,
                      [&](AviWriter &w) { return w.WriteFrame(pData, u32Len, u32Type, u64TimeMs); });
}

extern "C" int AVI_GetWritedSize(AVI_WRITER_S *pWriter, uint32_t *pu32Bytes)
{
    if (pu32Bytes == nullptr) {
        return VR_REC_ERR_ARG;
    }
    return WithRecord(pWriter, VR_REC_ERR_ARG, [&](AviWriter &w) {
        *pu32Bytes = w.WrittenBytes();
        return VR_REC_OK;
    });
}

extern "C" int AVI_EndWriting(AVI_WRITER_S *pWriter)
{
    return WithRecord(pWriter, VR_REC_ERR_ARG, [](AviWriter &w) { return w.End(); });
}

extern "C" int AVI_DestroyWriter(AVI_WRITER_S *pWriter)
{
    return vrrec::FreeWriterRecord(pWriter);
}

extern "C" int AVI_CreateReader(AVI_READER_S **ppReader, const char *pszPath)
{
    // Loads the key table that AviReader::Seek requires to be valid.
    return OpenReader(ppReader, pszPath, ReaderVariant::kLink, true);
}

extern "C" int AVI_CreateReaderEx(AVI_READER_S **ppReader, const char *pszPath, uint32_t u32NoHeadroom)
{
    (void)u32NoHeadroom;  // placement follows each read's own choice
    // loadKeys is false, so idx1 is not read here.
    return OpenReader(ppReader, pszPath, ReaderVariant::kLink, false);
}

extern "C" int AVI_ReadFileInfo(AVI_READER_S *pReader, AVI_FILE_INFO_S *pInfo)
{
    if (pReader != nullptr && pInfo == nullptr) {
        return VR_REC_ERR_ARG;
    }
    // The duration fields of the copy change after AVI_UpdateIndex.
    return WithRecord(pReader, VR_REC_ERR_NULL_READER, [&](AviReader &r) {
        *pInfo = r.Info();
        return VR_REC_OK;
    });
}

extern "C" int AVI_ReadFrame(AVI_READER_S *pReader, AVI_FRAME_S *pFrame, uint32_t u32NoHeadroom)
{
    // Any nonzero u32NoHeadroom counts as no headroom.
    return ReadFrame(pReader, pFrame, u32NoHeadroom != 0);
}

extern "C" int AVI_SeekFrame(AVI_READER_S *pReader, int64_t s64TimeMs)
{
    return WithRecord(pReader, VR_REC_ERR_NULL_READER, [&](AviReader &r) { return r.Seek(s64TimeMs); });
}

extern "C" int AVI_UpdateIndex(AVI_READER_S *pReader, uint32_t u32Offset)
{
    return WithRecord(pReader, VR_REC_ERR_NULL_READER, [&](AviReader &r) { return r.UpdateIndex(u32Offset); });
}

extern "C" int AVI_ReadFileParams(const char *pszPath, uint32_t *pu32Width, uint32_t *pu32Height,
                                  uint32_t *pu32AudioCodec)
{
    // Takes a path, not a reader handle.
    return vrrec::ReadParamsAt<AviReader>(pszPath, pu32Width, pu32Height, pu32AudioCodec);
}

extern "C" int AVI_DestroyReader(AVI_READER_S *pReader, uint32_t u32NoHeadroom)
{
    (void)u32NoHeadroom;
    // The headroom argument plays no part here, so this frees the record just as
    // AVI_ORB_DestroyReader does.
    return vrrec::FreeReaderRecord(pReader, VR_REC_ERR_NULL_READER);
}

extern "C" int AVI_ORB_CreateReader(AVI_READER_S **ppReader, const char *pszPath)
{
    // kOrb selects the ORB buffer size given to Attach and the exact 0x67 key test in
    // AviReader::ReadFrame.
    return OpenReader(ppReader, pszPath, ReaderVariant::kOrb, true);
}

extern "C" int AVI_ORB_CreateReaderEx(AVI_READER_S **ppReader, const char *pszPath)
{
    return OpenReader(ppReader, pszPath, ReaderVariant::kOrb, false);
}

extern "C" int AVI_ORB_ReadFrame(AVI_READER_S *pReader, AVI_FRAME_S *pFrame)
{
    // Always without headroom, matching the ORB frame buffer described in avi_file.h.
    return ReadFrame(pReader, pFrame, true);
}

extern "C" int AVI_ORB_DestroyReader(AVI_READER_S *pReader)
{
    return vrrec::FreeReaderRecord(pReader, VR_REC_ERR_NULL_READER);
}
