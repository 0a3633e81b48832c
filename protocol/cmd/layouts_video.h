// Request and reply layouts of the video, audio and image settings. Word 0
// of these bodies is the channel word: sent as 0, left 0 in replies, so it
// is not a field.
#pragma once

#include "cmd/layout.h"

namespace vr::cmd::layout {

// VR_P2P_GET_VIDEO_PARAM request.
struct VideoStream {
    // The stream number sits at offset 4 because word 0 is the channel word. With no optional
    // field and minBody 0, MinSize() is 8, so the server takes no request shorter than the whole
    // record.
    static constexpr Field kStream = U32("stream", 4);
    static constexpr Field kFields[] = {kStream};
    static constexpr Layout kLayout{kFields, 8};
};

// VR_P2P_GET_VIDEO_PARAM reply; VR_P2P_SET_STREAM_CTRL and VR_P2P_SET_STREAM_CTRL_EXT request.
struct VideoParam {
    // This field has the same offset as VideoStream::kStream, so a get request and a set request
    // both carry the stream number in word 4.
    static constexpr Field kStream = U32("stream", 4);
    static constexpr Field kCbr = U32("cbr", 8);
    static constexpr Field kFrameRate = U32("frame_rate", 12);
    static constexpr Field kBitRate = U32("bit_rate", 16);
    static constexpr Field kQuality = U32("quality", 20);
    static constexpr Field kIFrame = U32("iframe_interval", 24);
    static constexpr Field kFields[] = {kStream, kCbr, kFrameRate, kBitRate, kQuality, kIFrame};
    // There are six words after the channel word: 4 + 6 × 4 = 28. The record ends exactly where
    // iframe_interval ends, so MinSize() is also 28 and a set request must carry every field.
    static constexpr Layout kLayout{kFields, 28};
};

// VR_P2P_GET_STREAM_SIZE reply.
struct StreamSize {
    static constexpr Field kStreams = U32("streams", 4);
    static constexpr Field kWidth = U32("width", 8);
    static constexpr Field kHeight = U32("height", 12);
    static constexpr Field kFields[] = {kStreams, kWidth, kHeight};
    // Height ends at 12 + 4 = 16, which equals the size, so ValidLayout accepts the record and the
    // reply carries no bytes beyond the fields.
    static constexpr Layout kLayout{kFields, 16};
};

// VR_P2P_GET_DISPLAY_PARAM reply and VR_P2P_SET_DISPLAY_PARAM request.
struct Display {
    static constexpr Field kBrightness = U32("brightness", 4);
    static constexpr Field kContrast = U32("contrast", 8);
    static constexpr Field kSaturation = U32("saturation", 12);
    static constexpr Field kSharpness = U32("sharpness", 16);
    static constexpr Field kFlip = U32("flip", 20);
    static constexpr Field kMirror = U32("mirror", 24);
    static constexpr Field kMode = U32("mode", 28);
    static constexpr Field kWdr = U32("wdr", 32);
    static constexpr Field kShutter = U32("shutter", 36);
    static constexpr Field kNight = U32("night", 40);
    // Ten consecutive words run from offset 4 to 44. Adding an eleventh field would need a larger
    // size, or ValidLayout rejects it because its End() would exceed 44.
    static constexpr Field kFields[] = {kBrightness, kContrast, kSaturation, kSharpness, kFlip,
                                        kMirror,     kMode,     kWdr,        kShutter,   kNight};
    static constexpr Layout kLayout{kFields, 44};
};

// VR_P2P_GET_FREQ_PARAM reply and VR_P2P_SET_FREQ_PARAM request: mains frequency.
struct Freq {
    static constexpr Field kFreq = U32("freq", 4);
    static constexpr Field kFields[] = {kFreq};
    static constexpr Layout kLayout{kFields, 8};
};

// VR_P2P_GET_OSD_PARAM reply and VR_P2P_SET_OSD_PARAM request.
struct Osd {
    static constexpr Field kEnTime = U32("en_time", 4);
    static constexpr Field kEnName = U32("en_name", 8);
    static constexpr Field kPlaceTime = U32("place_time", 12);
    static constexpr Field kPlaceName = U32("place_name", 16);
    // This is a 64-byte text ending at 84, the record size. At most 63 characters fit before the
    // zero terminator.
    static constexpr Field kName = Text("name", 20, 64);
    static constexpr Field kFields[] = {kEnTime, kEnName, kPlaceTime, kPlaceName, kName};
    static constexpr Layout kLayout{kFields, 84};
};

// VR_P2P_GET_AUDIO_ATTR request.
struct AudioStream {
    // The stream word is at offset 8, not 4, so it lines up with AudioAttr::kStream. Word 4, the
    // enable word of AudioAttr, is no field here, yet the request must still be 12 bytes long.
    static constexpr Field kStream = U32("stream", 8);
    static constexpr Field kFields[] = {kStream};
    static constexpr Layout kLayout{kFields, 12};
};

// VR_P2P_GET_AUDIO_ATTR reply and VR_P2P_SET_AUDIO_ATTR request.
struct AudioAttr {
    static constexpr Field kEnable = U32("enable", 4);
    static constexpr Field kStream = U32("stream", 8);
    static constexpr Field kAudioType = U32("audio_type", 12);
    static constexpr Field kInMode = U32("in_mode", 16);
    static constexpr Field kInVol = U32("in_vol", 20);
    static constexpr Field kOutVol = U32("out_vol", 24);
    static constexpr Field kFields[] = {kEnable, kStream, kAudioType, kInMode, kInVol, kOutVol};
    static constexpr Layout kLayout{kFields, 28};
};

// VR_P2P_GET_COVER_PARAM request: the privacy-mask area (1 to 4).
struct CoverArea {
    static constexpr Field kArea = U32("area", 4);
    static constexpr Field kFields[] = {kArea};
    static constexpr Layout kLayout{kFields, 8};
};

// VR_P2P_GET_COVER_PARAM reply and VR_P2P_SET_COVER_PARAM request.
struct Cover {
    // This field is taken from CoverArea, so the area number is at offset 4 in both the get
    // request and the full record.
    static constexpr Field kArea = CoverArea::kArea;
    static constexpr Field kShow = U32("show", 8);
    static constexpr Field kX = U32("x", 12);
    static constexpr Field kY = U32("y", 16);
    static constexpr Field kWidth = U32("width", 20);
    static constexpr Field kHeight = U32("height", 24);
    static constexpr Field kColor = U32("color", 28);
    static constexpr Field kFields[] = {kArea, kShow, kX, kY, kWidth, kHeight, kColor};
    // The size runs to 40 while color ends at 32, so a reply carries eight bytes that are no
    // field. MinSize() follows the last required field, so a 32-byte set request is already long
    // enough.
    static constexpr Layout kLayout{kFields, 40};
};

// VR_P2P_GET_VIDEO_CODE reply and VR_P2P_SET_VIDEO_CODE request.
struct VideoCode {
    static constexpr Field kFrequency = U32("frequency", 4);
    static constexpr Field kProfile = U32("profile", 8);
    static constexpr Field kFields[] = {kFrequency, kProfile};
    // The fields end at 12 but the record is 20 bytes. Replies carry all 20, while MinSize()
    // accepts a set request of 12.
    static constexpr Layout kLayout{kFields, 20};
};

// VR_P2P_GET_SENIOR_IMAGE reply and VR_P2P_SET_SENIOR_IMAGE request: ten picture words.
struct SeniorImage {
    // These fields have no named constants, so code reaches them only through kFields or by name
    // with Layout::Find. Find compares the whole name, so "sharpness" finds the word at 8.
    static constexpr Field kFields[] = {U32("ldc_ratio", 4),     U32("sharpness", 8), U32("target_y", 12),
                                        U32("gamma", 16),        U32("shutter", 20),  U32("ae_mode", 24),
                                        U32("display_mode", 28), U32("img_mode", 32), U32("wdr", 36),
                                        U32("noise", 40)};
    // The ten words end at 44. Bytes 44 to 60 travel in a reply but are no field, and a set
    // request needs only 44 bytes.
    static constexpr Layout kLayout{kFields, 60};
};

// VR_P2P_GET_RESOLUTION request and reply (the request's resolution word is
// ignored), VR_P2P_SET_RESOLUTION request.
struct Resolution {
    static constexpr Field kStream = U32("stream", 4);
    static constexpr Field kResolution = U32("resolution", 8);
    static constexpr Field kFields[] = {kStream, kResolution};
    // The fields end at 12 of a 20-byte record. MinSize() is therefore 12 for requests, while
    // replies are 20 bytes.
    static constexpr Layout kLayout{kFields, 20};
};

}  // namespace vr::cmd::layout
