// Video, audio and image setting commands. Every set reads the camera's
// current record, changes only the fields the request carries and writes the
// whole record back, so that settings the client did not touch survive.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>
#include <thread>

#include "command/cmd_kit.h"
#include "config/vr_config.h"
#include "device/device_state.h"
#include "device/device_sdk.h"
#include "command/setting_record.h"

namespace {

namespace dev = vr::dev;
namespace layout = vr::cmd::layout;

using VideoRecord = VR_DEV_RECORD_S<dev::VIDEO_PARAM_EXT>;

// Words of the video parameter record.
enum : size_t {
    // These are word indices into the little-endian record, with word n at bytes 4n to 4n+3. Word
    // 1 carries the selector into each read. Words 7 and 8 are the only ones CmdGetStreamSize
    // reports.
    kVideoSelector = 1,
    kVideoBitRate = 2,
    kVideoFrameRate = 3,
    kVideoIFrame = 4,
    kVideoCbr = 5,
    kVideoQuality = 6,
    kVideoWidth = 7,
    kVideoHeight = 8,
};

// The stream-control request and the video-parameter reply share one layout.
struct StreamCtrlReq {
    // ParseStreamCtrl fills these fields by brace initialisation in declaration order. Reordering
    // them would put each request value into the wrong field.
    uint32_t u32Stream;
    uint32_t u32Cbr;
    uint32_t u32Frame;
    uint32_t u32BitRate;
    uint32_t u32Quality;
    uint32_t u32IFrame;
};

// The braced reads run left to right and land in stream, cbr, frame, bitrate, quality and I-frame
// order. This matches the struct, not the order of the layout's fields.
StreamCtrlReq ParseStreamCtrl(vr::cmd::RecordReader &in)
{
    using L = layout::VideoParam;
    return {in.U32(L::kStream),  in.U32(L::kCbr),     in.U32(L::kFrameRate),
            in.U32(L::kBitRate), in.U32(L::kQuality), in.U32(L::kIFrame)};
}

void PrintStreamCtrl(const StreamCtrlReq &r)
{
    printf("video param: stream=%d, cbr=%d, frame=%d, bitrate=%d, quality=%d, IFrmInrer=%d\n", r.u32Stream,
           r.u32Cbr, r.u32Frame, r.u32BitRate, r.u32Quality, r.u32IFrame);
}

// The request's name, for the failure lines that name it instead of the record.
const char *RequestName(const VR_CMD_CTX_S &ctx) { return vr::cmd::CommandNameOf(ctx.u32Cmd).data(); }

// Reads the video record of the camera stream behind a client stream number;
// a failure line names logName.
bool ReadVideo(VR_CMD_CTX_S &ctx, uint32_t selector, VideoRecord &rec, const char *logName, VR_CODE_FMT_E fmt)
{
    // The selector goes into word 1 of the buffer handed to the read, so the camera knows which
    // stream's record is meant. A failure line names logName and shows the code in the chosen
    // format.
    rec.SetWord(kVideoSelector, selector);
    return VR_Setting_Read(ctx, rec, logName, fmt);
}

void CmdGetVideoParam(VR_CMD_CTX_S &ctx)
{
    using L = layout::VideoParam;
    // The stream number is read through the VideoStream layout. The reply below echoes it through
    // the VideoParam layout.
    const uint32_t stream = ctx.in.U32(layout::VideoStream::kStream);
    printf("video get: u32Stream=%d\n", stream);
    uint32_t selector = 0;
    VideoRecord rec;
    // Client stream 0 maps to selector 1 and stream 1 to selector 0. Stream 2 or above, or a
    // failed read, returns with the status already set, so the dispatcher sends no reply body.
    if (!VR_Setting_StreamSelector(ctx, stream, &selector) ||
        !ReadVideo(ctx, selector, rec, dev::VIDEO_PARAM_EXT.name, VR_CODE_FMT_E::DEC)) {
        return;
    }
    // The reply carries the client's stream number, not the selector used for the read.
    ctx.out.U32(L::kStream, stream);
    ctx.out.U32(L::kCbr, rec.Word(kVideoCbr));
    ctx.out.U32(L::kFrameRate, rec.Word(kVideoFrameRate));
    ctx.out.U32(L::kBitRate, rec.Word(kVideoBitRate));
    ctx.out.U32(L::kQuality, rec.Word(kVideoQuality));
    ctx.out.U32(L::kIFrame, rec.Word(kVideoIFrame));
    printf("video resp: stream=%d, cbr=%d, frame=%d, bitrate=%d, quality=%d, IFrmInrer=%d\n", stream,
           rec.Word(kVideoCbr), rec.Word(kVideoFrameRate), rec.Word(kVideoBitRate), rec.Word(kVideoQuality),
           rec.Word(kVideoIFrame));
}

void CmdSetStreamCtrl(VR_CMD_CTX_S &ctx)
{
    const StreamCtrlReq req = ParseStreamCtrl(ctx.in);
    PrintStreamCtrl(req);
    uint32_t selector = 0;
    VideoRecord rec;
    // The same checks as the get apply, but a failure line names the request and shows the code in
    // hex.
    if (!VR_Setting_StreamSelector(ctx, req.u32Stream, &selector) ||
        !ReadVideo(ctx, selector, rec, RequestName(ctx), VR_CODE_FMT_E::HEX)) {
        return;
    }
    // Only a CBR word of exactly 1 stays 1; any other value is written as 0. The words not set
    // here, such as width and height, keep the values just read.
    rec.SetWord(kVideoCbr, VR_Setting_Flag(req.u32Cbr));
    rec.SetWord(kVideoFrameRate, req.u32Frame);
    rec.SetWord(kVideoBitRate, req.u32BitRate);
    rec.SetWord(kVideoQuality, req.u32Quality);
    rec.SetWord(kVideoIFrame, req.u32IFrame);
    // A write failure copies the camera's code into the status. Its line names the request rather
    // than the record.
    VR_Setting_Write(ctx, rec, RequestName(ctx));
}

// Decisions about who owns a stream's temporary parameters are taken one at a
// time, so that two clients cannot both claim a stream.
std::mutex g_streamOwnerMutex;

// Whether the caller may write the temporary parameters of a login entry,
// taking ownership where the rule grants it. newRate and curRate: requested
// and current bit rate.
bool ClaimStream(VR_LOGIN_ENTRY_S &entry, int caller, uint32_t newRate, uint32_t curRate)
{
    // When viewers are online, the caller takes control if there is no controller yet (-1) or the
    // requested rate is at or below the current one. Otherwise only the existing controller
    // passes. Example: current rate 2048 with handle 7 in control. Handle 9 asking 1024 takes
    // over. Handle 9 asking 4096 is refused, while handle 7 asking 4096 passes.
    if (entry.u32OnlineNum != 0) {
        // A viewer may take over a running stream only to lower its bit rate.
        if (entry.s32CtrlHandle == -1 || newRate <= curRate) {
            entry.s32CtrlHandle = caller;
            return true;
        }
        return entry.s32CtrlHandle == caller;
    }
    // With nobody online, every caller passes. Only the first claim, while the stream flag is
    // still 0, sets the flag and records the caller as controller; later callers leave both as
    // they are.
    if (entry.u32StreamFlag == 0) {
        entry.u32StreamFlag = 1;
        entry.s32CtrlHandle = caller;
    }
    return true;
}

void CmdSetStreamCtrlExt(VR_CMD_CTX_S &ctx)
{
    const StreamCtrlReq req = ParseStreamCtrl(ctx.in);
    PrintStreamCtrl(req);
    uint32_t selector = 0;
    VideoRecord rec;
    // The selector check refuses stream 2 and above, so the index into sLoginEntry below can only
    // be 0 or 1.
    if (!VR_Setting_StreamSelector(ctx, req.u32Stream, &selector)) {
        return;
    }
    // The lock spans the read, the ownership decision and the write. This means the current bit
    // rate ClaimStream compares against is the one this request then replaces.
    std::lock_guard<std::mutex> lock(g_streamOwnerMutex);
    if (!ReadVideo(ctx, selector, rec, dev::VIDEO_PARAM_EXT.name, VR_CODE_FMT_E::HEX)) {
        return;
    }
    // The login entry is indexed by the client's stream number, not by the camera selector.
    VR_LOGIN_ENTRY_S &entry = g_sDevInfo.sLoginEntry[req.u32Stream];
    // The requested rate is compared with word 2 of the record just read. A refusal prints the
    // controlling handle and leaves the status unchanged.
    if (!ClaimStream(entry, ctx.s32Handle, req.u32BitRate, rec.Word(kVideoBitRate))) {
        printf("stream %d is controlled by handle %d, bitrate %d not raised\n", req.u32Stream,
               entry.s32CtrlHandle.load(), req.u32BitRate);
        return;
    }
    // The P2P stream record has the video record's layout; the CBR flag stays.
    rec.SetWord(kVideoFrameRate, req.u32Frame);
    // The record is written as the P2P stream record rather than back to the video record. WriteAs
    // checks at compile time that both records have the same size.
    rec.SetWord(kVideoBitRate, req.u32BitRate);
    rec.SetWord(kVideoQuality, req.u32Quality);
    rec.SetWord(kVideoIFrame, req.u32IFrame);
    VR_Setting_WriteAs<dev::P2P_STREAM_PARAM>(ctx, rec);
}

void CmdCheckStreamCtrl(VR_CMD_CTX_S &ctx)
{
    // No reply fields are filled. The answer is only the status: 0 when the global stream-control
    // setting is exactly 1, otherwise -1.
    ctx.s32Status = g_sGLCfg.u32StreamCtrl == 1 ? 0 : -1;
}

void CmdGetStreamSize(VR_CMD_CTX_S &ctx)
{
    using L = layout::StreamSize;
    VideoRecord rec;
    // Selector 0 is the camera stream behind client stream 1, so the width and height reported
    // come from that stream's record.
    if (!ReadVideo(ctx, 0, rec, dev::VIDEO_PARAM_EXT.name, VR_CODE_FMT_E::DEC)) {
        return;
    }
    // The stream count is fixed at 2, the two client streams the selector mapping accepts.
    ctx.out.U32(L::kStreams, 2);
    ctx.out.U32(L::kWidth, rec.Word(kVideoWidth));
    ctx.out.U32(L::kHeight, rec.Word(kVideoHeight));
}

void CmdGetDisplayParam(VR_CMD_CTX_S &ctx)
{
    using L = layout::Display;
    VR_DEV_RECORD_S<dev::COLOR> color;
    VR_DEV_RECORD_S<dev::DISPLAY_EXT> ext;
    // Colour words 0, 1, 2 and 4 hold brightness, saturation and contrast (in that order) and then
    // shutter. Display-ext words 0 and 1 hold flip and mirror. If either read fails, nothing is
    // sent.
    if (!VR_Setting_Read(ctx, color) || !VR_Setting_Read(ctx, ext)) {
        return;
    }
    const uint32_t bright = color.Word(0);
    const uint32_t saturation = color.Word(1);
    const uint32_t contrast = color.Word(2);
    const uint32_t shutter = color.Word(4);
    // Sharpness, mode, WDR and night are not kept by these records: reply 0.
    ctx.out.U32(L::kBrightness, bright);
    ctx.out.U32(L::kContrast, contrast);
    ctx.out.U32(L::kSaturation, saturation);
    ctx.out.U32(L::kFlip, ext.Word(0));
    ctx.out.U32(L::kMirror, ext.Word(1));
    ctx.out.U32(L::kShutter, shutter);
    printf("Bright=%d,contrast=%d,Saturation=%d,filp=%d,mirror=%d,shutter=%d\n", bright, contrast, saturation,
           ext.Word(0), ext.Word(1), shutter);
}

void CmdSetDisplayParam(VR_CMD_CTX_S &ctx)
{
    using L = layout::Display;
    // Sharpness, mode, WDR, shutter and night are only logged; nothing below writes them.
    const uint32_t bright = ctx.in.U32(L::kBrightness);
    const uint32_t contrast = ctx.in.U32(L::kContrast);
    const uint32_t saturation = ctx.in.U32(L::kSaturation);
    const uint32_t flip = ctx.in.U32(L::kFlip);
    const uint32_t mirror = ctx.in.U32(L::kMirror);
    printf(
        "display req: Bright=%d, Contrast=%d, Saturation=%d, Sharp=%d, Flip=%d, Mirror=%d, Mode=%d, Wdr=%d, "
        "Shutter=%d, Night=%d\n",
        bright, contrast, saturation, ctx.in.U32(L::kSharpness), flip, mirror, ctx.in.U32(L::kMode),
        ctx.in.U32(L::kWdr), ctx.in.U32(L::kShutter), ctx.in.U32(L::kNight));
    VR_DEV_RECORD_S<dev::DISPLAY> display;
    VR_DEV_RECORD_S<dev::DISPLAY_EXT> ext;
    // Both records are read before either is written: a failed read changes nothing.
    if (!VR_Setting_Read(ctx, display) || !VR_Setting_Read(ctx, ext)) {
        return;
    }
    // The DISPLAY record orders these words as brightness, saturation, contrast, which differs
    // from the request's brightness, contrast, saturation.
    display.SetWord(0, bright);
    display.SetWord(1, saturation);
    display.SetWord(2, contrast);
    // Flip and mirror become 1 only when the client sends exactly 1.
    ext.SetWord(0, VR_Setting_Flag(flip));
    ext.SetWord(1, VR_Setting_Flag(mirror));
    // The ext record is written only after the display write succeeds. A failure in the second
    // write leaves the display change in place.
    if (VR_Setting_Write(ctx, display)) {
        VR_Setting_Write(ctx, ext);
    }
}

void CmdGetFreqParam(VR_CMD_CTX_S &ctx)
{
    VR_DEV_RECORD_S<dev::FREQUENCY> rec;
    if (!VR_Setting_Read(ctx, rec)) {
        return;
    }
    // Word 0 of the frequency record is the whole reply.
    ctx.out.U32(layout::Freq::kFreq, rec.Word(0));
    printf("sRespond.u32Freq=%d\n", rec.Word(0));
}

void CmdSetFreqParam(VR_CMD_CTX_S &ctx)
{
    const uint32_t freq = ctx.in.U32(layout::Freq::kFreq);
    printf("freq req: u32Freq=%d\n", freq);
    VR_DEV_RECORD_S<dev::FREQUENCY> rec;
    // A frequency equal to the stored one skips the write and ends with status 0. A different one
    // rewrites only word 0.
    if (!VR_Setting_Read(ctx, rec) || rec.Word(0) == freq) {
        return;
    }
    rec.SetWord(0, freq);
    VR_Setting_Write(ctx, rec);
}

// This is the byte offset of the 64-byte name. The 8 bytes before it are word 0 (time switch) and
// word 1 (name switch).
constexpr size_t kOsdNameOffset = 8;  // in the camera's record
constexpr size_t kOsdNameSize = 64;

void CmdGetOsdParam(VR_CMD_CTX_S &ctx)
{
    using L = layout::Osd;
    // This check keeps the reply field and the record's name the same size, so one buffer serves
    // both.
    static_assert(L::kName.size == kOsdNameSize);
    VR_DEV_RECORD_S<dev::OSD_PARAM> rec;
    if (!VR_Setting_Read(ctx, rec)) {
        return;
    }
    char name[kOsdNameSize];
    // CopyText always terminates within 64 bytes. A name filling all 64 bytes comes out as its
    // first 63 characters followed by a NUL.
    VR_Setting_CopyText(name, sizeof(name), rec.At(kOsdNameOffset), kOsdNameSize);
    ctx.out.U32(L::kEnTime, rec.Word(0));
    ctx.out.U32(L::kEnName, rec.Word(1));
    ctx.out.Bytes(L::kName, name, sizeof(name));
    printf("osd resp: EnTime=%d, EnName=%d, strName=%s\n", rec.Word(0), rec.Word(1), name);
}

void CmdSetOsdParam(VR_CMD_CTX_S &ctx)
{
    using L = layout::Osd;
    const uint32_t enTime = ctx.in.U32(L::kEnTime);
    const uint32_t enName = ctx.in.U32(L::kEnName);
    char name[kOsdNameSize];
    // The request's name is cut and terminated the same way before anything is read from the
    // camera.
    VR_Setting_CopyText(name, sizeof(name), ctx.in.At(L::kName), L::kName.size);
    // The placement fields are logged only; the record below has no words set from them.
    printf("osd req: EnTime=%d, EnName=%d, PlaceTime=%d, PlaceName=%d, strName=%s\n", enTime, enName,
           ctx.in.U32(L::kPlaceTime), ctx.in.U32(L::kPlaceName), name);
    VR_DEV_RECORD_S<dev::OSD_PARAM> rec;
    if (!VR_Setting_Read(ctx, rec)) {
        return;
    }
    rec.SetWord(0, VR_Setting_Flag(enTime));
    rec.SetWord(1, VR_Setting_Flag(enName));
    // All 64 bytes, terminator and zero padding included, replace the record's name.
    std::memcpy(rec.At(kOsdNameOffset), name, kOsdNameSize);
    VR_Setting_Write(ctx, rec);
}

void CmdGetAudioAttr(VR_CMD_CTX_S &ctx)
{
    using L = layout::AudioAttr;
    // The stream number comes through the AudioStream layout. The reply echoes it in the AudioAttr
    // layout.
    const uint32_t stream = ctx.in.U32(layout::AudioStream::kStream);
    uint32_t selector = 0;
    if (!VR_Setting_StreamSelector(ctx, stream, &selector)) {
        return;
    }
    VR_DEV_RECORD_S<dev::AUDIO_PARAM_EXT> audio;
    // Word 1 selects the stream inside the audio record. The three other records are read without
    // a selector.
    audio.SetWord(1, selector);
    VR_DEV_RECORD_S<dev::AUDIO_INPUT_EXT> inMode;
    VR_DEV_RECORD_S<dev::AUDIO_VOLUME_IN> inVol;
    VR_DEV_RECORD_S<dev::AUDIO_VOLUME_OUT> outVol;
    // All four reads must succeed; the first failure sets the status and nothing is sent.
    if (!VR_Setting_Read(ctx, audio) || !VR_Setting_Read(ctx, inMode) || !VR_Setting_Read(ctx, inVol) ||
        !VR_Setting_Read(ctx, outVol)) {
        return;
    }
    // Audio words 2 and 3 are the enable flag and audio type. The input mode goes back as the
    // camera holds it, since CameraInputMode is applied only on set.
    ctx.out.U32(L::kEnable, audio.Word(2));
    ctx.out.U32(L::kStream, stream);
    ctx.out.U32(L::kAudioType, audio.Word(3));
    ctx.out.U32(L::kInMode, inMode.Word(0));
    ctx.out.U32(L::kInVol, inVol.Word(0));
    ctx.out.U32(L::kOutVol, outVol.Word(0));
    printf("audio attr resp: u32Enable=%d, u32Stream=%d, AudioType=%d, InMode=%d, InVol=%d, OutVol=%d\n",
           audio.Word(2), stream, audio.Word(3), inMode.Word(0), inVol.Word(0), outVol.Word(0));
}

// The client's input modes 10 and 100 are the camera's 0 and 10.
uint32_t CameraInputMode(uint32_t clientMode)
{
    // Client 0 also stays 0, so camera mode 0 can come from client 0 or client 10. Any other value
    // passes unchanged; for example, 5 stays 5.
    if (clientMode == 10) {
        return 0;
    }
    return clientMode == 100 ? 10 : clientMode;
}

void CmdSetAudioAttr(VR_CMD_CTX_S &ctx)
{
    using L = layout::AudioAttr;
    const uint32_t enable = ctx.in.U32(L::kEnable);
    const uint32_t stream = ctx.in.U32(L::kStream);
    const uint32_t type = ctx.in.U32(L::kAudioType);
    const uint32_t mode = ctx.in.U32(L::kInMode);
    const uint32_t inVol = ctx.in.U32(L::kInVol);
    const uint32_t outVol = ctx.in.U32(L::kOutVol);
    printf("audio attr req: u32Enable=%d, u32Stream=%d, AudioType=%d, InMode=%d, InVol=%d, OutVol=%d\n",
           enable, stream, type, mode, inVol, outVol);
    uint32_t selector = 0;
    if (!VR_Setting_StreamSelector(ctx, stream, &selector)) {
        return;
    }
    VR_DEV_RECORD_S<dev::AUDIO_PARAM_EXT> audio;
    audio.SetWord(1, selector);
    // Only the audio record is read first. The other three records start cleared and are written
    // with only word 0 set.
    if (!VR_Setting_Read(ctx, audio)) {
        return;
    }
    // Only an enable word of exactly 1 is kept as 1.
    audio.SetWord(2, VR_Setting_Flag(enable));
    audio.SetWord(3, type);
    VR_DEV_RECORD_S<dev::AUDIO_INPUT_EXT> inModeRec;
    VR_DEV_RECORD_S<dev::AUDIO_VOLUME_IN> inVolRec;
    VR_DEV_RECORD_S<dev::AUDIO_VOLUME_OUT> outVolRec;
    inModeRec.SetWord(0, CameraInputMode(mode));
    inVolRec.SetWord(0, inVol);
    outVolRec.SetWord(0, outVol);
    // In this order; a failed write stops the rest and keeps the earlier ones.
    if (VR_Setting_Write(ctx, inModeRec) && VR_Setting_Write(ctx, inVolRec) &&
        VR_Setting_Write(ctx, outVolRec)) {
        // The audio record goes last, so a failed volume or input write leaves the enable flag and
        // type as they were.
        VR_Setting_Write(ctx, audio);
    }
}

void CmdSetImageDefault(VR_CMD_CTX_S &ctx)
{
    const vr::dev::Record &rec = dev::SET_IMAGE_DEFAULT;
    // There is no record buffer: only the record's code and size go to login entry 1.
    const int ret = VR_Device_SDK_SetConfig(1, rec.code, nullptr, rec.size);
    if (ret != 0) {
        // A failure returns at once with the camera's code as status, skipping the wait.
        printf("Set %s failed(%x)\n", rec.name, static_cast<unsigned>(ret));
        ctx.s32Status = ret;
        return;
    }
    // Give the camera time to apply the defaults before the client reads them back.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

using CoverRecord = VR_DEV_RECORD_S<dev::COVER_PARAM>;

// The privacy-mask areas are numbered 1 to 4.
bool CoverArea(VR_CMD_CTX_S &ctx, uint32_t area)
{
    // Areas 0 or 5, for example, print this line and set status -1.
    if (area >= 1 && area <= 4) {
        return true;
    }
    printf("cover Area=%d out of range\n", area);
    ctx.s32Status = -1;
    return false;
}

// The client's cover fields from area on are the camera record's words 0 to 6.
constexpr const vr::cmd::Field *kCoverWords[] = {
    &layout::Cover::kArea,  &layout::Cover::kShow,   &layout::Cover::kX,     &layout::Cover::kY,
    &layout::Cover::kWidth, &layout::Cover::kHeight, &layout::Cover::kColor,
};

void CmdGetCoverParam(VR_CMD_CTX_S &ctx)
{
    const uint32_t area = ctx.in.U32(layout::CoverArea::kArea);
    CoverRecord rec;
    // Word 0 carries the area into the read so that area's mask is returned. It is set before the
    // range check, but nothing is read if the check fails.
    rec.SetWord(0, area);
    if (!CoverArea(ctx, area) || !VR_Setting_Read(ctx, rec)) {
        return;
    }
    // The requested area is echoed. Record words 1 to 6 go, in order, to the client fields listed
    // after area in kCoverWords.
    ctx.out.U32(layout::Cover::kArea, area);
    for (size_t i = 1; i < std::size(kCoverWords); ++i) {
        ctx.out.U32(*kCoverWords[i], rec.Word(i));
    }
    printf("Cover resp: Area=%d, bShow=%d, X=%d, Y=%d, Width=%d, Height=%d, u32Color=%d\n", area, rec.Word(1),
           rec.Word(2), rec.Word(3), rec.Word(4), rec.Word(5), rec.Word(6));
}

void CmdSetCoverParam(VR_CMD_CTX_S &ctx)
{
    // All seven values are taken from the request in kCoverWords order before any check.
    uint32_t v[std::size(kCoverWords)];  // Area, bShow, X, Y, Width, Height, u32Color
    for (size_t i = 0; i < std::size(kCoverWords); ++i) {
        v[i] = ctx.in.U32(*kCoverWords[i]);
    }
    printf("Cover req: Area=%d, bShow=%d, X=%d, Y=%d, Width=%d, Height=%d, u32Color=%d\n", v[0], v[1], v[2],
           v[3], v[4], v[5], v[6]);
    CoverRecord rec;
    // The area goes into word 0 so that the read fetches that area's current record.
    rec.SetWord(0, v[0]);
    if (!CoverArea(ctx, v[0]) || !VR_Setting_Read(ctx, rec)) {
        return;
    }
    // Words 0 to 6, area included, are replaced with the request's values. Any words past 6 keep
    // what the read returned.
    for (size_t i = 0; i < std::size(kCoverWords); ++i) {
        rec.SetWord(i, v[i]);
    }
    VR_Setting_Write(ctx, rec);
}

void CmdGetVideoCode(VR_CMD_CTX_S &ctx)
{
    using L = layout::VideoCode;
    VR_DEV_RECORD_S<dev::VIDEO_ENCODE_INFO> rec;
    if (!VR_Setting_Read(ctx, rec)) {
        return;
    }
    // Words 0 and 1 of the encode record are the frequency and the profile.
    ctx.out.U32(L::kFrequency, rec.Word(0));
    ctx.out.U32(L::kProfile, rec.Word(1));
    printf("video code resp: u32Frequency=%d, u32Profile=%d\n", rec.Word(0), rec.Word(1));
}

void CmdSetVideoCode(VR_CMD_CTX_S &ctx)
{
    using L = layout::VideoCode;
    const uint32_t frequency = ctx.in.U32(L::kFrequency);
    const uint32_t profile = ctx.in.U32(L::kProfile);
    printf("video code req: u32Frequency=%d, u32Profile=%d\n", frequency, profile);
    VR_DEV_RECORD_S<dev::VIDEO_ENCODE_INFO> rec;
    if (!VR_Setting_Read(ctx, rec)) {
        return;
    }
    // Frequency and profile are written exactly as given; nothing here checks their range.
    rec.SetWord(0, frequency);
    rec.SetWord(1, profile);
    VR_Setting_Write(ctx, rec);
}

// The ten picture words the client sees are the record's first ten; its last four are kept.
constexpr std::span<const vr::cmd::Field> kSeniorWords = layout::SeniorImage::kFields;
// PrintSeniorImage takes an array of exactly this many values and prints the first ten.
constexpr size_t kSeniorCount = std::size(layout::SeniorImage::kFields);

void PrintSeniorImage(const char *prefix, const uint32_t (&v)[kSeniorCount])
{
    printf(
        "%su32LdcRatio=%d,u32Sharpness=%d,u32Targety=%d,u32Gamma=%d,u32Shutter=%d,u32AeMode=%d,"
        "u32DisplayMode=%d,u32ImgMode=%d,u32Wdr=%d,u32Noise=%d\n",
        prefix, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]);
}

void CmdGetSeniorImage(VR_CMD_CTX_S &ctx)
{
    VR_DEV_RECORD_S<dev::SENIOR_IMAGE> rec;
    if (!VR_Setting_Read(ctx, rec)) {
        return;
    }
    uint32_t v[kSeniorCount];
    // Record word i goes to the i-th layout field, so the layout's field order must follow the
    // record's word order.
    for (size_t i = 0; i < kSeniorCount; ++i) {
        v[i] = rec.Word(i);
        ctx.out.U32(kSeniorWords[i], v[i]);
    }
    PrintSeniorImage("sp image resp: ", v);
}

void CmdSetSeniorImage(VR_CMD_CTX_S &ctx)
{
    uint32_t v[kSeniorCount];
    for (size_t i = 0; i < kSeniorCount; ++i) {
        v[i] = ctx.in.U32(kSeniorWords[i]);
    }
    PrintSeniorImage("sp image req: ", v);
    VR_DEV_RECORD_S<dev::SENIOR_IMAGE> rec;
    if (!VR_Setting_Read(ctx, rec)) {
        return;
    }
    // The request values were taken before the read, so a failed read leaves the camera untouched
    // and sends nothing back.
    for (size_t i = 0; i < kSeniorCount; ++i) {
        rec.SetWord(i, v[i]);
    }
    VR_Setting_Write(ctx, rec);
}

// The resolution records number streams as the client does (not the selector rule).
uint32_t ResolutionStreamWord(uint32_t stream)
{
    // For example, client stream 0 puts 0 in word 1 here, whereas the video record would get
    // selector 1 for it.
    return stream == 1 ? 1U : 0U;
}

void CmdGetResolution(VR_CMD_CTX_S &ctx)
{
    using L = layout::Resolution;
    const uint32_t stream = ctx.in.U32(L::kStream);
    // The resolution in a get request is only logged.
    printf("resolution gets: u32Stream=%d, u32Resolution=%d\n", stream, ctx.in.U32(L::kResolution));
    uint32_t resolution = 0;
    // Streams 0 and 1 use the RESOLUTION record, and stream 2 uses RESOLUTION_EXT with word 1
    // fixed at 2. In both records the answer is word 2. Any other stream is refused with -1.
    if (stream < 2) {
        VR_DEV_RECORD_S<dev::RESOLUTION> rec;
        rec.SetWord(1, ResolutionStreamWord(stream));
        if (!VR_Setting_Read(ctx, rec)) {
            return;
        }
        resolution = rec.Word(2);
    } else if (stream == 2) {
        VR_DEV_RECORD_S<dev::RESOLUTION_EXT> rec;
        rec.SetWord(1, 2);
        if (!VR_Setting_Read(ctx, rec)) {
            return;
        }
        resolution = rec.Word(2);
    } else {
        printf("u32Stream=%u out of range\n", stream);
        ctx.s32Status = -1;
        return;
    }
    ctx.out.U32(L::kStream, stream);
    ctx.out.U32(L::kResolution, resolution);
    printf("resolution resp: u32Stream=%d, u32Resolution=%d\n", stream, resolution);
}

void CmdSetResolution(VR_CMD_CTX_S &ctx)
{
    using L = layout::Resolution;
    const uint32_t stream = ctx.in.U32(L::kStream);
    const uint32_t resolution = ctx.in.U32(L::kResolution);
    printf("resolution req: u32Stream=%d, u32Resolution=%d\n", stream, resolution);
    // Only streams 0 and 1 can be set. Stream 2 gets its own message, and both it and larger
    // values end with status -1.
    if (stream >= 2) {
        puts(stream == 2 ? "netLib not support Stream 3 resulution Settting" : "u32Stream out of range");
        ctx.s32Status = -1;
        return;
    }
    VR_DEV_RECORD_S<dev::RESOLUTION> rec;
    rec.SetWord(1, ResolutionStreamWord(stream));
    if (!VR_Setting_Read(ctx, rec)) {
        return;
    }
    // Word 0 is set to 1, and word 1 is set again after the read. This way the write carries the
    // client's stream word whatever the read put there.
    rec.SetWord(0, 1);
    rec.SetWord(1, ResolutionStreamWord(stream));
    rec.SetWord(2, resolution);
    VR_Setting_Write(ctx, rec);
}

// Each code maps to one handler. CommandTable aborts at start-up if another area claims any of
// these codes.
constexpr VR_CMD_ROW_S kRows[] = {
    {.code = VR_P2P_GET_VIDEO_PARAM, .handler = CmdGetVideoParam},
    {.code = VR_P2P_SET_STREAM_CTRL, .handler = CmdSetStreamCtrl},
    {.code = VR_P2P_GET_DISPLAY_PARAM, .handler = CmdGetDisplayParam},
    {.code = VR_P2P_SET_DISPLAY_PARAM, .handler = CmdSetDisplayParam},
    {.code = VR_P2P_GET_FREQ_PARAM, .handler = CmdGetFreqParam},
    {.code = VR_P2P_SET_FREQ_PARAM, .handler = CmdSetFreqParam},
    {.code = VR_P2P_GET_OSD_PARAM, .handler = CmdGetOsdParam},
    {.code = VR_P2P_SET_OSD_PARAM, .handler = CmdSetOsdParam},
    {.code = VR_P2P_GET_AUDIO_ATTR, .handler = CmdGetAudioAttr},
    {.code = VR_P2P_SET_AUDIO_ATTR, .handler = CmdSetAudioAttr},
    {.code = VR_P2P_SET_IMAGE_DEFAULT, .handler = CmdSetImageDefault},
    {.code = VR_P2P_GET_COVER_PARAM, .handler = CmdGetCoverParam},
    {.code = VR_P2P_SET_COVER_PARAM, .handler = CmdSetCoverParam},
    {.code = VR_P2P_GET_VIDEO_CODE, .handler = CmdGetVideoCode},
    {.code = VR_P2P_SET_VIDEO_CODE, .handler = CmdSetVideoCode},
    {.code = VR_P2P_GET_SENIOR_IMAGE, .handler = CmdGetSeniorImage},
    {.code = VR_P2P_SET_SENIOR_IMAGE, .handler = CmdSetSeniorImage},
    {.code = VR_P2P_GET_RESOLUTION, .handler = CmdGetResolution},
    {.code = VR_P2P_SET_RESOLUTION, .handler = CmdSetResolution},
    {.code = VR_P2P_GET_STREAM_SIZE, .handler = CmdGetStreamSize},
    {.code = VR_P2P_CHECK_STREAM_CTRL, .handler = CmdCheckStreamCtrl},
    {.code = VR_P2P_SET_STREAM_CTRL_EXT, .handler = CmdSetStreamCtrlExt},
};
static_assert(VR_Cmd_RowsValid(kRows));

}  // namespace

// The span points at the namespace-scope constant array, so it stays valid for the program's whole
// run.
std::span<const VR_CMD_ROW_S> VR_Cmd_VideoRows()
{
    return kRows;
}
