// The layout check that guards every command description: each kind of
// malformed record is refused, and a request's shortest body follows from its
// required fields.
#include <gtest/gtest.h>

#include <vector>

#include "cmd/commands.h"

namespace {

using namespace vr::cmd;

// Each case breaks exactly one rule, so a failure points at that rule alone. For example, U32 "a"
// at offset 4 ends at byte 8, one past a 7-byte record.
TEST(Layout, MalformedRecordsAreRefused)
{
    struct Case {
        const char *what;
        std::vector<Field> fields;
        uint32_t size;
    } cases[] = {
        {"field beyond the record", {U32("a", 4)}, 7},
        {"overlapping fields", {U32("a", 4), U16("b", 6)}, 12},
        {"a name twice", {U32("a", 4), U32("a", 8)}, 12},
        {"name with an upper-case letter", {U32("Stream", 4)}, 8},
        {"empty name", {U32("", 4)}, 8},
        {"date-time of the wrong size", {Field{"t", 0, FieldKind::DateTime, 4}}, 8},
        {"text without room for its terminator", {Text("t", 0, 1)}, 8},
        {"required field after an optional one", {Optional(U32("a", 0)), U32("b", 4)}, 8},
        {"record larger than a request", {}, kRequestMax + 1},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.what);
        EXPECT_FALSE(ValidLayout(Layout{tc.fields, tc.size}, kRequestMax));
    }
    const std::vector<Field> good = {U32("a", 0), Text("b", 4, 8), Optional(U32("c", 12))};
    EXPECT_TRUE(ValidLayout(Layout{good, 16}, kRequestMax));
}

TEST(Layout, TheShortestRequestEndsWithTheLastRequiredField)
{
    // MinSize is the end of the last required field, so a trailing optional field adds nothing to
    // it. A layout with no required field, such as LiveStop or an empty Layout, gives 0.
    EXPECT_EQ(layout::LiveStart::kLayout.MinSize(), 8u) << "the channel word may be left out";
    EXPECT_EQ(layout::LiveStop::kLayout.MinSize(), 0u);
    EXPECT_EQ(layout::Cover::kLayout.MinSize(), 32u) << "the reply's spare words are no request field";
    EXPECT_EQ(layout::AnyBody::kLayout.MinSize(), 1u);
    EXPECT_EQ(Layout{}.MinSize(), 0u);
}

}  // namespace
