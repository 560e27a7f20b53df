// Draw detection: repetitions inside the search and against the game, the reversing move,
// and drawAhead along a line stored in the game table.
#include <gtest/gtest.h>

#include <cstring>

#include "shell/shell.h"
#include "tests/test_context.h"

namespace {

class Draws : public ::testing::Test {
 protected:
  void SetUp() override {
    makeSearchTestContext();
    ttClear();
    gameClear();
  }
  // Plays UCI moves inside the search (on the state stack).
  static void play(std::initializer_list<const char*> moves) {
    EngineContext& c = ctx();
    for (const char* text : moves) {
      Move m = textToMove(text);
      ASSERT_TRUE(isLegalMove(m, (c.state + 1)->moves)) << text;
      if (c.state->sideToMove == White)
        makeMove<White>(m);
      else
        makeMove<Black>(m);
    }
  }
  static void takeBack(std::initializer_list<const char*> moves) {
    EngineContext& c = ctx();
    for (auto it = std::rbegin(moves); it != std::rend(moves); ++it) {
      Move m = c.state->lastMove;
      char text[6];
      moveToText(m, text);
      ASSERT_STREQ(text, *it);
      if (c.state->sideToMove == White)
        unmakeMove<Black>(m);
      else
        unmakeMove<White>(m);
    }
  }
  static bool drawAheadHere() {
    return ctx().state->sideToMove == White ? drawAhead<White>() : drawAhead<Black>();
  }
  static void store(Move m, int value) { gameStore(m, value, 10, 0, 0, 1); }
};

TEST_F(Draws, RepetitionNeedsFourReversiblePliesAndEvenDistance) {
  EngineContext& c = ctx();
  positionCommand("position startpos moves g1f3 g8f6 f3g1 f6g8");
  EXPECT_EQ(c.state->rule50, 4);
  EXPECT_TRUE(isRepetition(c));
  c.state->rule50 = 3;  // not tested at all below four plies
  EXPECT_FALSE(isRepetition(c));

  positionCommand("position startpos moves g1f3 g8f6 b1c3 b8c6 a1b1");
  EXPECT_FALSE(isRepetition(c));
  EXPECT_FALSE(fiftyMoveDraw(c));
  c.state->rule50 = 100;
  EXPECT_TRUE(fiftyMoveDraw(c));
}

TEST_F(Draws, RepetitionOfAPositionBeforeTheRoot) {
  EngineContext& c = ctx();
  positionCommand("position startpos moves e2e4 e7e5 g1f3 b8c6 f3g1");
  EXPECT_FALSE(isRepetition(c));
  play({"c6b8"});  // back to the position after 1.e4 e5, last seen in the game
  EXPECT_TRUE(isRepetition(c));
  play({"b1c3"});
  EXPECT_FALSE(isRepetition(c));
  takeBack({"c6b8", "b1c3"});
}

TEST_F(Draws, ReversingMoveUndoesTheSideToMovesOwnPlainMove) {
  EngineContext& c = ctx();
  struct Case {
    const char* game;
    std::initializer_list<const char*> search;
    const char* reversing;  // nullptr: none
  } cases[] = {
      // The knight move g1f3 is undone by f3g1 once two reversible plies have passed.
      {"position startpos moves e2e4 e7e5", {"g1f3", "b8c6"}, "f3g1"},
      {"position startpos moves e2e4 e7e5 g1f3", {"b8c6"}, "f3g1"},  // a game move counts too
      {"position startpos moves e2e4 e7e5", {"g1f3", "d7d6"}, nullptr},  // a pawn move between
      {"position startpos moves e2e4 e7e5", {"g1e2", "b8c6", "e2g3", "g8f6"}, "g3e2"},
      // The origin was taken by the opponent: going back would be a capture, which is searched.
      {"position fen 4k3/8/8/8/8/8/r7/R3K3 w - - 0 1", {"a1b1", "a2a1"}, nullptr},
  };
  for (const Case& t : cases) {
    positionCommand(t.game);
    play(t.search);
    Move expected = 0;
    if (t.reversing) expected = textToMove(t.reversing);
    EXPECT_EQ(reversingMove(c), expected) << t.game;
    c.state = c.stack;  // the board is not needed again
  }
  // At the root the own previous move is not on the stack.
  positionCommand("position startpos moves g1f3 g8f6 b1c3 b8c6");
  EXPECT_EQ(reversingMove(c), 0);
}

TEST_F(Draws, DrawAheadFollowsTheStoredLine) {
  EngineContext& c = ctx();
  positionCommand("position startpos");
  const Key rootKey = c.state->key;

  // A line that comes back to the root: g1f3 g8f6 f3g1 f6g8.
  const char* line[] = {"g1f3", "g8f6", "f3g1", "f6g8"};
  auto storeLine = [&](int zeroAt) {
    gameClear();
    int n = 0;
    for (const char* text : line) {
      Move m = textToMove(text);
      store(m, n == zeroAt ? 0 : 25);
      play({text});
      ++n;
    }
    takeBack({"g1f3", "g8f6", "f3g1", "f6g8"});
    ASSERT_EQ(c.state->key, rootKey);
  };

  storeLine(-1);
  EXPECT_TRUE(drawAheadHere());  // the line repeats the root
  EXPECT_EQ(c.state, c.stack);
  EXPECT_TRUE(positionIsConsistent());

  // A line that stops short of the repetition finds nothing.
  storeLine(-1);
  play({"g1f3", "g8f6"});
  // Forget the entry after 1.Nf3 Nf6.
  for (GameTableEntry* e = gameBucket(c, c.state->key); e < gameBucket(c, c.state->key) + 4; ++e)
    if (e->check == u32(c.state->key)) e->check ^= 1;
  takeBack({"g1f3", "g8f6"});
  EXPECT_FALSE(drawAheadHere());

  // An entry with the value 0 ends the line as a draw, although nothing repeats.
  storeLine(1);
  EXPECT_TRUE(drawAheadHere());

  // An entry without a move ends the line without a draw.
  gameClear();
  store(0, 30);
  EXPECT_FALSE(drawAheadHere());
}

TEST_F(Draws, DrawAheadRefusesAStoredMoveThatCannotBePlayed) {
  EngineContext& c = ctx();
  struct Case {
    const char* position;
    const char* move;
  } cases[] = {
      {"position startpos", "e2e5"},                                    // not a pawn move
      {"position startpos", "d1d3"},                                    // through a man
      {"position startpos", "e7e5"},                                    // the other side's man
      {"position fen 4k3/8/8/8/8/8/4r3/4K3 w - - 0 1", "e1f2"},          // into check
      {"position fen 4k3/8/8/8/8/8/8/r3K2R w K - 0 1", "h1h5"},          // ignores the check
      {"position fen 4k3/4r3/8/8/8/8/4B3/4K3 w - - 0 1", "e2d3"},        // a pinned man
  };
  for (const Case& t : cases) {
    positionCommand(t.position);
    gameClear();
    const Key key = c.state->key;
    store(textToMove(t.move), 40);
    EXPECT_FALSE(drawAheadHere()) << t.move;
    EXPECT_EQ(c.state, c.stack) << t.move;
    EXPECT_EQ(c.state->key, key) << t.move;
    EXPECT_TRUE(positionIsConsistent()) << t.move;
  }
}

TEST_F(Draws, DrawAheadStopsAtThePlyLimit) {
  EngineContext& c = ctx();
  positionCommand("position fen 4k3/8/8/8/8/8/8/4K3 w - - 0 1");
  c.stack[DrawAheadPly] = c.stack[0];
  c.state = c.stack + DrawAheadPly;
  EXPECT_TRUE(drawAhead<White>());
  c.state = c.stack + DrawAheadPly - 1;
  *c.state = c.stack[0];
  EXPECT_FALSE(drawAhead<White>());
  c.state = c.stack;
}

}  // namespace
