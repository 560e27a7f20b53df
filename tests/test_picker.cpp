// Move picker stages and the statistics that order quiet moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "shell/shell.h"
#include "tests/test_context.h"

namespace {

Move mv(const char* text) { return textToMove(text); }

std::string text(Move m) {
  char buffer[6];
  moveToText(m, buffer);
  return buffer;
}

// Every move the picker hands out for the current node, in order.
std::vector<std::string> pickAll() {
  std::vector<std::string> order;
  const bool white = ctx().state->sideToMove == White;
  for (Move m; (m = white ? nextMove<White>() : nextMove<Black>()) != 0;) order.push_back(text(m));
  return order;
}

class Picker : public ::testing::Test {
 protected:
  void SetUp() override {
    EngineContext& c = makeSearchTestContext();
    initSearchTables(c);
  }
  // Sets up the position, evaluates it (the generators read its attack sets) and gives it a
  // last move whose counter-move entry the picker loads.
  static void setUp(const char* fen, const char* lastMove = nullptr) {
    EngineContext& c = ctx();
    setupFromFen(fen);
    if (lastMove) c.state->lastMove = mv(lastMove);
    evaluate(c);
  }
};

// White has winning and equal captures, two losing ones, killers and counter moves of which
// one is a capture and one impossible here, and two quiet moves with a strong history.
constexpr char Middle[] = "6k1/6p1/3p1p1p/3qn1p1/2B1P2r/p4N2/PP1Q2P1/4R1K1 w - - 0 1";

TEST_F(Picker, NormalStagesComeInTheirOrder) {
  EngineContext& c = ctx();
  setUp(Middle, "g6g5");
  PlyState& st = *c.state;
  st.killers[0] = mv("c4b5");
  st.killers[1] = mv("f3e5");  // a capture: it comes with the captures
  const Square g5 = makeSquare(6, 4);
  c.counterMoves[BlackPawn][g5][0] = mv("d2e3");
  c.counterMoves[BlackPawn][g5][1] = mv("e1e8");  // through the e4 pawn: dropped
  c.history[WhitePawn][makeSquare(6, 3)] = 0x4001;  // g2g4
  c.history[WhitePawn][makeSquare(1, 3)] = 0x2001;  // b2b4
  initPicker(c, StageStart, 0, mv("e1e2"), false);
  EXPECT_EQ(st.counters[0], mv("d2e3"));

  std::vector<std::string> order = pickAll();
  const std::vector<std::string> head = {
      "e1e2",                                          // hash move
      "e4d5", "c4d5", "d2d5", "f3h4", "f3e5", "b2a3",  // captures that do not lose, by score
      "c4b5",                                          // first killer
      "d2e3",                                          // first counter move
      "g2g4", "b2b4",                                  // quiet moves by history
  };
  ASSERT_GE(order.size(), head.size() + 2);
  EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + head.size()), head);
  // The losing captures come last, sorted.
  EXPECT_EQ(order[order.size() - 2], "f3g5");
  EXPECT_EQ(order[order.size() - 1], "d2g5");

  // In between: every other quiet move once, the hash move among them.
  std::set<std::string> quiets;
  ScoredMove list[MaxMoves];
  ScoredMove* end = generateLegalMoves(list);
  for (ScoredMove* p = list; p != end; ++p) {
    Move m = scoredMoveOf(*p);
    if (c.board[moveTo(m)] == NoPiece) quiets.insert(text(m));
  }
  for (const char* done : {"c4b5", "d2e3", "g2g4", "b2b4"}) quiets.erase(done);
  std::vector<std::string> middle(order.begin() + head.size(), order.end() - 2);
  EXPECT_EQ(std::set<std::string>(middle.begin(), middle.end()), quiets);
  EXPECT_EQ(middle.size(), quiets.size());

  EXPECT_EQ(nextMove<White>(), 0);  // stays at the end
}

TEST_F(Picker, EvasionAndTacticalSequences) {
  EngineContext& c = ctx();
  // In check from the rook on e8: evasions with counter moves and killers scored first.
  setUp("4r1k1/8/8/8/8/2N5/3B4/R3K3 w - - 0 1", "e7e8");
  PlyState& st = *c.state;
  const Square e8 = makeSquare(4, 7);
  c.counterMoves[BlackRook][e8][2] = mv("e1f2");
  st.killers[0] = mv("d2e3");
  initPicker(c, StageEvasionStart, 0, mv("c3e2"), true);
  EXPECT_EQ(st.counters[0], mv("e1f2"));
  std::vector<std::string> order = pickAll();
  ASSERT_GE(order.size(), 4u);
  EXPECT_EQ(order[0], "c3e2");  // hash move
  EXPECT_EQ(order[1], "e1f2");  // counter move
  EXPECT_EQ(order[2], "d2e3");  // killer
  std::set<std::string> evasions;
  ScoredMove list[MaxMoves];
  ScoredMove* end = generateLegalMoves(list);
  for (ScoredMove* p = list; p != end; ++p) evasions.insert(text(scoredMoveOf(*p)));
  std::multiset<std::string> rest(order.begin() + 1, order.end());
  // The evasion stage holds the pseudo-legal evasions: the legal ones at least, each once.
  for (const std::string& e : evasions) EXPECT_EQ(rest.count(e), 1u) << e;

  // Captures of the targets the search left, then quiet checks; no hash move.
  setUp("3qk3/8/8/8/8/8/rp6/R3K2R w - - 0 1");
  initPicker(c, StageTacticalStart, 0, 0, false);
  st.targets = c.pieces[Black] & ~c.pieces[BlackPawn];  // the pawns fell to delta pruning
  order = pickAll();
  const std::vector<std::string> expected = {"a1a2", "h1h8"};
  EXPECT_EQ(order, expected);
}

TEST_F(Picker, ScoresAndSorting) {
  EngineContext& c = ctx();
  // With equal scores the higher move bits go first.
  ScoredMove list[] = {withScore(0x0105, 7), withScore(0x0a07, 7), withScore(0x0206, 9), withScore(0x0103, 7), 0};
  sortMoves(list, list + 4);
  const ScoredMove sorted[] = {withScore(0x0206, 9), withScore(0x0a07, 7), withScore(0x0105, 7), withScore(0x0103, 7)};
  EXPECT_TRUE(std::equal(list, list + 4, sorted));

  setUp(StartFen, "e7e5");
  PlyState& st = *c.state;
  st.counters[0] = mv("g1f3");
  st.counters[1] = mv("b1c3");
  st.killers[0] = mv("b1c3");  // a counter move before a killer
  st.killers[1] = mv("d2d4");
  c.history[WhitePawn][makeSquare(4, 3)] = 0x0302;  // e2e4: 3 successes in 2 tries
  ScoredMove quiets[] = {mv("g1f3"), mv("b1c3"), mv("d2d4"), mv("e2e4"), mv("a2a3"), 0};
  scoreQuiets(quiets);
  const int expected[] = {0x3ff, 0x2ff, 0xff, 384, 256};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(quiets[i] >> 16, expected[i]) << i;
  ScoredMove capture[] = {withScore(mv("e2e4") | KindPromoQueen, 3), 0};  // flagged moves keep theirs
  scoreQuiets(capture);
  EXPECT_EQ(capture[0] >> 16, 3);
}

TEST_F(Picker, UpdateRules) {
  EngineContext& c = ctx();
  setUp(StartFen);
  const Move m = mv("g1f3");
  u16& h = c.history[WhiteKnight][makeSquare(5, 2)];
  struct Case {
    u16 before;
    int depth;
    u16 good, bad;
  } cases[] = {
      {0x50c8, 16, 0x68a4, 0x28a4},  // low byte 200 with a bonus of 64: halved to (40, 100) first
      {0x50c8, 30, 0x68a4, 0x28a4},  // the bonus stops at 64
      {0x50c8, 5, 0x54cc, 0x50cc},   // bonus 4: 200 + 4 fits
      {0x0101, 1, 0x0101, 0x0101},   // below one ply nothing is added
      {0x10fc, 4, 0x0c82, 0x0882},   // 252 + 4 would overflow: halved to (8, 126) first
      {0x10fb, 4, 0x14ff, 0x10ff},   // 251 + 4 still fits
  };
  for (const Case& t : cases) {
    h = t.before;
    historyGood(c, m, t.depth);
    EXPECT_EQ(h, t.good) << std::hex << t.before << " depth " << std::dec << t.depth;
    h = t.before;
    historyBad(c, m, t.depth);
    EXPECT_EQ(h, t.bad) << std::hex << t.before << " depth " << std::dec << t.depth;
  }

  PlyState& st = *c.state;
  st.killers[0] = st.killers[1] = 0;
  updateKillers(st, mv("g1f3"));
  updateKillers(st, mv("b1c3"));
  updateKillers(st, mv("b1c3"));  // already first: nothing moves
  EXPECT_EQ(st.killers[0], mv("b1c3"));
  EXPECT_EQ(st.killers[1], mv("g1f3"));

  // Counter moves are kept per piece and square of the last move, in check in slots 2 and 3.
  st.lastMove = 0;
  updateCounterMove(c, mv("g1f3"), false);  // no last move: nothing to answer
  for (Move s : c.counterMoves[NoPiece][0]) EXPECT_EQ(s, 0);
  setUp("rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2", "e7e5");
  const Square e5 = makeSquare(4, 4);
  updateCounterMove(c, mv("g1f3"), false);
  updateCounterMove(c, mv("b1c3"), false);
  updateCounterMove(c, mv("d2d4"), true);
  EXPECT_EQ(c.counterMoves[BlackPawn][e5][0], mv("b1c3"));
  EXPECT_EQ(c.counterMoves[BlackPawn][e5][1], mv("g1f3"));
  EXPECT_EQ(c.counterMoves[BlackPawn][e5][2], mv("d2d4"));
  EXPECT_EQ(c.counterMoves[BlackPawn][e5][3], 0);

  i16 gain = 40;
  updateMoveGain(gain, 12);
  EXPECT_EQ(gain, 39);  // a smaller gain wears the stored one down slowly
  updateMoveGain(gain, 55);
  EXPECT_EQ(gain, 55);
}

}  // namespace
