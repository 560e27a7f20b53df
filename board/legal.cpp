// The complete legal move list of a position, and the perft walk that counts its tree.
#include "board/move_tools.h"

namespace {

// Every pseudo-legal move with all four promotion pieces: the evasions in check, otherwise the
// tactical list followed by the quiet moves. Needs the record's attack and blocker sets.
template <Color Us, bool Scored> ScoredMove* generateAllMoves(EngineContext& c, ScoredMove* list) {
  constexpr Color Them = Color(Us ^ 1);
  PlyState& st = *c.state;
  const Bitboard savedTargets = st.targets;
  ScoredMove* end;
  if (attackedBy<Them>(st) & c.pieces[int(WhiteKing) | Us]) {
    st.targets = AllSquares;
    end = generateEvasions<Us>(list);
  } else {
    st.targets = c.pieces[Them];
    end = generateQuiets<Us, Scored>(generateTactical<Us>(list));
  }
  st.targets = savedTargets;
  return end;
}

template <Color Us> ScoredMove* legalMoves(EngineContext& c, ScoredMove* list) {
  fillBoardSets();
  ScoredMove* end = generateAllMoves<Us, true>(c, list);
  ScoredMove* out = list;
  for (ScoredMove* p = list; p < end; ++p)
    if (isLegalIn<Us>(c, scoredMoveOf(*p))) *out++ = *p;
  *out = 0;
  return out;
}

// Not in check, only a king move, en passant or a move of a pinned man can be illegal: every
// other move needs no test.
template <Color Us> bool isLegalGiven(const EngineContext& c, Move m, Bitboard risky) {
  if (!(risky & squareBit(moveFrom(m))) && moveKind(m) != KindEnPassant) return true;
  return isLegalIn<Us>(c, m);
}

template <Color Us> u64 perftNode(EngineContext& c, int depth) {
  constexpr Color Them = Color(Us ^ 1);
  fillMoveSets<Us>();
  const PlyState& st = *c.state;
  ScoredMove* list = c.state->moves;
  // Perft only counts: the quiet moves need no scores.
  ScoredMove* end = generateAllMoves<Us, false>(c, list);
  const Bitboard king = c.pieces[int(WhiteKing) | Us];
  const Bitboard risky =
      attackedBy<Them>(st) & king ? AllSquares : (ownKingBlockers<Us>(st) & c.pieces[Us]) | king;
  u64 nodes = 0;
  if (depth == 1) {
    // Bulk count: the leaves are the legal moves themselves.
    for (ScoredMove* p = list; p < end; ++p) nodes += isLegalGiven<Us>(c, scoredMoveOf(*p), risky);
    return nodes;
  }
  for (ScoredMove* p = list; p < end; ++p) {
    const Move m = scoredMoveOf(*p);
    if (!isLegalGiven<Us>(c, m, risky)) continue;
    makeMove<Us>(m);
    nodes += perftNode<Them>(c, depth - 1);
    unmakeMove<Us>(m);
  }
  return nodes;
}

}  // namespace

ScoredMove* generateLegalMoves(ScoredMove* list) {
  EngineContext& c = ctx();
  return c.state->sideToMove == White ? legalMoves<White>(c, list) : legalMoves<Black>(c, list);
}

u64 perft(int depth) {
  EngineContext& c = ctx();
  if (depth <= 0) return 1;
  return c.state->sideToMove == White ? perftNode<White>(c, depth) : perftNode<Black>(c, depth);
}
