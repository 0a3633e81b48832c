// The per-day recording index as the servers read it, and the rule that keeps
// the recordings an index names inside the SD card: hostile files are refused
// or bounded, and a recording is read from the very file that was checked.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "record/avi_file.h"
#include "record/avi_reader.h"
#include "record/h264_file.h"
#include "record/h264_reader.h"
#include "record/rec_index_file.h"
#include "record/sd_card.h"
#include "record_test_util.h"
#include "vrtest.h"

using namespace rectest;

namespace {

namespace fs = std::filesystem;

// One index record as the tests lay it out: the path goes into the first 128 bytes and the four
// words follow it.
struct Rec {
    std::string path;
    uint32_t type, start, end, size;
};

// The stored form, written field by field as the format describes it.
std::string Raw(const Rec &r)
{
    // The buffer starts as zero bytes, so a path shorter than 128 bytes is NUL-terminated and the
    // unused bytes stay zero. The PutWord at offset 140 needs kIndexRecordSize to be at least 144.
    std::string b(vrrec::kIndexRecordSize, '\0');
    // A path of 128 bytes or more fills the whole field with no terminator, and anything past 128
    // bytes is cut off.
    std::memcpy(b.data(), r.path.data(), std::min<size_t>(r.path.size(), 128));
    PutWord(b, 128, r.type);
    PutWord(b, 132, r.start);
    PutWord(b, 136, r.end);
    PutWord(b, 140, r.size);
    return b;
}

// Records are joined with no separator, so record i starts at byte i * kIndexRecordSize.
std::string RawAll(const std::vector<Rec> &recs)
{
    std::string out;
    for (const Rec &r : recs) {
        out += Raw(r);
    }
    return out;
}

// Of the five stored records, Next returns only a (0..60) and e (86399..86400). It skips b (start
// equals end), c (end 86401 is past 86400) and d (end 400 is before start 500). Position is the
// stored index of the record just returned, so e reports 4.
TEST(IndexReaderTest, ReadsWholeRecordsInOrderAndSkipsImpossibleSpans)
{
    const std::vector<Rec> stored = {
        {"/sd/a.avi", 1, 0, 60, 1000},         // valid
        {"/sd/b.264", 2, 100, 100, 2000},      // empty span
        {"/sd/c.avi", 3, 200, 86401, 3000},    // ends after the day
        {"/sd/d.avi", 4, 500, 400, 4000},      // ends before it starts
        {"/sd/e.264", 2, 86399, 86400, 5000},  // the day's last second
    };
    vrtest::TempDir dir;
    const fs::path db = dir.Make("recdata.db");
    // The 100 bytes are fewer than one record (a record is at least 144 bytes), so RecordsRead
    // counts only the five whole records.
    vrtest::WriteFile(db, RawAll(stored) + std::string(100, 'x'));  // and a torn record

    vrrec::IndexReader reader;
    ASSERT_TRUE(reader.Open(db.c_str()));
    vrrec::IndexRecord rec;
    ASSERT_TRUE(reader.Next(&rec));
    EXPECT_STREQ(rec.szPath, "/sd/a.avi");
    EXPECT_EQ(rec.u32Type, 1u);
    EXPECT_EQ(rec.u32End, 60u);
    EXPECT_EQ(rec.u32Size, 1000u);
    EXPECT_EQ(reader.Position(), 0u);
    ASSERT_TRUE(reader.Next(&rec));
    EXPECT_STREQ(rec.szPath, "/sd/e.264");
    EXPECT_EQ(reader.Position(), 4u) << "positions count the skipped records";
    EXPECT_FALSE(reader.Next(&rec));
    EXPECT_EQ(reader.RecordsRead(), stored.size()) << "the torn record is not one";

    // Opening again restarts at the first record. NextStored also returns the records that Next
    // skips, and encoding each one again must give back exactly the bytes that were stored.
    ASSERT_TRUE(reader.Open(db.c_str()));
    size_t all = 0;
    while (reader.NextStored(&rec)) {
        uint8_t again[vrrec::kIndexRecordSize];
        vrrec::EncodeIndexRecord(rec, again);
        EXPECT_EQ(Bytes(again, sizeof again), Raw(stored[all])) << "record " << all;
        ++all;
    }
    EXPECT_EQ(all, stored.size());
}

// Open succeeds only for a regular file reached without following a link. A link to that same
// valid index, a FIFO, a directory and a missing path are all refused.
TEST(IndexReaderTest, OnlyARegularFileReachedWithoutALinkIsAnIndex)
{
    vrtest::TempDir dir;
    const fs::path db = dir.Make("day/recdata.db");
    vrtest::WriteFile(db, Raw({"/sd/a.avi", 1, 0, 60, 1}));
    fs::create_symlink(db, dir.path() / "link.db");
    // The creation is asserted so that the FIFO case below really tests a FIFO and not a missing
    // file.
    ASSERT_EQ(mkfifo((dir.path() / "fifo.db").c_str(), 0600), 0);
    const struct {
        fs::path path;
        bool opens;
    } cases[] = {
        {db, true},
        {dir.path() / "link.db", false},
        {dir.path() / "fifo.db", false},  // must not wait for a writer either
        {dir.path() / "day", false},
        {dir.path() / "missing.db", false},
    };
    for (const auto &c : cases) {
        vrrec::IndexReader reader;
        EXPECT_EQ(reader.Open(c.path.c_str()), c.opens) << c.path;
    }
}

// The constructor takes a stop check that the reader calls during a scan. The scan must end early
// when the check says stop, and separately at kMaxIndexRecords.
TEST(IndexReaderTest, ScanEndsAtTheStopCheckAndAtTheBound)
{
    vrtest::TempDir dir;
    const fs::path db = dir.Make("recdata.db");
    std::vector<Rec> many(500, Rec{"/sd/a.avi", 1, 0, 60, 1});
    vrtest::WriteFile(db, RawAll(many));
    int asked = 0;
    // On the first call asked becomes 1 and the check returns false; on the second call asked
    // becomes 2 and it returns true. So some records come through, but not all 500.
    vrrec::IndexReader stopping([&asked] { return ++asked > 1; });
    ASSERT_TRUE(stopping.Open(db.c_str()));
    vrrec::IndexRecord rec;
    size_t n = 0;
    while (stopping.Next(&rec)) {
        ++n;
    }
    EXPECT_TRUE(stopping.Stopped());
    EXPECT_GT(n, 0u);
    EXPECT_LT(n, many.size()) << "the stop was not heard inside the scan";

    // A huge index (sparse, all zero records) is read only up to the bound.
    const fs::path huge = dir.Make("huge.db");
    {
        // ftruncate extends the file without writing, so every record reads as zero bytes. Zero
        // start and end make an empty span, so Next returns nothing. RecordsRead still shows the
        // scan stopping at the bound, ten records short of the end, and the bound does not count
        // as a stop.
        const vr::UniqueFd fd(open(huge.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
        ASSERT_TRUE(fd);
        ASSERT_EQ(ftruncate(fd.Get(), static_cast<off_t>((vrrec::kMaxIndexRecords + 10) * vrrec::kIndexRecordSize)), 0);
    }
    vrrec::IndexReader bounded;
    ASSERT_TRUE(bounded.Open(huge.c_str()));
    EXPECT_FALSE(bounded.Next(&rec)) << "zero records describe no span";
    EXPECT_EQ(bounded.RecordsRead(), vrrec::kMaxIndexRecords);
    EXPECT_FALSE(bounded.Stopped());
}

// A partial trailing record is not returned. Once it is complete, a later Next returns it whole,
// so a false return does not end the reader for good.
TEST(IndexReaderTest, ARecordStillBeingAppendedIsReadWholeOnceComplete)
{
    vrtest::TempDir dir;
    const fs::path db = dir.Make("recdata.db");
    const std::string first = Raw({"/sd/a.avi", 1, 0, 60, 1});
    const std::string second = Raw({"/sd/b.avi", 2, 60, 120, 2});
    // The file holds the first whole record and only the first 50 bytes of the second.
    vrtest::WriteFile(db, first + second.substr(0, 50));
    vrrec::IndexReader reader;
    ASSERT_TRUE(reader.Open(db.c_str()));
    vrrec::IndexRecord rec;
    ASSERT_TRUE(reader.Next(&rec));
    EXPECT_FALSE(reader.Next(&rec)) << "half a record";
    // After the rewrite the same reader, with no new Open, returns the second record starting at
    // 60.
    vrtest::WriteFile(db, first + second);  // the recorder finishes its write
    ASSERT_TRUE(reader.Next(&rec));
    EXPECT_STREQ(rec.szPath, "/sd/b.avi");
    EXPECT_EQ(rec.u32Start, 60u);
}

// The SD card below an IPC root of its own. The root is read once per
// process, so every test of this group shares it.
class SdCardTest : public ::testing::Test {
protected:
    // The function-local statics create the directory and set IPC_ROOT once per process. The
    // variable must be set before the code under test first reads the root. The 1 passed to setenv
    // replaces any inherited IPC_ROOT.
    static const fs::path &Root()
    {
        static const vrtest::TempDir dir;  // removed when the process ends
        static const bool set = setenv("IPC_ROOT", dir.path().c_str(), 1) == 0;
        EXPECT_TRUE(set);
        return dir.path();
    }
    static fs::path Sd() { return Root() / "tmpfs/sd"; }
    // SetUp reaches Root() through Sd(), so the environment is set before vrrec::SdRoot is called.
    // It then checks that the card resolves to <root>/tmpfs/sd.
    void SetUp() override { ASSERT_EQ(std::string(vrrec::SdRoot()), Sd().string()); }
};

// The date becomes a YYYYMMDD directory below the card: {2026, 3, 9} gives 20260309/recdata.db. An
// 8-byte buffer cannot hold that path, so the call fails instead of truncating.
TEST_F(SdCardTest, DayIndexPathNamesTheDayDirectory)
{
    char path[256];
    ASSERT_TRUE(vrrec::DayIndexPath({2026, 3, 9}, path, sizeof path));
    EXPECT_EQ(std::string(path), (Sd() / "20260309/recdata.db").string());
    char tiny[8];
    EXPECT_FALSE(vrrec::DayIndexPath({2026, 3, 9}, tiny, sizeof tiny));
}

// ResolveRecordingPath and OpenRecording must agree on every case. A stored path is usable only if
// it names a regular file whose target, after links are followed, lies inside the card. A stored
// path under /mnt/mtd/ipc/tmpfs/sd is handed out as the same file under the card below IPC_ROOT.
TEST_F(SdCardTest, OnlyRegularFilesInsideTheCardAreUsed)
{
    vrtest::WriteFile(Sd() / "20260101/a.avi", "abc");
    vrtest::WriteFile(Sd() / "20260101/b.avi", "bbbbb");
    vrtest::WriteFile(Root() / "outside.avi", "secret");
    // out.avi points outside the card and must be refused; in.avi points to b.avi inside the card
    // and is accepted under its own name.
    fs::create_symlink(Root() / "outside.avi", Sd() / "20260101/out.avi");
    fs::create_symlink(Sd() / "20260101/b.avi", Sd() / "20260101/in.avi");
    ASSERT_EQ(mkfifo((Sd() / "20260101/fifo.avi").c_str(), 0600), 0);
    const std::string sd = Sd().string();
    const struct {
        std::string stored;
        bool usable;
        std::string mapped;  // the path handed out
        std::string content;
    } cases[] = {
        {sd + "/20260101/a.avi", true, sd + "/20260101/a.avi", "abc"},
        {"/mnt/mtd/ipc/tmpfs/sd/20260101/a.avi", true, sd + "/20260101/a.avi", "abc"},
        {sd + "/20260101/in.avi", true, sd + "/20260101/in.avi", "bbbbb"},  // a link that stays inside
        {sd + "/20260101/out.avi", false, "", ""},
        {sd + "/20260101/../../../outside.avi", false, "", ""},
        {sd + "/20260101/fifo.avi", false, "", ""},
        {sd + "/20260101", false, "", ""},
        {sd + "/20260101/missing.avi", false, "", ""},
        {Root().string() + "/outside.avi", false, "", ""},
        {"", false, "", ""},
        {std::string(128, 'a'), false, "", ""},  // not terminated within its field
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored.substr(0, 60));
        // The zeroed buffer ends short paths with a NUL; the 128-byte case fills the field with no
        // NUL.
        char stored[vrrec::kIndexPathSize] = {};
        std::memcpy(stored, c.stored.data(), std::min<size_t>(c.stored.size(), sizeof stored));
        char out[vrrec::kIndexPathSize];
        EXPECT_EQ(vrrec::ResolveRecordingPath(stored, out), c.usable);
        vrrec::RecordingFile file;
        // ASSERT rather than EXPECT, so a wrong answer never goes on to use file.fd.
        ASSERT_EQ(vrrec::OpenRecording(stored, &file), c.usable);
        if (!c.usable) {
            continue;
        }
        EXPECT_EQ(std::string(out), c.mapped);
        EXPECT_EQ(std::string(file.szPath), c.mapped);
        EXPECT_EQ(file.u64Size, c.content.size());
        char buf[16] = {};
        // pread reads through the descriptor that OpenRecording returned, not through the name.
        // Every content here is shorter than 16 bytes, so the count equals its size and the zeroed
        // buffer still terminates the string.
        EXPECT_EQ(pread(file.fd.Get(), buf, sizeof buf, 0), static_cast<ssize_t>(c.content.size()));
        EXPECT_EQ(std::string(buf), c.content);
    }
}

TEST_F(SdCardTest, ARecordingIsReadFromTheFileThatWasChecked)
{
    // Write a small recording of each kind, open it through the card rule,
    // then put a link to a file outside the card in its place: the readers
    // still read the checked recording.
    const fs::path dir = Sd() / "20260102";
    // The recording file is rebuilt on each pass, once as AVI and once as .264. Its name is then
    // swapped for a link to 4096 'z' bytes outside the card.
    fs::create_directories(dir);
    vrtest::WriteFile(Root() / "elsewhere.avi", std::string(4096, 'z'));
    for (const bool avi : {true, false}) {
        SCOPED_TRACE(avi ? "avi" : "264");
        const fs::path path = dir / (avi ? "r.avi" : "r.264");
        const std::vector<uint8_t> frame = VideoFrame(7, true, 64);
        if (avi) {
            // One 64-byte key frame between Begin and Destroy is enough for the reader to return a
            // first frame.
            AVI_WRITER_S *w = nullptr;
            ASSERT_EQ(AVI_CreateWriter(&w, path.c_str()), 0);
            ASSERT_EQ(AVI_BeginWriting(w), 0);
            ASSERT_EQ(AVI_WriteFrame(w, frame.data(), 64, AVI_FRAME_VIDEO_KEY, 0), 0);
            ASSERT_EQ(AVI_DestroyWriter(w), 0);
        } else {
            H264_WRITER_S *w = nullptr;
            ASSERT_EQ(H264_CreateWriter(&w, path.c_str()), 0);
            ASSERT_EQ(H264_BeginWriting(w), 0);
            // Each .264 block carries a 16-byte header, with the magic at offset 0, the payload
            // length 64 at offset 4 and zeros after, followed by the payload bytes.
            std::string block(16, '\0');
            PutWord(block, 0, H264_MAGIC_VIDEO);
            PutWord(block, 4, 64);
            block += Bytes(frame);
            ASSERT_EQ(H264_WriteFrame(w, reinterpret_cast<const uint8_t *>(block.data()),
                                      static_cast<uint32_t>(block.size()), 0, H264_MAGIC_VIDEO, 1),
                      0);
            ASSERT_EQ(H264_DestroyWriter(w), 0);
        }
        vrrec::RecordingFile file;
        ASSERT_TRUE(vrrec::OpenRecording(path.c_str(), &file));
        // Removing the name does not close the descriptor that OpenRecording holds, so the checked
        // data stays readable through it.
        fs::remove(path);
        fs::create_symlink(Root() / "elsewhere.avi", path);

        // Release hands the descriptor to the FILE stream, which then owns it. RecordingFile
        // therefore no longer holds it.
        vr::UniqueFile stream(fdopen(file.fd.Release(), "rb"));
        ASSERT_TRUE(stream);
        if (avi) {
            vrrec::AviReader reader;
            // The first frame must equal the 64 bytes that were written, not the 'z' bytes the
            // link now points to.
            ASSERT_EQ(reader.Open(std::move(stream), vrrec::ReaderVariant::kLink, true), 0);
            AVI_FRAME_S f{};
            ASSERT_EQ(reader.ReadFrame(f, true), 0);
            EXPECT_EQ(Bytes(f.pData, f.u32Len), Bytes(frame));
        } else {
            vrrec::H264Reader reader;
            ASSERT_EQ(reader.Open(std::move(stream), vrrec::ReaderVariant::kLink), 0);
            H264_FRAME_S f{};
            ASSERT_EQ(reader.ReadFrame(f, true), 0);
            EXPECT_EQ(Bytes(f.pData, f.u32Len), Bytes(frame));
        }
        vrrec::RecordingFile again;
        // A fresh OpenRecording on the name, which is now a link leaving the card, is refused.
        EXPECT_FALSE(vrrec::OpenRecording(path.c_str(), &again)) << "the link itself is refused";
    }
}

}  // namespace
