// WDL and DTZ probing: capture resolution, the en-passant correction and the search scores.
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "board/position.h"
#include "search/search.h"
#include "tablebase/tablebase.h"
#include "tablebase/tb_format.h"

namespace {

// Resolving captures plays up to one move per man on the state stack; stay clear of its end.
constexpr int ProbeStackLimit = 125;
constexpr int TbWinScore = 28000;
constexpr int TbMenWeight = 128;   // fewer men: closer to the end of the game
constexpr int DtzWinScore = 28500;
constexpr int DtzFreshBonus = 200; // a zeroing move was just made: the distance is exact
constexpr int RuleFiftyPlies = 100;

// DTZ of a position decided by a zeroing move, by WDL value + 2.
constexpr int wdlToDtz[5] = {-1, -101, 0, 101, 1};

// Men of one file piece type (P N B R Q K = 1..6) and colour; bishops of both square colours.
Bitboard menOfType(const EngineContext& c, int type, int color) {
  switch (type) {
    case 1: return c.pieces[WhitePawn | color];
    case 2: return c.pieces[WhiteKnight | color];
    case 3: return c.pieces[WhiteLightBishop | color] | c.pieces[WhiteDarkBishop | color];
    case 4: return c.pieces[WhiteRook | color];
    case 5: return c.pieces[WhiteQueen | color];
    default: return c.pieces[WhiteKing | color];
  }
}

void fillProbeSquares(const EngineContext& c, TbProbeSquares& sq) {
  sq.key = 0;
  for (int code = 0; code < 16; code++) sq.byCode[code] = 0;
  for (int color = 0; color < 2; color++)
    for (int type = TbPawn; type <= TbKing; type++) {
      const Bitboard men = menOfType(c, type, color);
      sq.byCode[type | color * TbColorBit] = men;
      const int n = popCount(men);
      for (int i = 0; i < n; i++) sq.key ^= c.pieceSquareKeys[2 * type + color][i];
    }
  sq.sideToMove = c.state->sideToMove;
}

// Moves of the probes are not nodes of the search.
template <Color Us> void makeUncounted(EngineContext& c, Move m) {
  makeMove<Us>(m);
  c.nodes--;
}

// Pseudo-legal captures and promotions of the side to move, with the sets they rely on made
// current first; the record's target set is left as it was.
template <Color Us> ScoredMove* tacticalMoves(EngineContext& c, ScoredMove* list) {
  constexpr Color Them = Color(Us ^ 1);
  fillBoardSets();
  PlyState& st = *c.state;
  const Bitboard saved = st.targets;
  st.targets = c.pieces[Them];
  ScoredMove* end = generateTactical<Us>(list);
  st.targets = saved;
  return end;
}

bool isCapture(const EngineContext& c, Move m) {
  return c.board[moveTo(m)] != NoPiece || moveKind(m) == KindEnPassant;
}

// True when the side to move has a legal move other than an en-passant capture.
bool hasLegalNonEpMove() {
  ScoredMove list[MaxMoves];
  const ScoredMove* end = generateLegalMoves(list);
  for (const ScoredMove* m = list; m < end && *m; m++)
    if (moveKind(scoredMoveOf(*m)) != KindEnPassant) return true;
  return false;
}

template <Color Us> int probeAlphaBetaFor(int alpha, int beta, int& success) {
  constexpr Color Them = Color(Us ^ 1);
  EngineContext& c = ctx();
  ScoredMove list[MaxMoves];
  const ScoredMove* end = tacticalMoves<Us>(c, list);
  for (const ScoredMove* p = list; p < end && *p; p++) {
    const Move m = scoredMoveOf(*p);
    if (c.board[moveTo(m)] == NoPiece || moveKind(m) == KindEnPassant) continue;
    if (!isLegal<Us>(m)) continue;
    makeUncounted<Us>(c, m);
    const int v = -probeAlphaBetaFor<Them>(-beta, -alpha, success);
    unmakeMove<Us>(m);
    if (!success) return 0;
    if (v > alpha) {
      if (v >= beta) {
        success = 2;
        return v;
      }
      alpha = v;
    }
  }
  const int v = readWdlTable(success);
  if (!success) return 0;
  if (alpha >= v) {
    success = 1 + (alpha > 0);
    return alpha;
  }
  success = 1;
  return v;
}

// Best WDL value over the legal en-passant captures, -3 when there is none.
template <Color Us> int bestEnPassant(EngineContext& c, int& success) {
  constexpr Color Them = Color(Us ^ 1);
  ScoredMove list[MaxMoves];
  const ScoredMove* end = tacticalMoves<Us>(c, list);
  int best = -3;
  for (const ScoredMove* p = list; p < end && *p; p++) {
    const Move m = scoredMoveOf(*p);
    if (moveKind(m) != KindEnPassant || !isLegal<Us>(m)) continue;
    makeUncounted<Us>(c, m);
    const int v = -probeAlphaBetaFor<Them>(-2, 2, success);
    unmakeMove<Us>(m);
    if (!success) return -3;
    if (v > best) best = v;
  }
  return best;
}

template <Color Us> int probeWdlFor(int& success) {
  EngineContext& c = ctx();
  success = 1;
  int v = probeAlphaBetaFor<Us>(-2, 2, success);
  if (!success || !c.state->epSquare) return success ? v : 0;

  // The tables know no en-passant rights: try the captures here.
  int epSuccess = 1;
  const int epValue = bestEnPassant<Us>(c, epSuccess);
  if (!epSuccess) return success = 0;
  if (epValue == -3) return v;
  if (epValue >= v) {
    if (epValue > 0 || v == 0) success = 2;
    v = epValue;
  } else if (v == 0 && !hasLegalNonEpMove()) {
    v = epValue;  // the capture is forced: the draw of the table is a stalemate that is not
  }
  return v;
}

template <Color Us> int probeDtzFor(int& success);

template <Color Us> int probeDtzNoEpFor(int& success) {
  constexpr Color Them = Color(Us ^ 1);
  EngineContext& c = ctx();
  success = 1;
  const int wdl = probeAlphaBetaFor<Us>(-2, 2, success);
  if (!success) return 0;
  if (wdl == 0) return 0;
  if (success == 2) return wdl == 2 ? 1 : 101;

  ScoredMove list[MaxMoves];
  ScoredMove* end = tacticalMoves<Us>(c, list);
  end = generateQuiets<Us>(end);

  if (wdl > 0) {
    // A pawn move that keeps the win zeroes the counter at once.
    for (const ScoredMove* p = list; p < end && *p; p++) {
      const Move m = scoredMoveOf(*p);
      if (!isPawnCode(c.board[moveFrom(m)]) || isCapture(c, m) || !isLegal<Us>(m)) continue;
      makeUncounted<Us>(c, m);
      const int v = -probeAlphaBetaFor<Them>(-2, -wdl + 1, success);
      unmakeMove<Us>(m);
      if (!success) return 0;
      if (v == wdl) return wdl == 2 ? 1 : 101;
    }
  }

  int stored = 0;
  const int dtz = readDtzTable(wdl, stored);
  if (stored == 1) {
    success = 1;
    return wdlToDtz[wdl + 2] + (wdl > 0 ? dtz : -dtz);
  }
  if (stored == 0) return success = 0;

  // The table holds the other side to move: one ply of search over the moves that do not
  // zero (those were settled above, or are the loser's worst case of wdlToDtz).
  int best = wdl > 0 ? INT_MAX : wdlToDtz[wdl + 2];
  for (const ScoredMove* p = list; p < end && *p; p++) {
    const Move m = scoredMoveOf(*p);
    if (isCapture(c, m) || isPawnCode(c.board[moveFrom(m)]) || !isLegal<Us>(m)) continue;
    makeUncounted<Us>(c, m);
    const int v = -probeDtzFor<Them>(success);
    unmakeMove<Us>(m);
    if (!success) return 0;
    if (wdl > 0) {
      if (v > 0 && v + 1 < best) best = v + 1;
    } else if (v - 1 < best) {
      best = v - 1;
    }
  }
  if (best == INT_MAX) return success = 0;  // a win with no way on: the files disagree
  success = 1;
  return best;
}

template <Color Us> int probeDtzFor(int& success) {
  EngineContext& c = ctx();
  int v = probeDtzNoEpFor<Us>(success);
  if (!success || !c.state->epSquare) return success ? v : 0;

  int epSuccess = 1;
  int epValue = bestEnPassant<Us>(c, epSuccess);
  if (!epSuccess) return success = 0;
  if (epValue == -3) return v;
  // The capture zeroes the counter: its DTZ is that of its WDL value. Keep whichever of the
  // two results is better for the side to move.
  epValue = wdlToDtz[epValue + 2];
  if (v < -100) {
    if (epValue >= 0) v = epValue;
  } else if (v < 0) {
    if (epValue >= 0 || epValue < -100) v = epValue;
  } else if (v > 100) {
    if (epValue > 0) v = epValue;
  } else if (v > 0) {
    if (epValue == 1) v = epValue;
  } else if (epValue >= 0) {
    v = epValue;
  } else if (!hasLegalNonEpMove()) {
    v = epValue;
  }
  return v;
}

// The probe is not made near the end of the state stack or with castling rights on the board.
bool probeGuardPasses(const EngineContext& c) {
  const int men = popCount(occupancy(c));
  return plyOf(c) + men < ProbeStackLimit && c.state->castling == 0;
}

void countHit(const EngineContext& c) {
  if (c.shared) c.shared->tbHits.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

int readWdlTable(int& success) {
  EngineContext& c = ctx();
  if (popCount(occupancy(c)) == 2) {  // bare kings
    success = 1;
    return 0;
  }
  TbProbeSquares sq;
  fillProbeSquares(c, sq);
  TbTable* t = wdlTableFor(sq.key);
  if (!t) return success = 0;
  const int v = readWdlValue(*t, sq);
  if (v < 0) {
    reportDamagedTable(*t);
    return success = 0;
  }
  success = 1;
  return v - 2;
}

int readDtzTable(int wdl, int& success) {
  EngineContext& c = ctx();
  TbProbeSquares sq;
  fillProbeSquares(c, sq);
  const int v = withDtzTable(sq.key, [&](TbTable& t) {
    const int r = readDtzValue(t, sq, wdl);
    if (r == -1) dropDtzTableLocked(sq.key);
    return r;
  });
  if (v == -2) {
    success = -1;
    return 0;
  }
  if (v < 0) return success = 0;
  success = 1;
  return v;
}

int probeAlphaBeta(int alpha, int beta, int& success) {
  return ctx().state->sideToMove == White ? probeAlphaBetaFor<White>(alpha, beta, success)
                                          : probeAlphaBetaFor<Black>(alpha, beta, success);
}

int probeWdl(int& success) {
  return ctx().state->sideToMove == White ? probeWdlFor<White>(success)
                                          : probeWdlFor<Black>(success);
}

int probeDtz(int& success) {
  return ctx().state->sideToMove == White ? probeDtzFor<White>(success)
                                          : probeDtzFor<Black>(success);
}

int probeDtzNoEp(int& success) {
  return ctx().state->sideToMove == White ? probeDtzNoEpFor<White>(success)
                                          : probeDtzNoEpFor<Black>(success);
}

int probeWdlScore(int& success) {
  EngineContext& c = ctx();
  if (!probeGuardPasses(c)) return success = 0;
  const int rc = probeWdl(success);
  if (!success) return 0;
  countHit(c);
  const int ply = plyOf(c);
  const int men = popCount(occupancy(c));
  int score = 0;
  if (rc <= -2)
    score = men * TbMenWeight + ply - TbWinScore;
  else if (rc >= 2)
    score = TbWinScore - ply - men * TbMenWeight;
  if (c.ttBase) {
    ttStoreLower(0, score, StalemateDepth);
    ttStoreUpper(score, StalemateDepth);
  }
  return score;
}

int probeDtzScore(int& success) {
  EngineContext& c = ctx();
  if (!probeGuardPasses(c)) return success = 0;
  const int v = probeDtz(success);
  if (!success) return 0;
  countHit(c);
  const int rule50 = c.state->rule50;
  const int distance = std::abs(v);
  if (v == 0 || distance > RuleFiftyPlies || distance + rule50 > RuleFiftyPlies) return 0;
  if (distance + rule50 == RuleFiftyPlies) return v < 0 ? -1 : 1;
  const int fresh = rule50 == 0 ? DtzFreshBonus : 0;
  if (v < 0) return distance - DtzWinScore - fresh;
  return DtzWinScore - v + fresh;
}

bool probeRootStyle(int& value) {
  int success;
  value = probeDtzScore(success);
  return success != 0;
}

bool probeWdlCutoff(int alpha, int beta, int& value, int& bound) {
  int success;
  value = probeWdlScore(success);
  if (!success) return false;
  if (value == 0) return true;
  if (value >= TbWinValue) {
    if (value >= beta) return true;
    bound = std::max(bound, value);
    return false;
  }
  return value < TbLossValue && value <= alpha;
}
