// The complete legal move list of a position, and the perft walk that counts its tree.
#include "board/move_tools.h"

namespace {

// Every pseudo-legal move with all four promotion pieces: the evasions in check, otherwise the
// tactical list followed by the quiet moves. Needs the record's attack and blocker sets.
template <Color Us> ScoredMove* generateAllMoves(EngineContext& c, ScoredMove* list) {
  constexpr Color Them = Color(Us ^ 1);
  PlyState& st = *c.state;
  const Bitboard savedTargets = st.targets;
  ScoredMove* end;
  if (attackedBy<Them>(st) & c.pieces[int(WhiteKing) | Us]) {
    st.targets = AllSquares;
    end = generateEvasions<Us>(list);
  } else {
    st.targets = c.pieces[Them];
    end = generateQuiets<Us>(generateTactical<Us>(list));
  }
  st.targets = savedTargets;
  return end;
}

template <Color Us> ScoredMove* legalMoves(EngineContext& c, ScoredMove* list) {
  fillBoardSets();
  ScoredMove* end = generateAllMoves<Us>(c, list);
  ScoredMove* out = list;
  for (ScoredMove* p = list; p < end; ++p)
    if (isLegalIn<Us>(c, scoredMoveOf(*p))) *out++ = *p;
  *out = 0;
  return out;
}

template <Color Us> u64 perftNode(EngineContext& c, int depth) {
  constexpr Color Them = Color(Us ^ 1);
  fillBoardSets();
  ScoredMove* list = c.state->moves;
  ScoredMove* end = generateAllMoves<Us>(c, list);
  u64 nodes = 0;
  if (depth == 1) {
    // Bulk count: the leaves are the legal moves themselves.
    for (ScoredMove* p = list; p < end; ++p) nodes += isLegalIn<Us>(c, scoredMoveOf(*p));
    return nodes;
  }
  for (ScoredMove* p = list; p < end; ++p) {
    const Move m = scoredMoveOf(*p);
    if (!isLegalIn<Us>(c, m)) continue;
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
