// Colour-relative constants and small attack helpers shared by the board's move code.
#pragma once

#include "board/position.h"

template <Color Us> struct SideOf {
  static constexpr Color Them = Color(Us ^ 1);
  static constexpr int Up = Us == White ? 8 : -8;
  // Piece codes of this side: the colour is bit 0 of every code.
  static constexpr int Pawn = int(WhitePawn) | Us;
  static constexpr int Knight = int(WhiteKnight) | Us;
  static constexpr int LightBishop = int(WhiteLightBishop) | Us;
  static constexpr int DarkBishop = int(WhiteDarkBishop) | Us;
  static constexpr int Rook = int(WhiteRook) | Us;
  static constexpr int Queen = int(WhiteQueen) | Us;
  static constexpr int King = int(WhiteKing) | Us;
  // Ranks seen from this side.
  static constexpr Bitboard Rank1 = Us == White ? 0xffull : 0xffull << 56;
  static constexpr Bitboard Rank2 = Us == White ? 0xffull << 8 : 0xffull << 48;
  static constexpr Bitboard Rank3 = Us == White ? 0xffull << 16 : 0xffull << 40;
  static constexpr Bitboard Rank4 = Us == White ? 0xffull << 24 : 0xffull << 32;
  static constexpr Bitboard Rank7 = Us == White ? 0xffull << 48 : 0xffull << 8;
  static constexpr Bitboard Rank8 = Us == White ? 0xffull << 56 : 0xffull;
  // Standard home squares of king and rooks, and the castling destinations (the same in every
  // start position).
  static constexpr Square KingHome = Us == White ? 4 : 60;
  static constexpr Square ShortKingTo = KingHome + 2;
  static constexpr Square LongKingTo = KingHome - 2;
  static constexpr Square ShortRookTo = KingHome + 1;
  static constexpr Square LongRookTo = KingHome - 1;
};

constexpr Bitboard FileA = 0x0101010101010101ull;
constexpr Bitboard FileH = FileA << 7;

// Pawn pushes and captures by direction: a white pawn moves +8, a black one -8;
// "towards the higher file" is +9 for White and -7 for Black.
template <Color Us> constexpr Bitboard pushUp(Bitboard b) {
  return Us == White ? b << 8 : b >> 8;
}
template <Color Us> constexpr Bitboard captureHigherFile(Bitboard b) {
  return Us == White ? (b & ~FileH) << 9 : (b & ~FileH) >> 7;
}
template <Color Us> constexpr Bitboard captureLowerFile(Bitboard b) {
  return Us == White ? (b & ~FileA) << 7 : (b & ~FileA) >> 9;
}
template <Color Us> constexpr int HigherFileStep = Us == White ? 9 : -7;
template <Color Us> constexpr int LowerFileStep = Us == White ? 7 : -9;

template <Color Us> inline Bitboard pawnsOf(const EngineContext& c) {
  return c.pieces[int(WhitePawn) | Us];
}
template <Color Us> inline Bitboard bishopsOf(const EngineContext& c) {
  return c.pieces[int(WhiteLightBishop) | Us] | c.pieces[int(WhiteDarkBishop) | Us];
}
template <Color Us> inline Bitboard diagonalSlidersOf(const EngineContext& c) {
  return bishopsOf<Us>(c) | c.pieces[int(WhiteQueen) | Us];
}
template <Color Us> inline Bitboard straightSlidersOf(const EngineContext& c) {
  return c.pieces[int(WhiteRook) | Us] | c.pieces[int(WhiteQueen) | Us];
}
// A position set up without a king still yields a square inside the tables.
template <Color Us> inline Square kingSquareOf(const EngineContext& c) {
  return lowestSquare(c.pieces[int(WhiteKing) | Us] | squareBit(63));
}

// Men of side Them that attack square s over the occupancy occ.
template <Color Them> inline Bitboard attackersOf(const EngineContext& c, Square s, Bitboard occ) {
  constexpr Color Us = Color(Them ^ 1);
  return (c.pawnAttacks[Us][s] & c.pieces[int(WhitePawn) | Them]) |
         (c.knightAttacks[s] & c.pieces[int(WhiteKnight) | Them]) |
         (c.kingAttacks[s] & c.pieces[int(WhiteKing) | Them]) |
         (bishopAttacks(c, s, occ) & diagonalSlidersOf<Them>(c)) |
         (rookAttacks(c, s, occ) & straightSlidersOf<Them>(c));
}

// After castling with a rook that hid the king's target square along the rank: is that square
// still free of enemy rooks and queens once both men stand on their new squares?
template <Color Us>
inline bool castlingTargetStaysSafe(const EngineContext& c, Bitboard occ, Square king, Square rook, bool isLong) {
  using S = SideOf<Us>;
  const Square kingTo = isLong ? S::LongKingTo : S::ShortKingTo;
  const Square rookTo = isLong ? S::LongRookTo : S::ShortRookTo;
  const Bitboard after = (occ ^ squareBit(king) ^ squareBit(rook)) | squareBit(kingTo) | squareBit(rookTo);
  return !(rookAttacks(c, kingTo, after) & straightSlidersOf<S::Them>(c));
}

// Castling is possible when the right is held, king and rook stand on their start squares, the
// squares either crosses or lands on are empty but for the two, and the king neither stands on,
// crosses nor lands on an attacked square (nor one its rook hid until it moved).
template <Color Us, bool Long> bool canCastle(const EngineContext& c, Bitboard occ, Bitboard attacked) {
  using S = SideOf<Us>;
  constexpr int i = castlingIndex(Us, Long);
  const Square rook = c.castlingSquares.rook[i];
  const Square king = c.castlingSquares.king[Us];
  if (!(c.state->castling & (1 << i)) || (occ & c.castlingEmpty[i]) || (attacked & c.castlingSafe[i]) ||
      c.board[king] != S::King || c.board[rook] != S::Rook)
    return false;
  return !c.castlingShielded[i] || castlingTargetStaysSafe<Us>(c, occ, king, rook, Long);
}

// Our own king's blockers as the current record holds them.
template <Color Us> inline Bitboard ownKingBlockers(const PlyState& st) {
  return Us == White ? st.whiteKingBlockers : st.blackKingBlockers;
}
// The enemy king's blockers: our men among them can give a discovered check.
template <Color Us> inline Bitboard enemyKingBlockers(const PlyState& st) {
  return Us == White ? st.blackKingBlockers : st.whiteKingBlockers;
}
template <Color Us> inline Bitboard attackedBy(const PlyState& st) {
  return Us == White ? st.attackedByWhite : st.attackedByBlack;
}

// The legality test on a given context (isLegal fetches the calling thread's).
template <Color Us> inline bool isLegalIn(const EngineContext& c, Move move) {
  using S = SideOf<Us>;
  constexpr Color Them = S::Them;
  const PlyState& st = *c.state;
  const Square from = moveFrom(move), to = moveTo(move);
  const Move kind = moveKind(move);
  const Bitboard kingBit = c.pieces[S::King];
  if (!kingBit) return true;  // set-up text without our king: nothing to expose
  const Square king = lowestSquare(kingBit);
  const Bitboard occ = occupancy(c);

  if (c.board[from] == S::King) {
    // Castling was checked square by square when it was generated or validated.
    if (kind == KindCastling) return true;
    // Safe once the king has left its square: a slider's line through it stays attacked.
    return !attackersOf<Them>(c, to, occ ^ squareBit(from));
  }

  if (kind == KindEnPassant) {
    // Taking en passant clears two squares of one rank: look at the king afresh.
    const Bitboard after = (occ ^ squareBit(from) ^ squareBit(to ^ 8)) | squareBit(to);
    return !(bishopAttacks(c, king, after) & diagonalSlidersOf<Them>(c)) &&
           !(rookAttacks(c, king, after) & straightSlidersOf<Them>(c)) &&
           !(c.knightAttacks[king] & c.pieces[int(WhiteKnight) | Them]) &&
           !(c.pawnAttacks[Us][king] & c.pieces[int(WhitePawn) | Them] & ~squareBit(to ^ 8));
  }

  // A pinned man stays on the line between its king and the pinner.
  if ((ownKingBlockers<Us>(st) & squareBit(from)) && !(c.line[king][from] & squareBit(to)))
    return false;

  // In check, a move of another man must take the only checker or step in between.
  if (attackedBy<Them>(st) & kingBit) {
    const Bitboard checkers = attackersOf<Them>(c, king, occ);
    if (!checkers) return true;
    if (checkers & (checkers - 1)) return false;
    return ((checkers | c.between[king][lowestSquare(checkers)]) & squareBit(to)) != 0;
  }
  return true;
}

// Promotion kind of a bishop follows the colour of the promotion square.
constexpr Move bishopPromotionKind(Square to) {
  return isDarkSquare(to) ? KindPromoDarkBishop : KindPromoLightBishop;
}
