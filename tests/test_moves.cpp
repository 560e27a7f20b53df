// Make/unmake, generators, validation, the check test, static exchange and the board sets.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tests/move_test_helpers.h"

namespace {

using Texts = std::vector<std::string>;

Key keyOfFen(const char* fen) {
  setupFromFen(fen);
  return ctx().state->key;
}

constexpr u32 priority(int p) { return u32(p) << 26; }

// ---- Make and unmake ----

TEST(MakeMove, EnPassantSquareOnlyWhenAPawnCanTake) {
  EngineContext& c = makeTestContext();
  const Key noEp = keyOfFen("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
  setupFromFen(StartFen);
  playMoves({"e2e4"});
  EXPECT_EQ(c.state->epSquare, 0);
  EXPECT_EQ(c.state->key, noEp);

  setupFromFen(StartFen);
  playMoves({"e2e4", "d7d5", "e4e5", "f7f5"});
  EXPECT_EQ(c.state->epSquare, squareAt("f6"));
  const Key withEp = c.state->key;
  const Key withoutEp = keyOfFen("rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq - 0 3");
  EXPECT_EQ(withEp, withoutEp ^ c.epFileKeys[5]);

  setupFromFen(StartFen);
  playMoves({"e2e4", "d7d5", "e4e5", "f7f5", "g1f3"});
  EXPECT_EQ(c.state->epSquare, 0);
  EXPECT_EQ(c.state->key, keyOfFen("rnbqkbnr/ppp1p1pp/8/3pPp2/8/5N2/PPPP1PPP/RNBQKB1R b KQkq - 1 3"));
}

TEST(MakeMove, CastlingRightsAndReversiblePlies) {
  EngineContext& c = makeTestContext();
  // A rook taken at home loses that right although its own king and rook never moved.
  setupFromFen("r3k2r/8/8/8/8/8/8/4K2R w Kkq - 0 1");
  playMoves({"h1h8"});
  EXPECT_EQ(c.state->castling, BlackLong);
  EXPECT_EQ(c.state->captured, BlackRook);
  EXPECT_EQ(c.state->rule50, 0);

  setupFromFen("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
  playMoves({"a1b1"});
  EXPECT_EQ(c.state->rule50, 1);
  EXPECT_EQ(c.state->castling, WhiteShort | BlackShort | BlackLong);
  playMoves({"e8c8"});  // castling resets the count and moves the rook
  EXPECT_EQ(c.state->rule50, 0);
  EXPECT_EQ(c.board[squareAt("d8")], BlackRook);
  EXPECT_EQ(c.board[squareAt("a8")], NoPiece);
  EXPECT_EQ(c.state->castling, WhiteShort);
  playMoves({"e1f1"});
  EXPECT_EQ(c.state->rule50, 1);
  EXPECT_EQ(c.state->castling, 0);
  EXPECT_TRUE(positionIsConsistent());
}

TEST(MakeMove, PromotionBeyondTheTableSetsAndCaptureClearsTheFlag) {
  EngineContext& c = makeTestContext();
  // White promotes on a8 (light) with a light bishop on f1 already; black takes it back.
  setupFromFen("1r2k3/P7/8/8/8/8/8/4KB2 w - - 0 1");
  ASSERT_FALSE(c.state->materialIndex & MaterialOutOfTable);
  playMoves({"a7a8b"});
  EXPECT_EQ(c.board[squareAt("a8")], WhiteLightBishop);
  EXPECT_TRUE(c.state->materialIndex & MaterialOutOfTable);
  EXPECT_EQ(c.state->materialIndex, computeStateFromScratch().materialIndex);
  playMoves({"b8a8"});
  EXPECT_FALSE(c.state->materialIndex & MaterialOutOfTable);
  EXPECT_EQ(c.state->materialIndex, computeStateFromScratch().materialIndex);
}

TEST(MakeMove, NodeCounterAndHistory) {
  EngineContext& c = makeTestContext();
  setupFromFen(StartFen);
  const u64 nodes = c.nodes;
  playMoves({"g1f3", "g8f6"});
  EXPECT_EQ(c.nodes, nodes + 2);
  EXPECT_EQ(c.historyIndex, 2);
  EXPECT_EQ(c.keyHistory[2], c.state->key);
  EXPECT_EQ(c.state->lastMove, moveFromText("g8f6"));
  EXPECT_EQ(c.state->moved, BlackKnight);
}

// ---- Generators ----

TEST(Generators, CapturesOntoTargets) {
  EngineContext& c = setUp("rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2");
  c.state->targets = c.pieces[Black];
  ScoredMove list[MaxMoves];
  EXPECT_EQ(sortedText(movesOf(list, generateCaptures<White>(list))), Texts{"e4d5"});
  EXPECT_EQ(u32(list[0]) & 0xffff0000u, priority(5));  // pawn takes pawn

  // Targets narrowed to the queen: only captures of it.
  setUp("4k3/8/8/2q1p3/3P4/8/8/4K3 w - - 0 1");
  c.state->targets = c.pieces[BlackQueen];
  EXPECT_EQ(sortedText(movesOf(list, generateCaptures<White>(list))), Texts{"d4c5"});
  EXPECT_EQ(u32(list[0]) & 0xffff0000u, priority(29));  // pawn takes queen
}

TEST(Generators, PromotionsInTheCaptureList) {
  struct Case { const char* fen; Texts captures; };
  const Case cases[] = {
      {"8/P7/1k6/8/8/8/8/4K3 w - - 0 1", {"a7a8q", "a7a8n"}},  // the knight would check b6
      {"7k/P7/8/8/8/8/8/4K3 w - - 0 1", {"a7a8q"}},
      {"1r5k/P7/8/8/8/8/8/4K3 w - - 0 1", {"a7a8q", "a7b8q"}},
      {"4K3/8/8/8/8/8/p6k/1R6 b - - 0 1", {"a2a1q", "a2b1q"}},
      {"8/8/8/8/8/8/p2K3k/1R6 b - - 0 1", {"a2a1q", "a2b1q", "a2b1n"}},
  };
  EngineContext& c = makeTestContext();
  for (const Case& k : cases) {
    setUp(k.fen);
    c.state->targets = c.pieces[c.state->sideToMove ^ 1];
    ScoredMove list[MaxMoves];
    ScoredMove* end = c.state->sideToMove == White ? generateCaptures<White>(list) : generateCaptures<Black>(list);
    Texts got;
    for (Move m : movesOf(list, end)) got.push_back(moveToString(m));
    EXPECT_EQ(got, k.captures) << k.fen;
  }
  // Promotion scores: quiet queen 25, quiet knight 13, queen taking a rook 28.
  setUp("1r6/P7/1k6/8/8/8/8/4K3 w - - 0 1");
  c.state->targets = c.pieces[Black];
  ScoredMove list[MaxMoves];
  ScoredMove* end = generateCaptures<White>(list);
  ASSERT_EQ(end - list, 3);
  EXPECT_EQ(u32(list[0]) & 0xffff0000u, priority(25));
  EXPECT_EQ(u32(list[1]) & 0xffff0000u, priority(13));
  EXPECT_EQ(u32(list[2]) & 0xffff0000u, priority(28));
}

TEST(Generators, TacticalListHasEveryPromotionWithTheBishopOfTheSquare) {
  EngineContext& c = setUp("1n5k/P7/8/8/8/8/8/4K3 w - - 0 1");
  c.state->targets = c.pieces[Black];
  ScoredMove list[MaxMoves];
  const auto moves = movesOf(list, generateTactical<White>(list));
  const std::vector<Move> expected = {
      moveFromText("a7a8", KindPromoQueen), moveFromText("a7a8", KindPromoKnight),
      moveFromText("a7a8", KindPromoRook),  moveFromText("a7a8", KindPromoLightBishop),
      moveFromText("a7b8", KindPromoQueen), moveFromText("a7b8", KindPromoKnight),
      moveFromText("a7b8", KindPromoRook),  moveFromText("a7b8", KindPromoDarkBishop)};
  EXPECT_EQ(moves, expected);
}

TEST(Generators, CastlingNeedsSafeTransitSquares) {
  struct Case { const char* fen; bool shortCastle, longCastle; };
  const Case cases[] = {
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", true, true},
      {"r3k2r/8/8/8/8/8/5r2/R3K2R w KQkq - 0 1", false, true},  // f1 attacked, no check
      {"r3k2r/8/8/8/8/8/3r4/R3K2R w KQkq - 0 1", true, false},  // d1 attacked
      {"r3k2r/8/8/8/8/8/1r6/R3K2R w KQkq - 0 1", true, true},   // b1 attacked: the king avoids it
      {"r3k2r/8/8/8/8/8/8/RN2K1NR w KQkq - 0 1", false, false}, // occupied
      {"r3k2r/8/8/8/8/8/8/R3K2R w - - 0 1", false, false},
      {"4k3/8/8/8/8/8/8/4K3 w KQ - 0 1", false, false},  // rights without the rooks
  };
  EngineContext& c = makeTestContext();
  for (const Case& k : cases) {
    setUp(k.fen);
    ScoredMove list[MaxMoves];
    const auto moves = movesOf(list, generateQuiets<White>(list));
    std::set<Move> set(moves.begin(), moves.end());
    EXPECT_EQ(set.count(0x1106), k.shortCastle ? 1u : 0u) << k.fen;
    EXPECT_EQ(set.count(0x1102), k.longCastle ? 1u : 0u) << k.fen;
  }
  // Never out of check.
  setUp("r3k2r/8/8/8/8/8/4r3/R3K2R w KQkq - 0 1");
  c.state->targets = AllSquares;
  ScoredMove list[MaxMoves];
  for (Move m : movesOf(list, generateEvasions<White>(list))) EXPECT_NE(moveKind(m), KindCastling);
}

TEST(Generators, Evasions) {
  struct Case { const char* fen; Bitboard targets; Texts moves; };
  EngineContext& c = makeTestContext();
  const Case cases[] = {
      // Double check: the king alone moves.
      {"4k3/8/8/8/8/8/7n/4rK2 w - - 0 1", AllSquares, {"f1e1", "f1f2", "f1g2"}},
      // Rook check along the eighth rank: all four promotions by push and by capture.
      {"r6K/1P6/8/8/8/8/8/7k w - - 0 1", AllSquares,
       {"b7a8b", "b7a8n", "b7a8q", "b7a8r", "b7b8b", "b7b8n", "b7b8q", "b7b8r", "h8g7", "h8h7"}},
      // Restricted targets: only moves onto them.
      {"r6K/1P6/8/8/8/8/8/7k w - - 0 1", 0, {}},
      {"r6K/1P6/8/8/8/8/8/7k w - - 0 1", squareBit(squareAt("a8")),
       {"b7a8b", "b7a8n", "b7a8q", "b7a8r"}},
      // The king does not retreat along the checking line; a double step blocks only when
      // the target set is unrestricted.
      {"4k3/8/8/b7/8/8/1P6/4K3 w - - 0 1", AllSquares, {"b2b4", "e1d1", "e1e2", "e1f1", "e1f2"}},
      {"4k3/8/8/b7/8/8/1P6/4K3 w - - 0 1", ~squareBit(squareAt("h8")), {"e1d1", "e1e2", "e1f1", "e1f2"}},
      {"4k3/8/8/8/4q3/8/3P4/4K3 w - - 0 1", AllSquares, {"e1d1", "e1f1", "e1f2"}},
      {"4k3/8/8/8/7q/8/6P1/4K3 w - - 0 1", AllSquares, {"e1d1", "e1d2", "e1e2", "e1f1", "g2g3"}},
      {"4k3/8/8/8/7q/8/6P1/4K3 w - - 0 1", ~squareBit(squareAt("g3")), {"e1d1", "e1d2", "e1e2", "e1f1"}},
      // En passant takes the checking pawn.
      {"8/8/8/2k5/2pP4/8/B7/4K3 b - d3 0 1", AllSquares,
       {"c4d3", "c5b4", "c5b5", "c5b6", "c5c6", "c5d4", "c5d5", "c5d6"}},
  };
  for (const Case& k : cases) {
    setUp(k.fen);
    c.state->targets = k.targets;
    ScoredMove list[MaxMoves];
    ScoredMove* end = c.state->sideToMove == White ? generateEvasions<White>(list) : generateEvasions<Black>(list);
    EXPECT_EQ(sortedText(movesOf(list, end)), k.moves) << k.fen;
  }
}

TEST(Generators, QuietsScoredByHistory) {
  EngineContext& c = setUp(StartFen);
  c.history[WhiteKnight][squareAt("f3")] = 0x0402;  // 4 successes in 2 tries
  c.history[WhiteKnight][squareAt("h3")] = 0;       // never tried: 0, not a division by zero
  ScoredMove list[MaxMoves];
  ScoredMove* end = generateQuiets<White>(list);
  EXPECT_EQ(end - list, 20);
  int scoreF3 = -1, scoreH3 = -1;
  for (ScoredMove* p = list; p < end; ++p) {
    if (scoredMoveOf(*p) == moveFromText("g1f3")) scoreF3 = *p >> 16;
    if (scoredMoveOf(*p) == moveFromText("g1h3")) scoreH3 = *p >> 16;
  }
  EXPECT_EQ(scoreF3, 512);
  EXPECT_EQ(scoreH3, 0);
  // Double step before the single step of the same pawn.
  EXPECT_EQ(scoredMoveOf(list[0]), moveFromText("a2a4"));
  EXPECT_EQ(scoredMoveOf(list[1]), moveFromText("a2a3"));
  std::memset(c.history, 0, sizeof c.history);
}

// The score is computed by a multiplication; it must equal the division for every entry.
TEST(Generators, HistoryScoreOfEveryEntryIsTheQuotient) {
  for (u32 entry = 0; entry <= 0xffff; ++entry) {
    const u32 tries = entry & 0xff;
    ASSERT_EQ(historyScore(u16(entry)), tries ? (entry & 0xff00) / tries : 0u) << entry;
  }
}

TEST(Generators, GoodQuietsByGainThreshold) {
  EngineContext& c = setUp(StartFen);
  ScoredMove list[MaxMoves];
  c.state->gainThreshold = 0;
  EXPECT_EQ(generateGoodQuiets<White>(list) - list, 20);  // every gain is 0
  c.state->gainThreshold = 3;
  const Move nf3 = moveFromText("g1f3");
  c.moveGain[WhiteKnight][nf3 & 0xfff] = 5;
  ScoredMove* end = generateGoodQuiets<White>(list);
  ASSERT_EQ(end - list, 1);
  EXPECT_EQ(list[0], withScore(nf3, 5 + 0x4000));
  c.moveGain[WhiteKnight][nf3 & 0xfff] = 0;
}

// Quiet checks are exactly the legal quiet moves (no castling, promotion or e.p.) that check.
TEST(Generators, QuietChecksAreTheCheckingQuietMoves) {
  const char* fens[] = {
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
      "4k3/8/8/8/4N3/8/8/R3KB1R w KQ - 0 1",
      "8/1k6/8/8/1B2N3/8/8/1R2K2Q w - - 0 1",       // bishop and knight uncover rook and queen
      "8/8/4k3/8/4P3/8/8/4R1K1 w - - 0 1",          // a pawn on the line does not uncover it
      "3k4/8/8/8/8/8/3KP3/3R4 w - - 0 1",           // the king uncovers the rook
      "r3k3/8/8/8/8/8/1n6/4K3 b - - 0 1",
  };
  EngineContext& c = makeTestContext();
  for (const char* fen : fens) {
    setUp(fen);
    const bool white = c.state->sideToMove == White;
    std::set<std::string> expected;
    for (Move m : legalMoves()) {
      if (c.board[moveTo(m)] != NoPiece || moveKind(m) != KindNormal) continue;
      if (white) makeMove<White>(m); else makeMove<Black>(m);
      if (inCheck()) expected.insert(moveToString(m));
      if (white) unmakeMove<White>(m); else unmakeMove<Black>(m);
    }
    fillBoardSets();
    c.state->targets = c.pieces[white ? Black : White];
    ScoredMove list[MaxMoves];
    ScoredMove* end = white ? generateQuietChecks<White>(list) : generateQuietChecks<Black>(list);
    std::set<std::string> got;
    std::vector<Move> generated = movesOf(list, end);
    for (Move m : generated)
      if (white ? isLegal<White>(m) : isLegal<Black>(m)) got.insert(moveToString(m));
    EXPECT_EQ(got, expected) << fen;
    EXPECT_EQ(std::set<Move>(generated.begin(), generated.end()).size(), generated.size()) << fen << ": duplicates";
  }
}

// Set-up text may lack a king: the move code must stay inside its tables all the same.
TEST(Generators, PositionsWithoutKings) {
  struct Case { const char* fen; size_t moves; };
  const Case cases[] = {
      {"8/8/8/8/8/8/8/8 w - - 0 1", 0},
      {"8/8/8/8/8/8/4P3/8 w - - 0 1", 2},
      {"7q/8/8/8/8/8/4P3/4K3 b - - 0 1", 21},
      {"6k1/8/8/8/8/8/8/Q7 w - - 0 1", 21},
  };
  for (const Case& k : cases) {
    setUp(k.fen);
    EXPECT_EQ(legalMoves().size(), k.moves) << k.fen;
    EXPECT_FALSE(inCheck()) << k.fen;
  }
}

TEST(Generators, LegalListOfTheLargestPositionFits) {
  setUp("R6R/3Q4/1Q4Q1/4Q3/2Q4Q/Q4Q2/pp1Q4/kBNN1KB1 w - - 0 1");
  EXPECT_EQ(legalMoves().size(), 218u);
  // Every legal move passes the pseudo-legality test, with its own kind only.
  for (Move m : legalMoves()) EXPECT_TRUE(isPseudoLegal<White>(m)) << moveToString(m);
}

// ---- Pseudo-legality of moves from outside ----

TEST(Validation, PseudoLegalMoves) {
  struct Case { const char* fen; const char* move; Move kind; bool expected; };
  const char* start = StartFen;
  const char* epPosition = "rnbqkbnr/ppp1p1pp/8/P2pPp1P/8/8/1PPP1PP1/RNBQKBNR w KQkq f6 0 1";
  const char* promotion = "1n2k3/P7/8/8/8/8/8/4K3 w - - 0 1";
  const char* castling = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1";
  const Case cases[] = {
      {start, "e2e4", KindNormal, true},
      {start, "e7e5", KindNormal, false},   // the other side's man
      {start, "d1d2", KindNormal, false},   // onto an own man
      {start, "f1c4", KindNormal, false},   // through the e2 pawn
      {start, "g1f3", KindNormal, true},
      {start, "g1f3", KindPromoQueen, false},
      {start, "g1f3", 0x3000, false},       // no such kind
      {start, "e2e4", 0xe000, false},
      {start, "a3a4", KindNormal, false},   // empty origin
      {start, "b1d2", KindNormal, false},
      {start, "a1a3", KindNormal, false},
      {"4k3/8/8/8/8/8/8/R3K2r w - - 0 1", "a1h1", KindNormal, false},  // through the king
      {"4k3/8/8/8/8/8/4q3/4K3 w - - 0 1", "e1d1", KindNormal, false},  // into check
      {"4k3/8/8/8/8/8/4q3/4K3 w - - 0 1", "e1e2", KindNormal, true},
      {"4k3/8/8/8/8/8/8/r3K3 w - - 0 1", "e1a1", KindNormal, false},   // a king's long step
      {"4k3/8/8/8/8/8/8/3RK3 w - - 0 1", "d1e2", KindNormal, false},   // a rook on a diagonal
      {"4k3/8/8/8/8/8/8/3BK3 w - - 0 1", "d1d5", KindNormal, false},   // a bishop on a file
      {"4k3/8/8/8/8/8/8/3QK3 w - - 0 1", "d1h5", KindNormal, true},
      {"4k3/8/8/8/8/8/8/3QK3 w - - 0 1", "d1e3", KindNormal, false},
      {"3k4/8/8/8/8/8/8/3QK3 w - - 0 1", "d1d8", KindNormal, false},   // takes the king
      // En passant: the recorded square, taken by a pawn that attacks it.
      {epPosition, "e5f6", KindEnPassant, true},
      {epPosition, "e5f6", KindNormal, false},
      {epPosition, "e5d6", KindEnPassant, false},
      {epPosition, "h5f6", KindEnPassant, false},  // the pawn does not attack the square
      {epPosition, "a5f6", KindEnPassant, false},
      {epPosition, "g1f3", KindEnPassant, false},
      {start, "e2e3", KindEnPassant, false},     // no e.p. square
      // Pawns push straight ahead and take diagonally forwards only.
      {"4k3/8/8/8/4P3/3p4/8/4K3 w - - 0 1", "e4e3", KindNormal, false},
      {"4k3/8/8/8/4P3/3p4/8/4K3 w - - 0 1", "e4d3", KindNormal, false},
      {"4k3/8/8/8/4P3/8/8/4K3 w - - 0 1", "e4f4", KindNormal, false},
      {"4k3/8/8/8/4P3/8/8/4K3 w - - 0 1", "e4e6", KindNormal, false},
      {"4k3/8/8/3p4/4P3/8/8/4K3 w - - 0 1", "e4d5", KindNormal, true},
      {"4k3/8/8/3p4/4P3/8/8/4K3 b - - 0 1", "d5e4", KindNormal, true},
      {"4k3/8/8/3p4/4P3/8/8/4K3 b - - 0 1", "d5d6", KindNormal, false},
      {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", "e2e4", KindNormal, true},
      {"4k3/8/8/8/8/4n3/4P3/4K3 w - - 0 1", "e2e4", KindNormal, false},
      {"4k3/8/8/8/8/4P3/8/4K3 w - - 0 1", "e3e5", KindNormal, false},
      {"4k3/8/8/8/8/8/4p3/K7 b - - 0 1", "e2e1", KindNormal, false},    // must promote
      {"4k3/8/8/8/8/8/4P3/K7 w - - 0 1", "e2e3", KindPromoQueen, false}, // cannot promote
      // Promotion kinds, with the bishop of the destination's colour.
      {promotion, "a7a8", KindPromoQueen, true},
      {promotion, "a7a8", KindPromoLightBishop, true},
      {promotion, "a7a8", KindPromoDarkBishop, false},
      {promotion, "a7b8", KindPromoDarkBishop, true},
      {promotion, "a7b8", KindPromoLightBishop, false},
      {promotion, "a7a8", KindNormal, false},
      {promotion, "a7a8", KindCastling, false},
      // Castling.
      {castling, "e1g1", KindCastling, true},
      {castling, "e1c1", KindCastling, true},
      {castling, "e1g1", KindNormal, false},
      {"r3k2r/8/8/8/8/8/8/R3K2R w Qkq - 0 1", "e1g1", KindCastling, false},
      {"r3k2r/8/8/8/8/8/5r2/R3K2R w KQkq - 0 1", "e1g1", KindCastling, false},
      {"r3k2r/8/8/8/8/8/8/RN2K2R w KQkq - 0 1", "e1c1", KindCastling, false},
      {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8c8", KindCastling, true},
      {castling, "a1c1", KindCastling, false},
      // Chess960 castling, as a table move met in this or another start position: the king
      // lands on g1 or c1, from wherever it starts, perhaps staying put.
      {"rk4r1/8/8/8/8/8/8/RK4R1 w GAga - 0 1", "b1c1", KindCastling, true},
      {"rk4r1/8/8/8/8/8/8/RK4R1 w GAga - 0 1", "b1g1", KindCastling, false},  // g1 seen from g8
      {"rk4r1/8/8/8/8/8/8/RK4R1 w GAga - 0 1", "e1g1", KindCastling, false},  // no king on e1
      {"1r4kr/8/8/8/8/8/8/1R4KR w HBhb - 0 1", "g1g1", KindCastling, true},
      {"1r4kr/8/8/8/8/8/8/1R4KR w HBhb - 0 1", "g1c1", KindCastling, true},
      {"1r4kr/8/8/8/8/8/8/1R4KR w Hhb - 0 1", "g1c1", KindCastling, false},   // no right
      {"1r4kr/8/8/8/8/8/8/1R2B1KR w HBhb - 0 1", "g1c1", KindCastling, false}, // e1 taken
      {"2k5/8/8/8/8/8/8/qRK5 w B - 0 1", "c1c1", KindCastling, false},         // b1 hid c1
      {"2k5/8/8/8/8/8/8/1RK5 w B - 0 1", "c1c1", KindCastling, true},
  };
  EngineContext& c = makeTestContext();
  for (const Case& k : cases) {
    setUp(k.fen);
    const Move m = moveFromText(k.move, k.kind);
    const bool got = c.state->sideToMove == White ? isPseudoLegal<White>(m) : isPseudoLegal<Black>(m);
    EXPECT_EQ(got, k.expected) << k.fen << " " << k.move << " kind " << std::hex << k.kind;
  }
}

TEST(Validation, LegalityOfPinsAndEnPassant) {
  struct Case { const char* fen; const char* move; Move kind; bool expected; };
  const Case cases[] = {
      {"4k3/8/8/8/4r3/8/4B3/4K3 w - - 0 1", "e2d3", KindNormal, false},  // pinned bishop
      {"4k3/8/8/8/8/2b5/3R4/4K3 w - - 0 1", "d2d5", KindNormal, false},
      {"4k3/8/8/8/4r3/8/4R3/4K3 w - - 0 1", "e2e4", KindNormal, true},    // along the pin
      {"4k3/8/8/8/4r3/8/4R3/4K3 w - - 0 1", "e2e3", KindNormal, true},
      {"8/8/8/8/k2Pp2Q/8/8/3K4 b - d3 0 1", "e4d3", KindEnPassant, false},  // rank exposure
      {"8/8/8/8/k2Pp3/8/8/3K4 b - d3 0 1", "e4d3", KindEnPassant, true},
      {"4k3/8/8/8/8/8/4q3/4K3 w - - 0 1", "e1e2", KindNormal, true},
      {"4k3/8/8/8/8/8/3q4/4K3 w - - 0 1", "e1e2", KindNormal, false},      // defended square
      {"4k3/4r3/8/8/8/8/8/3RK3 w - - 0 1", "d1d2", KindNormal, false},     // ignores the check
      {"4k3/4r3/8/8/8/8/3R4/4K3 w - - 0 1", "d2e2", KindNormal, true},     // blocks it
  };
  EngineContext& c = makeTestContext();
  for (const Case& k : cases) {
    setUp(k.fen);
    const Move m = moveFromText(k.move, k.kind);
    const bool got = c.state->sideToMove == White ? isLegal<White>(m) : isLegal<Black>(m);
    EXPECT_EQ(got, k.expected) << k.fen << " " << k.move;
  }
}

TEST(Validation, GivesCheck) {
  struct Case { const char* fen; const char* move; bool expected; };
  const Case cases[] = {
      {"1k6/8/8/8/8/8/1B6/1R2K3 w - - 0 1", "b2c3", true},   // bishop uncovers the rook
      {"1k6/8/8/8/8/8/1B6/1R2K3 w - - 0 1", "b2a3", true},
      {"1k6/8/8/8/8/1N6/8/1R2K3 w - - 0 1", "b3c5", true},
      {"4k3/8/8/8/8/8/4P3/4R1K1 w - - 0 1", "e2e4", false},  // stays on the line
      {"4k3/8/8/8/8/8/4K3/4R3 w - - 0 1", "e2d2", true},     // the king uncovers the rook
      {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", "e1d1", false},      // a king gives no check itself
      {"3k4/8/8/8/8/8/8/4K1N1 w - - 0 1", "g1f3", false},
      {"3k4/8/8/8/8/8/8/4K1N1 w - - 0 1", "g1e2", false},
      {"3k4/8/8/8/4N3/8/8/4K3 w - - 0 1", "e4c6", true},
      {"3k4/8/8/8/4N3/8/8/4K3 w - - 0 1", "e4f6", false},
      {"3k4/8/8/8/8/8/8/4K1B1 w - - 0 1", "g1a7", false},
      {"3k4/8/8/8/8/8/8/4KB2 w - - 0 1", "f1b5", false},
      {"3k4/8/8/8/8/8/8/4KB2 w - - 0 1", "f1g2", false},
      {"4k3/8/8/8/8/8/8/4KB2 w - - 0 1", "f1b5", true},
      {"3k4/8/8/8/8/8/8/R3K3 w - - 0 1", "a1d1", true},
      {"3k4/3p4/8/8/8/8/8/R3K3 w - - 0 1", "a1d1", false},  // blocked
      {"3k4/8/8/8/8/8/8/Q3K3 w - - 0 1", "a1a5", true},
      {"8/4P3/2k5/8/8/8/8/4K3 w - - 0 1", "e7e8q", false},
      {"1k6/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7e8q", true},  // along the last rank
      {"3k4/8/4P3/8/8/8/8/4K3 w - - 0 1", "e6e7", true},
      {"3k4/8/8/8/8/8/8/R3K3 w Q - 0 1", "e1c1", false},  // castling: not reported
      {"1r2k3/1b6/8/8/8/8/8/1K6 b - - 0 1", "b7c6", true},
      {"4k3/8/8/8/8/5p2/8/4K3 b - - 0 1", "f3f2", true},
  };
  EngineContext& c = makeTestContext();
  for (const Case& k : cases) {
    setUp(k.fen);
    Move m = moveFromText(k.move);
    if (std::string(k.move) == "e1c1") m = moveFromText(k.move, KindCastling);
    const bool got = c.state->sideToMove == White ? givesCheck<White>(m) : givesCheck<Black>(m);
    EXPECT_EQ(got, k.expected) << k.fen << " " << k.move;
  }
}

// ---- Static exchange ----

TEST(Exchange, SeeAtLeast) {
  struct Case { const char* fen; const char* move; Move kind; int threshold; bool expected; };
  const Case cases[] = {
      {"4k3/8/1n6/3q4/4P3/8/8/4K3 w - - 0 1", "e4d5", KindNormal, 0, true},    // pawn takes defended queen
      {"4k3/2p5/3p4/8/8/8/3Q4/4K3 w - - 0 1", "d2d6", KindNormal, 0, false},   // queen takes defended pawn
      {"4k3/2p5/3p4/8/8/8/3Q4/4K3 w - - 0 1", "d2d6", KindNormal, -900, true},
      {"4k3/8/3p4/8/8/8/3Q4/4K3 w - - 0 1", "d2d6", KindNormal, 0, true},      // undefended
      {"4k3/2p5/3p4/8/4N3/8/8/4K3 w - - 0 1", "e4d6", KindNormal, 0, false},   // knight takes defended pawn
      // Rook takes a rook defended by a queen only: the queen behind our rook decides.
      {"7k/q2r4/8/8/3R4/8/8/3QK3 w - - 0 1", "d4d7", KindNormal, 0, true},
      {"7k/q2r4/8/8/3R4/8/8/3QK3 w - - 0 1", "d4d7", KindNormal, 100, true},
      {"7k/q2r4/8/8/3R4/8/8/4K3 w - - 0 1", "d4d7", KindNormal, 100, false},
      // Their second rook behind the defender makes the knight too dear.
      {"7k/8/8/rr1n4/8/8/3R4/3R3K w - - 0 1", "d2d5", KindNormal, 0, false},
      {"7k/8/8/1r1n4/8/8/3R4/3R3K w - - 0 1", "d2d5", KindNormal, 0, true},
      {"4k3/3q4/8/8/8/3P4/2P5/4K3 b - - 0 1", "d7d3", KindNormal, 0, false},
      // Our pawn retakes and uncovers the bishop behind it, which outlasts their queen.
      {"k2q4/6p1/5n2/4P3/3B2N1/7P/8/1K6 w - - 0 1", "g4f6", KindNormal, 1, true},
      {"k2q4/6p1/5n2/4P3/6N1/7P/8/1K6 w - - 0 1", "g4f6", KindNormal, 1, false},
      {"4k3/8/2p5/8/4N3/8/8/4K3 w - - 0 1", "e4d6", KindNormal, 0, true},     // quiet, safe
      {"4k3/2p5/8/8/4N3/8/8/4K3 w - - 0 1", "e4d6", KindNormal, 0, false},    // quiet onto a pawn's square
      {"4k3/8/8/8/3p4/4K3/8/8 w - - 0 1", "e3d4", KindNormal, 0, true},       // the king
      {"8/8/8/8/k2Pp2Q/8/8/3K4 b - d3 0 1", "e4d3", KindEnPassant, 0, true},
      // A discovered check goes unexamined.
      {"4k3/8/8/2p5/8/8/4N3/4R1K1 w - - 0 1", "e2d4", KindNormal, 0, true},
      {"4k3/8/8/2p5/8/8/4N3/6K1 w - - 0 1", "e2d4", KindNormal, 0, false},
  };
  EngineContext& c = makeTestContext();
  for (const Case& k : cases) {
    setUp(k.fen);
    const Move m = moveFromText(k.move, k.kind);
    const bool got = c.state->sideToMove == White ? seeAtLeast<White>(m, k.threshold)
                                                  : seeAtLeast<Black>(m, k.threshold);
    EXPECT_EQ(got, k.expected) << k.fen << " " << k.move << " threshold " << k.threshold;
  }
  // A hanging minor may go anywhere: it is lost where it stands.
  setUp("4k3/2p5/8/3b4/4N3/8/8/4K3 w - - 0 1");
  EXPECT_TRUE(c.state->secondThreats & squareBit(squareAt("e4")));
  EXPECT_TRUE(seeAtLeast<White>(moveFromText("e4d6"), 0));
}

// ---- Board sets against a square-by-square reference ----

Bitboard walkAttacks(const EngineContext& c, Square s, int code) {
  static const int kingSteps[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
  static const int knightSteps[8][2] = {{1, 2}, {2, 1}, {-1, 2}, {-2, 1}, {1, -2}, {2, -1}, {-1, -2}, {-2, -1}};
  const int f = fileOf(s), r = rankOf(s);
  Bitboard a = 0;
  auto at = [&](int df, int dr) { return f + df >= 0 && f + df < 8 && r + dr >= 0 && r + dr < 8; };
  if (isPawnCode(code)) {
    const int dr = colorOf(code) == White ? 1 : -1;
    for (int df : {-1, 1})
      if (at(df, dr)) a |= squareBit(makeSquare(f + df, r + dr));
  } else if (code == WhiteKnight || code == BlackKnight || isKingCode(code)) {
    for (const auto& st : isKingCode(code) ? kingSteps : knightSteps)
      if (at(st[0], st[1])) a |= squareBit(makeSquare(f + st[0], r + st[1]));
  } else {
    const bool diagonal = isDiagonalSliderCode(code);
    const bool straight = code >= WhiteRook;
    for (int i = 0; i < 8; ++i) {
      if (i < 4 ? !straight : !diagonal) continue;
      for (int n = 1; at(kingSteps[i][0] * n, kingSteps[i][1] * n); ++n) {
        const Square t = makeSquare(f + kingSteps[i][0] * n, r + kingSteps[i][1] * n);
        a |= squareBit(t);
        if (c.board[t]) break;
      }
    }
  }
  return a;
}

TEST(BoardSets, AgreeWithARayWalk) {
  const char* fens[] = {
      StartFen,
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
      "8/8/8/8/k2Pp2Q/8/8/3K4 b - d3 0 1",
      "4k3/4r3/8/1b6/8/3P4/4N3/q1B1K2R w K - 0 1",
      "r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1",
  };
  EngineContext& c = makeTestContext();
  for (const char* fen : fens) {
    setUp(fen);
    Bitboard attacked[2] = {0, 0}, pawnAttacks[2] = {0, 0}, blockers[2] = {0, 0};
    for (Square s = 0; s < 64; ++s) {
      const int code = c.board[s];
      if (!code) continue;
      attacked[colorOf(code)] |= walkAttacks(c, s, code);
      if (isPawnCode(code)) pawnAttacks[colorOf(code)] |= walkAttacks(c, s, code);
    }
    // A lone man between a slider and the other king: the slider sees it and, with it gone,
    // the king.
    for (Square s = 0; s < 64; ++s) {
      const int code = c.board[s];
      if (!code || code < WhiteLightBishop || isKingCode(code)) continue;
      const Color side = colorOf(code);
      const Square king = lowestSquare(c.pieces[WhiteKing + (side ^ 1)]);
      if (walkAttacks(c, s, code) & squareBit(king)) continue;  // a check has nothing between
      for (Square b = 0; b < 64; ++b) {
        if (!c.board[b] || b == king || !(walkAttacks(c, s, code) & squareBit(b))) continue;
        const u8 saved = c.board[b];
        c.board[b] = NoPiece;
        const bool reaches = walkAttacks(c, s, code) & squareBit(king);
        c.board[b] = saved;
        if (reaches) blockers[side ^ 1] |= squareBit(b);
      }
    }
    const PlyState& st = *c.state;
    EXPECT_EQ(st.attackedByWhite, attacked[White]) << fen;
    EXPECT_EQ(st.attackedByBlack, attacked[Black]) << fen;
    EXPECT_EQ(st.whitePawnAttacks, pawnAttacks[White]) << fen;
    EXPECT_EQ(st.blackPawnAttacks, pawnAttacks[Black]) << fen;
    EXPECT_EQ(st.whiteKingBlockers, blockers[White]) << fen;
    EXPECT_EQ(st.blackKingBlockers, blockers[Black]) << fen;
    EXPECT_EQ(st.pinned, (blockers[White] & c.pieces[White]) | (blockers[Black] & c.pieces[Black])) << fen;
  }
}

}  // namespace
