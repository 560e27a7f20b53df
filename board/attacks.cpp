// Attack tables: leaper and geometry tables, evaluation masks, the slider table and its slices.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "board/position.h"

namespace {

// Fills the lookup tables that move generation and evaluation read from an EngineContext, and
// builds the slider attack table in memory the caller supplies. The square-pair geometry comes
// first, since the ray, mask, between and evaluation tables are derived from it. initBoardTables
// must therefore run before buildSliderTable, which reads the bishop and rook masks.
// buildSliderTable and setSliderPointers both take their layout from sliceOffsets, so the pointers
// stored in a context match the slices written to the table.
constexpr Bitboard FileA = 0x0101010101010101ull;
constexpr Bitboard FileH = FileA << 7;
constexpr Bitboard Rank1 = 0xffull;
constexpr Bitboard Rank8 = Rank1 << 56;
constexpr Bitboard BoardInterior = 0x007e7e7e7e7e7e00ull;

constexpr int sign(int x) { return (x > 0) - (x < 0); }
constexpr int absolute(int x) { return x < 0 ? -x : x; }

// Takes the table by reference so that sizeof covers the whole array; a decayed pointer would
// clear a few bytes.
template <typename Table> void clearTable(Table& table) { std::memset(&table, 0, sizeof table); }

void buildGeometry(EngineContext& c) {
  clearTable(c.sameFile), clearTable(c.sameRank), clearTable(c.sameDiagonal), clearTable(c.sameAntiDiagonal);
  clearTable(c.distance2), clearTable(c.kingAttacks), clearTable(c.knightAttacks), clearTable(c.pawnAttacks);
  clearTable(c.oneUp), clearTable(c.oneDown), clearTable(c.fileUp), clearTable(c.fileDown);
  clearTable(c.adjacentUp), clearTable(c.adjacentDown), clearTable(c.knightTwoMoves);
  clearTable(c.between), clearTable(c.line);
  for (Square a = 0; a < 64; ++a) {
    int fa = fileOf(a), ra = rankOf(a);
    for (Square b = 0; b < 64; ++b) {
      if (a == b) continue;
      int fb = fileOf(b), rb = rankOf(b);
      int df = absolute(fb - fa), dr = absolute(rb - ra);
      Bitboard bit = squareBit(b);
      if (fa == fb) c.sameFile[a] |= bit;
      if (ra == rb) c.sameRank[a] |= bit;
      // Rank minus file is constant along a diagonal rising towards the h-file, rank plus file
      // along one falling towards it.
      if (rb - fb == ra - fa) c.sameDiagonal[a] |= bit;
      if (rb + fb == ra + fa) c.sameAntiDiagonal[a] |= bit;
      if (df <= 2 && dr <= 2) {
        c.distance2[a] |= bit;
        if (df <= 1 && dr <= 1) c.kingAttacks[a] |= bit;
        // Inside the two-step box a sum of 3 can only be 1 + 2, the knight's jump; 3 + 0 is
        // already excluded.
        if (df + dr == 3) c.knightAttacks[a] |= bit;
      }
      if (b == a + 8) c.oneUp[a] = bit;
      if (b == a - 8) c.oneDown[a] = bit;
      if (fa == fb) (rb > ra ? c.fileUp[a] : c.fileDown[a]) |= bit;
      if (df == 1) {
        // Both adjacent tables include the neighbouring squares on the same rank, whereas pawn
        // attacks need exactly one rank of difference.
        if (rb >= ra) {
          c.adjacentUp[a] |= bit;
          if (rb == ra + 1) c.pawnAttacks[White][a] |= bit;
        }
        if (rb <= ra) {
          c.adjacentDown[a] |= bit;
          if (rb == ra - 1) c.pawnAttacks[Black][a] |= bit;
        }
      }
    }
  }

  // Runs after the pair loop because knightTwoMoves reads the knight attacks of other squares,
  // which must be complete by then.
  for (Square s = 0; s < 64; ++s) {
    c.rookRays[s] = c.sameRank[s] | c.sameFile[s];
    c.bishopRays[s] = c.sameDiagonal[s] | c.sameAntiDiagonal[s];
    c.queenRays[s] = c.rookRays[s] | c.bishopRays[s];
    // Edge squares never block anything beyond themselves, unless the slider stands on that edge.
    Bitboard edges = 0;
    // For a rook on a1 only the h-file and rank 8 are removed, leaving a2-a7 and b1-g1: 12 mask
    // squares.
    if (fileOf(s) != 0) edges |= FileA;
    if (fileOf(s) != 7) edges |= FileH;
    if (rankOf(s) != 0) edges |= Rank1;
    if (rankOf(s) != 7) edges |= Rank8;
    c.rookMask[s] = c.rookRays[s] & ~edges;
    // A diagonal ray touches the edge only at its last square, so one interior mask serves bishops
    // on any square.
    c.bishopMask[s] = c.bishopRays[s] & BoardInterior;
    // The result includes s itself, since a knight can jump back.
    for (Bitboard hops = c.knightAttacks[s]; hops;) c.knightTwoMoves[s] |= c.knightAttacks[popLowest(hops)];
    for (int code = 0; code < PieceCodeCount; ++code)
      c.checkRays[code][s] = code < WhitePawn                              ? 0
                             : isPawnCode(code)                           ? c.pawnAttacks[code & 1][s]
                             : code == WhiteKnight || code == BlackKnight ? c.knightAttacks[s]
                             : isBishopCode(code)                         ? c.bishopRays[s]
                             : code == WhiteRook || code == BlackRook     ? c.rookRays[s]
                             : code == WhiteQueen || code == BlackQueen   ? c.queenRays[s]
                                                                          : 0;
  }

  for (Square a = 0; a < 64; ++a) {
    for (Bitboard targets = c.queenRays[a]; targets;) {
      Square b = popLowest(targets);
      // From a1 (0) to h8 (63) the step is 8 + 1 = 9; in the opposite direction it is -9.
      int step = sign(rankOf(b) - rankOf(a)) * 8 + sign(fileOf(b) - fileOf(a));
      // Both ends stay out of the set, and pairs that share no line keep the zero from clearTable.
      for (Square t = a + step; t != b; t += step) c.between[a][b] |= squareBit(t);
      // Intersecting the two ray sets leaves the whole shared line without a and b. For a1 and d4
      // that is b2, c3 and e5-h8, while between holds just b2 and c3.
      if (c.bishopRays[a] & squareBit(b))
        c.line[a][b] = c.bishopRays[a] & c.bishopRays[b];
      else
        c.line[a][b] = c.rookRays[a] & c.rookRays[b];
    }
  }
}

void buildEvaluationMasks(EngineContext& c) {
  for (int i = 0; i < 8; ++i) {
    Bitboard file = FileA << i;
    // Without the guards the shift would carry bits round to the file on the opposite side of the
    // board.
    c.adjacentFiles[i] = (i > 0 ? file >> 1 : 0) | (i < 7 ? file << 1 : 0);
    // The guards here and below avoid a shift by 64, which is undefined in C++.
    c.ranksAbove[i] = i < 7 ? AllSquares << (8 * (i + 1)) : 0;
    c.ranksBelow[i] = i > 0 ? AllSquares >> (8 * (8 - i)) : 0;
    c.filesLeft[i] = 0;
    c.filesRight[i] = 0;
    for (int f = 0; f < 8; ++f) (f < i ? c.filesLeft[i] : c.filesRight[i]) |= f == i ? 0 : FileA << f;
  }
  for (Square s = 0; s < 64; ++s) {
    c.rankNeighbours[s] = c.kingAttacks[s] & c.sameRank[s];
    // Squares hidden behind the bishop's forward diagonals: each diagonal square and the file
    // beyond it (upwards for White, downwards for Black).
    c.bishopShadow[White][s] = c.bishopShadow[Black][s] = 0;
    // Needs ranksAbove from the loop before and fileUp from buildGeometry.
    for (Bitboard d = c.bishopRays[s] & c.ranksAbove[rankOf(s)]; d;) {
      Square u = popLowest(d);
      c.bishopShadow[White][s] |= squareBit(u) | c.fileUp[u];
    }
    for (Bitboard d = c.bishopRays[s] & c.ranksBelow[rankOf(s)]; d;) {
      Square u = popLowest(d);
      c.bishopShadow[Black][s] |= squareBit(u) | c.fileDown[u];
    }
  }
}

void buildFenLetters(EngineContext& c) {
  std::memset(c.fenLetters, 0, sizeof c.fenLetters);
  // Indexed by code - WhitePawn. The dots are the dark-bishop codes, which setupFromFen reaches by
  // adding 2 on a dark square; unlisted bytes stay 0.
  const char letters[] = "PpNnBb..RrQqKk";
  for (int code = WhitePawn; code <= BlackKing; ++code)
    if (letters[code - WhitePawn] != '.') c.fenLetters[u8(letters[code - WhitePawn])] = u8(code);
}

// Capture priority: victim base plus a mover bonus, in the top six bits of a scored move.
constexpr int CaptureScoreShift = 26;

// Cheaper movers earn more, except that the king earns the most. The minor scale is used for
// knight and bishop victims, the pawn scale for the others.
struct MoverBonus {
  int pawn;
  int minor;
};

constexpr MoverBonus moverBonus(int code) {
  switch (code >> 1) {
    case 1: return {5, 9};    // pawn
    case 2: return {4, 7};    // knight
    case 3:
    case 4: return {3, 5};    // bishops
    case 5: return {2, 3};    // rook
    case 6: return {1, 1};    // queen
    case 7: return {6, 11};   // king
    default: return {0, 0};   // no man
  }
}

// Pawn victims score 1-6, minor pieces 7-18, rooks 19-24 and queens 25-30, so these bands never
// overlap. Among minor pieces the mover outweighs the victim: pawn takes knight gives 9 + 6 = 15,
// knight takes bishop 7 + 7 = 14.
constexpr int capturePriority(int mover, int victim) {
  MoverBonus bonus = moverBonus(mover);
  switch (victim >> 1) {
    case 1: return bonus.pawn;
    case 2: return bonus.minor + 6;
    case 3:
    case 4: return bonus.minor + 7;
    case 5: return bonus.pawn + 18;
    case 6:
    case 7: return bonus.pawn + 24;
    default: return 0;
  }
}
static_assert(capturePriority(WhitePawn, BlackQueen) == 29 && capturePriority(WhiteKing, BlackQueen) == 30);
static_assert(capturePriority(WhiteQueen, BlackPawn) == 1 && capturePriority(WhiteKnight, BlackKnight) == 13);

// The highest priority, 30, fits in the six bits above the shift.
void buildCaptureScores(EngineContext& c) {
  for (int mover = 0; mover < PieceCodeCount; ++mover)
    for (int victim = 0; victim < PieceCodeCount; ++victim)
      c.captureScore[mover][victim] = u32(capturePriority(mover, victim)) << CaptureScoreShift;
}

// Slices follow in square order, each 2^n entries for a mask of n squares; rooks after bishops.
void sliceOffsets(int (&bishop)[64], int (&rook)[64]) {
  int offset = 0;
  for (Square s = 0; s < 64; ++s) {
    bishop[s] = offset;
    // A shift of 52 reserves 1 << 12 = 4096 entries.
    offset += 1 << (64 - bishopShifts[s]);
  }
  // The offset carries on from the bishops, so the two groups cannot overlap.
  for (Square s = 0; s < 64; ++s) {
    rook[s] = offset;
    offset += 1 << (64 - rookShifts[s]);
  }
}

// Directions as (file step, rank step): bishops first, then rooks.
constexpr int SliderSteps[2][4][2] = {{{1, 1}, {1, -1}, {-1, 1}, {-1, -1}}, {{1, 0}, {-1, 0}, {0, 1}, {0, -1}}};

// Every occupancy subset of the mask, with the attack set that walks each ray up to and
// including its first occupied square.
void fillSlices(Bitboard* slice, Square s, Bitboard mask, const int (&steps)[4][2], Bitboard magic, int shift) {
  Bitboard subset = 0;
  do {
    Bitboard attacks = 0;
    for (const auto& step : steps) {
      // File and rank are tested separately, so a ray stops at the edge instead of wrapping to the
      // next rank.
      for (int f = fileOf(s) + step[0], r = rankOf(s) + step[1]; f >= 0 && f < 8 && r >= 0 && r < 8;
           f += step[0], r += step[1]) {
        // Added before the occupancy test, so the blocker's own square counts as attacked.
        attacks |= squareBit(makeSquare(f, r));
        if (subset & squareBit(makeSquare(f, r))) break;
      }
    }
    // The product wraps modulo 2^64 and its top 64 - shift bits form the index, which keeps it
    // inside the slice.
    Bitboard& slot = slice[(subset * magic) >> shift];
#ifndef NDEBUG
    // A slot shared by two subsets must agree on the attack set, or the multiplier is wrong.
    if (slot != 0 && slot != attacks) std::abort();
#endif
    slot = attacks;
    // Steps through the subsets in increasing order and returns to 0 after the full mask: mask
    // 0b101 gives 0, 1, 4, 5, then 0. The body must run before the test because the empty subset
    // comes first.
    subset = (subset - mask) & mask;
  } while (subset);
}

}  // namespace

// The order matters: setCastlingSquares reads the between table from buildGeometry and the keys
// drawn by initKeyTables.
void initBoardTables(EngineContext& c) {
  buildGeometry(c);
  buildEvaluationMasks(c);
  buildFenLetters(c);
  initKeyTables(c);
  setCastlingSquares(c, StandardCastling);
  // Truncated to whole numbers: i = 0 gives 0, i = 1 gives 6 and i = 15 gives 27.
  for (int i = 0; i < 16; ++i) c.logTable[i] = u8(10.0 * std::log(i + 1.01));
  buildCaptureScores(c);
}

void buildSliderTable(EngineContext& c, Bitboard* table) {
  int bishopOffset[64], rookOffset[64];
  sliceOffsets(bishopOffset, rookOffset);
  // Zero marks a slot not yet written, which the debug check in fillSlices relies on; a real
  // attack set is never empty.
  std::memset(table, 0, SliderTableEntries * sizeof(Bitboard));
  for (Square s = 0; s < 64; ++s)
    fillSlices(table + bishopOffset[s], s, c.bishopMask[s], SliderSteps[0], bishopMagics[s], bishopShifts[s]);
  for (Square s = 0; s < 64; ++s)
    fillSlices(table + rookOffset[s], s, c.rookMask[s], SliderSteps[1], rookMagics[s], rookShifts[s]);
}

// Stores addresses without reading the table, so the memory must stay valid for as long as the
// context uses its slices.
void setSliderPointers(EngineContext& c, const Bitboard* table) {
  int bishopOffset[64], rookOffset[64];
  sliceOffsets(bishopOffset, rookOffset);
  for (Square s = 0; s < 64; ++s) {
    c.bishopSlice[s] = table + bishopOffset[s];
    c.rookSlice[s] = table + rookOffset[s];
  }
}
