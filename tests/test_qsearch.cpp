// Quiescence search: tactical positions with known results, draws, limits and delta pruning.
#include <gtest/gtest.h>

#include "shell/shell.h"
#include "tests/test_context.h"

namespace {

constexpr u32 AllQuiescenceFlags = QuiescenceChildFlags;
constexpr int Infinite = MateValue;

class Quiescence : public ::testing::Test {
 protected:
  void SetUp() override {
    EngineContext& c = makeSearchTestContext();
    initSearchTables(c);
    ttClear();
  }
  // Sets up the position and returns its static evaluation.
  static int setUp(const char* fen) {
    EngineContext& c = ctx();
    setupFromFen(fen);
    evaluate(c);
    return c.state->staticEval;
  }
  static bool white() { return ctx().state->sideToMove == White; }
  static int q(int alpha, int beta, int qdepth, u32 flags = AllQuiescenceFlags) {
    return white() ? qsearch<White>(alpha, beta, qdepth, flags) : qsearch<Black>(alpha, beta, qdepth, flags);
  }
  // True when the search of the position ends by the jump of a stop.
  static bool stopsByJump() {
    if (VORN_SETJMP(ctx().searchAbort) != 0) return true;
    q(-Infinite, Infinite, 1);
    return false;
  }
  static int qPv(int alpha, int beta, int qdepth) {
    return white() ? qsearchPv<White>(alpha, beta, qdepth, 0) : qsearchPv<Black>(alpha, beta, qdepth, 0);
  }
};

TEST_F(Quiescence, MaterialThatHangsIsWonAndDefendedMaterialIsLeft) {
  struct Case {
    const char* fen;
    int minGain;  // the result is at least staticEval + minGain; 0: exactly the stand pat
  } cases[] = {
      {"4k3/8/8/3q4/8/8/3R4/4K3 w - - 0 1", 700},   // rook takes the lone queen
      {"4k3/3r4/8/8/3Q4/8/8/4K3 b - - 0 1", 700},
      {"k7/pp6/2p5/3p4/8/8/3Q4/4K3 w - - 0 1", 0},  // the d5 pawn is defended, no checks
      {"4k3/3q4/8/8/3P4/2P5/PP6/K7 b - - 0 1", 0},
  };
  EngineContext& c = ctx();
  for (const Case& t : cases) {
    initSearchTables(c);  // no observed gains: no quiet move is worth a look
    const int eval = setUp(t.fen);
    const int pv = qPv(-Infinite, Infinite, 1);
    initSearchTables(c);
    setUp(t.fen);
    ttClear();
    const int zw = q(eval + t.minGain - 1, eval + t.minGain, 1);
    if (t.minGain > 0) {
      EXPECT_GE(pv, eval + t.minGain) << t.fen;
      EXPECT_GE(zw, eval + t.minGain) << t.fen;
    } else {
      EXPECT_EQ(pv, eval + 3) << t.fen;
      EXPECT_EQ(zw, eval + 3) << t.fen;
    }
    EXPECT_TRUE(positionIsConsistent()) << t.fen;
  }
}

TEST_F(Quiescence, AFailHighStoresItsMove) {
  EngineContext& c = ctx();
  const int eval = setUp("4k3/8/8/3q4/8/8/3R4/4K3 w - - 0 1");
  const int v = q(eval + 700, eval + 701, 1);
  EXPECT_GE(v, eval + 701);
  const TTEntry* e = ttProbe(c.state->key);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->move, textToMove("d2d5"));
  EXPECT_EQ(e->lowerDepth, 1);
  EXPECT_EQ(e->lowerValue, v);
  EXPECT_EQ(q(eval + 700, eval + 701, 1), v);  // found again in the table
}

// However long a quiescence search runs, it sees a stop: its nodes poll as the others do.
TEST_F(Quiescence, PollsForANodeLimit) {
  OwnSharedBlock own;
  ASSERT_TRUE(own.ready());
  EngineContext& c = ctx();
  setUp("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
  // Nodes past the limit that the shared total does not hold yet.
  c.nodes = 1000;
  c.nodesAdded = c.pollMark = 0;
  c.nodeLimit = 1;
  const bool stopped = stopsByJump();
  c.nodeLimit = 0;
  c.stopRequested = 0;
  c.nodes = c.nodesAdded = c.pollMark = 0;
  setUp("4k3/8/8/8/8/8/8/4K3 w - - 0 1");
  EXPECT_TRUE(stopped);
}

TEST_F(Quiescence, MateDrawsAndThePlyLimit) {
  EngineContext& c = ctx();
  // Black is mated on the back rank.
  const char* mated = "R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1";
  int eval = setUp(mated);
  EXPECT_EQ(q(-Infinite, Infinite, 1), -MateValue);
  EXPECT_EQ(qPv(-Infinite, Infinite, 1), -MateValue);
  // Standing pat already fails low: the bound is returned, still at most alpha.
  setUp(mated);
  EXPECT_EQ(qsearchEvasions<Black>(eval, eval + 1, 1, 0), eval - 10);
  // The fifty-move rule comes before the mate.
  setUp(mated);
  c.state->rule50 = 100;
  EXPECT_EQ(q(-Infinite, Infinite, 1), 0);
  setUp(mated);
  c.state->rule50 = 99;
  EXPECT_EQ(q(-Infinite, Infinite, 1), -MateValue);

  // Deep in the tree the static evaluation is all there is.
  eval = setUp("4k3/8/8/3q4/8/8/3R4/4K3 w - - 0 1");
  c.stack[MaxSearchPly + 1] = c.stack[0];
  c.state = c.stack + MaxSearchPly + 1;
  EXPECT_EQ(q(-Infinite, Infinite, 1), eval);
  EXPECT_EQ(qPv(-Infinite, Infinite, 1), eval);
  c.stack[MaxSearchPly] = c.stack[0];
  c.state = c.stack + MaxSearchPly;
  EXPECT_GE(qPv(-Infinite, Infinite, 1), eval + 700);  // its children still evaluate
  c.state = c.stack;
}

TEST_F(Quiescence, QuietChecksDependOnQdepth) {
  // Ra8 mates; only the quiet-check stage finds it.
  const char* fen = "6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1";
  const int mateIn1 = MateValue - 1;
  struct Case {
    int qdepth;
    int alphaAboveEval;  // window (eval + this, eval + this + 1); a huge value means full window
    bool findsMate;
  } cases[] = {
      {1, Infinite, true},   {0, Infinite, true},  {-1, Infinite, true}, {-2, Infinite, true},
      {-3, Infinite, false}, {-1, 60, false},      {-2, 60, false},      {0, 60, true},
      {-1, 40, true},
  };
  for (const Case& t : cases) {
    ttClear();
    const int eval = setUp(fen);
    int v;
    if (t.alphaAboveEval == Infinite)
      v = qPv(-Infinite, Infinite, t.qdepth);
    else
      v = q(eval + t.alphaAboveEval, eval + t.alphaAboveEval + 1, t.qdepth);
    if (t.findsMate)
      EXPECT_EQ(v, mateIn1) << "qdepth " << t.qdepth << " alpha eval+" << t.alphaAboveEval;
    else
      EXPECT_EQ(v, eval + 3) << "qdepth " << t.qdepth << " alpha eval+" << t.alphaAboveEval;
  }
}

TEST_F(Quiescence, DeltaPruningDropsOnlyAttackedKinds) {
  EngineContext& c = ctx();
  // The d5 pawn is attacked (and defended): far below alpha, taking it is not worth a look,
  // and best rises by the pawn margin.
  int eval = setUp("k7/pp6/2p5/3p4/8/8/3Q4/4K3 w - - 0 1");
  EXPECT_EQ(q(eval + 250, eval + 251, -3), eval + 200);
  EXPECT_EQ(c.state->targets & c.pieces[BlackPawn], 0u);
  // No black pawn is attacked: the pawns stay targets and best stays at the stand pat.
  eval = setUp("k7/pp6/8/8/8/8/8/3QK3 w - - 0 1");
  EXPECT_EQ(q(eval + 250, eval + 251, -3), eval + 3);
  EXPECT_EQ(c.state->targets & c.pieces[BlackPawn], c.pieces[BlackPawn]);
  // Far enough below alpha the attacked queen is dropped too, and best rises to its margin.
  eval = setUp("4k3/8/8/3q4/8/8/8/3RK3 w - - 0 1");
  EXPECT_EQ(q(eval + 1500, eval + 1501, -3), eval + 1400);
  EXPECT_EQ(c.state->targets & c.pieces[BlackQueen], 0u);
}

}  // namespace
