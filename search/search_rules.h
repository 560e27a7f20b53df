// Small rules shared by the main searches: extensions, reduction helpers, material tests.
#pragma once

#include "board/position.h"
#include "eval/evaluation.h"
#include "search/search.h"

namespace search_rules {

constexpr int DeepExtensionDepth = 16;  // from this depth on a check gets 1 half-ply in search
constexpr int NullMoveMinBeta = -25999; // below, a null move cannot prove anything useful
constexpr int EndgamePieceLimit = 5;    // fewer men than this besides pawns and kings: endgame

constexpr int NodeFlushInterval = 16;   // nodes between additions to the shared node total

// Adds the thread's nodes to the shared total and looks for a stop: a helper's cutoff, the
// clock, the input or the node limit. Does not return when the search is stopped.
void flushNodes(EngineContext& c);
// At the entry of every node, quiescence included, so that a stop is seen within a few nodes
// however long a quiescence search runs.
inline void poll(EngineContext& c) {
  if (c.nodes - c.nodesAdded > u64(NodeFlushInterval)) flushNodes(c);
}

inline int floorLog2(int n) { return 31 - __builtin_clz(unsigned(n)); }

template <Color Side> Bitboard attacksOf(const PlyState& st) {
  return Side == White ? st.attackedByWhite : st.attackedByBlack;
}

// The evaluation's attack sets of the current node say whether our king is attacked.
template <Color Us> bool ownKingAttacked(const EngineContext& c) {
  return (attacksOf<Color(Us ^ 1)>(*c.state) & c.pieces[int(WhiteKing) | Us]) != 0;
}

// The side has a man other than its pawns and its king.
template <Color Us> bool hasPieces(const EngineContext& c) {
  return (c.pieces[Us] ^ c.pieces[int(WhitePawn) | Us] ^ c.pieces[int(WhiteKing) | Us]) != 0;
}

// No queens and only a few other men: reductions grow by half.
inline bool reducedMaterial(const EngineContext& c) {
  if (c.pieces[WhiteQueen] | c.pieces[BlackQueen]) return false;
  Bitboard men = occupancy(c) ^ c.pieces[WhitePawn] ^ c.pieces[BlackPawn] ^ c.pieces[WhiteKing] ^ c.pieces[BlackKing];
  return popCount(men) < EndgamePieceLimit;
}

// The mover is a passed pawn on its sixth or seventh rank.
template <Color Us> bool advancedPassedPawn(const EngineContext& c, Move m) {
  Square from = moveFrom(m);
  if (!(c.state->passedPawns & squareBit(from))) return false;
  int relativeRank = Us == White ? rankOf(from) : 7 - rankOf(from);
  return relativeRank >= 5;
}

// The opponent has a pawn on its seventh rank that can step forward.
template <Color Us> bool opponentPawnAboutToPromote(const EngineContext& c) {
  constexpr Color Them = Color(Us ^ 1);
  constexpr Bitboard TheirSeventh = Them == White ? 0xffull << 48 : 0xffull << 8;
  Bitboard pawns = c.pieces[int(WhitePawn) | Them] & TheirSeventh;
  Bitboard ahead = Them == White ? pawns << 8 : pawns >> 8;
  return (ahead & ~occupancy(c)) != 0;
}

// Captures, en-passant captures and promotions.
inline bool isTactical(const EngineContext& c, Move m) {
  return c.board[moveTo(m)] != NoPiece || (m & FlaggedMoveBits) != 0;
}

inline int gainOf(const EngineContext& c, Move m) { return c.moveGain[c.board[moveFrom(m)]][m & 0xfff]; }

// Fifty-move counters of a stored exact value and of the node: a value found more than 50
// reversible plies in is only used where the node is too, and the other way round.
inline bool rule50Compatible(int current, int stored) {
  if (current > 50) return stored > 49;
  return stored < 51 || (stored > 49 && current > 49);
}

// Work done since `start` (a node count divided by 1024), as the game table stores it.
inline int workSince(const EngineContext& c, u64 start) {
  const u64 work = c.nodes / 1024 - start;
  return work > 0x7fffffff ? 0x7fffffff : int(work);
}

template <Color Us> bool legalHere(Move m) { return m && isPseudoLegal<Us>(m) && isLegal<Us>(m); }

// Men worth taking when even winning them cannot lift the score to the bound are dropped from
// the targets, and best rises to what taking them might have brought.
template <Color Us> Bitboard deltaTargets(const EngineContext& c, int eval, int bound, int& best) {
  constexpr Color Them = Color(Us ^ 1);
  constexpr int Margins[4] = {200, 500, 700, 1400};
  const Bitboard kinds[4] = {
      c.pieces[int(WhitePawn) | Them],
      c.pieces[int(WhiteKnight) | Them] | c.pieces[int(WhiteLightBishop) | Them] |
          c.pieces[int(WhiteDarkBishop) | Them],
      c.pieces[int(WhiteRook) | Them],
      c.pieces[int(WhiteQueen) | Them],
  };
  Bitboard targets = c.pieces[Them];
  const Bitboard attacks = attacksOf<Us>(*c.state);
  for (int i = 0; i < 4 && eval + Margins[i] < bound; ++i) {
    if (kinds[i] & attacks) {
      targets &= ~kinds[i];
      best = eval + Margins[i];
    }
  }
  return targets;
}

// Picks the highest remaining entry of a zero-terminated list into place and returns it.
inline Move takeBest(ScoredMove* cursor) {
  ScoredMove* best = cursor;
  for (ScoredMove* p = cursor + 1; *p; ++p)
    if (*p > *best) best = p;
  ScoredMove t = *cursor;
  *cursor = *best;
  *best = t;
  return scoredMoveOf(*cursor);
}

}  // namespace search_rules
