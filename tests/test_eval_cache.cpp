// The evaluation cache of a state record: a record says its evaluation is current only while
// every set it holds belongs to the position on the board.
#include <gtest/gtest.h>

#include "tests/test_context.h"

namespace {

// A record of the stack is reused by the next position at its ply. The legal-move list rewrites
// the board sets of a record without the rest of the evaluation; a later visit of the position
// evaluated there before must not take those sets for its own. With the fault the search saw
// no check in the position after Ra8+ and played moves that left the king attacked.
TEST(EvalCache, BoardSetsOfAnotherPositionAreNotTakenAsCached) {
  EngineContext& c = makeSearchTestContext();
  setupFromFen("4k3/8/8/8/8/8/8/R3K3 w - - 0 1");
  const Move check = makeMoveValue(0, 56);  // a1a8+
  const Move quiet = makeMoveValue(0, 8);   // a1a2
  const Bitboard blackKing = c.pieces[BlackKing];
  ScoredMove list[MaxMoves];

  makeMove<White>(check);
  evaluate(c);
  ASSERT_NE(c.state->attackedByWhite & blackKing, 0u);
  unmakeMove<White>(check);

  makeMove<White>(quiet);
  generateLegalMoves(list);  // fills the record's sets for the position after a1a2
  EXPECT_EQ(c.state->attackedByWhite & blackKing, 0u);
  unmakeMove<White>(quiet);

  makeMove<White>(check);
  evaluate(c);
  EXPECT_NE(c.state->attackedByWhite & blackKing, 0u);
  EXPECT_TRUE(inCheck());
  unmakeMove<White>(check);
}

}  // namespace
