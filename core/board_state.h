// Board records: the per-ply state record and the board part of the per-thread context.
#pragma once

#include <type_traits>

#include "core/types.h"

// One record per ply of the state stack. Make fills the next record; unmake steps back.
struct PlyState {
  Key key;
  Key pawnKey;       // pawns and kings on their squares plus the castling-rights key
  Key evalKey;       // key of the position whose evaluation data this record holds

  // Evaluation data: the ten words a null move copies unchanged.
  Bitboard attackedByWhite;
  Bitboard attackedByBlack;
  Bitboard whitePawnAttacks;
  Bitboard blackPawnAttacks;
  Bitboard passedPawns;        // most advanced passed pawn of each passed file, both colours
  Bitboard blackKingBlockers;  // men standing alone between a white slider and the black king
  Bitboard whiteKingBlockers;  // the same for black sliders and the white king
  Bitboard pawnThreatened;     // men attacked by a lesser enemy or attacked and undefended
  // Men of either colour among their own king's blockers: (whiteKingBlockers & white men) |
  // (blackKingBlockers & black men). Colour-blind, so it stays true after a null move.
  Bitboard pinned;
  // Hanging men of either colour, kings excluded: attacked by the other side and not defended
  // (both attack sets with the kings' attacks). A hanging pawn or minor is lost where it stands,
  // so the exchange test lets it move without a swap-off; the quiescence search tries no quiet
  // gains while an enemy piece hangs here or is pinned.
  Bitboard secondThreats;

  Bitboard targets;  // squares whose occupants the capture generators may take

  u8 sideToMove;
  u8 castling;       // 1 white short, 2 black short, 4 white long, 8 black long
  u8 rule50;
  u8 epSquare;       // 0 = none
  u8 captured;
  u8 searchFlag;     // cleared by every make and null move
  u8 moved;          // code of the man that moved here (the pawn, for a promotion)
  u8 stage;          // move picker stage
  u8 pickerFlags;
  u8 pieceCount;
  i16 staticEval;
  Move lastMove;
  Move killers[2];
  Move pickerHashMove;
  Move counters[2];
  Move nodeMove;     // best move of the node, read by the parent and by the root
  i16 gainThreshold;
  u32 materialIndex; // material signature, MaterialOutOfTable in bit 30
  PackedScore psqScore;

  ScoredMove* cursor;
  ScoredMove* badEnd;
  ScoredMove moves[MaxMoves];
};
static_assert(std::is_trivially_copyable_v<PlyState>);
static_assert(std::is_trivially_destructible_v<PlyState>);

constexpr u32 MaterialOutOfTable = 0x40000000;
constexpr Bitboard AllSquares = ~Bitboard(0);

// Castling rights.
constexpr u8 WhiteShort = 1, BlackShort = 2, WhiteLong = 4, BlackLong = 8;

// Where the castling men start: each side's king, and the rook of each right, indexed by the
// right's bit number (white short, black short, white long, black long).
struct CastlingSquares {
  u8 king[2];
  u8 rook[4];
  bool operator==(const CastlingSquares&) const = default;
};
inline constexpr CastlingSquares StandardCastling = {{4, 60}, {7, 63, 0, 56}};
constexpr int castlingIndex(Color us, bool isLong) { return us + 2 * isLong; }

inline constexpr u32 materialWeights[PieceCodeCount] = {
    0, 0, 11664, 104976, 1296, 3888, 81, 162, 324, 648, 9, 27, 1, 3, 0, 0};

inline constexpr char StartFen[] = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

constexpr int BishopSliderEntries = 5248;
constexpr int SliderTableEntries = 107648;

// The board part of a thread's context: position, state stack, keys and attack tables.
struct BoardContext {
  // Position.
  u8 board[64];
  Bitboard pieces[PieceCodeCount];  // [0] white men, [1] black men, [2..15] by piece code

  // State stack and key history.
  PlyState* state;
  PlyState stack[MaxPly];
  int historyIndex;
  Key keyHistory[KeyHistorySize];

  // Key tables, drawn from one fixed generator so every thread has the same keys.
  u64 keyGenerator;
  Key sideKey;
  Key epFileKeys[8];
  Key castlingKeys[16];
  Key pieceSquareKeys[PieceCodeCount][64];

  // Castling of the position in play, set with it (the standard squares unless a FEN puts king
  // or rooks elsewhere): the rights surviving a move from or to each square, per right the
  // squares that must be empty but for king and rook and those the king must find unattacked,
  // whether the rook shields the king's target square along the rank until it moves, and the
  // key of each set of rights, the rooks' squares included.
  CastlingSquares castlingSquares;
  u8 castlingMask[64];
  u8 castlingShielded[4];
  Bitboard castlingEmpty[4];
  Bitboard castlingSafe[4];
  Key castlingRightsKeys[16];

  u8 fenLetters[256];
  u64 nodes;
  // The deepest record of the state stack a move has filled since the last reset: the
  // selective depth of the iteration.
  int deepestPly;

  // Leaper and geometry tables.
  Bitboard kingAttacks[64];
  Bitboard knightAttacks[64];
  Bitboard pawnAttacks[2][64];
  Bitboard rookRays[64];
  Bitboard bishopRays[64];
  Bitboard queenRays[64];
  // Per piece code, what a man of it on the square attacks on an empty board; nothing for a
  // king, which never gives check.
  Bitboard checkRays[PieceCodeCount][64];
  Bitboard rookMask[64];
  Bitboard bishopMask[64];
  Bitboard between[64][64];
  Bitboard line[64][64];

  // Slider look-up: per-square slices of the shared slider table.
  const Bitboard* bishopSlice[64];
  const Bitboard* rookSlice[64];

  // Per-square masks read by the evaluation.
  Bitboard sameFile[64];       // s excluded
  Bitboard sameRank[64];       // s excluded
  Bitboard sameDiagonal[64];   // rank - file constant, s excluded
  Bitboard sameAntiDiagonal[64];
  Bitboard distance2[64];      // Chebyshev distance 1 or 2
  Bitboard oneUp[64];
  Bitboard oneDown[64];
  Bitboard fileUp[64];         // same file, strictly above
  Bitboard fileDown[64];       // same file, strictly below
  Bitboard adjacentUp[64];     // adjacent files, same or higher rank
  Bitboard adjacentDown[64];   // adjacent files, same or lower rank
  Bitboard knightTwoMoves[64]; // squares from which a knight attacks a square a knight on s attacks
  Bitboard adjacentFiles[8];
  Bitboard ranksAbove[8];
  Bitboard ranksBelow[8];
  Bitboard filesLeft[8];
  Bitboard filesRight[8];
  Bitboard rankNeighbours[64];
  Bitboard bishopShadow[2][64];
  u8 logTable[16];             // integer part of 10 * ln(i + 1.01)

  u32 captureScore[PieceCodeCount][PieceCodeCount];
};
