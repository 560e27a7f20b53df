// The position command and move notation, with the guards against unplayable input.
#include <gtest/gtest.h>

#include <string>

#include "shell/shell.h"
#include "tests/test_context.h"

namespace {

class PositionCommand : public ::testing::Test {
 protected:
  void SetUp() override { makeSearchTestContext(); }

  // Runs the command and returns what it printed.
  static std::string run(const std::string& line) {
    testing::internal::CaptureStdout();
    positionCommand(line.c_str());
    return testing::internal::GetCapturedStdout();
  }
  static Key keyOf(const char* fen) {
    EngineContext& c = ctx();
    setupFromFen(fen);
    return c.state->key;
  }
  static std::string text(Move m) {
    char buffer[6];
    moveToText(m, buffer);
    return buffer;
  }
};

TEST_F(PositionCommand, MovesAreAppliedToTheRoot) {
  EngineContext& c = ctx();
  const Key expected = keyOf("rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2");
  EXPECT_EQ(run("position startpos moves e2e4 e7e5"), "");
  EXPECT_EQ(c.state, c.stack);
  EXPECT_EQ(c.state->sideToMove, White);
  EXPECT_EQ(c.state->key, expected);
  EXPECT_EQ(text(Move(c.ownLastMove)), "e2e4");
  // The pawn move reset rule50: one key is left, the root's.
  EXPECT_EQ(c.historyIndex, 0);
  EXPECT_EQ(c.keyHistory[0], c.state->key);
  EXPECT_TRUE(positionIsConsistent());

  run("position startpos moves g1f3");
  EXPECT_EQ(c.ownLastMove, 0);  // fewer than two moves
  const Key castled = keyOf("3k1R2/8/8/8/8/8/8/6K1 b - - 0 2");
  run("position fen 4k3/8/8/8/8/8/8/4K2R w K - 0 1 moves e1g1 e8d8 f1f8");
  EXPECT_EQ(c.state->key, castled);
  EXPECT_EQ(text(Move(c.ownLastMove)), "e8d8");
}

TEST_F(PositionCommand, MoveTextCarriesTheKindOfMove) {
  EngineContext& c = ctx();
  struct Case {
    const char* fen;
    const char* text;
    Move kind;
  } cases[] = {
      {"7k/4P3/8/8/8/8/8/K7 w - - 0 1", "e7e8q", KindPromoQueen},
      {"7k/4P3/8/8/8/8/8/K7 w - - 0 1", "e7e8r", KindPromoRook},
      {"7k/4P3/8/8/8/8/8/K7 w - - 0 1", "e7e8n", KindPromoKnight},
      {"7k/4P3/8/8/8/8/8/K7 w - - 0 1", "e7e8Q", KindNormal},  // upper case is no promotion
      {"n6k/1P6/8/8/8/8/8/K7 w - - 0 1", "b7a8b", KindPromoLightBishop},
      {"K7/8/8/8/8/8/1p6/N6k b - - 0 1", "b2a1b", KindPromoDarkBishop},
      {"4k3/8/8/8/8/8/8/4K2R w K - 0 1", "e1g1", KindCastling},
      {"4k3/8/8/8/8/8/8/4R2K w - - 0 1", "e1g1", KindNormal},  // a rook on e1
      {"r3k3/8/8/8/8/8/8/4K3 b q - 0 1", "e8c8", KindCastling},
      {"4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 1", "d4e3", KindEnPassant},
      {"4k3/8/8/8/4P3/2n5/8/4K3 b - e3 0 1", "c3e3", KindNormal},  // no e.p. square kept
      {"4k3/8/8/8/3pP3/2n5/8/4K3 b - e3 0 1", "c3e3", KindNormal},  // a knight, not a pawn
  };
  for (const Case& t : cases) {
    setupFromFen(t.fen);
    Move m = textToMove(t.text);
    EXPECT_EQ(moveKind(m), t.kind) << t.text << " in " << t.fen;
    EXPECT_EQ(moveFrom(m), makeSquare(t.text[0] - 'a', t.text[1] - '1')) << t.text;
    EXPECT_EQ(moveTo(m), makeSquare(t.text[2] - 'a', t.text[3] - '1')) << t.text;
    std::string back = t.text;
    if (back.size() == 5 && t.kind == KindNormal) back.resize(4);
    EXPECT_EQ(text(m), back);
  }
  EXPECT_EQ(c.state->epSquare, makeSquare(4, 2));
  EXPECT_EQ(textToMove("i2e4"), 0);  // off the board
}

TEST_F(PositionCommand, ABadMoveStopsTheListWhereItIs) {
  EngineContext& c = ctx();
  const Key afterE4 = keyOf("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
  struct Case {
    const char* moves;
    const char* output;
  } cases[] = {
      {"e2e4 e7e6e5", "info string malformed move e7e6e5\n"},
      {"e2e4 e7", "info string malformed move e7\n"},
      {"e2e4 e7e9", "info string malformed move e7e9\n"},
      {"e2e4 e7e5x d2d4", "info string malformed move e7e5x\n"},
      {"e2e4 e7e4", "info string illegal move e7e4\n"},
      {"e2e4 e2e4", "info string illegal move e2e4\n"},  // no man of the side to move there
      {"e2e4 e8g8", "info string illegal move e8g8\n"},
      {"e2e4 e7e5q", "info string illegal move e7e5q\n"},
  };
  for (const Case& t : cases) {
    EXPECT_EQ(run(std::string("position startpos moves ") + t.moves), t.output) << t.moves;
    EXPECT_EQ(c.state->key, afterE4) << t.moves;
    EXPECT_EQ(c.state, c.stack);
    EXPECT_TRUE(positionIsConsistent()) << t.moves;
  }
  // A promotion needs its letter.
  EXPECT_EQ(run("position fen 7k/4P3/8/8/8/8/8/K7 w - - 0 1 moves e7e8"), "info string illegal move e7e8\n");
  EXPECT_EQ(run("position fen 7k/4P3/8/8/8/8/8/K7 w - - 0 1 moves e7e8n"), "");
}

TEST_F(PositionCommand, AnUnplayableFenKeepsThePreviousPosition) {
  EngineContext& c = ctx();
  const char* refused[] = {
      "4k3/8/8/8/8/8/8/4KK2 w - - 0 1",             // two white kings
      "8/8/8/8/8/8/8/4K3 w - - 0 1",                // no black king
      "4k2P/8/8/8/8/8/8/4K3 w - - 0 1",             // pawn on the last rank
      "4k3/8/8/8/8/8/8/p3K3 w - - 0 1",             // pawn on the first rank
      "4k3/8/8/8/8/P7/PPPPPPPP/4K3 w - - 0 1",      // nine pawns
      "4k3/8/8/8/8/NNNNNNNN/BBBBBBBB/1RRRK3 w - - 0 1",  // more than 16 men
      "4k3/8/8/8/8/8/8/4K2r b - - 0 1",             // the side not to move is in check
      "4k3/8/8/8/8/8/8/4K3/8 w - - 0 1",            // nine ranks
      "4k3/8/8/8/8/8/4K3 w - - 0 1",                // seven ranks
      "4k3/8/8/8/8/8/8/4K4 w - - 0 1",              // nine files
      "4k3/8/8/8/8/8/8/4K2 w - - 0 1",              // seven files
      "4k3/8/8/8/8/8/8/4K2X w - - 0 1",             // unknown letter
      "4k3/8/8/8/8/8/8/4K9 w - - 0 1",              // not a digit of this board
      "",                                           // nothing at all
  };
  for (const char* fen : refused) {
    run("position startpos moves e2e4");
    const Key before = c.state->key;
    const int own = c.ownLastMove;
    std::string printed = run(std::string("position fen ") + fen + " moves e7e5");
    EXPECT_EQ(printed.rfind("info string ", 0), 0u) << fen;
    EXPECT_EQ(printed.find('\n'), printed.size() - 1) << fen;
    EXPECT_EQ(c.state->key, before) << fen;
    EXPECT_EQ(c.ownLastMove, own);
    EXPECT_TRUE(positionIsConsistent()) << fen;
  }
  EXPECT_EQ(run("position fen 4k3/8/8/8/8/8/8/4K2r w - - 0 1"), "");  // the side to move may be in check
}

TEST_F(PositionCommand, RightsAndEnPassantMustFitTheBoard) {
  EngineContext& c = ctx();
  struct Case {
    const char* fen;
    u8 castling;
    Square ep;
  } cases[] = {
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", WhiteShort | WhiteLong | BlackShort | BlackLong, 0},
      {"r3k2r/8/8/8/8/8/8/R4K1R w KQkq - 0 1", BlackShort | BlackLong, 0},  // king off e1
      {"r3k3/8/8/8/8/8/8/R3K2R w KQkq - 0 1", WhiteShort | WhiteLong | BlackLong, 0},  // no h8 rook
      {"1r2k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", WhiteShort | WhiteLong | BlackShort, 0},
      {"r3k2r/8/8/8/8/8/8/R3K2R w Qk - 0 1", WhiteLong | BlackShort, 0},
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", 0, makeSquare(3, 5)},
      {"4k3/8/8/8/3pP3/8/8/4K3 w - d3 0 1", 0, 0},  // the e.p. square of the wrong side
  };
  for (const Case& t : cases) {
    EXPECT_EQ(run(std::string("position fen ") + t.fen), "") << t.fen;
    EXPECT_EQ(c.state->castling, t.castling) << t.fen;
    EXPECT_EQ(c.state->epSquare, t.ep) << t.fen;
    EXPECT_TRUE(positionIsConsistent()) << t.fen;
  }
}

// Castling fields in both forms and both modes: what is kept, and what refuses the FEN and
// leaves the previous position.
TEST_F(PositionCommand, CastlingFieldsOfChess960) {
  EngineContext& c = ctx();
  struct Case {
    bool chess960;
    const char* fen;
    const char* reply;  // after "info string position refused: ", or "" when taken
    u8 castling;
    const char* rooks;  // white short, black short, white long, black long, as taken
  } cases[] = {
      {true, "rk4r1/8/8/8/8/8/8/RK4R1 w GAga - 0 1", "", 15, "g1g8a1a8"},
      {false, "rk4r1/8/8/8/8/8/8/RK4R1 w GAga - 0 1", "", 15, "g1g8a1a8"},
      {true, "rk4r1/8/8/8/8/8/8/RK4R1 w KQkq - 0 1", "", 15, "g1g8a1a8"},
      {false, "rk4r1/8/8/8/8/8/8/RK4R1 w KQkq - 0 1", "", 0, "h1h8a1a8"},  // standard squares only
      {true, "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "", 15, "h1h8a1a8"},
      {true, "4k3/8/8/8/8/8/8/4K1RR w G - 0 1", "", WhiteShort, "g1h8a1a8"},  // the inner rook
      {true, "4k3/8/8/8/8/8/8/4K1RR w K - 0 1", "", WhiteShort, "h1h8a1a8"},
      {false, "4k3/8/8/8/8/8/8/RR2K3 w B - 0 1", "", WhiteLong, "h1h8b1a8"},
      {true, "rk4r1/8/8/8/8/8/8/RK4R1 w Fa - 0 1", "castling right without a rook on its file", 0, ""},
      {false, "rk4r1/8/8/8/8/8/8/RK4R1 w Ba - 0 1", "castling right without a rook on its file", 0, ""},
      {true, "1k6/8/8/8/8/8/8/1K5R w k - 0 1", "castling right without a rook on its file", 0, ""},
      {true, "rk4r1/8/8/8/8/8/1K6/R5R1 w A - 0 1", "castling right without its king on the back rank", 0, ""},
      {false, "rk4r1/8/8/8/8/8/1K6/R5R1 w G - 0 1", "castling right without its king on the back rank", 0, ""},
      {true, "4k3/8/8/8/8/8/8/4K1RR w GH - 0 1", "castling rights name two rooks of one wing", 0, ""},
  };
  for (const Case& k : cases) {
    c.chess960 = k.chess960;
    run("position startpos moves e2e4");
    const Key before = c.state->key;
    const std::string printed = run(std::string("position fen ") + k.fen);
    if (*k.reply) {
      EXPECT_EQ(printed, std::string("info string position refused: ") + k.reply + "\n") << k.fen;
      EXPECT_EQ(c.state->key, before) << k.fen;
      continue;
    }
    EXPECT_EQ(printed, "") << k.fen;
    EXPECT_EQ(c.state->castling, k.castling) << k.fen;
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(c.castlingSquares.rook[i], makeSquare(k.rooks[2 * i] - 'a', k.rooks[2 * i + 1] - '1')) << k.fen;
    EXPECT_TRUE(positionIsConsistent()) << k.fen;
  }
  // Back to the start position: the standard squares again.
  run("position startpos");
  EXPECT_EQ(c.castlingSquares, StandardCastling);
  c.chess960 = false;
}

TEST_F(PositionCommand, ALongGameKeepsTheKeysRepetitionNeeds) {
  EngineContext& c = ctx();
  // 3000 reversible plies: more than the key history holds, and more than rule50 can count.
  const Key start = keyOf(StartFen);
  std::string line = "position startpos moves";
  for (int i = 0; i < 750; ++i) line += " g1f3 g8f6 f3g1 f6g8";
  EXPECT_EQ(run(line), "");
  EXPECT_EQ(c.state->key, start);
  EXPECT_TRUE(positionIsConsistent());
  // The counter saturates where a whole search on top of it cannot wrap it.
  EXPECT_EQ(c.state->rule50, 255 - MaxPly);
  EXPECT_EQ(c.historyIndex, c.state->rule50);
  EXPECT_TRUE(fiftyMoveDraw(c));
  EXPECT_TRUE(isRepetition(c));

  // A capture at the end leaves a single key.
  line = "position startpos moves";
  for (int i = 0; i < 600; ++i) line += " b1c3 b8c6 c3b1 c6b8";
  line += " e2e4 d7d5 e4d5";
  run(line);
  EXPECT_EQ(c.state->rule50, 0);
  EXPECT_EQ(c.historyIndex, 0);
  EXPECT_EQ(c.keyHistory[0], c.state->key);
  EXPECT_EQ(text(Move(c.ownLastMove)), "d7d5");
}

}  // namespace
