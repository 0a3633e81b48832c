// Plan recording: camsvc started with --record closes one recording per period
// in the day directory of its start, with an index record that matches the file.
#include <sys/stat.h>
#include <time.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "rec_index.h"
#include "vrtest.h"

namespace platform_test {
namespace {

using namespace std::chrono_literals;

TEST(CamsvcRecording, EachPeriodEndsInAnIndexedDecodableRecording)
{
    // Each format gets its own directory, port and camsvc process.
    for (const char *format : {"avi", "264"}) {
        vrtest::TempDir dir;
        const uint16_t port = vrtest::FreeTcpPort();
        vrtest::WriteFile(dir.Make("conf/config_user.ini"), "[user0]\nusername = admin\npassword = secret\nauthtype = 15\n");
        vrtest::Process camsvc;
        // --record 2 is the period; the index check below expects end minus start to be exactly 2.
        ASSERT_TRUE(camsvc.Start({vrtest::BinPath("camsvc").string(), "--media", vrtest::DataPath("").string(),
                                  "--port", std::to_string(port), "--record", "2", "--record-format", format},
                                 {{"IPC_ROOT", dir.path().string()}}, dir.Make("camsvc.log")));
        // Waits up to 10 s for the line camsvc prints when a period is closed.
        ASSERT_TRUE(camsvc.WaitForOutput("camsvc: recorded", 10s)) << camsvc.Output();
        EXPECT_EQ(camsvc.Stop(), 0);

        const time_t now = time(nullptr);
        struct tm lt {};
        localtime_r(&now, &lt);
        char day[40];
        // The day directory name is YYYYMMDD in local time; tm_year counts from 1900 and tm_mon
        // from 0.
        std::snprintf(day, sizeof(day), "%04d%02d%02d", lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday);
        const vrtest::fs::path sd = dir.path() / "tmpfs/sd";
        // If today's directory is missing, the first entry found in sd is taken. Only one period
        // is recorded, so there is one directory.
        if (!vrtest::fs::exists(sd / day)) {  // the period began before midnight
            std::snprintf(day, sizeof(day), "%s", vrtest::fs::directory_iterator(sd)->path().filename().c_str());
        }
        const std::vector<vrrec::RecIndexRecord> records = vrrec::ReadIndexFile((sd / day / "recdata.db").string());
        ASSERT_FALSE(records.empty());
        const vrrec::RecIndexRecord &r = records.front();
        EXPECT_EQ(r.u32Type, 1u) << "plan recordings";
        EXPECT_EQ(r.u32End - r.u32Start, 2u);
        struct stat st {};
        ASSERT_EQ(stat(r.szPath, &st), 0) << r.szPath;
        // The size on disk must equal the size the index recorded, showing the index was written
        // after the file was closed.
        EXPECT_EQ(static_cast<uint32_t>(st.st_size), r.u32Size);
        EXPECT_NE(std::string(r.szPath).find(std::string(".") + format), std::string::npos);
        if (std::string(format) == "avi") {
            // ffmpeg decodes the whole file to null output with stderr merged in, so any decode
            // error text fails the test.
            const std::string cmd = "ffmpeg -v error -i '" + std::string(r.szPath) + "' -f null - 2>&1";
            FILE *p = popen(cmd.c_str(), "r");
            ASSERT_NE(p, nullptr);
            char buf[256];
            std::string errors;
            while (fgets(buf, sizeof(buf), p) != nullptr) {
                errors += buf;
            }
            EXPECT_EQ(pclose(p), 0);
            EXPECT_EQ(errors, "");
        }
    }
}

}  // namespace
}  // namespace platform_test
