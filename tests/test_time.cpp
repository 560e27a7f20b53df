// Time budget of the go command, the time check, and the score text of the reports.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "shell/shell.h"
#include "tests/test_context.h"

namespace {

constexpr const char* WhiteToMove = "4k3/8/8/8/8/8/8/4K2R w - - 0 1";
constexpr const char* BlackToMove = "4k3/8/8/8/8/8/8/4K2R b - - 0 1";

EngineContext& freshContext(const char* fen, int rule50 = 0, int overhead = 0) {
  EngineContext& c = makeTestContext();
  setupFromFen(fen);
  c.state->rule50 = u8(rule50);
  c.ponderOption = 0;
  benchMode = 0;
  moveOverheadMs = overhead;
  return c;
}

struct BudgetCase {
  const char* line;
  const char* fen;
  int rule50;
  int overhead;
  int hard, soft;
};

// Without a move overhead the budget is the plain clock arithmetic. The overhead comes off the
// clock and off each increment: a normal clock keeps nearly its budget, a low one spends less
// than the increment.
TEST(GoBudget, ClockArithmetic) {
  const BudgetCase cases[] = {
      {"go wtime 60000 btime 60000 winc 0 binc 0", WhiteToMove, 0, 0, 19666, 2440},
      {"go wtime 60000 btime 60000 winc 0 binc 0 movestogo 2", WhiteToMove, 0, 0, 59000, 59000},
      {"go movetime 1000", WhiteToMove, 0, 0, 1000, 100000},
      // Black uses its own clock and increment.
      {"go wtime 1000 btime 60000 winc 0 binc 0", BlackToMove, 0, 0, 19666, 2440},
      // A clock of 0 or less, or no clock of the side to move, leaves a minimal budget.
      {"go wtime -5 btime -5", WhiteToMove, 0, 0, 0, 0},
      {"go btime 1000", WhiteToMove, 0, 0, 0, 0},
      {"go winc 1000 binc 1000", WhiteToMove, 0, 0, 0, 0},
      {"go wtime 0 btime 60000 winc 1000 binc 1000", WhiteToMove, 0, 0, 0, 0},
      // The other side's clock is not needed.
      {"go wtime 1000", WhiteToMove, 0, 0, 166, 20},
      {"go btime 60000 binc 0", BlackToMove, 0, 0, 19666, 2440},
      // Far into the fifty-move count the horizon shrinks, and never below one move.
      {"go wtime 60000 btime 60000", WhiteToMove, 120, 0, 59000 / 3, 59000 / 19 * 120 / 100},
      {"go wtime 60000 btime 60000", WhiteToMove, 157, 0, 59000, 59000},
      {"go wtime 60000 btime 60000", WhiteToMove, 158, 0, 59000, 59000},
      {"go wtime 60000 btime 60000", WhiteToMove, 255, 0, 59000, 59000},
      // Numbers beyond 32 bits: the budgets are clamped, never wrapped negative.
      {"go movetime 30000000", WhiteToMove, 0, 0, 30000000, INT_MAX},
      {"go wtime 5000000000 btime 5000000000", WhiteToMove, 0, 0, 1666666333, 206896509},
      {"go wtime 60000 btime 60000 winc 9999999999999 binc 0", WhiteToMove, 0, 0, 59000, 59000},
      {"go wtime 99999999999999999999 btime 1", WhiteToMove, 0, 0, INT_MAX, INT_MAX},
      // With the overhead: 58980 ms own time and an increment of 980 give a base of 3013.
      {"go wtime 60000 btime 60000 winc 1000 binc 1000", WhiteToMove, 0, 20, 29133, 3615},
      // 10+0.1 at the start: 8980 ms and 80 ms, base 389.
      {"go wtime 10000 btime 10000 winc 100 binc 100", WhiteToMove, 0, 20, 3766, 466},
      // Down to 100 ms at 1+0.01: 40 ms own time, the increments do not cover the overhead.
      {"go wtime 100 btime 100 winc 10 binc 10", WhiteToMove, 0, 20, 3, 0},
      {"go wtime 1000 btime 1000 winc 10 binc 10", WhiteToMove, 0, 20, 66, 7},
      // Sudden death keeps a quarter of its own time usable.
      {"go wtime 1000 btime 1000", WhiteToMove, 0, 20, 40, 4},
      {"go wtime 60000 btime 60000", WhiteToMove, 0, 20, 19466, 2415},
      // The overhead alone is left: nothing to spend.
      {"go wtime 20 btime 20 winc 10 binc 10", WhiteToMove, 0, 20, 0, 0},
      {"go wtime 1000 btime 1000 movestogo 1", WhiteToMove, 0, 20, 470, 490},
      // A fixed move time is no clock.
      {"go movetime 100", WhiteToMove, 0, 20, 100, 10000},
  };
  for (const BudgetCase& k : cases) {
    EngineContext& c = freshContext(k.fen, k.rule50, k.overhead);
    readGoLimits(k.line);
    EXPECT_EQ(c.hardTimeMs, k.hard) << k.line << " at rule50 " << int(c.state->rule50);
    EXPECT_EQ(c.softTimeMs, k.soft) << k.line << " at rule50 " << int(c.state->rule50);
    EXPECT_EQ(c.noTimeLimit, 0) << k.line;
  }
  // Every move at 1+0.01 spends less than the increment once the clock is low (at most the
  // soft time when the best move is stable), so the clock cannot drain.
  for (int clock = 20; clock <= 500; clock += 10) {
    EngineContext& c = freshContext(WhiteToMove, 0, 20);
    readGoLimits(("go wtime " + std::to_string(clock) + " btime 1000 winc 10 binc 10").c_str());
    EXPECT_LT(c.softTimeMs, 10) << clock;
    EXPECT_LE(c.hardTimeMs, (clock - 20) / 2) << clock;
  }
  moveOverheadMs = MoveOverheadDefaultMs;
}

TEST(GoBudget, LimitsAndMemory) {
  EngineContext& c = freshContext(WhiteToMove);

  readGoLimits("go depth 5");
  EXPECT_EQ(c.maxDepth, 12);
  EXPECT_EQ(c.noTimeLimit, 1);
  EXPECT_EQ(c.holdBestmove, 0);
  // Depths beyond the deepest iteration search to it; huge depths do not wrap; a depth below
  // one ply searches one.
  for (const char* line : {"go depth 63", "go depth 4000000000", "go depth 99999999999999999999"}) {
    readGoLimits(line);
    EXPECT_EQ(c.maxDepth, 128) << line;
    EXPECT_EQ(c.holdBestmove, 0) << line;
  }
  for (const char* line : {"go depth 0", "go depth -5", "go depth -99999999999999999999"}) {
    readGoLimits(line);
    EXPECT_EQ(c.maxDepth, 4) << line;
  }
  // Only infinite and ponder hold the answer back.
  readGoLimits("go infinite");
  EXPECT_EQ(c.noTimeLimit, 1);
  EXPECT_EQ(c.maxDepth, 128);
  EXPECT_EQ(c.holdBestmove, 1);
  readGoLimits("go ponder wtime 1000 btime 1000");
  EXPECT_EQ(c.noTimeLimit, 1);
  EXPECT_EQ(c.timedGo, 1);
  EXPECT_EQ(c.holdBestmove, 1);
  readGoLimits("go ponder depth 4");
  EXPECT_EQ(c.timedGo, 0);
  EXPECT_EQ(c.holdBestmove, 1);
  readGoLimits("go");
  EXPECT_EQ(c.noTimeLimit, 1);
  EXPECT_EQ(c.maxDepth, 128);
  EXPECT_EQ(c.holdBestmove, 0);

  readGoLimits("go movetime 1000");
  EXPECT_EQ(c.fixedMoveTime, 1);

  // Limits are read together, whatever their order.
  for (const char* line : {"go wtime 1000 btime 1000 depth 40", "go depth 40 wtime 1000 btime 1000"}) {
    freshContext(WhiteToMove);
    readGoLimits(line);
    EXPECT_EQ(c.noTimeLimit, 0) << line;
    EXPECT_EQ(c.hardTimeMs, 166) << line;
    EXPECT_EQ(c.maxDepth, 82) << line;
  }
  for (const char* line : {"go movetime 300 depth 40", "go depth 40 movetime 300", "go infinite movetime 300"}) {
    readGoLimits(line);
    EXPECT_EQ(c.hardTimeMs, 300) << line;
    const bool infinite = std::strstr(line, "infinite") != nullptr;
    EXPECT_EQ(c.maxDepth, infinite ? 128 : 82) << line;
    EXPECT_EQ(c.noTimeLimit, infinite ? 1 : 0) << line;
  }
  readGoLimits("go nodes 5000 mate 3 wtime 1000 btime 1000");
  EXPECT_EQ(c.nodeLimit, 5000u);
  EXPECT_EQ(c.mateLimit, 3);
  EXPECT_EQ(c.noTimeLimit, 0);
  readGoLimits("go mate 0 nodes -3");
  EXPECT_EQ(c.nodeLimit, 0u);
  EXPECT_EQ(c.mateLimit, 0);
  // A word without its number is dropped; the next token is read for itself.
  readGoLimits("go depth movetime 200");
  EXPECT_EQ(c.maxDepth, 128);
  EXPECT_EQ(c.hardTimeMs, 200);

  // The list of searchmoves ends at the first token that is not a move, which is read as a
  // word of its own.
  freshContext(WhiteToMove);
  readGoLimits("go searchmoves e1e2 h1h5 wtime 1000 btime 1000");
  EXPECT_EQ(c.searchMovesGiven, 1);
  ASSERT_EQ(c.searchMoveCount, 2);
  EXPECT_EQ(c.searchMoves[0], makeMoveValue(4, 12));
  EXPECT_EQ(c.searchMoves[1], makeMoveValue(7, 39));
  EXPECT_EQ(c.noTimeLimit, 0);
  EXPECT_EQ(c.hardTimeMs, 166);
  readGoLimits("go searchmoves e1g1 depth 3");
  EXPECT_EQ(c.searchMoveCount, 1);
  EXPECT_EQ(c.maxDepth, 8);

  // The Ponder option lets the soft time grow by a fifth.
  freshContext(WhiteToMove);
  c.ponderOption = 1;
  readGoLimits("go wtime 60000 btime 60000");
  EXPECT_EQ(c.softTimeMs, 2440 * 120 / 100);
  c.ponderOption = 0;
  moveOverheadMs = MoveOverheadDefaultMs;
}

TEST(TimeCheck, OrderOfRules) {
  freshContext(WhiteToMove);
  readGoLimits("go wtime 60000 btime 60000");  // hard 19666, soft 2440
  struct Case {
    int flags[6];  // scoreDropped, bestMoveChanged, singularLevel, noReSearch, failedLow, failedHigh
    i64 e;
    bool inSearch, up;
  };
  const Case cases[] = {
      {{0, 0, 0, 0, 0, 0}, 19667, true, true},   // past the hard limit, even inside the search
      {{0, 0, 0, 0, 0, 0}, 19666, true, false},  // inside the search only the hard limit counts
      {{1, 1, 0, 0, 1, 0}, 9834, false, true},   // no new iteration after half the hard limit
      {{1, 0, 0, 0, 0, 0}, 9833, false, false},  // a dropping score may use up to half
      {{0, 0, 0, 0, 0, 0}, 2441, false, true},   // past the soft time
      {{0, 1, 0, 1, 0, 0}, 2440, false, false},  // a changed best move keeps searching
      {{0, 0, 0, 0, 1, 0}, 2440, false, false},
      {{0, 0, 0, 0, 0, 0}, 1709, false, true},   // 70 % of the soft time
      {{0, 0, 0, 0, 0, 0}, 1708, false, false},
      {{0, 0, 0, 1, 0, 0}, 1465, false, true},   // 60 % without a re-search
      {{0, 0, 1, 1, 0, 0}, 733, false, true},    // 30 % for a singular first move
      {{0, 0, 1, 1, 0, 0}, 732, false, false},
      {{0, 0, 2, 1, 0, 0}, 489, false, true},    // 20 % for a clearly singular one
      {{0, 0, 2, 1, 0, 0}, 488, false, false},
  };
  for (const Case& k : cases) EXPECT_EQ(timeIsUp(k.flags, k.e, k.inSearch), k.up) << "e = " << k.e;

  // A fixed move time may pass half its hard limit; an untimed search never stops.
  readGoLimits("go movetime 1000");
  const int none[6] = {};
  EXPECT_FALSE(timeIsUp(none, 999, false));
  EXPECT_FALSE(timeIsUp(none, 1000, true));
  EXPECT_TRUE(timeIsUp(none, 1001, true));
  // The clamped soft time of a huge move time does not end the search after one iteration.
  readGoLimits("go movetime 30000000");
  EXPECT_FALSE(timeIsUp(none, 5000, false));
  readGoLimits("go infinite");
  EXPECT_FALSE(timeIsUp(none, i64(1) << 40, true));
  moveOverheadMs = MoveOverheadDefaultMs;
}

TEST(ScoreText, MateDistanceAndCentipawns) {
  makeTestContext();
  struct Case {
    int score;
    const char* kind;
    int value;
  };
  const Case cases[] = {
      {32759, "mate ", 1},  {32757, "mate ", 2},   {32641, "mate ", 60}, {-32758, "mate ", -1},
      {-32760, "mate ", 0}, {-32756, "mate ", -2}, {150, "cp ", 100},    {-1, "cp ", 0},
      {-150, "cp ", -100},  {1200, "cp ", 800},    {32640, "cp ", 21760},
  };
  char kind[64];
  for (const Case& k : cases) {
    EXPECT_EQ(formatScore(k.score, kind), k.value) << k.score;
    EXPECT_STREQ(kind, k.kind) << k.score;
  }
}

}  // namespace
