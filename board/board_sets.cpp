// Attack, pawn-attack, king-blocker, pinned and hanging sets of the current record, from the board.
#include "board/move_tools.h"

namespace {

template <Color Us> Bitboard attacksOf(const EngineContext& c, Bitboard occ) {
  using S = SideOf<Us>;
  const Bitboard pawns = c.pieces[S::Pawn];
  Bitboard attacks = captureHigherFile<Us>(pawns) | captureLowerFile<Us>(pawns);
  for (Bitboard b = c.pieces[S::Knight]; b;) attacks |= c.knightAttacks[popLowest(b)];
  for (Bitboard b = diagonalSlidersOf<Us>(c); b;) attacks |= bishopAttacks(c, popLowest(b), occ);
  for (Bitboard b = straightSlidersOf<Us>(c); b;) attacks |= rookAttacks(c, popLowest(b), occ);
  for (Bitboard b = c.pieces[S::King]; b;) attacks |= c.kingAttacks[popLowest(b)];
  return attacks;
}

// Men of either colour standing alone between a slider of side Us and the enemy king.
template <Color Us> Bitboard blockersOfEnemyKing(const EngineContext& c, Bitboard occ) {
  constexpr Color Them = Color(Us ^ 1);
  Bitboard kings = c.pieces[int(WhiteKing) | Them];
  if (!kings) return 0;
  const Square k = lowestSquare(kings);
  Bitboard blockers = 0;
  Bitboard sliders = (c.bishopRays[k] & diagonalSlidersOf<Us>(c)) |
                     (c.rookRays[k] & straightSlidersOf<Us>(c));
  while (sliders) {
    const Bitboard between = c.between[k][popLowest(sliders)] & occ;
    if (between && !(between & (between - 1))) blockers |= between;
  }
  return blockers;
}

}  // namespace

void fillBoardSets() {
  EngineContext& c = ctx();
  PlyState& st = *c.state;
  const Bitboard occ = occupancy(c);
  st.whitePawnAttacks =
      captureHigherFile<White>(c.pieces[WhitePawn]) | captureLowerFile<White>(c.pieces[WhitePawn]);
  st.blackPawnAttacks =
      captureHigherFile<Black>(c.pieces[BlackPawn]) | captureLowerFile<Black>(c.pieces[BlackPawn]);
  st.attackedByWhite = attacksOf<White>(c, occ);
  st.attackedByBlack = attacksOf<Black>(c, occ);
  st.blackKingBlockers = blockersOfEnemyKing<White>(c, occ);
  st.whiteKingBlockers = blockersOfEnemyKing<Black>(c, occ);
  st.pinned = (st.whiteKingBlockers & c.pieces[White]) | (st.blackKingBlockers & c.pieces[Black]);
  st.secondThreats = hangingMen(c, st.attackedByWhite, st.attackedByBlack);
  // Only part of the evaluation's data is rewritten: the record no longer holds a whole
  // evaluation, so the next evaluate() of this record must not take it as cached.
  st.evalKey = ~st.key;
}

template <Color Us> void fillMoveSets() {
  constexpr Color Them = Color(Us ^ 1);
  EngineContext& c = ctx();
  PlyState& st = *c.state;
  const Bitboard occ = occupancy(c);
  (Us == White ? st.attackedByBlack : st.attackedByWhite) = attacksOf<Them>(c, occ);
  // Our own attacks only gate the capture generator; the whole board lets it look everywhere.
  (Us == White ? st.attackedByWhite : st.attackedByBlack) = AllSquares;
  (Us == White ? st.whiteKingBlockers : st.blackKingBlockers) = blockersOfEnemyKing<Them>(c, occ);
  st.evalKey = ~st.key;
}

template void fillMoveSets<White>();
template void fillMoveSets<Black>();
