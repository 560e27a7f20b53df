// Attack tables: slider look-ups against a slow ray walk, geometry tables, masks and slices.
#include <gtest/gtest.h>

#include <random>

#include "tests/test_context.h"

namespace {

// Checks the attack, geometry and scoring tables of the test context against slow references and
// values written out by hand. walkRays is the reference for the slider look-ups, first on every
// subset of each mask and then on random boards. The between and line tables are worked out again
// from steps and coordinates. The remaining tests compare table layout, board totals and single
// entries with constants.
constexpr int RookSteps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
constexpr int BishopSteps[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};

// File and rank are tested apart because a bare square number would run on from the h-file into
// the next rank.
bool onBoard(int file, int rank) { return file >= 0 && file < 8 && rank >= 0 && rank < 8; }

// Reference: walks each ray square by square up to and including the first occupied square.
Bitboard walkRays(Square s, Bitboard occ, const int (*steps)[2]) {
  Bitboard result = 0;
  for (int d = 0; d < 4; ++d) {
    // Each step is a file change and a rank change. The walk begins one step away from s, so s is
    // never in the result, even when occ contains it.
    for (int f = fileOf(s) + steps[d][0], r = rankOf(s) + steps[d][1]; onBoard(f, r);
         f += steps[d][0], r += steps[d][1]) {
      result |= squareBit(makeSquare(f, r));
      if (occ & squareBit(makeSquare(f, r))) break;
    }
  }
  return result;
}

Bitboard squares(std::initializer_list<const char*> names) {
  Bitboard b = 0;
  for (const char* n : names) b |= squareBit(makeSquare(n[0] - 'a', n[1] - '1'));
  return b;
}

Square sq(const char* name) { return makeSquare(name[0] - 'a', name[1] - '1'); }

TEST(SliderAttacks, EverySubsetOfEveryMaskMatchesRayWalk) {
  EngineContext& c = makeTestContext();
  for (Square s = 0; s < 64; ++s) {
    for (int rook = 0; rook < 2; ++rook) {
      Bitboard mask = rook ? c.rookMask[s] : c.bishopMask[s];
      Bitboard subset = 0;
      // The empty subset is both the first one tested and the sign that all have been seen, so the
      // test has to stand at the end of the loop.
      do {
        Bitboard expected = walkRays(s, subset, rook ? RookSteps : BishopSteps);
        Bitboard got = rook ? rookAttacks(c, s, subset) : bishopAttacks(c, s, subset);
        ASSERT_EQ(got, expected) << (rook ? "rook" : "bishop") << " square " << s << " subset " << subset;
        // Subtracting the mask and masking again counts through its subsets in rising order. For
        // mask 1010 in binary the sequence is 0000, 0010, 1000, 1010 and then 0000 again. A mask
        // of 12 bits gives 4096 rounds.
        subset = (subset - mask) & mask;
      } while (subset);
    }
  }
}

TEST(SliderAttacks, RandomOccupanciesMatchRayWalk) {
  EngineContext& c = makeTestContext();
  // The fixed seed gives the same boards on every run, so a failure can be repeated.
  std::mt19937_64 random(12345);
  for (Square s = 0; s < 64; ++s) {
    for (int i = 0; i < 300; ++i) {
      // Sparse and dense boards, with bits on edges and on the square itself.
      Bitboard occ = i % 3 == 0 ? random() : i % 3 == 1 ? random() & random() : random() & random() & random();
      // These boards also have men outside the slider's mask, which the look-up must ignore. The
      // three densities average 32, 16 and 8 occupied squares.
      Bitboard bishop = walkRays(s, occ, BishopSteps), rook = walkRays(s, occ, RookSteps);
      ASSERT_EQ(bishopAttacks(c, s, occ), bishop) << s << " " << occ;
      ASSERT_EQ(rookAttacks(c, s, occ), rook) << s << " " << occ;
      ASSERT_EQ(queenAttacks(c, s, occ), bishop | rook) << s << " " << occ;
    }
  }
}

TEST(SliderAttacks, NamedCases) {
  EngineContext& c = makeTestContext();
  // These sets are written by hand, so they do not depend on walkRays being right.
  EXPECT_EQ(bishopAttacks(c, sq("a1"), 0), squares({"b2", "c3", "d4", "e5", "f6", "g7", "h8"}));
  EXPECT_EQ(rookAttacks(c, sq("a1"), 0),
            squares({"a2", "a3", "a4", "a5", "a6", "a7", "a8", "b1", "c1", "d1", "e1", "f1", "g1", "h1"}));
  EXPECT_EQ(bishopAttacks(c, sq("a1"), squares({"d4"})), squares({"b2", "c3", "d4"}));
  // Blockers of either colour are included; men behind them are not.
  EXPECT_EQ(rookAttacks(c, sq("d4"), squares({"d5", "d7", "b4", "h4", "d1"})),
            squares({"d5", "c4", "b4", "e4", "f4", "g4", "h4", "d3", "d2", "d1"}));
}

TEST(Geometry, BetweenAndLineAgreeWithRayWalk) {
  EngineContext& c = makeTestContext();
  const int (*allSteps[2])[2] = {RookSteps, BishopSteps};
  for (Square a = 0; a < 64; ++a) {
    // Squares that no ray from a reaches, and a itself, keep the empty set as their expected
    // value.
    Bitboard expectedLine[64] = {}, expectedBetween[64] = {};
    for (const auto* steps : allSteps) {
      for (int d = 0; d < 4; ++d) {
        Bitboard passed = 0;
        for (int f = fileOf(a) + steps[d][0], r = rankOf(a) + steps[d][1]; onBoard(f, r);
             f += steps[d][0], r += steps[d][1]) {
          Square b = makeSquare(f, r);
          // The set is stored before b joins it, so neither end is included: from a1, b2 gets the
          // empty set and c3 gets b2 alone.
          expectedBetween[b] = passed;
          passed |= squareBit(b);
        }
      }
    }
    for (Square b = 0; b < 64; ++b) {
      int df = fileOf(b) - fileOf(a), dr = rankOf(b) - rankOf(a);
      // Without a != b both differences would be zero, and the product test below would accept
      // every square.
      bool aligned = a != b && (df == 0 || dr == 0 || df == dr || df == -dr);
      // Comparing cross products avoids a division by zero on files and ranks. For c3 and e5 both
      // differences are 2: a1 gives -4 on both sides and belongs to the line, while d5 gives 4
      // against 2 and does not. The line therefore runs past both ends to the edges of the board.
      if (aligned) {
        // Every square x with a, b, x collinear, except a and b.
        for (Square x = 0; x < 64; ++x)
          if (x != a && x != b && df * (rankOf(x) - rankOf(a)) == dr * (fileOf(x) - fileOf(a)))
            expectedLine[b] |= squareBit(x);
      }
      ASSERT_EQ(c.between[a][b], expectedBetween[b]) << a << " " << b;
      ASSERT_EQ(c.line[a][b], expectedLine[b]) << a << " " << b;
    }
  }
  EXPECT_EQ(c.between[sq("a1")][sq("h8")], squares({"b2", "c3", "d4", "e5", "f6", "g7"}));
  // Squares a knight's move apart share no line, so nothing lies between them.
  EXPECT_EQ(c.between[sq("a1")][sq("b3")], 0u);
  EXPECT_EQ(c.line[sq("c3")][sq("e5")], squares({"a1", "b2", "d4", "f6", "g7", "h8"}));
}

TEST(Geometry, MasksSlicesAndLeapers) {
  EngineContext& c = makeTestContext();
  // The masks leave out the last square of each ray, since a man there cannot shorten the attack.
  // From a1 that leaves six squares up the file and six along the rank; e4 has five on its file
  // and five on its rank.
  EXPECT_EQ(popCount(c.rookMask[sq("a1")]), 12);
  EXPECT_EQ(popCount(c.rookMask[sq("e4")]), 10);
  EXPECT_EQ(popCount(c.rookMask[sq("a4")]), 11);
  EXPECT_EQ(popCount(c.bishopMask[sq("a1")]), 6);
  EXPECT_EQ(popCount(c.bishopMask[sq("d4")]), 9);

  // The slices lie end to end, bishops first, each with 2 to the power of its mask's bit count
  // entries. Square 0 has 6 bishop bits, so the next slice starts at 64. The last bishop slice
  // ends at 5184 + 64 = 5248, where the rooks begin, and 4096 entries later comes 9344.
  const Bitboard* table = c.sliderTable;
  EXPECT_EQ(c.bishopSlice[0] - table, 0);
  EXPECT_EQ(c.bishopSlice[1] - table, 64);
  EXPECT_EQ(c.bishopSlice[63] - table, 5184);
  EXPECT_EQ(c.rookSlice[0] - table, 5248);
  EXPECT_EQ(c.rookSlice[1] - table, 9344);
  EXPECT_EQ(c.rookSlice[63] - table, 103552);
  for (Square s = 0; s < 64; ++s) {
    // A 64-bit value shifted right by this amount keeps as many bits as the mask has: 12 mask bits
    // mean a shift of 52.
    EXPECT_EQ(bishopShifts[s], 64 - popCount(c.bishopMask[s])) << s;
    EXPECT_EQ(rookShifts[s], 64 - popCount(c.rookMask[s])) << s;
  }

  // Totals over the board, known from chess geometry: no attack wraps round an edge.
  int king = 0, knight = 0, whitePawn = 0, blackPawn = 0;
  for (Square s = 0; s < 64; ++s) {
    king += popCount(c.kingAttacks[s]);
    knight += popCount(c.knightAttacks[s]);
    whitePawn += popCount(c.pawnAttacks[White][s]);
    blackPawn += popCount(c.pawnAttacks[Black][s]);
  }
  // Four corners with 3 moves, 24 other edge squares with 5 and 36 inner squares with 8 make 12 +
  // 120 + 288.
  EXPECT_EQ(king, 420);
  EXPECT_EQ(knight, 336);
  // Each rank gives 6 * 2 + 2 * 1 = 14 attacks, and seven ranks give 98. The pawn tables are thus
  // filled for a side's own first rank too, where no pawn can stand.
  EXPECT_EQ(whitePawn, 98);
  EXPECT_EQ(blackPawn, 98);
  EXPECT_EQ(c.pawnAttacks[White][sq("a2")], squares({"b3"}));
  EXPECT_EQ(c.pawnAttacks[Black][sq("h7")], squares({"g6"}));
}

TEST(Geometry, EvaluationMasks) {
  EngineContext& c = makeTestContext();
  // One bit in each byte, so a left shift by n gives the file n places to the right.
  const Bitboard FileA = 0x0101010101010101ull;
  struct Case {
    const char* name;
    Bitboard got, expected;
  } cases[] = {
      {"sameFile e4", c.sameFile[sq("e4")], (FileA << 4) & ~squareBit(sq("e4"))},
      {"sameDiagonal c1", c.sameDiagonal[sq("c1")], squares({"d2", "e3", "f4", "g5", "h6"})},
      {"sameAntiDiagonal c1", c.sameAntiDiagonal[sq("c1")], squares({"b2", "a3"})},
      {"distance2 a1", c.distance2[sq("a1")], squares({"b1", "c1", "a2", "b2", "c2", "a3", "b3", "c3"})},
      {"oneUp h8", c.oneUp[sq("h8")], 0},
      {"oneDown e4", c.oneDown[sq("e4")], squares({"e3"})},
      {"fileUp e6", c.fileUp[sq("e6")], squares({"e7", "e8"})},
      {"fileDown e2", c.fileDown[sq("e2")], squares({"e1"})},
      {"adjacentUp a6", c.adjacentUp[sq("a6")], squares({"b6", "b7", "b8"})},
      {"adjacentDown h2", c.adjacentDown[sq("h2")], squares({"g2", "g1"})},
      {"knightTwoMoves a1", c.knightTwoMoves[sq("a1")],
       squares({"a1", "c1", "e1", "d2", "a3", "e3", "b4", "d4", "a5", "c5"})},
      {"adjacentFiles a", c.adjacentFiles[0], FileA << 1},
      {"adjacentFiles d", c.adjacentFiles[3], FileA << 2 | FileA << 4},
      {"ranksAbove 6", c.ranksAbove[6], 0xffull << 56},
      {"ranksAbove 7", c.ranksAbove[7], 0},
      {"ranksBelow 0", c.ranksBelow[0], 0},
      {"ranksBelow 2", c.ranksBelow[2], 0xffffull},
      {"filesLeft c", c.filesLeft[2], FileA | FileA << 1},
      {"filesRight g", c.filesRight[6], FileA << 7},
      {"filesLeft a", c.filesLeft[0], 0},
      {"rankNeighbours a3", c.rankNeighbours[sq("a3")], squares({"b3"})},
      {"rankNeighbours e4", c.rankNeighbours[sq("e4")], squares({"d4", "f4"})},
      {"bishopShadow white f6", c.bishopShadow[White][sq("f6")], squares({"e7", "e8", "g7", "g8", "d8", "h8"})},
      {"bishopShadow black c3", c.bishopShadow[Black][sq("c3")], squares({"b2", "b1", "a1", "d2", "d1", "e1"})},
  };
  // The rows sit mostly at edges and corners, where a mask could wrap or lose squares.
  // knightTwoMoves holds the squares reached after exactly two moves, so a1 itself is in its set
  // while b3 and c2 are not.
  for (const Case& k : cases) EXPECT_EQ(k.got, k.expected) << k.name;
}

TEST(Tables, LogarithmFenLettersAndCaptureScores) {
  EngineContext& c = makeTestContext();
  const int logs[16] = {0, 6, 11, 13, 16, 17, 19, 20, 21, 23, 23, 24, 25, 26, 27, 27};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(c.logTable[i], logs[i]) << i;

  int letters = 0;
  // Going through all 256 byte values also catches an entry set for a character that is no piece
  // letter.
  for (int ch = 0; ch < 256; ++ch) letters += c.fenLetters[ch] != 0;
  EXPECT_EQ(letters, 12);
  // The letter cannot tell the colour of the bishop's square; the table gives the light kind.
  EXPECT_EQ(c.fenLetters[u8('b')], BlackLightBishop);
  EXPECT_EQ(c.fenLetters[u8('K')], WhiteKing);

  struct Case {
    int mover, victim, priority;
  } cases[] = {
      {WhitePawn, BlackQueen, 29},   {WhiteKing, BlackQueen, 30},      {WhiteQueen, BlackPawn, 1},
      {WhiteQueen, BlackQueen, 25},  {WhiteKnight, BlackKnight, 13},   {WhiteRook, BlackQueen, 26},
      {WhiteKnight, BlackQueen, 28}, {BlackDarkBishop, WhiteLightBishop, 12}, {BlackRook, WhiteRook, 20},
      {WhiteKing, NoPiece, 0},       {BlackPawn, 1, 0},
  };
  // The priority fills the top 6 bits, and full equality also requires the lower 26 to be zero.
  // The victim weighs more than the mover: a pawn taking a queen has 29 and a queen taking a queen
  // 25, but a queen taking a pawn only 1.
  for (const Case& k : cases)
    EXPECT_EQ(c.captureScore[k.mover][k.victim], u32(k.priority) << 26) << k.mover << " x " << k.victim;
}

}  // namespace
