// Rook and pawn against rook: the drawn and won patterns of the ending, from the placing of the
// pawn and the kings, the defending rook's lines and the side to move.
#include <algorithm>
#include <cstdlib>

#include "eval/endgame_board.h"

namespace {

constexpr int RecognisedWin = 128;
constexpr int KingBesideFront = 12;  // king on a neighbouring file ahead of the pawn
constexpr int ExtraMenDraw = 8;      // a drawn pattern while the defence has more men
constexpr int MatingDistance = 2;    // kings this close leave the defending king in mating nets
constexpr Bitboard RookFiles = FileABits | FileHBits;

// A king on an edge with its rook on the line next to that edge: a check along the edge drives
// the king onto the rook's line, and a second check there wins the rook.
bool edgeSkewerable(Square king, Square rook) {
  const int kf = fileOf(king), kr = rankOf(king), rf = fileOf(rook), rr = rankOf(rook);
  return (kr == Rank8 && rr == Rank7) || (kr == Rank1 && rr == Rank2) || (kf == FileA && rf == FileB) ||
         (kf == FileH && rf == FileG);
}

// Lines of a king and its rook along which a later check may win the rook.
bool skewerable(Square king, Square rook) {
  return fileOf(king) == fileOf(rook) || rankOf(king) == rankOf(rook) || edgeSkewerable(king, rook);
}

// The stronger side to move: a rook check that wins at once. Either it attacks the defending
// rook too (beside the king, or behind it on the line of the check), or the king stands on its
// last rank with no step forward, where a check along that rank mates or drives it off the
// queening path. A check from a square that the king or the rook simply takes does not count.
bool rookCheckWins(const EngineContext& c, const EndgameBoard& b) {
  const Square ourRook = lowBit(b.rooks[Strong]), theirRook = lowBit(b.rooks[Weak]), king = b.king[Weak];
  const Bitboard occupied = b.occupied & ~squareBit(ourRook);
  const Bitboard guarded = c.kingAttacks[b.king[Strong]] | pawnAttackSpan<White>(b.pawns[Strong]);
  const Bitboard theirRookReach = rookAttacks(c, theirRook, occupied);
  const bool backRankBound = rankOf(king) == Rank8 &&
                             !(c.kingAttacks[king] & rankBits(Rank7) & ~b.men[Weak] & ~b.attacked[Strong]);
  for (Bitboard to = rookAttacks(c, ourRook, b.occupied) & ~b.men[Strong] & ~b.rooks[Weak]; to;) {
    const Square s = popLow(to);
    const Bitboard reach = rookAttacks(c, s, occupied | squareBit(s));
    if (!(reach & squareBit(king))) continue;
    if ((c.kingAttacks[king] & squareBit(s)) && !(guarded & squareBit(s))) continue;
    if (theirRookReach & squareBit(s)) continue;
    if (backRankBound && rankOf(s) == Rank8) return true;
    const Bitboard through = rookAttacks(c, s, occupied & ~squareBit(king));
    if ((reach | through) & squareBit(theirRook)) return true;
  }
  return false;
}

// The defending king and rook open to a check that wins now or a skewer in two checks (with the
// stronger side to move), to any later skewer (with the defence to move), or to mating threats
// of the attacking king.
bool defenceExposed(const EngineContext& c, const EndgameBoard& b) {
  const Square king = b.king[Weak], rook = lowBit(b.rooks[Weak]);
  if (distance(king, b.king[Strong]) <= MatingDistance) return true;
  return b.strongToMove ? rookCheckWins(c, b) || edgeSkewerable(king, rook) : skewerable(king, rook);
}

// With the defence to move and the pawn undefended: a capture after which the defence stands
// safe, so the ending is rook against rook. Not while the defending rook is attacked itself, nor
// with the king on a line of the attacking rook, where a king step uncovers a check.
bool pawnFallsSafely(const EngineContext& c, const EndgameBoard& b, Square pawn, Square rook) {
  const Square king = b.king[Weak], enemyKing = b.king[Strong];
  if ((b.attacked[Strong] & squareBit(rook)) || (c.rookRays[lowBit(b.rooks[Strong])] & squareBit(king)))
    return false;
  const auto safe = [enemyKing](Square k, Square r) {
    return !skewerable(k, r) && distance(k, enemyKing) > MatingDistance;
  };
  if ((c.kingAttacks[king] & squareBit(pawn)) && safe(pawn, rook)) return true;
  return (rookAttacks(c, rook, b.occupied) & squareBit(pawn)) && safe(king, pawn);
}

}  // namespace

int rookPawnAgainstRook(const EngineContext& c, const EndgameBoard& b) {
  const Square p = lowBit(b.pawns[Strong]);
  const Square ourKing = b.king[Strong], theirKing = b.king[Weak];
  const Bitboard others = b.men[Weak] & ~b.rooks[Weak] & ~squareBit(theirKing);

  // Step 1. Other men of the defence beside or in front of the pawn make another ending; and
  // the patterns below know one defending rook only.
  const Bitboard pawnFiles = fileBits(fileOf(p)) | c.adjacentFiles[fileOf(p)];
  if (others & pawnFiles & ~c.ranksAbove[rankOf(p) + 1]) return ScaleOne;
  if (moreThanOne(b.rooks[Weak])) return ScaleOne;
  const Square theirRook = lowBit(b.rooks[Weak]), ourRook = lowBit(b.rooks[Strong]);
  const int drawn = others ? ExtraMenDraw : 0;

  // Step 2. A check or a piece that can be taken is for the search to resolve; a pawn the
  // defence takes safely leaves rook against rook.
  if (b.strongToMove) {
    if ((b.attacked[Weak] & squareBit(ourKing)) || (b.attacked[Strong] & squareBit(theirRook))) return ScaleOne;
  } else {
    if ((b.attacked[Strong] & squareBit(theirKing)) || (b.attacked[Weak] & squareBit(ourRook))) return ScaleOne;
    if ((b.attacked[Weak] & ~b.attacked[Strong]) & squareBit(p))
      return pawnFallsSafely(c, b, p, theirRook) ? drawn : ScaleOne;
  }

  // Step 3. The defending king in front of the pawn holds, unless a check wins its rook or
  // the attacking king is near enough for mating threats.
  const bool exposed = defenceExposed(c, b);
  if (c.fileUp[p] & squareBit(theirKing)) return exposed ? ScaleOne : drawn;
  // The king ahead of the pawn on a neighbouring file still reaches the queening path in time
  // against a slow pawn, or when it moves first.
  if ((c.adjacentFiles[fileOf(p)] & squareBit(theirKing)) && rankOf(theirKing) >= rankOf(p) + 2 && !exposed &&
      !b.strongToMove)
    return KingBesideFront;

  // Step 4. The won pattern: an advanced pawn beside its king, the defending king cut off by
  // files (one file less when it moves first), and no rook behind the pawn. The farther the
  // pawn still has to go, and the farther its king stands, the wider the cut must be. Not when
  // the rook attacks the pawn or its stop square unopposed, nor with the defence to move while
  // the attacking king stands on the pawn's own path, open to checks from behind.
  if (others || (squareBit(p) & RookFiles) || rankOf(p) < Rank4) return ScaleOne;
  if (c.fileDown[p] & squareBit(theirRook)) return ScaleOne;
  const Square stop = p + 8;
  if (rookAttacks(c, theirRook, b.occupied) & ~b.attacked[Strong] & (squareBit(p) | squareBit(stop))) return ScaleOne;
  if (!b.strongToMove && (skewerable(ourKing, ourRook) || (c.fileUp[p] & squareBit(ourKing)))) return ScaleOne;
  const int kingDistance = distance(ourKing, stop);
  if (kingDistance > 2) return ScaleOne;
  const int cut = std::abs(fileOf(theirKing) - fileOf(p)) - (b.strongToMove ? 0 : 1);
  const int needed = std::max(2, Rank8 - rankOf(p) + (kingDistance == 2 ? 1 : 0));
  return cut >= needed ? RecognisedWin : ScaleOne;
}
