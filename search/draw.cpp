// Draw detection: repetitions, the reversing move and the game-table line test.
#include "search/search.h"

#include "board/position.h"

bool isRepetition(const EngineContext& c) {
  const PlyState& st = *c.state;
  if (st.rule50 <= 3) return false;
  // Only even distances can repeat: at odd ones the other side is to move.
  for (int k = 4; k <= st.rule50 && k <= c.historyIndex; k += 2)
    if (c.keyHistory[c.historyIndex - k] == st.key) return true;
  return false;
}

Move reversingMove(const EngineContext& c) {
  // The root's own previous move is not on the stack; the root has its own rule.
  if (c.state == c.stack || c.state->rule50 < 2) return 0;
  Move own = (c.state - 1)->lastMove;
  if (own == 0 || moveKind(own) != KindNormal || c.board[moveFrom(own)] != NoPiece) return 0;
  return makeMoveValue(moveTo(own), moveFrom(own));
}

bool isLegalMove(Move move, ScoredMove* scratch) {
  if (move == 0) return false;
  ScoredMove* end = generateLegalMoves(scratch);
  for (ScoredMove* p = scratch; p != end; ++p)
    if (scoredMoveOf(*p) == move) return true;
  return false;
}

template <Color Us> bool drawAhead() {
  constexpr Color Them = Color(Us ^ 1);
  EngineContext& c = ctx();
  if (plyOf(c) >= DrawAheadPly) return true;
  if (fiftyMoveDraw(c)) return true;
  if (isRepetition(c)) return true;
  GameTableEntry* e = gameProbe(c.state->key);
  if (!e) return false;
  if (e->value == 0) return true;
  Move m = e->move;
  if (m == 0) return false;
  // A 32-bit check word can match another position: the stored move must be legal here,
  // or the line ends. The record above is free and serves as scratch.
  if (!isLegalMove(m, (c.state + 1)->moves)) return false;
  makeMove<Us>(m);
  bool draw = drawAhead<Them>();
  unmakeMove<Us>(m);
  return draw;
}

template bool drawAhead<White>();
template bool drawAhead<Black>();
