// Search reports: the principal variation walked from the tables, and the report of a move the
// search plays before its score was settled.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shell/shell.h"
#include "tests/test_context.h"

namespace {

constexpr const char* Middlegames[] = {
    "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ - 0 8",
    "r2q1rk1/1bppbppp/p4n2/n2Np3/Pp2P3/1B1P1N2/1PP2PPP/R1BQ1RK1 w - - 0 1",
    "2rq1rk1/pb2bppp/1pn1pn2/2pp4/3P4/1PN1PN2/PBQ1BPPP/2RR2K1 b - - 0 12",
    "r1b2rk1/2q1bppp/p2p1n2/np2p3/3PP3/5N1P/PPBN1PP1/R1BQR1K1 w - - 0 13",
    "rnbqkb1r/pp3ppp/4pn2/2pp4/3P4/2PBPN2/PP3PPP/RNBQK2R b KQkq - 0 5",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
};

void play(Move m) {
  if (ctx().state->sideToMove == White)
    makeMove<White>(m);
  else
    makeMove<Black>(m);
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string pvOf(const std::string& info) {
  const std::size_t p = info.find(" pv ");
  return p == std::string::npos ? "" : info.substr(p + 4);
}

class Reports : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(own_.ready());
    EngineContext& c = ctx();
    c.multiPV = 1;
    c.searchMovesGiven = 0;
    ttClear();
    gameClear();
  }

  OwnSharedBlock own_;
  platform::StdinFeed& feed_ = own_.feed;
  SharedBlock* const block_ = own_.block;
};

TEST_F(Reports, PvEndsAtARepetitionAndBeforeAMoveThatIsNotLegal) {
  struct Case {
    const char* position;
    std::vector<const char*> chain;  // the root's best move, then the table moves after it
    const char* pv;
  };
  const Case cases[] = {
      // The best move itself repeats the start position: nothing follows it.
      {"position startpos moves g1f3 g8f6 f3g1", {"f6g8", "g1f3", "g8f6"}, "f6g8"},
      // A repetition inside the line ends it after the repeating move.
      {"position startpos", {"g1f3", "g8f6", "f3g1", "f6g8", "g1f3"}, "g1f3 g8f6 f3g1 f6g8"},
      // Table moves that ignore the check: a pawn move, a king step along the checking rank.
      {"position fen 4k3/7p/8/8/8/8/8/R3K3 w - - 0 1", {"a1a8", "h7h6"}, "a1a8"},
      {"position fen 4k3/7p/8/8/8/8/8/R3K3 w - - 0 1", {"a1a8", "e8f8"}, "a1a8"},
      {"position fen 4k3/7p/8/8/8/8/8/R3K3 w - - 0 1", {"a1a8", "e8e7"}, "a1a8 e8e7"},
  };
  EngineContext& c = ctx();
  for (const Case& k : cases) {
    ttClear();
    positionCommand(k.position);
    for (const char* text : k.chain) {
      const Move m = textToMove(text);
      ttStoreLower(m, 0, 2);
      play(m);
    }
    positionCommand(k.position);
    c.bestMove = textToMove(k.chain[0]);
    c.startTick = platform::tickMs();
    testing::internal::CaptureStdout();
    reportInfo(1, 0);
    const std::vector<std::string> lines = linesOf(testing::internal::GetCapturedStdout());
    ASSERT_EQ(lines.size(), 1u) << k.position;
    EXPECT_EQ(pvOf(lines[0]), k.pv) << k.position;
  }
}

std::string fieldOf(const std::string& info, const std::string& key) {
  std::size_t p = info.find(" " + key + " ");
  if (p == std::string::npos) return "";
  p += key.size() + 2;
  return info.substr(p, info.find(' ', p) - p);
}

// The selective depth is the deepest ply of the main thread or a helper; the moves of the PV walk
// are not the search's and leave it as it was.
TEST_F(Reports, SeldepthIsTheDeepestPlyOfAnyThreadAndThePvWalkLeavesIt) {
  EngineContext& c = ctx();
  positionCommand("position startpos");
  const char* chain[] = {"e2e4", "e7e5", "g1f3", "b8c6", "f1b5", "a7a6", "b5a4", "g8f6"};
  for (const char* text : chain) {
    const Move m = textToMove(text);
    ttStoreLower(m, 0, 2);
    play(m);
  }
  positionCommand("position startpos");
  c.bestMove = textToMove(chain[0]);
  c.startTick = platform::tickMs();
  struct Case {
    int own, helpers;
    const char* seldepth;
  };
  for (const Case& k : {Case{3, 0, "3"}, Case{3, 5, "5"}, Case{7, 2, "7"}}) {
    c.deepestPly = k.own;
    block_->helperDeepestPly.store(k.helpers);
    for (int twice = 0; twice < 2; ++twice) {
      testing::internal::CaptureStdout();
      reportInfo(4, 0);
      const std::string line = testing::internal::GetCapturedStdout();
      EXPECT_EQ(fieldOf(line, "seldepth"), k.seldepth) << line;
      EXPECT_EQ(pvOf(line), "e2e4 e7e5 g1f3 b8c6 f1b5 a7a6 b5a4 g8f6\n") << line;
    }
    EXPECT_EQ(c.deepestPly, k.own);
  }
  block_->helperDeepestPly.store(0);
}

// A helper hands the main thread a ply only when it is deeper than any a helper reached in the
// iteration; the main thread keeps its own mark for itself.
TEST_F(Reports, HelpersRaiseTheSharedSeldepthOnlyAboveItsValue) {
  SharedBlock* block = block_;
  block->helperDeepestPly.store(0);
  const char* line[] = {"e2e4", "e7e5", "g1f3", "b8c6"};
  std::thread helper([&] {
    EngineContext& h = makeSearchTestContext();
    h.shared = block;
    h.isMainThread = 0;
    setupFromFen(StartFen);
    h.deepestPly = 0;
    for (int i = 0; i < 3; ++i) play(textToMove(line[i]));
    EXPECT_EQ(block->helperDeepestPly.load(), 3);
    for (int i = 2; i >= 0; --i) {
      const Move m = textToMove(line[i]);
      if (h.state->sideToMove == White)
        unmakeMove<Black>(m);
      else
        unmakeMove<White>(m);
    }
    // A new split point at ply 1: two moves from there stay below the shared mark.
    h.deepestPly = 1;
    play(textToMove(line[0]));
    play(textToMove(line[1]));
    EXPECT_EQ(h.deepestPly, 2);
    EXPECT_EQ(block->helperDeepestPly.load(), 3);
    play(textToMove(line[2]));
    play(textToMove(line[3]));
    EXPECT_EQ(block->helperDeepestPly.load(), 4);
  });
  helper.join();
  // The main thread's moves are its own business.
  EngineContext& c = ctx();
  setupFromFen(StartFen);
  c.deepestPly = 0;
  for (const char* text : line) play(textToMove(text));
  play(textToMove("f1b5"));
  EXPECT_EQ(c.deepestPly, 5);
  EXPECT_EQ(block->helperDeepestPly.load(), 4);
  block->helperDeepestPly.store(0);
}

// A search fills deeper records than its nominal depth: quiescence follows the captures.
TEST_F(Reports, SeldepthCountsTheQuiescencePlies) {
  EngineContext& c = ctx();
  // Pieces hang on both sides: every move at depth 1 ends in exchanges.
  positionCommand("position fen r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4");
  c.noTimeLimit = 1;
  c.fixedMoveTime = 0;
  c.maxDepth = 4;  // one iteration, of one ply
  c.stopRequested = 0;
  c.elapsedMs = 0;
  c.startTick = platform::tickMs();
  c.searching = 1;
  block_->busyMask.fetch_or(1);
  testing::internal::CaptureStdout();
  rootDriver<White>();
  const std::vector<std::string> lines = linesOf(testing::internal::GetCapturedStdout());
  int deepest = 0;
  for (const std::string& line : lines)
    if (line.find(" score ") != std::string::npos) deepest = std::max(deepest, std::stoi(fieldOf(line, "seldepth")));
  EXPECT_GE(deepest, 3);  // a capture, the recapture
  EXPECT_LT(deepest, MaxPly);
}

// Hashfull counts the entries of the first thousand that the current search wrote or read.
TEST_F(Reports, HashfullIsTheShareOfTheSampleOfThisSearch) {
  EngineContext& c = ctx();
  positionCommand("position startpos");
  c.bestMove = textToMove("e2e4");
  c.startTick = platform::tickMs();
  const u16 now = u16(c.tableAge + 8);  // ages count up from the last clear
  c.tableAge = now;
  auto entry = [&c](int i) -> TTEntry& { return ttBucket(c, Key(i / TTBucketSize * TTBucketSize) << 32)[i % TTBucketSize]; };
  auto hashfull = [] {
    testing::internal::CaptureStdout();
    reportInfo(1, 0);
    return fieldOf(testing::internal::GetCapturedStdout(), "hashfull");
  };
  EXPECT_EQ(hashfull(), "0");
  for (int i = 0; i < 1000; i += 2) {
    entry(i).check = u32(i + 1);
    entry(i).age = now;
    entry(i + 1).check = u32(i + 2);
    entry(i + 1).age = u16(now - 1);  // a search before this one
  }
  for (int i = 1000; i < 3000; ++i) {  // beyond the sample
    entry(i).check = u32(i + 1);
    entry(i).age = now;
  }
  EXPECT_EQ(hashfull(), "500");
  for (int i = 0; i < 1000; ++i) entry(i).age = now;
  EXPECT_EQ(hashfull(), "1000");
  c.tableAge = u16(now + 1);
  EXPECT_EQ(hashfull(), "0");
  ttClear();
}

// The root move in hand is named only once the search has run a second.
TEST_F(Reports, CurrentMoveOnlyAfterTheFirstSecond) {
  EngineContext& c = ctx();
  positionCommand("position startpos");
  const Move m = textToMove("g1f3");
  c.startTick = platform::tickMs();
  testing::internal::CaptureStdout();
  reportCurrentMove(9, m, 3);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  c.startTick = platform::tickMs() - 1000;
  testing::internal::CaptureStdout();
  reportCurrentMove(9, m, 3);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "info depth 9 currmove g1f3 currmovenumber 3\n");
}

// Win, draw and loss odds: certain for mates and tablebase results, otherwise from the model;
// they always add up to 1000, move with the score and are the same for both sides.
TEST(WdlOdds, CertainResultsSumsMonotonyAndSymmetry) {
  struct Certain {
    int score;
    int win, draw, loss;
  };
  const Certain certain[] = {
      {MateValue - 1, 1000, 0, 0},  {MateValue - 60, 1000, 0, 0}, {1 - MateValue, 0, 0, 1000},
      {60 - MateValue, 0, 0, 1000}, {TbWinValue, 1000, 0, 0},     {TbWinValue + 500, 1000, 0, 0},
      {TbLossValue - 1, 0, 0, 1000}, {TbLossValue - 500, 0, 0, 1000},
  };
  for (const Certain& k : certain)
    for (int material : {0, 20, 78}) {
      const WdlOdds o = wdlOdds(k.score, material);
      EXPECT_EQ(o.win, k.win) << k.score;
      EXPECT_EQ(o.draw, k.draw) << k.score;
      EXPECT_EQ(o.loss, k.loss) << k.score;
    }
  // The engine's odds are those the fitting tool computes with the constants it printed.
  struct Fitted {
    int score, material;
    int win, draw, loss;
  };
  const Fitted ofTheTool[] = {{0, 78, 320, 360, 320},   {45, 62, 444, 407, 149}, {150, 40, 797, 188, 15},
                              {-300, 20, 1, 74, 925},   {600, 8, 976, 24, 0},    {-90, 0, 0, 868, 132}};
  for (const Fitted& k : ofTheTool) {
    const WdlOdds o = wdlOdds(k.score, k.material);
    EXPECT_EQ(o.win, k.win) << k.score << " " << k.material;
    EXPECT_EQ(o.draw, k.draw) << k.score << " " << k.material;
    EXPECT_EQ(o.loss, k.loss) << k.score << " " << k.material;
  }
  for (int material : {0, 5, 17, 30, 45, 62, 78, 100}) {
    WdlOdds last = wdlOdds(-20000, material);
    for (int score = -20000; score <= 20000; score += 7) {
      const WdlOdds o = wdlOdds(score, material), mirror = wdlOdds(-score, material);
      ASSERT_EQ(o.win + o.draw + o.loss, 1000) << score << " " << material;
      ASSERT_TRUE(o.win >= 0 && o.draw >= 0 && o.loss >= 0) << score << " " << material;
      ASSERT_TRUE(o.win >= last.win && o.loss <= last.loss) << score << " " << material;
      ASSERT_EQ(o.win, mirror.loss) << score << " " << material;
      last = o;
    }
    // A big advantage is nearly always a win.
    EXPECT_GT(wdlOdds(1500, material).win, 900) << material;
  }
}

// The first root move comes from the game table and is a poor one, so that a later move beats it
// and is searched again with the full window; the search is stopped at its first input poll.
// Wherever that falls, the last info line names the move played, and where it falls inside such a
// re-search, that line is the new move's, with its fail-high score as a lower bound.
TEST_F(Reports, TheLastInfoLineNamesTheMovePlayedWhenAStopCutsAReSearchShort) {
  EngineContext& c = ctx();
  int cutShort = 0;
  for (const char* fen : Middlegames) {
    for (const int tableDepth : {6, 8, 10}) {
      setupFromFen(fen);
      ttClear();
      gameClear();
      ScoredMove list[MaxMoves];
      ScoredMove* end = generateLegalMoves(list);
      ASSERT_GT(end - list, 1);
      gameStore(scoredMoveOf(end[-1]), 0, tableDepth, 0, 0, 0);
      ASSERT_TRUE(feed_.write("stop\n"));
      c.noTimeLimit = 1;
      c.fixedMoveTime = 0;
      c.maxDepth = MaxPly;
      c.stopRequested = 0;
      c.elapsedMs = 0;  // no instant move
      c.startTick = platform::tickMs();
      c.searching = 1;
      block_->busyMask.fetch_or(1);
      testing::internal::CaptureStdout();
      if (c.state->sideToMove == White)
        rootDriver<White>();
      else
        rootDriver<Black>();
      const std::vector<std::string> lines = linesOf(testing::internal::GetCapturedStdout());
      ASSERT_GE(lines.size(), 2u) << fen;
      const std::string& bestmove = lines.back();
      const std::string& last = lines[lines.size() - 2];
      ASSERT_EQ(bestmove.rfind("bestmove ", 0), 0u) << fen;
      const std::string played = bestmove.substr(9, bestmove.find(' ', 9) - 9);
      EXPECT_EQ(pvOf(last).substr(0, played.size()), played) << fen << " at " << tableDepth << "\n" << last;
      cutShort += last.find(" lowerbound ") != std::string::npos;
      for (std::size_t i = 0; i + 2 < lines.size(); ++i)
        EXPECT_EQ(lines[i].find("lowerbound"), std::string::npos) << "only the last line is a bound: " << lines[i];
    }
  }
  // The cases must reach the report this test is about.
  EXPECT_GT(cutShort, 0) << "no stop fell inside a re-search";
}

}  // namespace
