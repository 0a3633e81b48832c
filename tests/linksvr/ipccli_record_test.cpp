// ipccli's recording steps against a running camera with a generated SD card:
// the month's recording days, the list of a range in both orders compared with
// the index, playback into files that a decoder accepts, downloads that are
// byte-identical to the recordings (and refused when the size does not match),
// and mistakes on the command line refused before anything is sent.
#include <algorithm>
#include <regex>

#include "record_fixture.h"

namespace vrtest::rec {
namespace {

struct CliRun {
    int status = -1;
    std::string out;
};

class IpccliRecordTest : public LinkSvrFixture {
protected:
    std::vector<std::string> Argv(const std::vector<std::string> &steps) const
    {
        std::vector<std::string> argv = {BinPath("ipccli").string(),
                                         "-a",
                                         Address(),
                                         "-u",
                                         kDeviceUid,
                                         "-k",
                                         kDeviceKey,
                                         "login",
                                         kAdmin.name,
                                         kAdmin.password};
        argv.insert(argv.end(), steps.begin(), steps.end());
        return argv;
    }

    // Logs in as the administrator and runs the steps.
    CliRun Cli(const std::vector<std::string> &steps)
    {
        Process cli;
        EXPECT_TRUE(cli.Start(Argv(steps), {}, NextLog()));
        CliRun run;
        run.status = cli.Wait(30s);
        run.out = cli.Output();
        return run;
    }

    fs::path NextLog() { return dir_.Make("ipccli" + std::to_string(++runs_) + ".log"); }
    fs::path Out(const std::string &name) const { return Root() / name; }

    int runs_ = 0;
};

std::string Moment(const Day &d, uint32_t second)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02u:%02u:%02u", d.year, d.month, d.day, second / 3600,
                  second / 60 % 60, second % 60);
    return text;
}

std::vector<std::string> LinesStartingWith(const std::string &out, const std::string &prefix)
{
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < out.size()) {
        const size_t nl = std::min(out.find('\n', pos), out.size());
        const std::string line = out.substr(pos, nl - pos);
        if (line.rfind(prefix, 0) == 0) {
            lines.push_back(line);
        }
        pos = nl + 1;
    }
    return lines;
}

// The value of "name=" in the first line starting with prefix, or -1.
long long Field(const std::string &out, const std::string &prefix, const std::string &name)
{
    for (const std::string &line : LinesStartingWith(out, prefix)) {
        std::smatch m;
        if (std::regex_search(line, m, std::regex("(^| )" + name + "=(\\d+)"))) {
            return std::stoll(m[2]);
        }
    }
    return -1;
}

std::string Probe(const fs::path &video)
{
    return RunShell(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=codec_name,width,height,nb_read_frames -of default=nw=1 '" +
        video.string() + "' 2>&1");
}

TEST_F(IpccliRecordTest, MonthPrintsTheDaysThatHaveRecordings)
{
    GenerateSd(Root(), "--month 2020-02 --days 1,17,29 --per-day 1 --seconds 1 --no-midnight");
    struct Case {
        const char *month;
        const char *line;
    } const cases[] = {
        {"2020-02", "month 2020-02 days=1,17,29 count=3"},  // first and leap-year last day of the map
        {"2020-03", "month 2020-03 days= count=0"},
    };
    for (const Case &c : cases) {
        const CliRun run = Cli({"month", c.month});
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_NE(run.out.find(std::string(c.line) + "\n"), std::string::npos) << run.out;
    }
}

// The lines and the byte total a list must print.
struct Listing {
    std::vector<std::string> lines;
    long long bytes = 0;

    void Add(const Day &d, const IndexRec &r)
    {
        lines.push_back("rec " + Moment(d, r.start) + " " + Moment(d, r.end) +
                        " type=" + std::to_string(r.type) + " size=" + std::to_string(r.size));
        bytes += r.size;
    }
};

TEST_F(IpccliRecordTest, ListPrintsEveryRecordingOfTheRangeInEitherOrder)
{
    // 46 recordings: more than one page of 40.
    const Day d1{2020, 3, 1};
    const Day d2{2020, 3, 31};
    GenerateSd(Root(), "--month 2020-03 --days 1,31 --per-day 23 --seconds 1 --no-midnight --seed 3");
    const std::vector<IndexRec> recs1 = ReadIndex(Root(), d1);
    const std::vector<IndexRec> recs2 = ReadIndex(Root(), d2);
    ASSERT_EQ(recs1.size() + recs2.size(), 46u);
    Listing all;
    for (const IndexRec &r : recs1) {
        all.Add(d1, r);
    }
    for (const IndexRec &r : recs2) {
        all.Add(d2, r);
    }
    Listing newestFirst = all;
    std::reverse(newestFirst.lines.begin(), newestFirst.lines.end());
    // Only the recordings of one event type.
    const uint32_t type = recs1[0].type;
    Listing ofType;
    for (const IndexRec &r : recs1) {
        if (r.type == type) {
            ofType.Add(d1, r);
        }
    }

    const struct Case {
        const char *order;
        std::string event;
        std::string end;
        const Listing &expected;
    } cases[] = {
        {"asc", "0", "2020-03-31T23:59:59", all},
        {"desc", "0", "2020-03-31T23:59:59", newestFirst},
        {"asc", std::to_string(type), "2020-03-01T23:59:59", ofType},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.order) + " event " + c.event);
        const CliRun run = Cli({"list", "2020-03-01T00:00:00", c.end, c.order, c.event});
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(LinesStartingWith(run.out, "rec "), c.expected.lines);
        const long long n = static_cast<long long>(c.expected.lines.size());
        EXPECT_EQ(Field(run.out, "list ", "recordings"), n);
        EXPECT_EQ(Field(run.out, "list ", "bytes"), c.expected.bytes);
        EXPECT_EQ(Field(run.out, "list ", "pages"), n / 40 + 1);
    }
}

constexpr Day kDay{2020, 3, 3};

TEST_F(IpccliRecordTest, PlayWritesVideoThatDecodesAtTheRecordingsSize)
{
    for (const char *format : {"avi", "264"}) {
        SCOPED_TRACE(format);
        GenerateSd(Root(),
                   std::string("--month 2020-03 --days 3 --per-day 1 --seconds 2 --no-midnight --format ") +
                       format + " --stream third");
        const auto recs = ReadIndex(Root(), kDay);
        ASSERT_EQ(recs.size(), 1u);
        const fs::path video = Out(std::string("play_") + format + ".h264");
        const fs::path audio = Out(std::string("play_") + format + ".g711");
        // Longer than the recording: it ends by itself.
        const CliRun run =
            Cli({"play", Moment(kDay, recs[0].start + 1), "10", video.string(), audio.string()});
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_NE(run.out.find("play width=320 height=180 audio_codec=0\n"), std::string::npos) << run.out;
        EXPECT_EQ(Field(run.out, "play video_frames", "video_frames"), 50);
        EXPECT_EQ(Field(run.out, "play video_frames", "skipped"), 0);
        EXPECT_NE(run.out.find("end=recording"), std::string::npos) << run.out;
        EXPECT_EQ(static_cast<long long>(fs::file_size(video)),
                  Field(run.out, "play video_frames", "video_bytes"));
        EXPECT_EQ(static_cast<long long>(fs::file_size(audio)),
                  Field(run.out, "play video_frames", "audio_bytes"));
        EXPECT_GE(fs::file_size(audio), 90u * 160u);  // about 2 s of 20 ms G.711 packets

        const std::string probe = Probe(video);
        EXPECT_NE(probe.find("codec_name=h264"), std::string::npos) << probe;
        EXPECT_NE(probe.find("width=320"), std::string::npos) << probe;
        EXPECT_NE(probe.find("height=180"), std::string::npos) << probe;
        EXPECT_NE(probe.find("nb_read_frames=50"), std::string::npos) << probe;
    }
}

TEST_F(IpccliRecordTest, StoppedPlaybackLeavesNothingBehindForTheNextStep)
{
    GenerateSd(Root(), "--month 2020-03 --days 3 --per-day 1 --seconds 8 --no-midnight --format 264");
    const auto recs = ReadIndex(Root(), kDay);
    ASSERT_EQ(recs.size(), 1u);
    const std::string at = Moment(kDay, recs[0].start);
    const fs::path v1 = Out("first.h264");
    const fs::path v2 = Out("second.h264");
    const CliRun run = Cli({"play", at, "1", v1.string(), Out("first.g711").string(), "play", at, "1",
                            v2.string(), Out("second.g711").string()});
    ASSERT_EQ(run.status, 0) << run.out;
    // Both were stopped after a second, and the second did not take the first's
    // leftover frames or end marker for its own.
    const auto summaries = LinesStartingWith(run.out, "play video_frames");
    ASSERT_EQ(summaries.size(), 2u) << run.out;
    for (const std::string &s : summaries) {
        EXPECT_NE(s.find("end=stopped"), std::string::npos) << s;
        EXPECT_NE(s.find(" skipped=0 "), std::string::npos) << s;
        const long long frames = Field(s, "play", "video_frames");
        EXPECT_GE(frames, 15);
        EXPECT_LE(frames, 30);
    }
    for (const fs::path &v : {v1, v2}) {
        const std::string probe = Probe(v);
        EXPECT_NE(probe.find("width=640"), std::string::npos) << probe;
    }
    EXPECT_EQ(linksvr_.CountOutput("thread_PlayBack: playback end."), 2u);
}

TEST_F(IpccliRecordTest, PlaySeeksAndPauses)
{
    const struct Case {
        const char *format;
        std::vector<std::string> options;
        const char *lines;  // what the step reports of its options
        std::chrono::milliseconds atLeast;
        std::vector<long long> frames;  // video frames the file may hold
    } cases[] = {
        // Two seconds of video from the key frame at second 2, and a second of pause.
        {"264",
         {"seek=2", "pause=1", "resume=2"},
         "play seek=2\nplay paused at 1s\nplay resumed at 2s\n",
         2500ms,
         {50}},
        // AVI recordings are not repositioned and the whole recording plays. The
        // position marker may come before the first frame or after some: the
        // video file begins with a key frame either way, at second 0 or at the
        // next one (second 2).
        {"avi", {"seek=1"}, "play seek=1\n", 3500ms, {50, 100}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        GenerateSd(Root(),
                   std::string("--month 2020-03 --days 3 --per-day 1 --seconds 4 --no-midnight --format ") +
                       c.format);
        const auto recs = ReadIndex(Root(), kDay);
        ASSERT_EQ(recs.size(), 1u);
        const fs::path video = Out(std::string("seek_") + c.format + ".h264");
        std::vector<std::string> steps = {"play", Moment(kDay, recs[0].start), "10", video.string(),
                                          Out("seek.g711").string()};
        steps.insert(steps.end(), c.options.begin(), c.options.end());
        const auto begin = Clock::now();
        const CliRun run = Cli(steps);
        const auto took = Clock::now() - begin;
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_NE(run.out.find(c.lines), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("end=recording"), std::string::npos) << run.out;
        const long long frames = Field(run.out, "play video_frames", "video_frames");
        EXPECT_NE(std::find(c.frames.begin(), c.frames.end(), frames), c.frames.end()) << run.out;
        EXPECT_EQ(Field(run.out, "play video_frames", "key_frames"), frames / 50) << "a key frame every 50 frames";
        const std::string probe = Probe(video);
        EXPECT_NE(probe.find("nb_read_frames=" + std::to_string(frames)), std::string::npos) << probe;
        EXPECT_GT(took, c.atLeast);
    }
    EXPECT_EQ(linksvr_.CountOutput("send pos flag success"), 2u);
}

TEST_F(IpccliRecordTest, DownloadIsAByteIdenticalCopy)
{
    for (const char *format : {"avi", "264"}) {
        SCOPED_TRACE(format);
        GenerateSd(
            Root(),
            std::string("--month 2020-03 --days 3 --per-day 1 --seconds 2 --no-midnight --format ") + format);
        const auto recs = ReadIndex(Root(), kDay);
        ASSERT_EQ(recs.size(), 1u);
        const fs::path copy = Out(std::string("copy.") + format);
        const CliRun run = Cli({"download", Moment(kDay, recs[0].end - 1), copy.string()});
        ASSERT_EQ(run.status, 0) << run.out;
        const std::string original = ReadFile(recs[0].path);
        EXPECT_EQ(Field(run.out, "download size", "size"), static_cast<long long>(original.size()));
        EXPECT_EQ(Field(run.out, "download bytes", "bytes"), static_cast<long long>(original.size()));
        EXPECT_TRUE(ReadFile(copy) == original) << "the copy differs from the recording";
        EXPECT_FALSE(fs::exists(copy.string() + ".part"));
    }
}

TEST_F(IpccliRecordTest, DownloadOfAnotherSizeThanAnnouncedFails)
{
    // A recording that changes while it is uploaded: the camera announced the
    // size it had at the start.
    struct Case {
        const char *what;
        size_t changeTo;  // the size it grows or shrinks to
    } const cases[] = {{"grows", 12u << 20}, {"shrinks", 1u << 20}};
    size_t uploads = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string content = H264File({}).substr(0, 16);
        for (uint32_t i = 0; content.size() < (6u << 20); ++i) {
            PutLe32(content, i);
        }
        const fs::path path = DayDir(Root(), kDay) / "changing.264";
        fs::create_directories(path.parent_path());
        WriteFile(path, content);
        WriteIndex(
            Root(), kDay,
            {{path.string(), 1, Hms(10, 0, 0), Hms(10, 30, 0), static_cast<uint32_t>(content.size())}});

        const fs::path copy = Out("changing.264");
        Process cli;
        ASSERT_TRUE(cli.Start(Argv({"download", Moment(kDay, Hms(10, 0, 1)), copy.string()}), {}, NextLog()));
        ASSERT_TRUE(cli.WaitForOutput("download size=" + std::to_string(content.size()), 10s))
            << cli.Output();
        fs::resize_file(path, c.changeTo);
        EXPECT_EQ(cli.Wait(30s), 3) << cli.Output();
        EXPECT_NE(cli.Output().find("the camera announced " + std::to_string(content.size())),
                  std::string::npos)
            << cli.Output();
        EXPECT_FALSE(fs::exists(copy)) << "an incomplete download was kept";
        EXPECT_FALSE(fs::exists(copy.string() + ".part"));
        // The camera's upload has ended before the next case rewrites the file.
        ++uploads;
        EXPECT_TRUE(
            WaitUntil([&] { return linksvr_.CountOutput("thread_RecUpload end,use") == uploads; }, 5s));
    }
}

TEST_F(IpccliRecordTest, MomentsWithoutRecordingFailTheStep)
{
    GenerateSd(Root(), "--month 2020-03 --days 3 --per-day 1 --seconds 1 --no-midnight");
    const std::string empty = Moment(Day{2020, 3, 4}, Hms(12, 0, 0));
    const std::vector<std::vector<std::string>> cases = {
        {"play", empty, "1", Out("none.h264").string(), Out("none.g711").string()},
        {"download", empty, Out("none.avi").string()},
    };
    for (const auto &steps : cases) {
        SCOPED_TRACE(steps[0]);
        const CliRun run = Cli(steps);
        EXPECT_EQ(run.status, 3) << run.out;
        EXPECT_NE(run.out.find(steps[0] + " refused (status -1)"), std::string::npos) << run.out;
    }
    EXPECT_FALSE(fs::exists(Out("none.avi")));
}

TEST_F(IpccliRecordTest, BadArgumentsAreRefusedBeforeAnythingIsSent)
{
    const std::string t = "2020-03-03T10:00:00";
    const struct Case {
        std::vector<std::string> step;
        const char *message;
    } cases[] = {
        {{"month", "2020-13"}, "the month must be YYYY-MM"},
        {{"month", "20-03"}, "the month must be YYYY-MM"},
        {{"month", "1969-12"}, "the month must be YYYY-MM"},
        {{"list", "2020-03-03 10:00:00", t, "asc", "0"}, "START must be a moment"},
        {{"list", t, "2021-02-29T00:00:00", "asc", "0"}, "END must be a moment"},
        {{"list", t, "2020-03-03T24:00:00", "asc", "0"}, "END must be a moment"},
        {{"list", t, "2020-03-03T09:59:59", "asc", "0"}, "END lies before START"},
        {{"list", t, t, "up", "0"}, "ORDER must be asc"},
        {{"list", t, t, "asc", "5"}, "EVENT must be 0"},
        {{"play", t, "0", "v", "a"}, "SECONDS must be"},
        {{"play", t, "5", "v", "a", "resume=2"}, "resume=S needs an earlier pause=S"},
        {{"play", t, "5", "v", "a", "pause=3", "resume=3"}, "resume=S needs an earlier pause=S"},
        {{"play", t, "5", "v", "a", "pause=5"}, "pause=S needs a second within"},
        {{"play", t, "5", "v", "a", "seek=0"}, "seek=POS needs a position"},
        {{"play", t, "5", "v", "a", "seek=1", "seek=2"}, "unknown or repeated option 'seek=2'"},
        {{"play", t, "5", "v", "a", "speed=2"}, "unknown or repeated option 'speed=2'"},
        {{"download", "2020-02-30T10:00:00", "f"}, "TIME must be a moment"},
        {{"download", t}, "usage: download TIME FILE"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.step[0] + " " + c.step[1]);
        // A valid step first: had anything been sent, the camera would log its month query.
        std::vector<std::string> steps = {"month", "2020-03"};
        steps.insert(steps.end(), c.step.begin(), c.step.end());
        const CliRun run = Cli(steps);
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
    }
    EXPECT_EQ(linksvr_.CountOutput("u32Year="), 0u);
}

}  // namespace
}  // namespace vrtest::rec
