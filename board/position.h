// Board interface: set-up, attack look-ups, make/unmake, move generation, validation and exchange.
#pragma once

#include <array>

#include "core/engine_context.h"

// ---- Tables and start-up (attacks.cpp, keys.cpp, magics.cpp, psq.cpp) ----

// Per-thread geometry, leaper and mask tables, FEN letters, keys, logarithm and capture scores.
void initBoardTables(EngineContext& c);
// Key tables from the fixed generator (called by initBoardTables).
void initKeyTables(EngineContext& c);
// Fills the shared slider table (one thread, before any other reads it).
void buildSliderTable(EngineContext& c, Bitboard* table);
// Points this thread's per-square slices into the shared slider table.
void setSliderPointers(EngineContext& c, const Bitboard* table);

extern const Bitboard bishopMagics[64];
extern const Bitboard rookMagics[64];
extern const u8 bishopShifts[64];
extern const u8 rookShifts[64];
// Indexed [code][square] like a plain array; an array object so psq.cpp can build it at compile time.
using PieceSquareTable = std::array<std::array<PackedScore, 64>, PieceCodeCount>;
extern const PieceSquareTable pieceSquareValue;

inline Bitboard bishopAttacks(const EngineContext& c, Square s, Bitboard occ) {
  return c.bishopSlice[s][((occ & c.bishopMask[s]) * bishopMagics[s]) >> bishopShifts[s]];
}
inline Bitboard rookAttacks(const EngineContext& c, Square s, Bitboard occ) {
  return c.rookSlice[s][((occ & c.rookMask[s]) * rookMagics[s]) >> rookShifts[s]];
}
inline Bitboard queenAttacks(const EngineContext& c, Square s, Bitboard occ) {
  return bishopAttacks(c, s, occ) | rookAttacks(c, s, occ);
}
inline Bitboard occupancy(const EngineContext& c) { return c.pieces[White] | c.pieces[Black]; }
// Men of either colour, kings excluded, that the other side attacks and their own does not
// defend, given both complete attack sets.
inline Bitboard hangingMen(const EngineContext& c, Bitboard byWhite, Bitboard byBlack) {
  return ((c.pieces[White] & byBlack & ~byWhite) | (c.pieces[Black] & byWhite & ~byBlack)) &
         ~(c.pieces[WhiteKing] | c.pieces[BlackKing]);
}

// Bit helpers. The portable count serves processors without the population-count instruction.
inline int popCount(Bitboard b) { return __builtin_popcountll(b); }
inline Square lowestSquare(Bitboard b) { return __builtin_ctzll(b); }
inline Square popLowest(Bitboard& b) {
  Square s = lowestSquare(b);
  b &= b - 1;
  return s;
}

// The history score of an entry (high byte successes, low byte tries): 256 x successes / tries,
// 0 without tries. Every generated quiet move needs one, so the division is a multiplication:
// floor(n / d) = (n * ceil(2^32 / d)) >> 32 is exact for n < 2^16 and 0 < d < 2^8.
inline constexpr std::array<u64, 256> historyReciprocals = [] {
  std::array<u64, 256> r{};
  for (u64 d = 1; d < 256; ++d) r[d] = ((u64(1) << 32) + d - 1) / d;
  return r;
}();
inline u32 historyScore(u16 entry) {
  return u32(((entry & 0xff00u) * historyReciprocals[entry & 0xff]) >> 32);
}

// ---- Set-up (fen.cpp) ----

// Sets up the board and the root record from FEN text; never reads or writes outside its
// arrays, whatever the text.
void setupFromFen(const char* text);
// Sets the castling geometry of the position in play from its men's start squares: the masks,
// paths and keys every move of the game reads. Standard squares give the standard tables.
void setCastlingSquares(EngineContext& c, const CastlingSquares& squares);
// A new position or search: the tables' age stamp moves on, and wraps before it leaves 16 bits.
void advanceTableAge(EngineContext& c);
// Completes a set-up from the board array and the root record's side, castling and e.p. square.
void setupFromBoard();
// Rebuilds board and bitboards from 64 saved piece codes.
void restoreBoard(const u8* savedSquares);
// Recomputes key, pawn key, material signature and psqScore from scratch (tests and asserts).
struct StateFromScratch {
  Key key;
  Key pawnKey;
  u32 materialIndex;
  PackedScore psqScore;
};
StateFromScratch computeStateFromScratch();
// True when board, bitboards and the current record's incremental fields agree.
bool positionIsConsistent();

// ---- Make and unmake (make_move.cpp) ----

template <Color Us> void makeMove(Move move);
template <Color Us> void unmakeMove(Move move);
template <Color Us> void makeNullMove();

// ---- Move generation (movegen.cpp) ----

// Each writes scored moves, a terminating 0, and returns the address of the terminator.
template <Color Us> ScoredMove* generateCaptures(ScoredMove* list);
// Scored = false leaves every score 0, for callers that only count the moves.
template <Color Us, bool Scored = true> ScoredMove* generateQuiets(ScoredMove* list);
template <Color Us> ScoredMove* generateEvasions(ScoredMove* list);
template <Color Us> ScoredMove* generateQuietChecks(ScoredMove* list);
template <Color Us> ScoredMove* generateGoodQuiets(ScoredMove* list);
template <Color Us> ScoredMove* generateTactical(ScoredMove* list);

// ---- Validation, checks and exchange (validate.cpp, see.cpp) ----

template <Color Us> bool isPseudoLegal(Move move);
template <Color Us> bool givesCheck(Move move);
// The exchange is not examined for a man giving a discovered check (the enemy king's
// blockers), nor for a hanging pawn or minor piece (secondThreats).
template <Color Us> bool seeAtLeast(Move move, int threshold);
// Legality of a pseudo-legal move before it is made: a pinned man stays on its line, a king
// does not step into check, an en-passant capture does not expose the king along the rank.
template <Color Us> bool isLegal(Move move);
// Fills the current record's attack, pawn-attack, blocker, pinned and hanging (secondThreats)
// sets from the board. The evaluation fills the same fields and must agree with this routine.
void fillBoardSets();
// Only what the generators and the legality test of side Us read: the enemy's attacks and our
// king's blockers (perft's walk, which needs nothing else).
template <Color Us> void fillMoveSets();
// Every legal move of the current position, zero-terminated; returns the terminator.
ScoredMove* generateLegalMoves(ScoredMove* list);
// Leaf count of the legal move tree of the given depth (bulk-counted at the last ply).
u64 perft(int depth);
// True when the side to move is in check.
bool inCheck();
