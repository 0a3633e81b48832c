// AVI recordings made from the sample media are read by a third-party tool:
// ffprobe finds the streams and ffmpeg decodes them without an error.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "month_generator.h"
#include "vrtest.h"

namespace {

// Runs a shell command and returns its standard output.
std::string RunCommand(const std::string &command, int &status)
{
    std::string out;
    // If popen fails, status becomes -1 and the output is empty.
    FILE *p = popen(command.c_str(), "r");
    if (p == nullptr) {
        status = -1;
        return out;
    }
    char buf[4096];
    size_t n = 0;
    // Reads until the pipe ends, in chunks of up to 4096 bytes; append takes the byte count, so
    // zero bytes in the output are kept.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) {
        out.append(buf, n);
    }
    // pclose returns the shell's wait status, so 0 means the command ran and exited with 0;
    // callers only compare it against 0.
    status = pclose(p);
    return out;
}

// "key=value" lines of ffprobe's flat output for one stream.
std::map<std::string, std::string> StreamFields(const std::string &path, int stream)
{
    int status = 0;
    // -count_frames makes ffprobe read the whole stream to fill nb_read_frames, and nw=1 drops the
    // section wrappers so every entry is a bare key=value line; the format entries duration and
    // nb_streams come in the same output. The exit status is not checked here: a failed probe
    // leaves keys missing, and the test's map lookups then read empty strings.
    const std::string out =
        RunCommand("ffprobe -v error -count_frames -select_streams " + std::to_string(stream) +
                       " -show_entries stream=codec_type,codec_name,width,height,nb_read_frames,"
                       "nb_frames,sample_rate,channels:format=duration,nb_streams -of default=nw=1 '" +
                       path + "'",
                   status);
    std::map<std::string, std::string> fields;
    size_t pos = 0;
    while (pos < out.size()) {
        const size_t end = out.find('\n', pos);
        const std::string line = out.substr(pos, end - pos);
        const size_t eq = line.find('=');
        if (eq != std::string::npos) {
            fields[line.substr(0, eq)] = line.substr(eq + 1);
        }
        // A last line with no newline gives end == npos, so substr takes the rest and the loop
        // stops; lines without '=' are skipped and a repeated key keeps its last value.
        pos = end == std::string::npos ? out.size() : end + 1;
    }
    return fields;
}

TEST(FfprobeTest, SampleRecordingIsReadAndDecodedByFfmpeg)
{
    int status = 0;
    // Both tools must run for the test to mean anything, so without them it is skipped instead of
    // failed.
    RunCommand("ffprobe -version >/dev/null 2>&1 && ffmpeg -version >/dev/null 2>&1", status);
    if (status != 0) {
        GTEST_SKIP() << "ffprobe/ffmpeg not installed";
    }
    struct Case {
        const char *stream;
        uint32_t audio;
        uint32_t seconds;
        const char *width;
        const char *height;
        const char *audioCodec;
    };
    // 6 s loops the 4 s sample once more, starting again at its key frame.
    const Case cases[] = {
        {"main", vrrec::kAudioG711, 6, "1280", "720", "pcm_alaw"},
        {"sub", vrrec::kAudioG726, 3, "640", "360", "adpcm_g726"},
    };
    vrtest::TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stream);
        vrrec::SampleMedia media;
        std::string error;
        ASSERT_TRUE(vrrec::LoadSampleMedia(vrtest::DataPath("").string(), c.stream, c.audio, media, error))
            << error;
        vrrec::SdRecorder recorder((dir.path() / c.stream).string());
        vrrec::RecClosed closed;
        ASSERT_EQ(vrrec::WriteSampleRecording(recorder, media, {2026, 11, 5}, 3600, vrrec::RecFormat::kAvi, 1,
                                              c.seconds, 123456, &closed),
                  0);
        const std::string path = closed.path;

        auto video = StreamFields(path, 0);
        EXPECT_EQ(video["nb_streams"], "2");
        EXPECT_EQ(video["codec_type"], "video");
        EXPECT_EQ(video["codec_name"], "h264");
        EXPECT_EQ(video["width"], c.width);
        EXPECT_EQ(video["height"], c.height);
        // 25 video frames per second: 6 s gives 150 frames and 3 s gives 75.
        const int frames = static_cast<int>(c.seconds * 25);
        EXPECT_EQ(video["nb_frames"], std::to_string(frames));
        EXPECT_EQ(video["nb_read_frames"], std::to_string(frames));
        // 0.04 s is the length of one frame at 25 frames per second.
        EXPECT_NEAR(std::atof(video["duration"].c_str()), c.seconds, 0.04) << "within one frame";

        auto audio = StreamFields(path, 1);
        EXPECT_EQ(audio["codec_type"], "audio");
        EXPECT_EQ(audio["codec_name"], c.audioCodec);
        EXPECT_EQ(audio["sample_rate"], "8000");
        EXPECT_EQ(audio["channels"], "1");
        // 50 audio packets per second: 6 s gives 300 and 3 s gives 150.
        EXPECT_EQ(audio["nb_read_frames"], std::to_string(c.seconds * 50)) << "one packet per 20 ms chunk";

        // Decoding into the null muxer with -v error prints only errors, and 2>&1 sends them into
        // the captured output, so a clean decode leaves it empty and exits with 0.
        const std::string errors =
            RunCommand("ffmpeg -nostdin -v error -i '" + path + "' -f null - 2>&1", status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(errors, "");
    }
}

}  // namespace
