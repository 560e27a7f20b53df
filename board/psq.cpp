// The piece-square table that psqScore sums: white values for files a to d, the rest derived
// at compile time.
#include "board/position.h"

namespace {

// The two numbers stay separate here and are joined only when buildPieceSquareTable passes them to
// makeScore, mg first and eg second.
struct Pair {
  int mg, eg;
};
// One white half-board: rank 8 first, files a to d; files e to h mirror them.
using HalfBoard = std::array<std::array<Pair, 4>, 8>;

// The outer order must match HalfIndex, since halfOfCode's result picks the block directly. Within
// a block the top row is rank 8, while square 0 is a1, so the builder flips the rank.
constexpr HalfBoard WhiteHalves[] = {
    // Pawn
    {{
        {{{-2, 71}, {-6, 75}, {-8, 78}, {-9, 79}}},
        {{{-3, 46}, {0, 45}, {-1, 48}, {-2, 48}}},
        {{{-4, 26}, {0, 25}, {5, 21}, {5, 22}}},
        {{{-5, 11}, {-1, 9}, {4, 5}, {12, 0}}},
        {{{-7, 1}, {-2, 0}, {3, -3}, {11, -9}}},
        {{{-9, -2}, {-4, -4}, {1, -7}, {0, -7}}},
        {{{-10, -2}, {-6, -4}, {-8, -1}, {-9, -1}}},
        {{{-12, 2}, {-16, 6}, {-19, 9}, {-19, 9}}},
    }},
    // Knight
    {{
        {{{-109, -30}, {-2, -20}, {3, -14}, {7, -11}}},
        {{{-8, -23}, {0, -10}, {5, -4}, {9, -1}}},
        {{{-9, -18}, {0, -5}, {6, 2}, {10, 5}}},
        {{{-10, -17}, {-2, -4}, {5, 4}, {10, 9}}},
        {{{-15, -18}, {-6, -5}, {1, 2}, {6, 7}}},
        {{{-22, -23}, {-12, -10}, {-5, -1}, {-1, 0}}},
        {{{-29, -30}, {-20, -17}, {-14, -11}, {-10, -9}}},
        {{{-38, -40}, {-31, -30}, {-25, -24}, {-20, -23}}},
    }},
    // Bishop
    {{
        {{{-23, -21}, {-23, -13}, {-23, -8}, {-22, -4}}},
        {{{-18, -19}, {-12, -10}, {-12, -5}, {-12, -1}}},
        {{{-12, -17}, {-7, -9}, {-1, -2}, {-1, 0}}},
        {{{-8, -16}, {-2, -7}, {2, -1}, {8, 3}}},
        {{{-5, -16}, {0, -7}, {5, -1}, {10, 2}}},
        {{{-3, -17}, {1, -9}, {6, -2}, {5, 0}}},
        {{{-2, -19}, {1, -11}, {0, -5}, {0, -2}}},
        {{{-2, -22}, {-3, -14}, {-4, -9}, {-5, -5}}},
    }},
    // Rook
    {{
        {{{5, 0}, {15, 1}, {22, 1}, {27, 2}}},
        {{{-2, 0}, {4, 3}, {11, 4}, {15, 4}}},
        {{{-8, 0}, {-2, 3}, {1, 5}, {6, 6}}},
        {{{-13, 0}, {-6, 1}, {-3, 4}, {-1, 7}}},
        {{{-16, -3}, {-10, 0}, {-7, 2}, {-5, 5}}},
        {{{-19, -6}, {-13, -3}, {-10, -1}, {-5, 0}}},
        {{{-20, -11}, {-14, -8}, {-7, -7}, {-3, -6}}},
        {{{-20, -16}, {-10, -15}, {-4, -14}, {0, -13}}},
    }},
    // Queen
    {{
        {{{-14, -10}, {-7, -13}, {-2, -14}, {0, -15}}},
        {{{-14, -2}, {-10, -1}, {-5, -2}, {-1, -3}}},
        {{{-13, 3}, {-10, 3}, {-8, 5}, {-5, 4}}},
        {{{-14, 4}, {-10, 5}, {-8, 7}, {-9, 9}}},
        {{{-13, 0}, {-9, 1}, {-8, 2}, {-8, 5}}},
        {{{-12, -10}, {-8, -9}, {-6, -7}, {-3, -7}}},
        {{{-10, -24}, {-7, -22}, {-1, -24}, {1, -24}}},
        {{{-10, -41}, {-3, -43}, {2, -44}, {5, -44}}},
    }},
    // King
    {{
        {{{23, -24}, {24, -13}, {23, -5}, {20, -1}}},
        {{{21, -18}, {21, -3}, {21, 4}, {17, 8}}},
        {{{14, -15}, {15, 0}, {13, 10}, {10, 14}}},
        {{{3, -15}, {4, 0}, {2, 10}, {0, 18}}},
        {{{3, -20}, {4, -5}, {2, 5}, {0, 13}}},
        {{{14, -30}, {15, -15}, {13, -4}, {11, 0}}},
        {{{20, -43}, {21, -28}, {21, -21}, {18, -17}}},
        {{{22, -59}, {24, -48}, {23, -40}, {21, -36}}},
    }},
};

enum HalfIndex { PawnHalf, KnightHalf, BishopHalf, RookHalf, QueenHalf, KingHalf };

// Both bishop codes of a colour share one table.
constexpr int halfOfCode(int code) {
  // Codes come in white and black pairs, so code >> 1 gives the kind: 6 and 7 give slot 3, 8 and 9
  // give slot 4, both BishopHalf. Slot 0 belongs to codes 0 and 1, which are no piece; its -1 must
  // never reach WhiteHalves.
  constexpr int Halves[8] = {-1, PawnHalf, KnightHalf, BishopHalf, BishopHalf, RookHalf, QueenHalf, KingHalf};
  return Halves[code >> 1];
}

constexpr PieceSquareTable buildPieceSquareTable() {
  // Rows 0 and 1 keep the zeros set here, because the loop below starts at the first real piece
  // code.
  PieceSquareTable table{};
  for (int code = WhitePawn; code < PieceCodeCount; code += 2) {
    // This loop must finish before the black one starts: black's square 0 reads white's square 56,
    // which is filled late.
    for (Square s = 0; s < 64; ++s) {
      // Files e to h fold onto d to a: file 6 becomes 7 - 6 = 1.
      int file = fileOf(s) < 4 ? fileOf(s) : 7 - fileOf(s);
      Pair p = WhiteHalves[halfOfCode(code)][7 - rankOf(s)][file];
      table[code][s] = makeScore(p.mg, p.eg);
    }
    // Black sees the board from the other side: the same value, mirrored and negated.
    for (Square s = 0; s < 64; ++s) table[code + 1][s] = -table[code][s ^ 56];
  }
  return table;
}

}  // namespace

// The extern declaration in position.h gives this external linkage; constexpr alone would keep it
// local to this file. Being a compile-time constant, it can be read before any start-up routine
// runs.
constexpr PieceSquareTable pieceSquareValue = buildPieceSquareTable();

static_assert(pieceSquareValue[WhiteKnight][0] == makeScore(-38, -40));
// Checks both folds: file 4 becomes 3 and rank 3 becomes row 4, whose last pawn pair is {11, -9}.
static_assert(pieceSquareValue[WhitePawn][makeSquare(4, 3)] == makeScore(11, -9));
// Checks the black mirror: square 62 ^ 56 = 6, where the white king has {24, -48}, negated to
// (-24, 48).
static_assert(pieceSquareValue[BlackKing][makeSquare(6, 7)] == makeScore(-24, 48));
static_assert(pieceSquareValue[WhiteDarkBishop][9] == pieceSquareValue[WhiteLightBishop][9]);
