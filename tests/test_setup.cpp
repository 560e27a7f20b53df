// One set-up for the engine, its tools and its tests: the context a tool or a test gets
// evaluates and searches exactly as the engine program does.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "shell/shell.h"
#include "tests/engine_driver.h"
#include "tests/test_context.h"

namespace {

struct Case {
  const char* name;
  const char* fen;
};
// A won and a drawn king and pawn against king (the bitbase), a bishop and rook pawn with the
// wrong bishop against the right one (an endgame rule), and a middlegame.
const Case Cases[] = {
    {"won KPK", "4k3/8/4K3/4P3/8/8/8/8 w - - 0 1"},
    {"drawn KPK", "8/8/8/4k3/8/8/4P3/4K3 w - - 0 1"},
    {"wrong bishop", "k7/8/8/8/8/8/P7/K1B5 w - - 0 1"},
    {"right bishop", "k7/8/8/8/8/8/P7/KB6 w - - 0 1"},
    {"middlegame", "r2q1rk1/1bppbppp/p4n2/n2Np3/Pp2P3/1B1P1N2/1PP2PPP/R1BQ1RK1 w - - 0 1"},
};

int staticEvalHere(const char* fen) {
  EngineContext& c = makeSearchTestContext();
  setupFromFen(fen);
  forgetEvaluation(c);
  evaluate(c);
  return c.state->staticEval;
}

// The value on vorn-eval's last line for the position.
int staticEvalOfTool(const char* fen) {
  Engine tool({.path = std::string(VORN_TOOLS_DIR) + "/vorn-eval" + platform::ProgramSuffix, .argument = fen});
  if (!tool.started()) return -100000;
  tool.closeInput();
  const std::vector<std::string> lines = tool.remainingLines();
  const std::string last = lines.empty() ? "" : lines.back();
  tool.exitStatus();
  std::smatch m;
  static const std::regex value("^staticEval (-?[0-9]+)\r?$");
  return std::regex_match(last, m, value) ? std::stoi(m[1]) : -100000;
}

// What a search report says of the search, without its clock: nodes, depth, score and line.
std::string reported(const std::string& line) {
  static const std::regex info("^(info depth .* nodes [0-9]+) nps [0-9]+ (hashfull .*) time [0-9]+ (pv .*)$");
  std::smatch m;
  return std::regex_match(line, m, info) ? m[1].str() + " " + m[2].str() + " " + m[3].str() : line;
}

// The reports and the bestmove of `go depth 1` from a new game, through the given exchange.
template <class Send, class Read>
std::vector<std::string> depthOneSearch(const char* fen, Send send, Read read) {
  send("ucinewgame");
  send(std::string("position fen ") + fen);
  send("go depth 1");
  std::vector<std::string> lines;
  for (std::string line; read(line);) {
    if (line.rfind("info ", 0) == 0 || line.rfind("bestmove", 0) == 0) lines.push_back(reported(line));
    if (line.rfind("bestmove", 0) == 0) break;
  }
  return lines;
}

TEST(Setup, ToolsAndTestsEvaluateAndSearchAsTheEngineDoes) {
  Engine engine({.threads = 1});
  ASSERT_TRUE(engine.started());
  // The test context's table is the 1 MB the Hash option gives.
  engine.send("setoption name Hash value 1");
  auto sendEngine = [&engine](const std::string& line) { return engine.send(line); };
  auto readEngine = [&engine](std::string& line) { return (line = engine.readLine()) != NoLine; };

  platform::StdinFeed noInput;  // the search here polls an empty input
  ASSERT_TRUE(noInput.ready());
  std::vector<std::string> captured;
  std::size_t next = 0;
  auto sendHere = [&captured](std::string line) {
    testing::internal::CaptureStdout();
    dispatchLine(line.data());
    const std::string text = testing::internal::GetCapturedStdout();
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
      captured.push_back(text.substr(at, end - at));
    return true;
  };
  auto readHere = [&captured, &next](std::string& line) {
    if (next == captured.size()) return false;
    line = captured[next++];
    return true;
  };

  for (const Case& k : Cases) {
    SCOPED_TRACE(k.name);
    const int here = staticEvalHere(k.fen);
    EXPECT_EQ(staticEvalOfTool(k.fen), here);
    const std::vector<std::string> ofEngine = depthOneSearch(k.fen, sendEngine, readEngine);
    ASSERT_FALSE(ofEngine.empty());
    EXPECT_EQ(depthOneSearch(k.fen, sendHere, readHere), ofEngine);
  }
  // The bitbase and the endgame rule are there: the wins are worth a lot, the draws nothing.
  EXPECT_GT(staticEvalHere(Cases[0].fen), 200);
  EXPECT_EQ(staticEvalHere(Cases[1].fen), 0);
  EXPECT_EQ(staticEvalHere(Cases[2].fen), 0);
  EXPECT_GT(staticEvalHere(Cases[3].fen), 200);

  EXPECT_EQ(engine.quit(), 0);
}

}  // namespace
