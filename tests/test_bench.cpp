// The bench command driven over pipes (stop lines cut each position short), its totals and
// results file, and the search signature against the recorded number.
#include <gtest/gtest.h>

#include <chrono>
#include <cinttypes>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "shell/shell.h"
#include "tests/engine_driver.h"
#include "tools/signature.h"

namespace {

namespace fs = std::filesystem;

constexpr long long FullBenchMs = 64 * 5000;
// Results names are made for this many minutes from the start of a run, so that a slow run
// still meets one that is in the way.
constexpr int PreparedMinutes = 15;

// In text mode, as the engine writes its results file: Windows ends its lines with CR LF.
std::string readFile(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// An empty folder of its own, removed with everything in it at the end.
class ScratchDir {
 public:
  ScratchDir() {
    std::mt19937_64 random(std::random_device{}());
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      fs::path candidate = fs::temp_directory_path() / ("vorn-bench-" + std::to_string(random()));
      std::error_code error;
      if (fs::create_directory(candidate, error)) path_ = candidate;
    }
  }
  ~ScratchDir() {
    std::error_code error;
    if (!path_.empty()) fs::remove_all(path_, error);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The results file's name for the local time `minutesAhead` minutes from now.
std::string resultsName(int minutesAhead) {
  std::time_t t = std::time(nullptr) + std::time_t(minutesAhead) * 60;
  char text[32] = "";
  std::strftime(text, sizeof text, "%H-%M_%b-%d", std::localtime(&t));
  return std::string("benchmark_") + text + ".txt";
}

struct BenchRun {
  std::vector<std::string> lines;  // from "position 0" to the end of the bench output
  bool readyAfter = false;         // the engine answered isready after the bench
  int exitStatus = -1;
};

// Runs bench in `dir` with one thread and a small table, sending stop whenever a position
// starts; reads through the totals and the lines about the results file.
BenchRun runBench(const fs::path& dir) {
  BenchRun run;
  // The child inherits the working directory in which it writes its results.
  const fs::path saved = fs::current_path();
  fs::current_path(dir);
  Engine engine;
  fs::current_path(saved);
  if (!engine.started()) return run;

  engine.sendRaw("setoption name Threads value 1\nsetoption name Hash value 16\nbench\n");
  bool inBench = false, afterTotals = false;
  int linesLeft = -1;  // still to read once the end is in sight
  while (linesLeft != 0) {
    const std::string line = engine.readLine();
    if (line == NoLine) {
      ADD_FAILURE() << "the bench output ended early";
      break;
    }
    if (line.rfind("position ", 0) == 0) {
      inBench = true;
      engine.send("stop");
    }
    if (!inBench) continue;
    run.lines.push_back(line);
    if (linesLeft > 0)
      --linesLeft;
    else if (line.rfind("total time", 0) == 0)
      afterTotals = true;
    else if (afterTotals && line == "results written to:")
      linesLeft = 2;
    else if (afterTotals && line.rfind("info string", 0) == 0)
      linesLeft = 0;
  }
  // A stop that reached no search is answered by nothing, so readyok comes next.
  engine.send("isready");
  const std::string line = engine.readLine();
  run.readyAfter = line == "readyok";
  EXPECT_EQ(line, "readyok");
  run.exitStatus = engine.quit();
  return run;
}

long long numberAfter(const std::string& line, const std::string& prefix) {
  EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
  return std::strtoll(line.c_str() + prefix.size(), nullptr, 10);
}

struct Totals {
  long long nodes = 0, timeMs = 0;
  bool hasNps = false;
  std::string text;  // the totals lines as the file should hold them
};

// Checks the position blocks and the totals lines; `at` is left on the line after them.
void checkBenchOutput(const std::vector<std::string>& lines, std::size_t& at, Totals& totals) {
  long long lastInfoNodesSum = 0;
  at = 0;
  auto next = [&]() -> std::string { return at < lines.size() ? lines[at++] : "<none>"; };
  for (int i = 0; i < BenchPositionCount; ++i) {
    SCOPED_TRACE("position " + std::to_string(i));
    ASSERT_EQ(next(), "position " + std::to_string(i));
    long long lastNodes = 0;
    std::string line = next();
    for (; line.rfind("info ", 0) == 0; line = next())
      if (long long n = signature::infoNodes(line); n >= 0) lastNodes = n;
    EXPECT_EQ(line.rfind("bestmove ", 0), 0u) << line;
    EXPECT_EQ(next(), "");
    lastInfoNodesSum += lastNodes;
  }

  std::string nodesLine = next(), timeLine = next();
  totals.nodes = numberAfter(nodesLine, "total nodes : ");
  totals.timeMs = numberAfter(timeLine, "total time  : ");
  EXPECT_EQ(timeLine, "total time  : " + std::to_string(totals.timeMs) + " ms");
  totals.text = nodesLine + "\n" + timeLine + "\n";
  // Each search's count only grows after its last report.
  EXPECT_GE(totals.nodes, lastInfoNodesSum);
  EXPECT_GT(totals.nodes, 0);
  // Every position was cut short by its stop.
  EXPECT_LT(totals.timeMs, FullBenchMs / 4);
  totals.hasNps = totals.timeMs != 0;
  if (totals.hasNps) {
    // Times are whole milliseconds, so nodes x 1000 / microseconds is nodes / milliseconds.
    std::string npsLine = "total NPS   : " + std::to_string(totals.nodes / totals.timeMs) + " kNPS";
    EXPECT_EQ(next(), npsLine);
    EXPECT_EQ(next(), "");
    totals.text += npsLine + "\n";
  }
}

TEST(Bench, TotalsLinesOnScreenAndInTheFile) {
  struct Case {
    i64 nodes, timeUs;
    bool forFile;
    const char* text;
  } cases[] = {
      {0, 0, false, "total nodes : 0\ntotal time  : 0 ms\n"},
      {123456789, 0, true, "total nodes : 123456789\ntotal time  : 0 ms\n"},
      {1000000, 2000000, false, "total nodes : 1000000\ntotal time  : 2000 ms\ntotal NPS   : 500 kNPS\n\n"},
      {1000000, 2000000, true, "total nodes : 1000000\ntotal time  : 2000 ms\ntotal NPS   : 500 kNPS\n"},
      // Past 32 bits in every field.
      {9000000000000, 3000000000, true,
       "total nodes : 9000000000000\ntotal time  : 3000000 ms\ntotal NPS   : 3000000 kNPS\n"},
  };
  for (const Case& test : cases) {
    char buffer[256];
    int length = formatBenchTotals(buffer, sizeof buffer, test.nodes, test.timeUs, test.forFile);
    EXPECT_EQ(std::string(buffer), test.text);
    EXPECT_EQ(length, int(std::strlen(test.text)));
  }
}

TEST(Bench, StoppedPositionsTotalsAndResultsFile) {
  ScratchDir dir;
  ASSERT_FALSE(dir.path().empty());
  BenchRun run = runBench(dir.path());
  std::size_t at = 0;
  Totals totals;
  checkBenchOutput(run.lines, at, totals);
  if (HasFatalFailure()) return;
  ASSERT_EQ(run.lines.size(), at + 3);
  EXPECT_EQ(run.lines[at], "results written to:");
  const std::string name = run.lines[at + 1];
  EXPECT_TRUE(std::regex_match(name, std::regex(R"(benchmark_\d\d-\d\d_[A-Z][a-z]{2}-\d\d\.txt)"))) << name;
  EXPECT_EQ(run.lines[at + 2], "");
  EXPECT_TRUE(run.readyAfter);
  EXPECT_EQ(run.exitStatus, 0);

  // The file holds the screen's totals; its NPS line ends with one line feed.
  std::vector<fs::path> written;
  for (const auto& entry : fs::directory_iterator(dir.path())) written.push_back(entry.path());
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].filename(), name);
  EXPECT_EQ(readFile(written[0]), std::string("// ") + EngineName + "\n// benchmark results\n\n" + totals.text);
}

TEST(Bench, UnwritableResultsFileIsReportedAndTheEngineGoesOn) {
  enum Obstacle { FolderInTheWay, FullDevice };
  struct Case {
    const char* name;
    Obstacle obstacle;
  } cases[] = {
      {"the file cannot be created", FolderInTheWay},
      // Created, but its contents never reach the disk: no partial file is left behind.
      {"the file cannot be written", FullDevice},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    if (test.obstacle == FullDevice && !fs::exists("/dev/full")) continue;
    ScratchDir dir;
    ASSERT_FALSE(dir.path().empty());
    for (int m = -1; m < PreparedMinutes; ++m) {
      fs::path path = dir.path() / resultsName(m);
      std::error_code error;
      if (test.obstacle == FolderInTheWay)
        fs::create_directory(path, error);
      else
        fs::create_symlink("/dev/full", path, error);
    }
    BenchRun run = runBench(dir.path());
    std::size_t at = 0;
    Totals totals;
    checkBenchOutput(run.lines, at, totals);
    if (HasFatalFailure()) return;
    ASSERT_EQ(run.lines.size(), at + 1);
    std::smatch match;
    const std::string& message = run.lines[at];
    ASSERT_TRUE(std::regex_match(message, match, std::regex(R"(info string .*(benchmark_\S+\.txt).*)"))) << message;
    const fs::path blocked = dir.path() / match[1].str();
    if (test.obstacle == FolderInTheWay)
      EXPECT_TRUE(fs::is_directory(blocked));
    else
      EXPECT_FALSE(fs::exists(fs::symlink_status(blocked)));
    EXPECT_TRUE(run.readyAfter);
    EXPECT_EQ(run.exitStatus, 0);
  }
}

unsigned long long recordedSignature() {
  std::istringstream recorded(readFile(fs::path(VORN_SOURCE_DIR) / "tests" / "bench_signature.txt"));
  unsigned long long expected = 0;
  recorded >> expected;
  return expected;
}

TEST(Signature, MatchesTheRecordedNumber) {
  const unsigned long long expected = recordedSignature();
  ASSERT_NE(expected, 0u) << "tests/bench_signature.txt holds no number";
  // The README's Signature section quotes the same number.
  const std::string readme = readFile(fs::path(VORN_SOURCE_DIR) / "README.md");
  const std::size_t section = readme.find("\n## Signature\n");
  ASSERT_NE(section, std::string::npos) << "README.md has no Signature section";
  const std::string sectionText = readme.substr(section, readme.find("\n## ", section + 1) - section);
  EXPECT_NE(sectionText.find(std::to_string(expected)), std::string::npos) << sectionText;

  signature::Result result = signature::run(VORN_ENGINE_PATH);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.nodes, expected) << "a changed search or evaluation: record the new signature";
}

// `vorn_x64 bench`, as testing frameworks run it (standard input closed): the signature's
// searches, the same signature, and the totals as the last lines; then the program ends.
TEST(Signature, CommandLineBenchGivesTheSignatureAndItsTotals) {
  const unsigned long long expected = recordedSignature();
  ASSERT_NE(expected, 0u) << "tests/bench_signature.txt holds no number";
  Engine engine({.argument = "bench", .timeoutMs = signature::ReadTimeoutMs});
  ASSERT_TRUE(engine.started());
  engine.closeInput();
  std::vector<std::string> lines = engine.remainingLines();
  int bestmoves = 0;
  for (std::string& line : lines) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    bestmoves += line.rfind("bestmove ", 0) == 0;
  }
  EXPECT_EQ(engine.exitStatus(), 0);
  EXPECT_EQ(bestmoves, BenchPositionCount);
  ASSERT_GE(lines.size(), 4u);
  const std::regex signatureLine("Signature {7}: ([0-9]+)"), nodesLine("Nodes searched  : ([0-9]+)"),
      speedLine("Nodes/second    : ([0-9]+)");
  std::smatch signature, nodes, speed;
  const std::string& lastButThree = lines[lines.size() - 4];
  ASSERT_TRUE(std::regex_match(lastButThree, signature, signatureLine)) << lastButThree;
  ASSERT_TRUE(std::regex_match(lines[lines.size() - 2], nodes, nodesLine)) << lines[lines.size() - 2];
  ASSERT_TRUE(std::regex_match(lines.back(), speed, speedLine)) << lines.back();
  EXPECT_EQ(std::stoull(signature[1]), expected);
  // The signature counts each search up to its last report; the searches go on past it.
  EXPECT_GE(std::stoull(nodes[1]), expected);
  EXPECT_GT(std::stoull(speed[1]), 0u);
}

}  // namespace
