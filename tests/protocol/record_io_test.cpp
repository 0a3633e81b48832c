// The record reader and writer keep every access inside the record: what lies
// beyond reads as nothing and is never written, and a field the code needed
// but the record lacks is reported.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "cmd/record_io.h"

namespace {

using vr::cmd::Field;
using vr::cmd::RecordReader;
using vr::cmd::RecordWriter;

// The first four fields sit back to back: the word at 4..7, the half at 8..9, the byte at 10 and
// the optional tail at 12..15. kText overlaps them, covering 4..11.
constexpr Field kWord = vr::cmd::U32("word", 4);
constexpr Field kHalf = vr::cmd::U16("half", 8);
constexpr Field kByte = vr::cmd::U8("byte", 10);
constexpr Field kTail = vr::cmd::Optional(vr::cmd::U32("tail", 12));
constexpr Field kText = vr::cmd::Text("text", 4, 8);

TEST(RecordReader, ReadsLittleEndianFieldsInsideTheRecord)
{
    // Fields are little-endian: 78 56 34 12 at offset 4 read as 0x12345678, and CD AB at 8 read as
    // 0xABCD. FF FF FF FF at 12 is -1 as I32, so the signed read keeps the sign.
    const std::vector<uint8_t> rec = {0,    0,    0,    0, 0x78, 0x56, 0x34, 0x12,
                                      0xCD, 0xAB, 0xEF, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    RecordReader r(rec.data(), rec.size());
    EXPECT_EQ(r.U32(kWord), 0x12345678u);
    EXPECT_EQ(r.U16(kHalf), 0xABCDu);
    EXPECT_EQ(r.U8(kByte), 0xEFu);
    EXPECT_EQ(r.I32(kTail), -1);
    EXPECT_FALSE(r.Overrun());
}

// In each case the field ends past the record. The word ends at 8 against 7 bytes, and the text
// ends at 12 against 11. The tail ends at 16 against 12 or 15, but because it is optional, Overrun
// stays false.
TEST(RecordReader, FieldsBeyondTheRecordReadAsNothing)
{
    struct Case {
        const char *what;
        size_t size;  // bytes of the record
        Field field;
        bool overrun;  // a required field is missing
    } cases[] = {
        {"word cut by one byte", 7, kWord, true},
        {"empty record", 0, kHalf, true},
        {"optional field left out", 12, kTail, false},
        {"optional field cut", 15, kTail, false},
        {"text cut", 11, kText, true},
    };
    // Every byte is 1, so a read that took even one byte from beyond the record would give a
    // nonzero value instead of the expected 0.
    const std::array<uint8_t, 16> bytes = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.what);
        RecordReader r(bytes.data(), tc.size);
        EXPECT_FALSE(r.Has(tc.field));
        EXPECT_EQ(r.U32(tc.field), 0u);
        EXPECT_EQ(r.At(tc.field), nullptr);
        EXPECT_EQ(r.Overrun(), tc.overrun);
    }
}

// The whole layout's declared size counts, not just the end of its fields. Eleven bytes hold kWord
// (4..7), yet At(kLayout) gives null and sets the overrun flag because the layout asks for 12.
TEST(RecordReader, AWholeLayoutNeedsAllItsBytes)
{
    static constexpr Field kFields[] = {kWord};
    constexpr vr::cmd::Layout kLayout{kFields, 12};
    const std::vector<uint8_t> rec(12, 0);
    RecordReader whole(rec.data(), 12);
    EXPECT_EQ(whole.At(kLayout), rec.data());
    RecordReader cut(rec.data(), 11);
    EXPECT_EQ(cut.At(kLayout), nullptr);
    EXPECT_TRUE(cut.Overrun());
}

TEST(RecordWriter, WritesInsideItsRecordAndNothingBeyond)
{
    std::vector<uint8_t> buf(16, 0xEE);
    RecordWriter w(buf.data(), buf.size(), 10);  // a record of 10 bytes in a larger buffer
    w.U32(kWord, 0x01020304);
    EXPECT_FALSE(w.Overrun());
    w.U16(kHalf, 0xBBAA);  // bytes 8 and 9: the last two of the record
    EXPECT_FALSE(w.Overrun());
    w.U8(kByte, 0x11);  // byte 10: outside
    EXPECT_TRUE(w.Overrun());
    EXPECT_EQ(w.At(kTail), nullptr);
    // Bytes 0..3 and 10..15 keep their fill of 0xEE. The word lands as 04 03 02 01 and the half as
    // AA BB. The refused byte at 10 leaves no trace.
    const std::vector<uint8_t> want = {0xEE, 0xEE, 0xEE, 0xEE, 4,    3,    2,    1,
                                       0xAA, 0xBB, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(buf, want);
}

TEST(RecordWriter, BytesAreCutToTheirFieldAndARecordLargerThanItsBufferTakesNothing)
{
    std::vector<uint8_t> buf(16, 0);
    RecordWriter w(buf.data(), buf.size(), buf.size());
    const char text[] = "0123456789AB";
    // sizeof(text) is 13 with its terminator, but kText holds 8 bytes, so only "01234567" is
    // copied and byte 12 stays 0.
    w.Bytes(kText, text, sizeof(text));
    EXPECT_EQ(std::string(buf.begin() + 4, buf.begin() + 12), "01234567");
    EXPECT_EQ(buf[12], 0);

    // A record of 17 bytes does not fit the 16-byte buffer, so this writer refuses every access.
    // Byte 4 still holds '0' from the text written above.
    RecordWriter tooLarge(buf.data(), buf.size(), buf.size() + 1);
    tooLarge.U32(kWord, 1);
    EXPECT_TRUE(tooLarge.Overrun());
    EXPECT_EQ(buf[4], '0');
}

}  // namespace
