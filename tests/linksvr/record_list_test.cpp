// Month map and recording lists end to end: index files on the SD card of a
// running linksvr, requests from a logged-in client, the pages it receives.
#include <algorithm>
#include <chrono>
#include <thread>

#include "record_fixture.h"

namespace vrtest::rec {
namespace {

// Three consecutive days, each written as its own day directory.
constexpr Day kDay3{2020, 3, 3};
constexpr Day kDay4{2020, 3, 4};
constexpr Day kDay5{2020, 3, 5};

class RecordListTest : public LinkSvrFixture {
protected:
    // Every test body starts with client_ already logged in. ASSERT_TRUE stops SetUp there if the
    // login fails.
    void SetUp() override
    {
        LinkSvrFixture::SetUp();
        client_ = ConnectAndLogin();
        ASSERT_TRUE(client_);
    }

    // Sends a list request and collects its responses up to the one with the end
    // flag. An error response ends the list: its status is returned in *status.
    std::vector<ListPage> List(uint32_t cmd, const std::vector<uint8_t> &body, int32_t *status = nullptr,
                               std::chrono::milliseconds timeout = 10s)
    {
        std::vector<ListPage> pages;
        // Send is used instead of Request because one list request brings several responses with
        // the same command code. Each WaitResponse takes the next of them.
        EXPECT_EQ(client_->Send(cmd, body.data(), body.size()), 0);
        for (;;) {
            Response r;
            // Each page gets the full timeout anew, so a list of n pages can take up to n timeouts
            // before it fails.
            if (client_->WaitResponse(cmd, &r, timeout) != 0) {
                ADD_FAILURE() << "list response missing after " << pages.size() << " pages";
                break;
            }
            if (status != nullptr) {
                *status = r.status;
            }
            // An error response has no page body and is the last response of its request, so the
            // loop stops without parsing.
            if (r.status != 0) {
                EXPECT_TRUE(r.body.empty());
                break;
            }
            ListPage p;
            EXPECT_TRUE(ParseListPage(r.body, &p)) << "malformed page of " << r.body.size() << " bytes";
            pages.push_back(p);
            // A page with a non-zero end flag is the last one; pages before it carry end 0.
            if (p.end != 0) {
                break;
            }
        }
        return pages;
    }

    static std::vector<ListEntry> Entries(const std::vector<ListPage> &pages)
    {
        std::vector<ListEntry> all;
        // Pages are joined in arrival order, so the result keeps the server's listing order across
        // page boundaries.
        for (const ListPage &p : pages) {
            all.insert(all.end(), p.entries.begin(), p.entries.end());
        }
        return all;
    }

    // Start times ("day/second") of the entries, for readable comparisons.
    static std::vector<std::string> Starts(const std::vector<ListEntry> &entries)
    {
        std::vector<std::string> out;
        for (const ListEntry &e : entries) {
            out.push_back(DayName(e.day) + "/" + std::to_string(e.start));
        }
        return out;
    }

    std::unique_ptr<P2PClient> client_;
};

// n recordings of two minutes, every ten minutes from 00:05.
std::vector<IndexRec> Recordings(const Day &d, int n, uint32_t type = 1)
{
    std::vector<IndexRec> recs;
    for (int i = 0; i < n; ++i) {
        // Example: i = 2 gives start 1500 (00:25:00), end 1620 and size 1002. The tests use the
        // size as a unique tag for each recording.
        const uint32_t start = static_cast<uint32_t>(300 + 600 * i);
        recs.push_back({"/mnt/mtd/ipc/tmpfs/sd/" + DayName(d) + "/" + std::to_string(start) + ".avi", type,
                        start, start + 120, 1000u + static_cast<uint32_t>(i)});
    }
    return recs;
}

TEST_F(RecordListTest, MonthMapMarksTheDaysThatHaveAnIndex)
{
    WriteIndex(Root(), {2020, 1, 1}, Recordings({2020, 1, 1}, 1));
    WriteIndex(Root(), {2020, 1, 15}, {});  // an empty index still marks its day
    WriteIndex(Root(), {2020, 1, 31}, Recordings({2020, 1, 31}, 2));
    fs::create_directories(DayDir(Root(), {2020, 1, 2}));  // a day directory without index
    WriteIndex(Root(), {2020, 2, 1}, Recordings({2020, 2, 1}, 1));

    Response r;
    const auto body = U32Body({2020, 1});
    ASSERT_EQ(client_->Request(VR_P2P_PB_MONTH_QUERY, body.data(), body.size(), &r), 0);
    EXPECT_EQ(r.status, 0);
    // The map holds one byte per day, and byte 0 is day 1. Days 1, 15 and 31 have an index, even
    // an empty one, so bytes 0, 14 and 30 are 1. Day 2 has only a directory, and the February
    // index lies outside the month, so both stay 0.
    ASSERT_EQ(r.body.size(), 32u);
    std::vector<uint8_t> expected(32, 0);
    expected[0] = expected[14] = expected[30] = 1;
    EXPECT_EQ(r.body, expected);

    struct Bad {
        uint32_t year;
        uint32_t month;
    };
    // Month 13, month 0, year 0 and year 0xFFFFFFFF are each answered with status -1 and an empty
    // body.
    for (const Bad &b : {Bad{2020, 13}, Bad{2020, 0}, Bad{0, 1}, Bad{0xFFFFFFFF, 1}}) {
        SCOPED_TRACE(std::to_string(b.year) + "-" + std::to_string(b.month));
        const auto bad = U32Body({b.year, b.month});
        ASSERT_EQ(client_->Request(VR_P2P_PB_MONTH_QUERY, bad.data(), bad.size(), &r), 0);
        EXPECT_EQ(r.status, -1);
        EXPECT_TRUE(r.body.empty());
    }
}

TEST_F(RecordListTest, PagesHoldFortyEntriesWithRunningTotalsAndNumbers)
{
    struct Case {
        const char *name;
        uint32_t cmd;
        int matches;
        // A page holds 40 entries at most. When the matches are an exact multiple of 40, a
        // separate empty page carries the end flag, so 40 matches give {40, 0}.
        std::vector<int> pageSizes;  // the last page carries the end flag
    };
    const Case cases[] = {
        {"85 oldest first", VR_P2P_PB_LIST, 85, {40, 40, 5}},     {"exactly 40 oldest first", VR_P2P_PB_LIST, 40, {40, 0}},
        {"45 newest first", VR_P2P_PB_LIST_EXT, 45, {40, 5}},     {"exactly 40 newest first", VR_P2P_PB_LIST_EXT, 40, {40, 0}},
        {"85 newest first", VR_P2P_PB_LIST_EXT, 85, {40, 40, 5}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The matches spread over three days, 30 a day at most.
        std::vector<IndexRec> recs[3];
        std::vector<std::string> expected;
        const Day days[3] = {kDay3, kDay4, kDay5};
        // Days fill up to 30 each. For example, 85 splits into 30, 30 and 25, while 45 splits into
        // 30, 15 and 0; the third day then gets an empty index.
        for (int i = 0, left = c.matches; i < 3; ++i) {
            const int n = std::min(left, 30);
            left -= n;
            recs[i] = Recordings(days[i], n);
            WriteIndex(Root(), days[i], recs[i]);
            for (const IndexRec &r : recs[i]) {
                expected.push_back(DayName(days[i]) + "/" + std::to_string(r.start));
            }
        }
        if (c.cmd == VR_P2P_PB_LIST_EXT) {
            // Newest-first reverses both the day order and the order within each day, so the whole
            // oldest-first list is reversed.
            std::reverse(expected.begin(), expected.end());
        }

        const auto pages = List(c.cmd, ListBody(kDay3, 0, kDay5, Hms(23, 59, 59)));
        ASSERT_EQ(pages.size(), c.pageSizes.size());
        uint32_t total = 0;
        for (size_t i = 0; i < pages.size(); ++i) {
            SCOPED_TRACE("page " + std::to_string(i));
            const bool last = i + 1 == pages.size();
            total += static_cast<uint32_t>(c.pageSizes[i]);
            EXPECT_EQ(pages[i].count, c.pageSizes[i]);
            // total is a running count, not the grand total: for 85 matches the pages report 40,
            // 80 and 85.
            EXPECT_EQ(pages[i].total, total);
            EXPECT_EQ(pages[i].number, i);
            EXPECT_EQ(pages[i].end, last ? 1 : 0);
            // 972 = 12 header bytes + 40 × 24-byte entries. Every page but the last is full size,
            // and the last page is only as long as its entries.
            EXPECT_EQ(pages[i].length, last ? 12u + 24u * pages[i].count : 972u);
        }
        // Every recording exactly once, in the list's order.
        EXPECT_EQ(Starts(Entries(pages)), expected);
    }
}

TEST_F(RecordListTest, EntriesDescribeTheIndexRecords)
{
    WriteIndex(
        Root(), kDay3,
        {{"/x/a.avi", 3, Hms(8, 1, 2), Hms(8, 3, 4), 123456}, {"/x/b.264", 2, Hms(23, 59, 0), 86400, 77}});
    const auto entries = Entries(List(VR_P2P_PB_LIST, ListBody(kDay3, 0, kDay3, Hms(23, 59, 59))));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(DayName(entries[0].day), "20200303");
    EXPECT_EQ(DayName(entries[0].endDay), "20200303");
    EXPECT_EQ(entries[0].start, Hms(8, 1, 2));
    EXPECT_EQ(entries[0].end, Hms(8, 3, 4));
    EXPECT_EQ(entries[0].size, 123456u);
    EXPECT_EQ(entries[0].type, 3u);
    // A recording that runs to midnight ends at 24:00:00 of its day.
    EXPECT_EQ(entries[1].end, 86400u);
    EXPECT_EQ(DayName(entries[1].endDay), "20200303");
}

TEST_F(RecordListTest, OldestFirstListsOverlapsNewestFirstOnlyStartsWithinTheRange)
{
    // Over [10:00, 11:00], oldest-first lists every record that overlaps the range. a ends exactly
    // at the start and e starts exactly at the end, so both are left out, which gives 2, 3, 4.
    // Newest-first lists only starts inside the range and excludes a start equal to its end: b
    // starts at 09:50 and e at 11:00, which leaves 4, 3.
    WriteIndex(Root(), kDay3,
               {
                   {"/r/a.avi", 1, Hms(9, 0, 0), Hms(10, 0, 0), 1},    // ends exactly at the range start
                   {"/r/b.avi", 1, Hms(9, 50, 0), Hms(10, 10, 0), 2},  // spans the range start
                   {"/r/c.avi", 1, Hms(10, 30, 0), Hms(10, 40, 0), 3},
                   {"/r/d.avi", 1, Hms(10, 59, 0), Hms(11, 5, 0), 4},  // spans the range end
                   {"/r/e.avi", 1, Hms(11, 0, 0), Hms(11, 10, 0), 5},  // starts at the range end
               });
    const auto body = ListBody(kDay3, Hms(10, 0, 0), kDay3, Hms(11, 0, 0));
    std::vector<uint32_t> sizes;
    for (const ListEntry &e : Entries(List(VR_P2P_PB_LIST, body))) {
        sizes.push_back(e.size);
    }
    EXPECT_EQ(sizes, (std::vector<uint32_t>{2, 3, 4}));
    sizes.clear();
    for (const ListEntry &e : Entries(List(VR_P2P_PB_LIST_EXT, body))) {
        sizes.push_back(e.size);
    }
    EXPECT_EQ(sizes, (std::vector<uint32_t>{4, 3}));
}

TEST_F(RecordListTest, DayWithoutIndexIsSkipped)
{
    // kDay4 has no directory at all. Both orders return the same five entries, and the
    // newest-first list reversed must equal the oldest-first one.
    WriteIndex(Root(), kDay3, Recordings(kDay3, 2));
    WriteIndex(Root(), kDay5, Recordings(kDay5, 3));
    const auto body = ListBody(kDay3, 0, kDay5, Hms(23, 59, 59));
    const auto asc = Starts(Entries(List(VR_P2P_PB_LIST, body)));
    EXPECT_EQ(asc, (std::vector<std::string>{"20200303/300", "20200303/900", "20200305/300", "20200305/900",
                                             "20200305/1500"}));
    auto desc = Starts(Entries(List(VR_P2P_PB_LIST_EXT, body)));
    std::reverse(desc.begin(), desc.end());
    EXPECT_EQ(desc, asc);
}

TEST_F(RecordListTest, RangeInTheFutureAnswersAtOnceWithAnEmptyFinalPage)
{
    // The start day is three days after the current UTC date, since gmtime_r converts without a
    // zone.
    const time_t later = time(nullptr) + 3 * 86400;
    struct tm t {};
    gmtime_r(&later, &t);
    const Day start{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday};
    // Even a far end must not make the newest-first list walk the years back.
    for (uint32_t cmd : {VR_P2P_PB_LIST, VR_P2P_PB_LIST_EXT}) {
        SCOPED_TRACE(cmd);
        const auto begin = Clock::now();
        const auto pages = List(cmd, ListBody(start, 0, Day{9999, 12, 31}, Hms(23, 59, 59)));
        // The answer must come within 2 s even though the range reaches year 9999.
        EXPECT_LT(Clock::now() - begin, 2s);
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(pages[0].end, 1);
        EXPECT_EQ(pages[0].total, 0u);
        // 12 bytes is the page header alone: total 0, no entries and the end flag set.
        EXPECT_EQ(pages[0].length, 12u);
    }
    EXPECT_TRUE(linksvr_.WaitForOutput("date is future, response...", 1s));
}

TEST_F(RecordListTest, EventTypeSelectsRecordings)
{
    std::vector<IndexRec> recs = Recordings(kDay3, 5);
    // The sizes 1000 to 1004 get the types 1, 2, 3, 2 and 4. Filters 0 and 4 both list all five, 2
    // selects 1001 and 1003, 3 selects 1002, and 9 matches nothing.
    const uint32_t types[5] = {1, 2, 3, 2, 4};
    for (int i = 0; i < 5; ++i) {
        recs[static_cast<size_t>(i)].type = types[i];
    }
    WriteIndex(Root(), kDay3, recs);
    struct Case {
        uint8_t type;
        std::vector<uint32_t> sizes;  // oldest first
    };
    const Case cases[] = {
        {0, {1000, 1001, 1002, 1003, 1004}},  // every type
        {4, {1000, 1001, 1002, 1003, 1004}},  // also every type
        {2, {1001, 1003}},
        {3, {1002}},
        {9, {}},
    };
    for (const Case &c : cases) {
        for (uint32_t cmd : {VR_P2P_PB_LIST, VR_P2P_PB_LIST_EXT}) {
            SCOPED_TRACE("type " + std::to_string(c.type) + " cmd " + std::to_string(cmd));
            std::vector<uint32_t> sizes;
            for (const ListEntry &e :
                 Entries(List(cmd, ListBody(kDay3, 0, kDay3, Hms(23, 59, 59), c.type)))) {
                sizes.push_back(e.size);
            }
            // Reversing the newest-first result lets one oldest-first expectation serve both
            // commands.
            if (cmd == VR_P2P_PB_LIST_EXT) {
                std::reverse(sizes.begin(), sizes.end());
            }
            EXPECT_EQ(sizes, c.sizes);
        }
    }
}

TEST_F(RecordListTest, ListStopEndsARunningListWithItsFinalPage)
{
    // Newest first over twenty-five years of empty days: the count walks back
    // day by day (pausing every tenth day) and would need about nine seconds
    // before it reached the recordings of the first day.
    const Day first{2000, 1, 1};
    WriteIndex(Root(), first, Recordings(first, 3));
    const auto body = ListBody(first, 0, Day{2024, 12, 31}, Hms(23, 59, 59));
    ASSERT_EQ(client_->Send(VR_P2P_PB_LIST_EXT, body.data(), body.size()), 0);
    // The pause lets the newest-first walk get going before the stop arrives.
    std::this_thread::sleep_for(300ms);

    const auto stopAt = Clock::now();
    Response r;
    // The stop request gets its own answer: status 0 and an empty body. After that, the running
    // list must send its final page within 1.5 s. Its total is 0, because the walk never reached
    // the first day.
    ASSERT_EQ(client_->Request(VR_P2P_PB_LIST_STOP, nullptr, 0, &r), 0);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.body.empty());
    ASSERT_EQ(client_->WaitResponse(VR_P2P_PB_LIST_EXT, &r, 3s), 0);
    EXPECT_LT(Clock::now() - stopAt, 1500ms);
    ListPage page;
    ASSERT_TRUE(ParseListPage(r.body, &page));
    EXPECT_EQ(page.end, 1);
    EXPECT_EQ(page.total, 0u);

    // The stop flag belongs to that list only: the next list runs to its end.
    const auto pages = List(VR_P2P_PB_LIST, ListBody(first, 0, first, Hms(23, 59, 59)));
    EXPECT_EQ(Entries(pages).size(), 3u);
}

TEST_F(RecordListTest, DamagedIndexRecordsAreSkipped)
{
    // Only 1 (100 to 200), 6 (a 128-byte path with no terminator) and 7 survive. The records
    // dropped are one that ends before it starts, one of zero length, one that ends past 86400 and
    // one with start and end near the 32-bit limit.
    std::string raw = EncodeIndex({
        {"/r/ok1.avi", 1, 100, 200, 1},
        {"/r/backwards.avi", 1, 500, 400, 2},  // ends before it starts
        {"/r/empty.avi", 1, 600, 600, 3},
        {"/r/beyond.avi", 1, 700, 90000, 4},  // past the end of the day
        {"/r/huge.avi", 1, 0xFFFFFF00u, 0xFFFFFFFFu, 5},
        {std::string(128, 'x'), 2, 1000, 1100, 6},  // path without terminator: still a valid entry
        {"/r/ok2.avi", 1, 2000, 2100, 7},
    });
    // The 100-byte tail is shorter than one 144-byte record, so no entry is read from it.
    raw += EncodeIndex({{"/r/cut.avi", 1, 3000, 3100, 8}}).substr(0, 100);  // a record cut short
    fs::create_directories(DayDir(Root(), kDay3));
    WriteFile(DayDir(Root(), kDay3) / "recdata.db", raw);

    for (uint32_t cmd : {VR_P2P_PB_LIST, VR_P2P_PB_LIST_EXT}) {
        SCOPED_TRACE(cmd);
        std::vector<uint32_t> sizes;
        for (const ListEntry &e : Entries(List(cmd, ListBody(kDay3, 0, kDay3, Hms(23, 59, 59))))) {
            sizes.push_back(e.size);
        }
        // Sorting makes the check independent of order, so one expectation covers both commands.
        std::sort(sizes.begin(), sizes.end());
        EXPECT_EQ(sizes, (std::vector<uint32_t>{1, 6, 7}));
    }
}

TEST_F(RecordListTest, ImpossibleDatesAreRefused)
{
    WriteIndex(Root(), kDay3, Recordings(kDay3, 3));
    struct Case {
        const char *name;
        Day day;
        uint32_t second;
    };
    // Hour 24 is refused in a request, even though an index end of 86400 is listed as 24:00:00.
    const Case cases[] = {
        {"month 13", {2020, 13, 1}, 0}, {"month 0", {2020, 0, 1}, 0},
        {"day 0", {2020, 3, 0}, 0},     {"30 February", {2020, 2, 30}, 0},
        {"year 0", {0, 3, 3}, 0},       {"hour 24", {2020, 3, 3}, Hms(24, 0, 0)},
    };
    for (const Case &c : cases) {
        for (uint32_t cmd : {VR_P2P_PB_LIST, VR_P2P_PB_LIST_EXT}) {
            SCOPED_TRACE(std::string(c.name) + " cmd " + std::to_string(cmd));
            int32_t status = 0;
            // The impossible moment as the start, then as the end of the range.
            EXPECT_TRUE(List(cmd, ListBody(c.day, c.second, kDay3, Hms(23, 0, 0)), &status).empty());
            EXPECT_EQ(status, -1);
            EXPECT_TRUE(List(cmd, ListBody(kDay3, 0, c.day, c.second), &status).empty());
            EXPECT_EQ(status, -1);
        }
    }
    // The session goes on.
    EXPECT_EQ(Entries(List(VR_P2P_PB_LIST, ListBody(kDay3, 0, kDay3, Hms(23, 0, 0)))).size(), 3u);
}

}  // namespace
}  // namespace vrtest::rec
