// The house's order, checked on its sources: every include points to the same folder or to
// one below it, and no unit (a header with its .cpp) reaches itself again through others.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Bottom to top: a folder may include its own headers and those of the folders before it.
const std::vector<std::string> kOrder = {
    "platform/base", "platform/machine", "platform/system", "platform/terminal", "platform/lines",
    "platform/dos",  "platform/console", "platform",         "runtime",         "door",              "setup",
    "apps",
};
// The setup program shares the stand-in with the door, and nothing of the door's own.
const std::set<std::pair<std::string, std::string>> kApart = {{"setup", "runtime"}, {"setup", "door"}};

// The one circle the system itself has: clearing the screen repaints the status area, and
// the status area is written through the door's output.
const std::set<std::pair<std::string, std::string>> kMutualUse = {{"runtime/output", "runtime/status"}};

struct Include {
  std::string file;  // relative to the source folder
  int line;
  std::string target;  // "platform/machine/uart.h"
};

std::string FolderOf(const std::string& path) { return fs::path(path).parent_path().string(); }
std::string UnitOf(const std::string& path) { return (fs::path(path).parent_path() / fs::path(path).stem()).string(); }

std::vector<Include> ReadIncludes() {
  std::vector<Include> all;
  const fs::path root(SOURCE_DIR);
  for (const char* top : {"platform", "runtime", "door", "setup", "apps"}) {
    for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
      const auto ext = entry.path().extension();
      if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
      const std::string file = fs::relative(entry.path(), root).string();
      std::ifstream in(entry.path());
      std::string text;
      for (int number = 1; std::getline(in, text); ++number) {
        const std::string opening = "#include \"";
        if (text.rfind(opening, 0) != 0) continue;
        const size_t end = text.find('"', opening.size());
        all.push_back({file, number, text.substr(opening.size(), end - opening.size())});
      }
    }
  }
  return all;
}

int Rank(const std::string& folder) {
  auto it = std::find(kOrder.begin(), kOrder.end(), folder);
  return it == kOrder.end() ? -1 : static_cast<int>(it - kOrder.begin());
}

TEST(LayeringTest, EveryIncludePointsToItsOwnFolderOrOneBelow) {
  const std::vector<Include> includes = ReadIncludes();
  ASSERT_GT(includes.size(), 100u);  // the walk found the sources
  for (const Include& inc : includes) {
    const std::string from = FolderOf(inc.file);
    const std::string to = FolderOf(inc.target);
    ASSERT_GE(Rank(from), 0) << inc.file << ": a folder the order does not name";
    ASSERT_GE(Rank(to), 0) << inc.file << ":" << inc.line << ": " << inc.target << " is in a folder the order does not name";
    EXPECT_TRUE(Rank(to) <= Rank(from) && !kApart.count({from, to}))
        << inc.file << ":" << inc.line << ": " << from << " includes " << inc.target << ", which is not below it";
  }
}

TEST(LayeringTest, NoUnitReachesItselfThroughOthers) {
  std::map<std::string, std::set<std::string>> uses;
  for (const Include& inc : ReadIncludes()) {
    const std::string from = UnitOf(inc.file);
    const std::string to = UnitOf(inc.target);
    if (from == to || kMutualUse.count({from, to}) || kMutualUse.count({to, from})) continue;
    uses[from].insert(to);
  }
  // Depth-first, with the path walked so far: a unit met again on it closes a circle.
  std::map<std::string, int> state;  // 0 unseen, 1 on the path, 2 done
  std::vector<std::string> path;
  std::vector<std::string> circles;
  auto visit = [&](auto& self, const std::string& unit) -> void {
    state[unit] = 1;
    path.push_back(unit);
    for (const std::string& next : uses[unit]) {
      if (state[next] == 1) {
        std::string circle;
        for (auto it = std::find(path.begin(), path.end(), next); it != path.end(); ++it) circle += *it + " -> ";
        circles.push_back(circle + next);
      } else if (state[next] == 0) {
        self(self, next);
      }
    }
    path.pop_back();
    state[unit] = 2;
  };
  for (const auto& [unit, targets] : uses)
    if (state[unit] == 0) visit(visit, unit);
  for (const std::string& circle : circles) ADD_FAILURE() << "include circle: " << circle;
}

}  // namespace
