// Time budget of the go command, the time check, and the score text of the reports.
#include <gtest/gtest.h>

#include <climits>

#include "tests/test_context.h"

namespace {

constexpr const char* WhiteToMove = "4k3/8/8/8/8/8/8/4K2R w - - 0 1";
constexpr const char* BlackToMove = "4k3/8/8/8/8/8/8/4K2R b - - 0 1";

EngineContext& freshContext(const char* fen, int rule50 = 0) {
  EngineContext& c = makeTestContext();
  setupFromFen(fen);
  c.state->rule50 = u8(rule50);
  c.ponderOption = 0;
  benchMode = 0;
  return c;
}

struct BudgetCase {
  const char* line;
  const char* fen;
  int rule50;
  bool searches;
  int hard, soft;
};

TEST(GoBudget, ClockArithmetic) {
  const BudgetCase cases[] = {
      {"go wtime 60000 btime 60000 winc 0 binc 0", WhiteToMove, 0, true, 19666, 2440},
      {"go wtime 60000 btime 60000 winc 0 binc 0 movestogo 2", WhiteToMove, 0, true, 59000, 59000},
      {"go movetime 1000", WhiteToMove, 0, true, 1000, 100000},
      // Black uses its own clock and increment.
      {"go wtime 1000 btime 60000 winc 0 binc 0", BlackToMove, 0, true, 19666, 2440},
      // A clock of 0 or less leaves nothing to spend.
      {"go wtime -5 btime -5", WhiteToMove, 0, true, 0, 0},
      // One clock alone, or no limit at all, is no search.
      {"go wtime 1000", WhiteToMove, 0, false, 0, 0},
      {"go btime 1000", WhiteToMove, 0, false, 0, 0},
      {"go", WhiteToMove, 0, false, 0, 0},
      {"go searchmoves e2e4 d2d4 wtime 1000 btime 1000", WhiteToMove, 0, false, 0, 0},
      // Far into the fifty-move count the horizon shrinks, and never below one move.
      {"go wtime 60000 btime 60000", WhiteToMove, 120, true, 59000 / 3, 59000 / 19 * 120 / 100},
      {"go wtime 60000 btime 60000", WhiteToMove, 157, true, 59000, 59000},
      {"go wtime 60000 btime 60000", WhiteToMove, 158, true, 59000, 59000},
      {"go wtime 60000 btime 60000", WhiteToMove, 255, true, 59000, 59000},
      // Numbers beyond 32 bits: the budgets are clamped, never wrapped negative.
      {"go movetime 30000000", WhiteToMove, 0, true, 30000000, INT_MAX},
      {"go wtime 5000000000 btime 5000000000", WhiteToMove, 0, true, 1666666333, 206896509},
      {"go wtime 60000 btime 60000 winc 9999999999999 binc 0", WhiteToMove, 0, true, 59000, 59000},
      {"go wtime 99999999999999999999 btime 1", WhiteToMove, 0, true, INT_MAX, INT_MAX},
  };
  for (const BudgetCase& k : cases) {
    EngineContext& c = freshContext(k.fen, k.rule50);
    EXPECT_EQ(readGoLimits(k.line), k.searches) << k.line;
    if (!k.searches) continue;
    EXPECT_EQ(c.hardTimeMs, k.hard) << k.line << " at rule50 " << int(c.state->rule50);
    EXPECT_EQ(c.softTimeMs, k.soft) << k.line << " at rule50 " << int(c.state->rule50);
    EXPECT_EQ(c.noTimeLimit, 0) << k.line;
  }
}

TEST(GoBudget, LimitsAndMemory) {
  EngineContext& c = freshContext(WhiteToMove);

  ASSERT_TRUE(readGoLimits("go depth 5"));
  EXPECT_EQ(c.maxDepth, 12);
  EXPECT_EQ(c.noTimeLimit, 1);
  // 63 plies or more reach the iteration limit, as infinite does; huge depths do not wrap.
  for (const char* line : {"go depth 63", "go depth 4000000000", "go depth 99999999999999999999"}) {
    ASSERT_TRUE(readGoLimits(line));
    EXPECT_EQ(c.maxDepth, 128) << line;
  }
  ASSERT_TRUE(readGoLimits("go infinite"));
  EXPECT_EQ(c.noTimeLimit, 1);
  EXPECT_EQ(c.maxDepth, 128);
  ASSERT_TRUE(readGoLimits("go ponder wtime 1000 btime 1000"));
  EXPECT_EQ(c.noTimeLimit, 1);

  ASSERT_TRUE(readGoLimits("go movetime 1000"));
  EXPECT_EQ(c.fixedMoveTime, 1);

  // The list of searchmoves ends at the first token that is not a move, which is dropped.
  freshContext(WhiteToMove);
  EXPECT_FALSE(readGoLimits("go searchmoves e1e2 h1h5 wtime 1000 btime 1000"));
  EXPECT_EQ(c.searchMovesGiven, 1);
  ASSERT_EQ(c.searchMoveCount, 2);
  EXPECT_EQ(c.searchMoves[0], makeMoveValue(4, 12));
  EXPECT_EQ(c.searchMoves[1], makeMoveValue(7, 39));
  // "depth" is swallowed with the list and "3" alone means nothing: no limit, no search.
  EXPECT_FALSE(readGoLimits("go searchmoves e1g1 depth 3"));
  EXPECT_EQ(c.searchMoveCount, 1);
  EXPECT_EQ(c.maxDepth, 128);

  // The Ponder option lets the soft time grow by a fifth.
  freshContext(WhiteToMove);
  c.ponderOption = 1;
  ASSERT_TRUE(readGoLimits("go wtime 60000 btime 60000"));
  EXPECT_EQ(c.softTimeMs, 2440 * 120 / 100);
  c.ponderOption = 0;
}

TEST(TimeCheck, OrderOfRules) {
  freshContext(WhiteToMove);
  ASSERT_TRUE(readGoLimits("go wtime 60000 btime 60000"));  // hard 19666, soft 2440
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
  ASSERT_TRUE(readGoLimits("go movetime 1000"));
  const int none[6] = {};
  EXPECT_FALSE(timeIsUp(none, 999, false));
  EXPECT_FALSE(timeIsUp(none, 1000, true));
  EXPECT_TRUE(timeIsUp(none, 1001, true));
  // The clamped soft time of a huge move time does not end the search after one iteration.
  ASSERT_TRUE(readGoLimits("go movetime 30000000"));
  EXPECT_FALSE(timeIsUp(none, 5000, false));
  ASSERT_TRUE(readGoLimits("go infinite"));
  EXPECT_FALSE(timeIsUp(none, i64(1) << 40, true));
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
