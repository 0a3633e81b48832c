// The folders of linksvr depend on each other in one direction only:
//   core -> session -> command -> areas -> registry -> device
// (areas: live, talk, playback, search, settings; they may use one another
// without a cycle). Every include of another linksvr folder must point down
// that order, and the folder graph must have no cycle.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "vrtest.h"

namespace {

namespace fs = std::filesystem;

// Lower rank means higher in the order. An include may point to an equal or greater rank. For
// example, live (3) may include registry (4) but not core (0). The five areas share rank 3, so
// includes among them pass this check, and only the cycle search limits them.
const std::map<std::string, int> kRank = {
    {"core", 0},     {"session", 1}, {"command", 2}, {"live", 3},     {"talk", 3},      {"playback", 3},
    {"search", 3},   {"settings", 3}, {"registry", 4}, {"device", 5}, {"transport", 6},
};

struct Include {
    std::string from;  // folder of the including file
    std::string to;    // folder included
    // Relative path from the scanned root and the 1-based line number, joined by ':'.
    std::string where; // file:line
};

// Scans every top-level folder under root recursively and collects its quoted includes whose first
// path part names another folder under root. Files lying directly in root are skipped.
std::vector<Include> FolderIncludes(const fs::path &root)
{
    // Group 2 is the first path part. A slash is required, so an include of a bare file name or an
    // angle-bracket include never matches, and leading spaces before '#' are allowed.
    static const std::regex kLine(R"re(^\s*#\s*include\s*"(([A-Za-z0-9_]+)/[^"]*)")re");
    std::vector<Include> out;
    for (const fs::directory_entry &dir : fs::directory_iterator(root)) {
        if (!dir.is_directory()) {
            continue;
        }
        const std::string from = dir.path().filename().string();
        for (const fs::directory_entry &file : fs::recursive_directory_iterator(dir.path())) {
            const std::string ext = file.path().extension().string();
            if (!file.is_regular_file() || (ext != ".h" && ext != ".cpp")) {
                continue;
            }
            std::ifstream in(file.path());
            std::string line;
            for (int n = 1; std::getline(in, line); ++n) {
                std::smatch m;
                // Includes within the same folder are skipped, and so are those naming a folder
                // that does not exist under root, such as a system or third-party path.
                if (std::regex_search(line, m, kLine) && m[2] != from && fs::is_directory(root / m[2].str())) {
                    out.push_back({from, m[2], file.path().lexically_relative(root).string() + ":" + std::to_string(n)});
                }
            }
        }
    }
    return out;
}

// Every include against the order, and every cycle of the folder graph, as lines.
std::vector<std::string> Violations(const std::vector<Include> &includes)
{
    std::vector<std::string> found;
    std::map<std::string, std::set<std::string>> graph;
    for (const Include &inc : includes) {
        // Every include becomes a graph edge, even one with an unranked folder, so cycles are
        // found through any folder.
        graph[inc.from].insert(inc.to);
        const auto from = kRank.find(inc.from);
        const auto to = kRank.find(inc.to);
        // A folder missing from kRank, on either side, is reported instead of being ranked.
        if (from == kRank.end() || to == kRank.end()) {
            found.push_back(inc.where + ": folder without a place in the order (" + inc.from + " -> " + inc.to + ")");
        } else if (to->second < from->second) {
            found.push_back(inc.where + ": " + inc.from + " includes " + inc.to + ", which lies above it");
        }
    }
    // Depth-first search; a folder met again while still on the path closes a cycle.
    std::map<std::string, int> state;  // 1 on the path, 2 done
    std::vector<std::string> path;
    std::function<void(const std::string &)> visit = [&](const std::string &f) {
        state[f] = 1;
        path.push_back(f);
        for (const std::string &next : graph[f]) {
            if (state[next] == 1) {
                std::string cycle;
                // The cycle runs from next's place on the path to the end, and next closes it.
                // With path [live, talk] and next live, the result is "cycle: live -> talk ->
                // live".
                for (auto it = std::find(path.begin(), path.end(), next); it != path.end(); ++it) {
                    cycle += *it + " -> ";
                }
                found.push_back("cycle: " + cycle + next);
            } else if (state[next] == 0) {
                visit(next);
            }
        }
        // Popping the path and marking the folder done means an edge into an already finished
        // folder is not taken for a cycle.
        path.pop_back();
        state[f] = 2;
    };
    // Starts a search from every folder not yet reached, so parts of the graph that are not
    // connected are searched too.
    for (const auto &[folder, targets] : graph) {
        if (state[folder] == 0) {
            visit(folder);
        }
    }
    return found;
}

TEST(LayeringTest, LinksvrFoldersIncludeDownwardsOnlyAndWithoutCycles)
{
    const fs::path root = fs::path(VR_SOURCE_DIR) / "linksvr";
    const std::vector<Include> includes = FolderIncludes(root);
    // An empty scan, such as from a wrong source root, would report no violations, so it fails
    // here instead.
    ASSERT_FALSE(includes.empty()) << "no sources under " << root;
    for (const std::string &v : Violations(includes)) {
        ADD_FAILURE() << v;
    }
}

TEST(LayeringTest, CheckFindsUpwardIncludesCyclesAndUnplacedFolders)
{
    vrtest::TempDir dir;
    vrtest::WriteFile(dir.path() / "live/a.cpp", "#include \"registry/r.h\"\n#include \"core/c.h\"\n");
    vrtest::WriteFile(dir.path() / "talk/t.cpp", "#include \"live/l.h\"\n");
    // The leading spaces test the regex's \s*, the angle-bracket include must be ignored, and with
    // talk/t.cpp this closes the live <-> talk cycle.
    vrtest::WriteFile(dir.path() / "live/b.h", "  #include \"talk/t.h\"\n#include <vector>\n");
    // newarea exists under the root but has no rank, so it is reported. There is no record folder,
    // so that include is ignored.
    vrtest::WriteFile(dir.path() / "core/c.h", "#include \"newarea/x.h\"\n#include \"record/x.h\"\n");
    // Empty files that create the target folders, because an include is counted only if its folder
    // exists.
    vrtest::WriteFile(dir.path() / "registry/r.h", "");
    vrtest::WriteFile(dir.path() / "newarea/x.h", "");
    const std::vector<std::string> found = Violations(FolderIncludes(dir.path()));
    auto has = [&](const std::string &text) {
        return std::any_of(found.begin(), found.end(), [&](const std::string &v) { return v.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(has("live/a.cpp:2: live includes core")) << "upward include";
    EXPECT_TRUE(has("cycle: ")) << "live <-> talk";
    EXPECT_TRUE(has("core/c.h:1: folder without a place")) << "unplaced folder";
    EXPECT_FALSE(has("record")) << "folders outside linksvr are not its concern";
    EXPECT_FALSE(has("live/a.cpp:1")) << "a downward include is fine";
}

}  // namespace
