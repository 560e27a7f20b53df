// Move validation: pseudo-legality of outside moves, the check test and the legality test.
#include "board/move_tools.h"

namespace {

// The kinds a move can carry; the other bit patterns of the kind field are corrupt.
constexpr bool isKnownKind(Move kind) {
  return kind == KindNormal || kind == KindCastling || kind == KindEnPassant ||
         kind == KindPromoKnight || kind == KindPromoLightBishop || kind == KindPromoDarkBishop ||
         kind == KindPromoRook || kind == KindPromoQueen;
}

// A move onto the last rank must promote and no other pawn move may; a bishop promotion
// names the colour of the square it lands on.
template <Color Us> bool promotionKindFits(Square to, Move kind) {
  if (!(squareBit(to) & SideOf<Us>::Rank8)) return kind == KindNormal;
  if (!isPromotion(kind)) return false;
  if (kind == KindPromoLightBishop || kind == KindPromoDarkBishop)
    return kind == bishopPromotionKind(to);
  return true;
}

template <Color Us> bool castlingIsPseudoLegal(const EngineContext& c, Square from, Square to) {
  using S = SideOf<Us>;
  if (from != c.castlingSquares.king[Us]) return false;
  const Bitboard occ = occupancy(c);
  const Bitboard attacked = attackedBy<S::Them>(*c.state);
  if (to == S::ShortKingTo) return canCastle<Us, false>(c, occ, attacked);
  if (to == S::LongKingTo) return canCastle<Us, true>(c, occ, attacked);
  return false;
}

}  // namespace

template <Color Us> bool isPseudoLegal(Move move) {
  using S = SideOf<Us>;
  constexpr Color Them = S::Them;
  const EngineContext& c = ctx();
  const PlyState& st = *c.state;
  const Square from = moveFrom(move), to = moveTo(move);
  const Move kind = moveKind(move);
  const int m = c.board[from];
  const int x = c.board[to];

  // Steps 1-2. Our man moves onto an empty square or an enemy man other than the king.
  if (m == NoPiece || colorOf(m) != Us || !isKnownKind(kind)) return false;
  // A castling king may land on its own rook's square, or stay where it is.
  if (kind == KindCastling) return m == S::King && castlingIsPseudoLegal<Us>(c, from, to);
  if (x != NoPiece && (colorOf(x) == Us || isKingCode(x))) return false;

  // Step 3. A slider needs a free path.
  if (isDiagonalSliderCode(m) || m == S::Rook) {
    if (!(c.queenRays[from] & squareBit(to)) || (c.between[from][to] & occupancy(c))) return false;
  }

  // Steps 4-5. The special kinds need the right mover.
  if (kind == KindEnPassant) {
    return m == S::Pawn && st.epSquare != 0 && to == st.epSquare &&
           (c.pawnAttacks[Us][from] & squareBit(to));
  }
  if (isPromotion(kind) && m != S::Pawn) return false;

  // Step 6. Pawns push straight ahead or take diagonally, in their own direction.
  if (m == S::Pawn) {
    if (to == from + S::Up) return x == NoPiece && promotionKindFits<Us>(to, kind);
    if (to == from + 2 * S::Up)
      return kind == KindNormal && (squareBit(from) & S::Rank2) && x == NoPiece &&
             c.board[from + S::Up] == NoPiece;
    if (c.pawnAttacks[Us][from] & squareBit(to))
      return x != NoPiece && promotionKindFits<Us>(to, kind);
    return false;
  }

  // Step 7. King: a step onto an unattacked square.
  if (m == S::King) return (c.kingAttacks[from] & squareBit(to)) && !(attackedBy<Them>(st) & squareBit(to));

  // Steps 8-9. Pieces move along their own lines (the path test above covers the sliders).
  return (c.checkRays[m][from] & squareBit(to)) != 0;
}

template <Color Us> bool givesCheck(Move move) {
  using S = SideOf<Us>;
  const EngineContext& c = ctx();
  const PlyState& st = *c.state;
  const Square from = moveFrom(move), to = moveTo(move);
  const Square k = kingSquareOf<S::Them>(c);
  const Bitboard kingBit = squareBit(k);
  const int m = c.board[from];

  // Step 1. Discovered check: a blocker leaves the line to their king.
  if ((enemyKingBlockers<Us>(st) & squareBit(from)) && !(c.line[k][from] & squareBit(to)))
    return true;

  // Step 2. Our man attacks their king from its new square: a table read for every kind (a
  // king never checks), the line to the king free for a slider.
  const Bitboard occ = occupancy(c);
  if ((m & 1) != Us) return false;
  if ((c.checkRays[m][to] & kingBit) && !(c.between[to][k] & occ)) return true;
  // Step 3. A pawn promoting on the last rank is taken as a rook or queen.
  return m == S::Pawn && (squareBit(to) & S::Rank8) && (kingBit & S::Rank8) && !(c.between[to][k] & occ);
}

template <Color Us> bool isLegal(Move move) { return isLegalIn<Us>(ctx(), move); }

bool inCheck() {
  const EngineContext& c = ctx();
  const Bitboard occ = occupancy(c);
  if (c.state->sideToMove == White)
    return c.pieces[WhiteKing] && attackersOf<Black>(c, kingSquareOf<White>(c), occ);
  return c.pieces[BlackKing] && attackersOf<White>(c, kingSquareOf<Black>(c), occ);
}

template bool isPseudoLegal<White>(Move);
template bool isPseudoLegal<Black>(Move);
template bool givesCheck<White>(Move);
template bool givesCheck<Black>(Move);
template bool isLegal<White>(Move);
template bool isLegal<Black>(Move);
