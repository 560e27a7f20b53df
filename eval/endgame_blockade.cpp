// Bishops of opposite colours: the blockade of the pawns by the defending king, bishop and pawns.
#include "eval/endgame_board.h"

namespace {
constexpr int KingReach = 3;  // king steps to the stop square within which the king comes in time
}  // namespace

// The defence holds when no pawn can ever pass: each stands behind a defending king or pawn on
// a square of the defending bishop's colour (which the other bishop can never attack), or has
// a square of its path under that bishop. The bishop alone holds one pawn at most, and only
// near its king: against two such pawns, or one far from the king, the attacking king shuts
// the bishop's diagonal and the pawn runs. Pawn captures would change the structure, a bishop
// that can be taken holds nothing, and a pawn screening a check wins the bishop.
bool oppositeBishopBlockade(const EngineContext& c, const EndgameBoard& b) {
  const Bitboard pawns = b.pawns[Strong], theirPawns = b.pawns[Weak], theirBishop = b.bishops[Weak];
  const Square king = b.king[Weak];
  if (b.men[Weak] & ~(theirBishop | theirPawns | squareBit(king))) return false;
  if (pawnAttackSpan<White>(pawns) & b.men[Weak]) return false;
  // A bishop the attacking king hits is lost, or ties its own king to its defence.
  if ((b.attacked[Strong] & ~b.attacked[Weak] & theirBishop) || (c.kingAttacks[b.king[Strong]] & theirBishop))
    return false;
  // A pawn step that uncovers the bishop's check wins the defending bishop.
  const Square ourBishop = lowBit(b.bishops[Strong]);
  if (c.between[ourBishop][king] & c.bishopRays[ourBishop] & pawns) return false;

  const Bitboard safeSquares = (theirBishop & DarkSquareBits) ? DarkSquareBits : ~DarkSquareBits;
  const Bitboard blockers = (theirPawns | squareBit(king)) & safeSquares;
  const Bitboard covered = bishopAttacks(c, lowBit(theirBishop), b.occupied);
  int heldByBishop = 0;
  for (Bitboard w = pawns; w;) {
    const Square p = popLow(w);
    const Bitboard path = c.fileUp[p];
    if (path & blockers) continue;
    if (!(path & covered)) return false;
    if (++heldByBishop > 1 || distance(king, p + 8) > KingReach) return false;
  }
  return true;
}
