// Video, audio and image setting commands. Every set reads the camera's
// current record, changes only the fields the request carries and writes the
// whole record back, so that settings the client did not touch survive.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "command/dispatcher.h"
#include "config/vr_config.h"
#include "device/device_state.h"
#include "device/device_sdk.h"
#include "devnet_cmd.h"
#include "settings/setting_record.h"

namespace {

using VideoRecord = VR_DEV_RECORD_S<VR_NET_DEV_VIDEO_PARAM_EXT_SIZE>;

// Words of the video parameter record.
enum : size_t {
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
    uint32_t u32Stream;
    uint32_t u32Cbr;
    uint32_t u32Frame;
    uint32_t u32BitRate;
    uint32_t u32Quality;
    uint32_t u32IFrame;
};
constexpr uint32_t kStreamCtrlSize = 28;

StreamCtrlReq ParseStreamCtrl(const unsigned char *body)
{
    return {vr::GetLe32(body + 4),  vr::GetLe32(body + 8),  vr::GetLe32(body + 12),
            vr::GetLe32(body + 16), vr::GetLe32(body + 20), vr::GetLe32(body + 24)};
}

void PrintStreamCtrl(const StreamCtrlReq &r)
{
    printf("video param: stream=%d, cbr=%d, frame=%d, bitrate=%d, quality=%d, IFrmInrer=%d\n", r.u32Stream, r.u32Cbr,
           r.u32Frame, r.u32BitRate, r.u32Quality, r.u32IFrame);
}

// Reads the video record of the camera stream behind a client stream number.
bool ReadVideo(VR_CMD_CTX_S &ctx, uint32_t selector, VideoRecord &rec, const char *name, VR_CODE_FMT_E fmt)
{
    rec.SetWord(kVideoSelector, selector);
    return VR_Setting_Read(ctx, VR_NET_DEV_CMD_VIDEO_PARAM_EXT, rec, name, fmt);
}

void CmdGetVideoParam(VR_CMD_CTX_S &ctx)
{
    const uint32_t stream = vr::GetLe32(ctx.pBody + 4);
    printf("video get: u32Stream=%d\n", stream);
    uint32_t selector = 0;
    VideoRecord rec;
    if (!VR_Setting_StreamSelector(ctx, stream, &selector) ||
        !ReadVideo(ctx, selector, rec, "VR_NET_DEV_CMD_VIDEO_PARAM_EXT", VR_CODE_FMT_E::DEC)) {
        return;
    }
    unsigned char *r = ctx.au8Reply;
    vr::PutLe32(r + 4, stream);
    vr::PutLe32(r + 8, rec.Word(kVideoCbr));
    vr::PutLe32(r + 12, rec.Word(kVideoFrameRate));
    vr::PutLe32(r + 16, rec.Word(kVideoBitRate));
    vr::PutLe32(r + 20, rec.Word(kVideoQuality));
    vr::PutLe32(r + 24, rec.Word(kVideoIFrame));
    ctx.u32ReplyLen = 28;
    printf("video resp: stream=%d, cbr=%d, frame=%d, bitrate=%d, quality=%d, IFrmInrer=%d\n", stream,
           rec.Word(kVideoCbr), rec.Word(kVideoFrameRate), rec.Word(kVideoBitRate), rec.Word(kVideoQuality),
           rec.Word(kVideoIFrame));
}

void CmdSetStreamCtrl(VR_CMD_CTX_S &ctx)
{
    const StreamCtrlReq req = ParseStreamCtrl(ctx.pBody);
    PrintStreamCtrl(req);
    uint32_t selector = 0;
    VideoRecord rec;
    if (!VR_Setting_StreamSelector(ctx, req.u32Stream, &selector) ||
        !ReadVideo(ctx, selector, rec, "VR_P2P_SET_STREAM_CTRL", VR_CODE_FMT_E::HEX)) {
        return;
    }
    rec.SetWord(kVideoCbr, VR_Setting_Flag(req.u32Cbr));
    rec.SetWord(kVideoFrameRate, req.u32Frame);
    rec.SetWord(kVideoBitRate, req.u32BitRate);
    rec.SetWord(kVideoQuality, req.u32Quality);
    rec.SetWord(kVideoIFrame, req.u32IFrame);
    VR_Setting_Write(ctx, VR_NET_DEV_CMD_VIDEO_PARAM_EXT, rec, "VR_P2P_SET_STREAM_CTRL");
}

// Decisions about who owns a stream's temporary parameters are taken one at a
// time, so that two clients cannot both claim a stream.
std::mutex g_streamOwnerMutex;

// Whether the caller may write the temporary parameters of a login entry,
// taking ownership where the rule grants it. newRate and curRate: requested
// and current bit rate.
bool ClaimStream(VR_LOGIN_ENTRY_S &entry, int caller, uint32_t newRate, uint32_t curRate)
{
    if (entry.u32OnlineNum != 0) {
        // A viewer may take over a running stream only to lower its bit rate.
        if (entry.s32CtrlHandle == -1 || newRate <= curRate) {
            entry.s32CtrlHandle = caller;
            return true;
        }
        return entry.s32CtrlHandle == caller;
    }
    if (entry.u32StreamFlag == 0) {
        entry.u32StreamFlag = 1;
        entry.s32CtrlHandle = caller;
    }
    return true;
}

void CmdSetStreamCtrlExt(VR_CMD_CTX_S &ctx)
{
    const StreamCtrlReq req = ParseStreamCtrl(ctx.pBody);
    PrintStreamCtrl(req);
    uint32_t selector = 0;
    VideoRecord rec;
    if (!VR_Setting_StreamSelector(ctx, req.u32Stream, &selector)) {
        return;
    }
    std::lock_guard<std::mutex> lock(g_streamOwnerMutex);
    if (!ReadVideo(ctx, selector, rec, "VR_NET_DEV_CMD_VIDEO_PARAM_EXT", VR_CODE_FMT_E::HEX)) {
        return;
    }
    VR_LOGIN_ENTRY_S &entry = g_sDevInfo.sLoginEntry[req.u32Stream];
    if (!ClaimStream(entry, ctx.s32Handle, req.u32BitRate, rec.Word(kVideoBitRate))) {
        printf("stream %d is controlled by handle %d, bitrate %d not raised\n", req.u32Stream,
               entry.s32CtrlHandle.load(), req.u32BitRate);
        return;
    }
    // The P2P stream record has the video record's layout; the CBR flag stays.
    rec.SetWord(kVideoFrameRate, req.u32Frame);
    rec.SetWord(kVideoBitRate, req.u32BitRate);
    rec.SetWord(kVideoQuality, req.u32Quality);
    rec.SetWord(kVideoIFrame, req.u32IFrame);
    VR_Setting_Write(ctx, VR_NET_DEV_CMD_P2P_STREAM_PARAM, rec, "VR_NET_DEV_CMD_P2P_STREAM_PARAM");
}

void CmdCheckStreamCtrl(VR_CMD_CTX_S &ctx)
{
    ctx.s32Status = g_sGLCfg.u32StreamCtrl == 1 ? 0 : -1;
}

void CmdGetStreamSize(VR_CMD_CTX_S &ctx)
{
    VideoRecord rec;
    if (!ReadVideo(ctx, 0, rec, "VR_NET_DEV_CMD_VIDEO_PARAM_EXT", VR_CODE_FMT_E::DEC)) {
        return;
    }
    vr::PutLe32(ctx.au8Reply + 4, 2);
    vr::PutLe32(ctx.au8Reply + 8, rec.Word(kVideoWidth));
    vr::PutLe32(ctx.au8Reply + 12, rec.Word(kVideoHeight));
    ctx.u32ReplyLen = 16;
}

void CmdGetDisplayParam(VR_CMD_CTX_S &ctx)
{
    VR_DEV_RECORD_S<VR_NET_DEV_COLOR_SIZE> color;
    VR_DEV_RECORD_S<VR_NET_DEV_DISPLAY_EXT_SIZE> ext;
    if (!VR_Setting_Read(ctx, VR_NET_DEV_CMD_COLOR, color, "VR_NET_DEV_CMD_COLOR") ||
        !VR_Setting_Read(ctx, VR_NET_DEV_CMD_DISPLAY_EXT, ext, "VR_NET_DEV_CMD_DISPLAY_EXT")) {
        return;
    }
    const uint32_t bright = color.Word(0);
    const uint32_t saturation = color.Word(1);
    const uint32_t contrast = color.Word(2);
    const uint32_t shutter = color.Word(4);
    // Sharpness, mode, WDR and night are not kept by these records: reply 0.
    const uint32_t words[11] = {0, bright, contrast, saturation, 0, ext.Word(0), ext.Word(1), 0, 0, shutter, 0};
    for (size_t i = 0; i < 11; ++i) {
        vr::PutLe32(ctx.au8Reply + 4 * i, words[i]);
    }
    ctx.u32ReplyLen = 44;
    printf("Bright=%d,contrast=%d,Saturation=%d,filp=%d,mirror=%d,shutter=%d\n", bright, contrast, saturation,
           ext.Word(0), ext.Word(1), shutter);
}

void CmdSetDisplayParam(VR_CMD_CTX_S &ctx)
{
    uint32_t v[11];
    for (size_t i = 0; i < 11; ++i) {
        v[i] = vr::GetLe32(ctx.pBody + 4 * i);
    }
    const uint32_t bright = v[1], contrast = v[2], saturation = v[3], flip = v[5], mirror = v[6];
    printf("display req: Bright=%d, Contrast=%d, Saturation=%d, Sharp=%d, Flip=%d, Mirror=%d, Mode=%d, Wdr=%d, "
           "Shutter=%d, Night=%d\n",
           bright, contrast, saturation, v[4], flip, mirror, v[7], v[8], v[9], v[10]);
    VR_DEV_RECORD_S<VR_NET_DEV_DISPLAY_SIZE> display;
    VR_DEV_RECORD_S<VR_NET_DEV_DISPLAY_EXT_SIZE> ext;
    // Both records are read before either is written: a failed read changes nothing.
    if (!VR_Setting_Read(ctx, VR_NET_DEV_CMD_DISPLAY, display, "VR_NET_DEV_CMD_DISPLAY") ||
        !VR_Setting_Read(ctx, VR_NET_DEV_CMD_DISPLAY_EXT, ext, "VR_NET_DEV_CMD_DISPLAY_EXT")) {
        return;
    }
    display.SetWord(0, bright);
    display.SetWord(1, saturation);
    display.SetWord(2, contrast);
    ext.SetWord(0, VR_Setting_Flag(flip));
    ext.SetWord(1, VR_Setting_Flag(mirror));
    if (VR_Setting_Write(ctx, VR_NET_DEV_CMD_DISPLAY, display, "VR_NET_DEV_CMD_DISPLAY")) {
        VR_Setting_Write(ctx, VR_NET_DEV_CMD_DISPLAY_EXT, ext, "VR_NET_DEV_CMD_DISPLAY_EXT");
    }
}

void CmdGetFreqParam(VR_CMD_CTX_S &ctx)
{
    VR_DEV_RECORD_S<VR_NET_DEV_FREQUENCY_SIZE> rec;
    if (!VR_Setting_Read(ctx, VR_NET_DEV_CMD_FREQUENCY, rec, "VR_NET_DEV_CMD_FREQUENCY")) {
        return;
    }
    vr::PutLe32(ctx.au8Reply + 4, rec.Word(0));
    ctx.u32ReplyLen = 8;
    printf("sRespond.u32Freq=%d\n", rec.Word(0));
}

void CmdSetFreqParam(VR_CMD_CTX_S &ctx)
{
    const uint32_t freq = vr::GetLe32(ctx.pBody + 4);
    printf("freq req: u32Freq=%d\n", freq);
    VR_DEV_RECORD_S<VR_NET_DEV_FREQUENCY_SIZE> rec;
    if (!VR_Setting_Read(ctx, VR_NET_DEV_CMD_FREQUENCY, rec, "VR_NET_DEV_CMD_FREQUENCY") || rec.Word(0) == freq) {
        return;
    }
    rec.SetWord(0, freq);
    VR_Setting_Write(ctx, VR_NET_DEV_CMD_FREQUENCY, rec, "VR_NET_DEV_CMD_FREQUENCY");
}

constexpr size_t kOsdNameOffset = 8;  // in the camera's record
constexpr size_t kOsdNameSize = 64;

void CmdGetOsdParam(VR_CMD_CTX_S &ctx)
{
    VR_DEV_RECORD_S<VR_NET_DEV_OSD_PARAM_SIZE> rec;
    if (!VR_Setting_Read(ctx, VR_NET_DEV_CMD_OSD_PARAM, rec, "VR_NET_DEV_CMD_OSD_PARAM")) {
        return;
    }
    char name[kOsdNameSize];
    VR_Setting_CopyText(name, sizeof(name), rec.At(kOsdNameOffset), kOsdNameSize);
    vr::PutLe32(ctx.au8Reply + 4, rec.Word(0));
    vr::PutLe32(ctx.au8Reply + 8, rec.Word(1));
    std::memcpy(ctx.au8Reply + 20, name, sizeof(name));
    ctx.u32ReplyLen = 84;
    printf("osd resp: EnTime=%d, EnName=%d, strName=%s\n", rec.Word(0), rec.Word(1), name);
}

void CmdSetOsdParam(VR_CMD_CTX_S &ctx)
{
    const uint32_t enTime = vr::GetLe32(ctx.pBody + 4);
    const uint32_t enName = vr::GetLe32(ctx.pBody + 8);
    char name[kOsdNameSize];
    VR_Setting_CopyText(name, sizeof(name), ctx.pBody + 20, kOsdNameSize);
    printf("osd req: EnTime=%d, EnName=%d, PlaceTime=%d, PlaceName=%d, strName=%s\n", enTime, enName,
           vr::GetLe32(ctx.pBody + 12), vr::GetLe32(ctx.pBody + 16), name);
    VR_DEV_RECORD_S<VR_NET_DEV_OSD_PARAM_SIZE> rec;
    if (!VR_Setting_Read(ctx, VR_NET_DEV_CMD_OSD_PARAM, rec, "VR_NET_DEV_CMD_OSD_PARAM")) {
        return;
    }
    rec.SetWord(0, VR_Setting_Flag(enTime));
    rec.SetWord(1, VR_Setting_Flag(enName));
    std::memcpy(rec.At(kOsdNameOffset), name, kOsdNameSize);
    VR_Setting_Write(ctx, VR_NET_DEV_CMD_OSD_PARAM, rec, "VR_NET_DEV_CMD_OSD_PARAM");
}

using AudioRecord = VR_DEV_RECORD_S<VR_NET_DEV_AUDIO_PARAM_EXT_SIZE>;
using WordRecord = VR_DEV_RECORD_S<4>;

void CmdGetAudioAttr(VR_CMD_CTX_S &ctx)
{
    const uint32_t stream = vr::GetLe32(ctx.pBody + 8);
    uint32_t selector = 0;
    if (!VR_Setting_StreamSelector(ctx, stream, &selector)) {
        return;
    }
    AudioRecord audio;
    audio.SetWord(1, selector);
    WordRecord inMode;
    WordRecord inVol;
    WordRecord outVol;
    if (!VR_Setting_Read(ctx, VR_NET_DEV_CMD_AUDIO_PARAM_EXT, audio, "VR_NET_DEV_CMD_AUDIO_PARAM_EXT") ||
        !VR_Setting_Read(ctx, VR_NET_DEV_CMD_AUDIO_INPUT_EXT, inMode, "VR_NET_DEV_CMD_AUDIO_INPUT_EXT") ||
        !VR_Setting_Read(ctx, VR_NET_DEV_CMD_AUDIO_VOLUME_IN, inVol, "VR_NET_DEV_CMD_AUDIO_VOLUME_IN") ||
        !VR_Setting_Read(ctx, VR_NET_DEV_CMD_AUDIO_VOLUME_OUT, outVol, "VR_NET_DEV_CMD_AUDIO_VOLUME_OUT")) {
        return;
    }
    const uint32_t words[7] = {0, audio.Word(2), stream, audio.Word(3), inMode.Word(0), inVol.Word(0), outVol.Word(0)};
    for (size_t i = 0; i < 7; ++i) {
        vr::PutLe32(ctx.au8Reply + 4 * i, words[i]);
    }
    ctx.u32ReplyLen = 28;
    printf("audio attr resp: u32Enable=%d, u32Stream=%d, AudioType=%d, InMode=%d, InVol=%d, OutVol=%d\n", words[1],
           stream, words[3], words[4], words[5], words[6]);
}

// The client's input modes 10 and 100 are the camera's 0 and 10.
uint32_t CameraInputMode(uint32_t clientMode)
{
    if (clientMode == 10) {
        return 0;
    }
    return clientMode == 100 ? 10 : clientMode;
}

void CmdSetAudioAttr(VR_CMD_CTX_S &ctx)
{
    const uint32_t enable = vr::GetLe32(ctx.pBody + 4);
    const uint32_t stream = vr::GetLe32(ctx.pBody + 8);
    const uint32_t type = vr::GetLe32(ctx.pBody + 12);
    const uint32_t mode = vr::GetLe32(ctx.pBody + 16);
    const uint32_t inVol = vr::GetLe32(ctx.pBody + 20);
    const uint32_t outVol = vr::GetLe32(ctx.pBody + 24);
    printf("audio attr req: u32Enable=%d, u32Stream=%d, AudioType=%d, InMode=%d, InVol=%d, OutVol=%d\n", enable,
           stream, type, mode, inVol, outVol);
    uint32_t selector = 0;
    if (!VR_Setting_StreamSelector(ctx, stream, &selector)) {
        return;
    }
    AudioRecord audio;
    audio.SetWord(1, selector);
    if (!VR_Setting_Read(ctx, VR_NET_DEV_CMD_AUDIO_PARAM_EXT, audio, "VR_NET_DEV_CMD_AUDIO_PARAM_EXT")) {
        return;
    }
    audio.SetWord(2, VR_Setting_Flag(enable));
    audio.SetWord(3, type);
    WordRecord rec;
    rec.SetWord(0, CameraInputMode(mode));
    if (!VR_Setting_Write(ctx, VR_NET_DEV_CMD_AUDIO_INPUT_EXT, rec, "VR_NET_DEV_CMD_AUDIO_INPUT_EXT")) {
        return;
    }
    rec.SetWord(0, inVol);
    if (!VR_Setting_Write(ctx, VR_NET_DEV_CMD_AUDIO_VOLUME_IN, rec, "VR_NET_DEV_CMD_AUDIO_VOLUME_IN")) {
        return;
    }
    rec.SetWord(0, outVol);
    if (!VR_Setting_Write(ctx, VR_NET_DEV_CMD_AUDIO_VOLUME_OUT, rec, "VR_NET_DEV_CMD_AUDIO_VOLUME_OUT")) {
        return;
    }
    VR_Setting_Write(ctx, VR_NET_DEV_CMD_AUDIO_PARAM_EXT, audio, "VR_NET_DEV_CMD_AUDIO_PARAM_EXT");
}

void CmdSetImageDefault(VR_CMD_CTX_S &ctx)
{
    const int ret = VR_Device_SDK_SetConfig(1, VR_NET_DEV_CMD_SET_IMAGE_DEFAULT, nullptr, 0);
    if (ret != 0) {
        printf("Set VR_NET_DEV_CMD_SET_IMAGE_DEFAULT failed(%x)\n", static_cast<unsigned>(ret));
        ctx.s32Status = ret;
        return;
    }
    // Give the camera time to apply the defaults before the client reads them back.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

using CoverRecord = VR_DEV_RECORD_S<VR_NET_DEV_COVER_PARAM_SIZE>;

// The privacy-mask areas are numbered 1 to 4.
bool CoverArea(VR_CMD_CTX_S &ctx, uint32_t area)
{
    if (area >= 1 && area <= 4) {
        return true;
    }
    printf("cover Area=%d out of range\n", area);
    ctx.s32Status = -1;
    return false;
}

void CmdGetCoverParam(VR_CMD_CTX_S &ctx)
{
    const uint32_t area = vr::GetLe32(ctx.pBody + 4);
    CoverRecord rec;
    rec.SetWord(0, area);
    if (!CoverArea(ctx, area) || !VR_Setting_Read(ctx, VR_NET_DEV_CMD_COVER_PARAM, rec, "VR_NET_DEV_CMD_COVER_PARAM")) {
        return;
    }
    vr::PutLe32(ctx.au8Reply + 4, area);
    for (size_t i = 1; i < 7; ++i) {
        vr::PutLe32(ctx.au8Reply + 4 + 4 * i, rec.Word(i));
    }
    ctx.u32ReplyLen = 40;
    printf("Cover resp: Area=%d, bShow=%d, X=%d, Y=%d, Width=%d, Height=%d, u32Color=%d\n", area, rec.Word(1),
           rec.Word(2), rec.Word(3), rec.Word(4), rec.Word(5), rec.Word(6));
}

void CmdSetCoverParam(VR_CMD_CTX_S &ctx)
{
    uint32_t v[7];  // Area, bShow, X, Y, Width, Height, u32Color
    for (size_t i = 0; i < 7; ++i) {
        v[i] = vr::GetLe32(ctx.pBody + 4 + 4 * i);
    }
    printf("Cover req: Area=%d, bShow=%d, X=%d, Y=%d, Width=%d, Height=%d, u32Color=%d\n", v[0], v[1], v[2], v[3],
           v[4], v[5], v[6]);
    CoverRecord rec;
    rec.SetWord(0, v[0]);
    if (!CoverArea(ctx, v[0]) || !VR_Setting_Read(ctx, VR_NET_DEV_CMD_COVER_PARAM, rec, "VR_NET_DEV_CMD_COVER_PARAM")) {
        return;
    }
    for (size_t i = 0; i < 7; ++i) {
        rec.SetWord(i, v[i]);
    }
    VR_Setting_Write(ctx, VR_NET_DEV_CMD_COVER_PARAM, rec, "VR_NET_DEV_CMD_COVER_PARAM");
}

void CmdGetVideoCode(VR_CMD_CTX_S &ctx)
{
    VR_DEV_RECORD_S<VR_NET_DEV_VIDEO_ENCODE_INFO_SIZE> rec;
    if (!VR_Setting_Read(ctx, VR_NET_DEV_CMD_VIDEO_ENCODE_INFO, rec, "VR_NET_DEV_CMD_VIDEO_ENCODE_INFO")) {
        return;
    }
    vr::PutLe32(ctx.au8Reply + 4, rec.Word(0));
    vr::PutLe32(ctx.au8Reply + 8, rec.Word(1));
    ctx.u32ReplyLen = 20;
    printf("video code resp: u32Frequency=%d, u32Profile=%d\n", rec.Word(0), rec.Word(1));
}

void CmdSetVideoCode(VR_CMD_CTX_S &ctx)
{
    const uint32_t frequency = vr::GetLe32(ctx.pBody + 4);
    const uint32_t profile = vr::GetLe32(ctx.pBody + 8);
    printf("video code req: u32Frequency=%d, u32Profile=%d\n", frequency, profile);
    VR_DEV_RECORD_S<VR_NET_DEV_VIDEO_ENCODE_INFO_SIZE> rec;
    if (!VR_Setting_Read(ctx, VR_NET_DEV_CMD_VIDEO_ENCODE_INFO, rec, "VR_NET_DEV_CMD_VIDEO_ENCODE_INFO")) {
        return;
    }
    rec.SetWord(0, frequency);
    rec.SetWord(1, profile);
    VR_Setting_Write(ctx, VR_NET_DEV_CMD_VIDEO_ENCODE_INFO, rec, "VR_NET_DEV_CMD_VIDEO_ENCODE_INFO");
}

// The ten picture words the client sees; the record's last four are kept.
constexpr size_t kSeniorWords = 10;

void PrintSeniorImage(const char *prefix, const uint32_t (&v)[kSeniorWords])
{
    printf("%su32LdcRatio=%d,u32Sharpness=%d,u32Targety=%d,u32Gamma=%d,u32Shutter=%d,u32AeMode=%d,"
           "u32DisplayMode=%d,u32ImgMode=%d,u32Wdr=%d,u32Noise=%d\n",
           prefix, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]);
}

void CmdGetSeniorImage(VR_CMD_CTX_S &ctx)
{
    VR_DEV_RECORD_S<VR_NET_DEV_SENIOR_IMAGE_SIZE> rec;
    if (!VR_Setting_Read(ctx, VR_NET_DEV_CMD_SENIOR_IMAGE, rec, "VR_NET_DEV_CMD_SENIOR_IMAGE")) {
        return;
    }
    uint32_t v[kSeniorWords];
    for (size_t i = 0; i < kSeniorWords; ++i) {
        v[i] = rec.Word(i);
        vr::PutLe32(ctx.au8Reply + 4 + 4 * i, v[i]);
    }
    ctx.u32ReplyLen = 60;
    PrintSeniorImage("sp image resp: ", v);
}

void CmdSetSeniorImage(VR_CMD_CTX_S &ctx)
{
    uint32_t v[kSeniorWords];
    for (size_t i = 0; i < kSeniorWords; ++i) {
        v[i] = vr::GetLe32(ctx.pBody + 4 + 4 * i);
    }
    PrintSeniorImage("sp image req: ", v);
    VR_DEV_RECORD_S<VR_NET_DEV_SENIOR_IMAGE_SIZE> rec;
    if (!VR_Setting_Read(ctx, VR_NET_DEV_CMD_SENIOR_IMAGE, rec, "VR_NET_DEV_CMD_SENIOR_IMAGE")) {
        return;
    }
    for (size_t i = 0; i < kSeniorWords; ++i) {
        rec.SetWord(i, v[i]);
    }
    VR_Setting_Write(ctx, VR_NET_DEV_CMD_SENIOR_IMAGE, rec, "VR_NET_DEV_CMD_SENIOR_IMAGE");
}

using ResolutionRecord = VR_DEV_RECORD_S<VR_NET_DEV_RESOLUTION_SIZE>;

// The resolution records number streams as the client does (not the selector rule).
uint32_t ResolutionStreamWord(uint32_t stream) { return stream == 1 ? 1U : 0U; }

void CmdGetResolution(VR_CMD_CTX_S &ctx)
{
    const uint32_t stream = vr::GetLe32(ctx.pBody + 4);
    printf("resolution gets: u32Stream=%d, u32Resolution=%d\n", stream, vr::GetLe32(ctx.pBody + 8));
    ResolutionRecord rec;
    if (stream < 2) {
        rec.SetWord(1, ResolutionStreamWord(stream));
        if (!VR_Setting_Read(ctx, VR_NET_DEV_CMD_RESOLUTION, rec, "VR_NET_DEV_CMD_RESOLUTION")) {
            return;
        }
    } else if (stream == 2) {
        rec.SetWord(1, 2);
        if (!VR_Setting_Read(ctx, VR_NET_DEV_CMD_RESOLUTION_EXT, rec, "VR_NET_DEV_CMD_RESOLUTION_EXT")) {
            return;
        }
    } else {
        printf("u32Stream=%u out of range\n", stream);
        ctx.s32Status = -1;
        return;
    }
    vr::PutLe32(ctx.au8Reply + 4, stream);
    vr::PutLe32(ctx.au8Reply + 8, rec.Word(2));
    ctx.u32ReplyLen = 20;
    printf("resolution resp: u32Stream=%d, u32Resolution=%d\n", stream, rec.Word(2));
}

void CmdSetResolution(VR_CMD_CTX_S &ctx)
{
    const uint32_t stream = vr::GetLe32(ctx.pBody + 4);
    const uint32_t resolution = vr::GetLe32(ctx.pBody + 8);
    printf("resolution req: u32Stream=%d, u32Resolution=%d\n", stream, resolution);
    if (stream >= 2) {
        puts(stream == 2 ? "netLib not support Stream 3 resulution Settting" : "u32Stream out of range");
        ctx.s32Status = -1;
        return;
    }
    ResolutionRecord rec;
    rec.SetWord(1, ResolutionStreamWord(stream));
    if (!VR_Setting_Read(ctx, VR_NET_DEV_CMD_RESOLUTION, rec, "VR_NET_DEV_CMD_RESOLUTION")) {
        return;
    }
    rec.SetWord(0, 1);
    rec.SetWord(1, ResolutionStreamWord(stream));
    rec.SetWord(2, resolution);
    VR_Setting_Write(ctx, VR_NET_DEV_CMD_RESOLUTION, rec, "VR_NET_DEV_CMD_RESOLUTION");
}

}  // namespace

// Minimum body lengths are the bytes each handler reads.
const VR_CMD_ROW_S g_sVideoCmdRows[] = {
    {VR_P2P_GET_VIDEO_PARAM, 8, CmdGetVideoParam},
    {VR_P2P_SET_STREAM_CTRL, kStreamCtrlSize, CmdSetStreamCtrl},
    {VR_P2P_GET_DISPLAY_PARAM, 0, CmdGetDisplayParam},
    {VR_P2P_SET_DISPLAY_PARAM, 44, CmdSetDisplayParam},
    {VR_P2P_GET_FREQ_PARAM, 0, CmdGetFreqParam},
    {VR_P2P_SET_FREQ_PARAM, 8, CmdSetFreqParam},
    {VR_P2P_GET_OSD_PARAM, 0, CmdGetOsdParam},
    {VR_P2P_SET_OSD_PARAM, 84, CmdSetOsdParam},
    {VR_P2P_GET_AUDIO_ATTR, 12, CmdGetAudioAttr},
    {VR_P2P_SET_AUDIO_ATTR, 28, CmdSetAudioAttr},
    {VR_P2P_SET_IMAGE_DEFAULT, 0, CmdSetImageDefault},
    {VR_P2P_GET_COVER_PARAM, 8, CmdGetCoverParam},
    {VR_P2P_SET_COVER_PARAM, 32, CmdSetCoverParam},
    {VR_P2P_GET_VIDEO_CODE, 0, CmdGetVideoCode},
    {VR_P2P_SET_VIDEO_CODE, 12, CmdSetVideoCode},
    {VR_P2P_GET_SENIOR_IMAGE, 0, CmdGetSeniorImage},
    {VR_P2P_SET_SENIOR_IMAGE, 44, CmdSetSeniorImage},
    {VR_P2P_GET_RESOLUTION, 12, CmdGetResolution},
    {VR_P2P_SET_RESOLUTION, 12, CmdSetResolution},
    {VR_P2P_GET_STREAM_SIZE, 0, CmdGetStreamSize},
    {VR_P2P_CHECK_STREAM_CTRL, 0, CmdCheckStreamCtrl},
    {VR_P2P_SET_STREAM_CTRL_EXT, kStreamCtrlSize, CmdSetStreamCtrlExt},
    {0, 0, nullptr},
};
