// The folders' layout: includes point downwards only (tools, shell, search and tablebase, eval,
// board, core, platform), the calls from below into the shell are declared in one header that
// only declares, and a file name belongs to one folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path Root = VORN_SOURCE_DIR;
// A folder may include headers of its own level and of lower ones.
const std::map<std::string, int> Levels = {
    {"platform", 0}, {"core", 1}, {"board", 2}, {"eval", 3}, {"search", 4},
    {"tablebase", 4}, {"shell", 5}, {"tools", 6}, {"tests", 7},
};
const fs::path ShellCalls = "core/shell_calls.h";

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool isSource(const fs::path& p) { return p.extension() == ".h" || p.extension() == ".cpp"; }

// The folder of the header an include names, seen from the including file.
std::string folderOf(const fs::path& includer, const std::string& name) {
  fs::path path = fs::path(name).lexically_normal();
  if (!Levels.count(path.begin()->string())) path = (includer.parent_path() / name).lexically_normal();
  return path.begin()->string();
}

TEST(Layout, IncludesPointDownwards) {
  if (!fs::is_directory(Root / "core")) GTEST_SKIP() << "the sources are not visible here";
  const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
  std::vector<std::string> upwards;
  int files = 0;
  for (const auto& [folder, level] : Levels) {
    for (const auto& entry : fs::recursive_directory_iterator(Root / folder)) {
      if (!entry.is_regular_file() || !isSource(entry.path())) continue;
      const fs::path file = entry.path().lexically_relative(Root);
      files++;
      std::istringstream lines(readFile(entry.path()));
      std::smatch m;
      for (std::string line; std::getline(lines, line);) {
        if (!std::regex_search(line, m, include)) continue;
        const auto to = Levels.find(folderOf(file, m[1]));
        if (to != Levels.end() && to->second > level) upwards.push_back(file.string() + " includes " + m[1].str());
      }
    }
  }
  EXPECT_GT(files, 100);
  EXPECT_EQ(upwards, std::vector<std::string>{});
}

// What the lower folders call in the shell is declared there and defined in shell/ only.
TEST(Layout, CallsIntoTheShellAreDeclarationsTheShellDefines) {
  if (!fs::is_directory(Root / "core")) GTEST_SKIP() << "the sources are not visible here";
  const std::string calls = readFile(Root / ShellCalls);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.find('{'), std::string::npos) << "a body in " << ShellCalls;

  const std::regex declaration(R"re(^[^/#\s].*?\b(\w+)\()re");
  std::set<std::string> names;
  std::istringstream lines(calls);
  std::smatch m;
  for (std::string line; std::getline(lines, line);)
    if (std::regex_search(line, m, declaration)) names.insert(m[1]);
  ASSERT_FALSE(names.empty());

  std::string shell;
  for (const auto& entry : fs::directory_iterator(Root / "shell"))
    if (entry.path().extension() == ".cpp") shell += readFile(entry.path());
  for (const std::string& name : names) {
    const std::regex definition("\\n[^\\s/#][^\\n;]*\\b" + name + "\\([^;{]*\\)\\s*\\{");
    EXPECT_TRUE(std::regex_search(shell, definition)) << name << " is not defined in shell/";
  }
}

TEST(Layout, AFileNameBelongsToOneFolder) {
  if (!fs::is_directory(Root / "core")) GTEST_SKIP() << "the sources are not visible here";
  std::map<std::string, std::set<std::string>> folders;  // file name without extension -> folders
  for (const auto& [folder, level] : Levels) {
    if (folder == "tests") continue;
    for (const auto& entry : fs::directory_iterator(Root / folder))
      if (isSource(entry.path())) folders[entry.path().stem().string()].insert(folder);
  }
  for (const auto& [name, in] : folders) EXPECT_EQ(in.size(), 1u) << name << " is a file name in several folders";
}

}  // namespace
