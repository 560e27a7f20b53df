// Endgame dispatch of both sides: the lone-bishop rules, the rules chosen by material, and the
// stalemate guard, each lowering the scale of the side ahead where its advantage will not win.
#include "eval/endgame.h"

#include <algorithm>
#include <cstdlib>

#include "eval/endgame_board.h"

namespace {

constexpr int DrawnScale = 0;
constexpr int KpkWonBonus = 300;  // a bitbase win is worth far more than the pawn the score sees

constexpr Square A8 = makeSquare(FileA, Rank8), B8 = makeSquare(FileB, Rank8);
constexpr Square G8 = makeSquare(FileG, Rank8), H8 = makeSquare(FileH, Rank8);
constexpr Square B6 = makeSquare(FileB, Rank6), G6 = makeSquare(FileG, Rank6);
constexpr Square A2 = makeSquare(FileA, Rank2), C2 = makeSquare(FileC, Rank2);
constexpr Square F2 = makeSquare(FileF, Rank2), H2 = makeSquare(FileH, Rank2);
constexpr Bitboard RookFiles = FileABits | FileHBits;
constexpr Bitboard OuterFiles = RookFiles | fileBits(FileB) | fileBits(FileG);
constexpr Bitboard EdgeSquares = RookFiles | Rank1Bits | Rank8Bits;

struct Counts {
  int pawns, knights, bishops, rooks, queens;
  int minors() const { return knights + bishops; }
  int pieces() const { return knights + bishops + rooks + queens; }
};

template <bool HasPopcnt> Counts countsOf(const EndgameBoard& b, int side) {
  return {bitCount<HasPopcnt>(b.pawns[side]), bitCount<HasPopcnt>(b.knights[side]),
          bitCount<HasPopcnt>(b.bishops[side]), bitCount<HasPopcnt>(b.rooks[side]),
          bitCount<HasPopcnt>(b.queens[side])};
}

inline bool onDarkSquares(Bitboard b) { return (b & DarkSquareBits) != 0; }
inline bool single(Bitboard b) { return b && !moreThanOne(b); }
inline Bitboard bit(Square s) { return squareBit(s); }

// Bishop with pawns, or bare pawns: the wrong corner, blocked knight pawns, the king-and-pawn
// bitbase, widely split pawns and the blockade against a bishop of the other colour.
int loneBishopRules(const EngineContext& c, const EndgameBoard& b, int scale, int& bonus) {
  const Bitboard pawns = b.pawns[Strong], theirPawns = b.pawns[Weak];
  const Bitboard bishop = b.bishops[Strong];
  const Square theirKing = b.king[Weak];

  // Step 1. The promotion corner the bishop does not cover; without a bishop, the defending
  // king's side.
  const Square corner = bishop ? (onDarkSquares(bishop) ? A8 : H8) : (fileOf(theirKing) >= FileE ? H8 : A8);
  const int cornerFile = fileOf(corner);

  // Steps 2 and 3. Rook pawns that queen on the wrong corner, and knight pawns stuck on the
  // sixth rank beside it.
  if (!(pawns & ~fileBits(cornerFile))) {
    if ((c.kingAttacks[corner] | bit(corner)) & bit(theirKing)) scale = DrawnScale;
    const Square beside = corner == H8 ? G8 : B8;
    if ((c.kingAttacks[theirKing] & bit(beside)) && (theirPawns & bit(corner - 8)) && (pawns & bit(corner - 16)))
      scale = DrawnScale;
  } else {
    const int nextFile = cornerFile == FileH ? FileG : FileB;
    if (!(pawns & ~fileBits(nextFile)) && std::abs(fileOf(theirKing) - cornerFile) <= 3 &&
        (pawns & rankBits(Rank6) & (theirPawns >> 8)))
      scale = DrawnScale;
  }

  // Step 4. King and pawn: the bitbase knows.
  if (single(pawns) && !bishop) {
    const bool bareKing = b.men[Weak] == bit(theirKing);
    const int result = kpkWin(c, b) ? ScaleOne : bareKing ? 0 : 1;
    scale = std::min(scale, result);
    if (bareKing && result == ScaleOne) bonus = KpkWonBonus;
  }

  // Step 5. A knight pawn on the sixth, blocked, with the king in front of the blocker.
  if (bishop && single(pawns)) {
    const Square p = lowBit(pawns);
    const Square stop = p + 8;
    if ((p == B6 || p == G6) && (theirPawns & bit(stop)) &&
        ((c.fileUp[stop] | c.pawnAttacks[White][stop]) & bit(theirKing)))
      scale = DrawnScale;
  }

  // Step 6. Pawns against no pawns: the farther apart, the harder for the defence.
  if (moreThanOne(pawns) && !theirPawns && !(pawns & EdgeSquares) && scale != DrawnScale) {
    const int d = std::abs(fileOf(highBit(pawns)) - fileOf(lowBit(pawns)));
    if (d == 3)
      scale = 20;
    else if (d == 4)
      scale = 26;
    else if (d >= 5)
      scale = ScaleOne;
  }

  // Step 7. Bishops of opposite colours.
  if (bishop && single(b.bishops[Weak]) && onDarkSquares(bishop) != onDarkSquares(b.bishops[Weak]) &&
      oppositeBishopBlockade(c, b))
    scale = DrawnScale;
  return scale;
}

// Squares at or below the king's rank on its file and the two beside it: pawns there cannot
// get past the king.
inline Bitboard behindKing(const EngineContext& c, Square k) { return c.fileDown[k] | c.adjacentDown[k]; }

int queenAgainstPawn(const EngineContext& c, const EndgameBoard& b) {
  const Square p = lowBit(b.pawns[Weak]);
  // A rook or bishop pawn on its seventh with its king beside it: the stalemate defence.
  if ((p == A2 || p == C2 || p == F2 || p == H2) && (c.kingAttacks[b.king[Weak]] & bit(p)) &&
      !((bit(b.king[Strong]) | b.queens[Strong]) & c.fileDown[p]))
    return (bit(p) & RookFiles) ? 1 : 4;
  return ScaleOne;
}

int queenAgainstRookAndPawn(const EngineContext& c, const EndgameBoard& b) {
  // The fortress: a rook defended by a pawn in front of its king, the attacking king kept out.
  const Bitboard guards = b.pawns[Weak] & rankBits(Rank7) & ~RookFiles & c.kingAttacks[b.king[Weak]];
  for (Bitboard g = guards; g;) {
    const Square p = popLow(g);
    if ((c.pawnAttacks[Black][p] & b.rooks[Weak]) && rankOf(b.king[Strong]) <= Rank5) return DrawnScale;
  }
  return ScaleOne;
}

int rookAgainstPawn(const EngineContext& c, const EndgameBoard& b) {
  const Bitboard advanced = b.pawns[Weak] & rankBits(Rank2) & c.kingAttacks[b.king[Weak]];
  for (Bitboard a = advanced; a;) {
    const Square p = popLow(a);
    if (!(c.fileDown[p] & bit(b.king[Strong]))) return DrawnScale;
  }
  return ScaleOne;
}

int rookTwoPawnsAgainstRook(const EngineContext& c, const EndgameBoard& b) {
  const Bitboard pawns = b.pawns[Strong];
  const Square lower = lowBit(pawns), upper = highBit(pawns);
  const Square theirKing = b.king[Weak];
  if (b.men[Weak] & ~b.rooks[Weak] & ~bit(theirKing) & ranksFrom<White>(rankOf(lower))) return ScaleOne;
  if (fileOf(lower) == fileOf(upper)) return (c.fileUp[upper] & bit(theirKing)) ? 16 : ScaleOne;
  // A rook pawn and its neighbour with the king in front of one of them.
  if (std::abs(fileOf(lower) - fileOf(upper)) == 1 && (pawns & RookFiles) &&
      ((c.oneUp[lower] | c.oneUp[upper]) & bit(theirKing))) {
    if (rankOf(upper) == Rank6 && rankOf(lower) == Rank5 && (b.rooks[Weak] & (rankBits(Rank6) | rankBits(Rank7))))
      return 10;
    if (rankOf(upper) < Rank6) return 16;
  }
  return ScaleOne;
}

int rookTwoPawnsAgainstRookAndPawn(const EngineContext& c, const EndgameBoard& b) {
  const Bitboard pawns = b.pawns[Strong];
  const Square theirKing = b.king[Weak];
  const Bitboard passers = b.passed & pawns;
  if (!passers) return (pawns & ~behindKing(c, theirKing)) ? ScaleOne : DrawnScale;
  if (moreThanOne(passers)) return ScaleOne;
  const Square passer = lowBit(passers);
  const Bitboard kingFiles = fileBits(fileOf(theirKing)) | c.adjacentFiles[fileOf(theirKing)];
  if ((c.fileUp[passer] & bit(theirKing)) && (bit(theirKing) & OuterFiles) && (c.kingAttacks[theirKing] & b.pawns[Weak]))
    return (pawns & ~kingFiles) ? ScaleOne : 1;
  return ScaleOne;
}

int rookPawnsAgainstRookPawns(const EngineContext& c, const EndgameBoard& b) {
  const Bitboard pawns = b.pawns[Strong], theirPawns = b.pawns[Weak];
  if (b.passed & pawns) return ScaleOne;
  if (!(c.kingAttacks[highBit(theirPawns)] & theirPawns) && !(c.kingAttacks[lowBit(theirPawns)] & theirPawns))
    return ScaleOne;
  return (pawns & ~behindKing(c, b.king[Weak])) ? ScaleOne : DrawnScale;
}

int rookPawnAgainstBishop(const EngineContext& c, const EndgameBoard& b) {
  const Square p = lowBit(b.pawns[Strong]);
  if (rankOf(p) != Rank6 || !(c.fileUp[p] & bit(b.king[Weak]))) return ScaleOne;
  // The diagonals through the stop square and through the square behind the pawn, on which
  // the bishop holds the pawn while its king blocks it.
  const Square stop = p + 8, behind = p - 8;
  const Square f = lowBit(c.bishopRays[stop]);
  if (rankOf(f) >= Rank3) return ScaleOne;
  const Square g = lowBit(c.bishopRays[behind]);
  const Bitboard d2 = c.line[stop][f] | bit(stop) | bit(f);
  const Bitboard d1 = c.line[behind][g] | bit(behind) | bit(g);
  const Bitboard others = b.men[Weak] & ~b.bishops[Weak] & ~bit(b.king[Weak]);
  if (others & (d1 | d2)) return ScaleOne;
  if (b.bishops[Weak] & d1) return DrawnScale;
  if ((b.bishops[Weak] & d2) && (!b.strongToMove || !(c.rankNeighbours[p] & bit(b.king[Strong])))) return DrawnScale;
  return ScaleOne;
}

int bishopPawnAgainstBishop(const EngineContext& c, const EndgameBoard& b) {
  const Square p = lowBit(b.pawns[Strong]);
  const Square theirKing = b.king[Weak];
  const bool dark = onDarkSquares(b.bishops[Strong]);
  const Bitboard front = c.fileUp[p];
  const Bitboard sameColour = b.bishops[Weak] & (dark ? DarkSquareBits : ~DarkSquareBits);
  // The king blocks on a square the bishop cannot attack.
  if (sameColour) return ((front & bit(theirKing)) && isDarkSquare(theirKing) != dark) ? DrawnScale : ScaleOne;
  if (rankOf(p) <= Rank5) return DrawnScale;
  if ((front & bit(theirKing)) && rankOf(p) <= Rank6) return DrawnScale;
  for (Bitboard bb = b.bishops[Weak]; bb;) {
    const Square s = popLow(bb);
    const Bitboard a = bishopAttacks(c, s, b.occupied);
    if (rankOf(s) <= Rank5 && (a & front)) return DrawnScale;
    if (!b.strongToMove && (a & bit(p))) return DrawnScale;
  }
  return ScaleOne;
}

int bishopPawnAgainstKnight(const EngineContext& c, const EndgameBoard& b) {
  const Square p = lowBit(b.pawns[Strong]);
  const Square theirKing = b.king[Weak];
  if ((c.fileUp[p] & bit(theirKing)) && isDarkSquare(theirKing) != onDarkSquares(b.bishops[Strong])) return DrawnScale;
  if (!b.strongToMove && (c.knightAttacks[p] & b.knights[Weak])) return DrawnScale;
  return ScaleOne;
}

int bishopTwoPawnsAgainstBishop(const EngineContext& c, const EndgameBoard& b) {
  const Bitboard pawns = b.pawns[Strong];
  const Square lower = lowBit(pawns), upper = highBit(pawns);
  const Square theirKing = b.king[Weak];
  if (fileOf(lower) == fileOf(upper)) {
    if (rankOf(upper) <= Rank4 || ((c.fileUp[upper] & bit(theirKing)) && rankOf(upper) <= Rank6)) return DrawnScale;
    return ScaleOne;
  }
  if (std::abs(fileOf(lower) - fileOf(upper)) == 1 && isDarkSquare(theirKing) != onDarkSquares(b.bishops[Strong])) {
    // The king and the bishop together hold the two squares the pawns must pass.
    const Bitboard kingArea = c.kingAttacks[theirKing] | bit(theirKing);
    const Bitboard covered = bishopAttacks(c, lowBit(b.bishops[Weak]), b.occupied);
    const Bitboard stop = bit(upper + 8), beside = bit(makeSquare(fileOf(lower), rankOf(upper)));
    if ((kingArea & covered & stop) && (kingArea & covered & beside)) return DrawnScale;
  }
  return ScaleOne;
}

int knightAndPawn(const EngineContext& c, const EndgameBoard& b) {
  const Square p = lowBit(b.pawns[Strong]);
  if (!(bit(p) & RookFiles)) return ScaleOne;
  const Square theirKing = b.king[Weak];
  const Bitboard lastTwoRanks = rankBits(Rank7) | rankBits(Rank8);
  const Square stop = p + 8;
  if (rankOf(p) == Rank7) {
    if (c.kingAttacks[p] & lastTwoRanks & bit(theirKing)) return DrawnScale;
    if (b.king[Strong] == stop && (lastTwoRanks & bit(theirKing))) return DrawnScale;
  } else if (rankOf(p) == Rank6 && (b.pawns[Weak] & bit(stop))) {
    const Bitboard cornerSquares = c.kingAttacks[stop] & rankBits(Rank8);
    if (cornerSquares & bit(theirKing)) return DrawnScale;
    if ((c.kingAttacks[theirKing] & cornerSquares) &&
        (!(c.knightAttacks[stop] & b.knights[Strong]) || !b.strongToMove))
      return DrawnScale;
  }
  return ScaleOne;
}

// The rule of the first row that the material matches; the rook pawn against rook is the one
// rule that may raise the scale.
template <bool HasPopcnt> int selectByMaterial(const EngineContext& c, const EndgameBoard& b, int scale) {
  const Counts us = countsOf<HasPopcnt>(b, Strong), them = countsOf<HasPopcnt>(b, Weak);
  const bool themOnlyRooks = them.rooks >= 1 && them.minors() == 0 && them.queens == 0;

  if (us.rooks == 1 && us.bishops == 1 && us.knights == 0 && us.queens == 0 && us.pawns == 0) {
    if (them.rooks == 1 && them.minors() == 0 && them.queens == 0)
      return std::min(scale, (bit(b.king[Weak]) & EdgeSquares) ? 16 : 1);
  } else if (us.queens >= 1 && us.rooks == 0 && us.minors() == 0 && us.pawns == 0) {
    if (them.pieces() == 0 && them.pawns == 1) return std::min(scale, queenAgainstPawn(c, b));
    if (them.rooks == 1 && them.minors() == 0 && them.queens == 0 && them.pawns >= 1)
      return std::min(scale, queenAgainstRookAndPawn(c, b));
  } else if (us.rooks == 1 && us.queens == 0 && us.minors() == 0) {
    if (us.pawns == 1 && themOnlyRooks) {
      const int result = rookPawnAgainstRook(c, b);
      return result > ScaleOne ? result : std::min(scale, result);
    }
    if (us.pawns == 2 && themOnlyRooks)
      return std::min(scale, them.pawns == 0 ? rookTwoPawnsAgainstRook(c, b)
                                             : rookTwoPawnsAgainstRookAndPawn(c, b));
    if (us.pawns == 3 && themOnlyRooks && them.pawns >= 2) return std::min(scale, rookPawnsAgainstRookPawns(c, b));
    if (us.pawns == 1 && them.bishops >= 1 && them.rooks == 0 && them.knights == 0 && them.queens == 0)
      return std::min(scale, rookPawnAgainstBishop(c, b));
    if (us.pawns == 0 && them.pieces() == 0 && them.pawns >= 1) return std::min(scale, rookAgainstPawn(c, b));
  } else if (us.bishops == 1 && us.knights == 0 && us.rooks == 0 && us.queens == 0) {
    const bool themOnlyBishops = them.bishops >= 1 && them.knights == 0 && them.rooks == 0 && them.queens == 0;
    const bool themOnlyKnights = them.knights >= 1 && them.bishops == 0 && them.rooks == 0 && them.queens == 0;
    if (us.pawns == 1 && themOnlyBishops) return std::min(scale, bishopPawnAgainstBishop(c, b));
    if (us.pawns == 1 && themOnlyKnights) return std::min(scale, bishopPawnAgainstKnight(c, b));
    if (us.pawns == 2 && themOnlyBishops) return std::min(scale, bishopTwoPawnsAgainstBishop(c, b));
  } else if (us.knights == 1 && us.bishops == 0 && us.rooks == 0 && us.queens == 0 && us.pawns == 1) {
    return std::min(scale, knightAndPawn(c, b));
  }
  return scale;
}

// The defending side to move with only king and pawns and no legal move: stalemate.
bool stalemated(const EngineContext& c, const EndgameBoard& b) {
  const Square k = b.king[Weak];
  const Bitboard pawns = b.pawns[Weak];
  if (b.strongToMove || b.men[Weak] != (pawns | bit(k))) return false;
  if (b.attacked[Strong] & bit(k)) return false;
  if (c.kingAttacks[k] & ~b.men[Weak] & ~b.attacked[Strong]) return false;
  const Bitboard captures = pawnAttackSpan<Black>(pawns);
  if (captures & b.men[Strong]) return false;
  // An en-passant capture is a legal move as well.
  if (b.epSquare && (captures & bit(b.epSquare))) return false;
  return !((pawns >> 8) & ~b.occupied);
}

template <Color Us, bool HasPopcnt> void scaleEndgame(EvalFrame& f) {
  EngineContext& c = ctx();
  const EndgameBoard b = endgameBoard<Us>(c, f);
  constexpr u8 LoneBishop = Us == White ? LoneBishopWhite : LoneBishopBlack;
  int scale = f.scale, bonus = 0;

  if ((f.material->flags & LoneBishop) && b.pawns[Strong]) scale = loneBishopRules(c, b, scale, bonus);
  scale = selectByMaterial<HasPopcnt>(c, b, scale);
  if (stalemated(c, b)) scale = DrawnScale;

  f.scale = scale;
  if (bonus) c.state->staticEval = i16(c.state->staticEval + (Us == White ? bonus : -bonus));
}

}  // namespace

template <bool HasPopcnt> void scaleWhiteEndgame(EvalFrame& f) { scaleEndgame<White, HasPopcnt>(f); }
template <bool HasPopcnt> void scaleBlackEndgame(EvalFrame& f) { scaleEndgame<Black, HasPopcnt>(f); }

template void scaleWhiteEndgame<true>(EvalFrame&);
template void scaleWhiteEndgame<false>(EvalFrame&);
template void scaleBlackEndgame<true>(EvalFrame&);
template void scaleBlackEndgame<false>(EvalFrame&);
