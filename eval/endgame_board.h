// The board as the endgame rules see it: from the stronger side, which always moves up the board.
#pragma once

#include "board/position.h"
#include "core/engine_context.h"
#include "eval/eval_bits.h"
#include "eval/eval_frame.h"

// Ranks and files by their chess names, ranks counted from the stronger side's first rank.
enum EndgameRank : int { Rank1, Rank2, Rank3, Rank4, Rank5, Rank6, Rank7, Rank8 };
enum EndgameFile : int { FileA, FileB, FileC, FileD, FileE, FileF, FileG, FileH };

constexpr int Strong = 0, Weak = 1;  // indices of the two sides in an EndgameBoard

// With Black the stronger side every set is mirrored top to bottom and every square too, so a
// rule written once for White gives the mirrored position the same answer. Square colours
// swap with the mirror: a light-square bishop of Black is a dark-square one here.
struct EndgameBoard {
  Bitboard pawns[2];
  Bitboard knights[2];
  Bitboard bishops[2];
  Bitboard rooks[2];
  Bitboard queens[2];
  Bitboard men[2];
  Bitboard attacked[2];  // by every man of the side, kings included
  Bitboard passed;       // most advanced passed pawn of each passed file, both sides
  Bitboard occupied;
  Square king[2];
  Square epSquare;       // 0 = none
  bool strongToMove;
};

template <Color Us> constexpr Bitboard fromSide(Bitboard b) { return Us == White ? b : __builtin_bswap64(b); }
template <Color Us> constexpr Square squareFromSide(Square s) { return Us == White ? s : s ^ 56; }

// The view of side Us as the stronger one, after the evaluation filled the attack sets.
template <Color Us> EndgameBoard endgameBoard(const EngineContext& c, const EvalFrame& f) {
  constexpr Color Them = Color(Us ^ 1);
  const PlyState& st = *c.state;
  EndgameBoard b;
  const auto both = [&c](int code, Bitboard* sets) {
    sets[Strong] = fromSide<Us>(c.pieces[code | Us]);
    sets[Weak] = fromSide<Us>(c.pieces[code | Them]);
  };
  both(WhitePawn, b.pawns);
  both(WhiteKnight, b.knights);
  b.bishops[Strong] = fromSide<Us>(c.pieces[WhiteLightBishop | Us] | c.pieces[WhiteDarkBishop | Us]);
  b.bishops[Weak] = fromSide<Us>(c.pieces[WhiteLightBishop | Them] | c.pieces[WhiteDarkBishop | Them]);
  both(WhiteRook, b.rooks);
  both(WhiteQueen, b.queens);
  b.men[Strong] = fromSide<Us>(c.pieces[Us]);
  b.men[Weak] = fromSide<Us>(c.pieces[Them]);
  b.attacked[Strong] = fromSide<Us>(Us == White ? st.attackedByWhite : st.attackedByBlack);
  b.attacked[Weak] = fromSide<Us>(Us == White ? st.attackedByBlack : st.attackedByWhite);
  b.passed = fromSide<Us>(st.passedPawns);
  b.occupied = fromSide<Us>(f.occupied);
  b.king[Strong] = squareFromSide<Us>(Us == White ? f.whiteKing : f.blackKing);
  b.king[Weak] = squareFromSide<Us>(Us == White ? f.blackKing : f.whiteKing);
  b.epSquare = st.epSquare ? squareFromSide<Us>(Square(st.epSquare)) : 0;
  b.strongToMove = st.sideToMove == Us;
  return b;
}

// King and pawn against king from the view: true when the bitbase marks the stronger side's win.
inline bool kpkWin(const EngineContext& c, const EndgameBoard& b) {
  const Square pawn = lowBit(b.pawns[Strong]);
  return c.kpkBitbase[b.strongToMove ? 0 : 1][pawn][b.king[Strong]] & squareBit(b.king[Weak]);
}

// Rook and one pawn against rook(s): 128 for a recognised win, 0 to 16 for drawish positions,
// 32 otherwise.
int rookPawnAgainstRook(const EngineContext& c, const EndgameBoard& b);
// Bishop and pawns against the bishop of the other colour: true for a blockade that holds.
bool oppositeBishopBlockade(const EngineContext& c, const EndgameBoard& b);
