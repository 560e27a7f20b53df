// Quiescence search: captures, quiet checks and quiet gains below the horizon, and evasions.
#include "search/search.h"

#include "board/position.h"
#include "eval/evaluation.h"
#include "search/search_rules.h"
#include "tablebase/tablebase.h"

namespace {

constexpr int StandPatBonus = 3;
constexpr int EvasionStandPatMargin = 10;  // in check, standing pat is worth a little less
constexpr int QuietGainMargin = 10;        // a quiet evasion must promise eval + gain + this
constexpr int SeeThreshold = -50;          // captures and checks that lose more are not searched
constexpr int QuietStageMargin = 50;       // below alpha by more, deep nodes stop after captures
constexpr int GainStageMargin = 30;
constexpr int GainThresholdBonus = 6;
constexpr int MaxGainMoves = 3;
constexpr int MinQuietDepth = -2;          // qdepth from which on no quiet moves are tried
constexpr int MinHashQuietDepth = -8;
constexpr int MaxQuietEvasions = 3;        // later quiet evasions must give check

// Delta-pruning margins by the kind of man taken.
constexpr int PawnMargin = 200;
constexpr int MinorMargin = 500;
constexpr int RookMargin = 700;
constexpr int QueenMargin = 1400;

constexpr Bitboard Rank2 = 0xff00ull;
constexpr Bitboard Rank7 = 0xff000000000000ull;

using search_rules::attacksOf;
using search_rules::ownKingAttacked;
using search_rules::poll;

int gainOf(const EngineContext& c, Move m) { return c.moveGain[c.board[moveFrom(m)]][m & 0xfff]; }

// Men worth taking when even winning them cannot lift the score to alpha are dropped from the
// targets, and best rises to what taking them might have brought.
template <Color Us> Bitboard deltaTargets(const EngineContext& c, const PlyState& st, int eval, int alpha,
                                          int& best) {
  constexpr Color Them = Color(Us ^ 1);
  Bitboard targets = c.pieces[Them];
  const Bitboard attacks = attacksOf<Us>(st);
  if (eval + PawnMargin < alpha) {
    Bitboard pawns = c.pieces[int(WhitePawn) | Them];
    if (pawns & attacks) {
      targets &= ~pawns;
      best = eval + PawnMargin;
    }
    if (eval + MinorMargin < alpha) {
      Bitboard minors = c.pieces[int(WhiteKnight) | Them] | c.pieces[int(WhiteLightBishop) | Them] |
                        c.pieces[int(WhiteDarkBishop) | Them];
      if (minors & attacks) {
        targets &= ~minors;
        best = eval + MinorMargin;
      }
      if (eval + RookMargin < alpha) {
        Bitboard rooks = c.pieces[int(WhiteRook) | Them];
        if (rooks & attacks) {
          targets &= ~rooks;
          best = eval + RookMargin;
        }
        if (eval + QueenMargin < alpha) {
          Bitboard queens = c.pieces[int(WhiteQueen) | Them];
          if (queens & attacks) {
            targets &= ~queens;
            best = eval + QueenMargin;
          }
        }
      }
    }
  }
  return targets;
}

// Quiet moves are only worth a look when nothing of ours hangs and the enemy has no
// tactical resource that a quiet move would ignore.
template <Color Us> bool quietGainsAllowed(const EngineContext& c, const PlyState& st) {
  constexpr Color Them = Color(Us ^ 1);
  if (c.pieces[Us] & st.pawnThreatened) return false;
  Bitboard enemyPieces = c.pieces[Them] & ~c.pieces[int(WhitePawn) | Them] & ~c.pieces[int(WhiteKing) | Them];
  if (enemyPieces & (st.pinned | st.secondThreats)) return false;
  Bitboard empty = ~occupancy(c);
  Bitboard pawns = c.pieces[int(WhitePawn) | Them];
  Bitboard pushes = Them == White ? (pawns & Rank7) << 8 : (pawns & Rank2) >> 8;
  return (pushes & empty) == 0;
}

// Window update shared by every searched move; true when the move fails high.
bool raiseBest(int v, int& best, int& alpha, int beta) {
  if (v > best) {
    best = v;
    if (v > alpha) {
      if (v >= beta) return true;
      alpha = v;
    }
  }
  return false;
}

// Ply limit, fifty-move rule and repetition; true with the node's value when one ends it.
bool endsBeforeMoves(EngineContext& c, int& value) {
  if (plyOf(c) > MaxSearchPly) {
    evaluate(c);
    value = c.state->staticEval;
    return true;
  }
  if (fiftyMoveDraw(c) || isRepetition(c)) {
    value = 0;
    return true;
  }
  return false;
}

// Tablebases, when set up, at qdepth TBProbeDepth or more and with few enough men: at ply 1 of
// the main thread the distance-to-zero score ends the node, then the WDL probe may. True when
// the node ends with value.
bool probeTablebases(const EngineContext& c, int& alpha, int beta, int qdepth, int& value) {
  if (qdepth < tbProbeDepth || !tablebaseProbeAllowed(c.state->pieceCount)) return false;
  if (plyOf(c) == 1 && c.isMainThread && probeRootStyle(value)) return true;
  return probeWdlCutoff(alpha, beta, value, alpha);
}

// Children of a move that leaves the opponent not in check, and of a quiet check.
template <Color Us, bool Pv> int searchChild(int alpha, int beta, int qdepth) {
  constexpr Color Them = Color(Us ^ 1);
  if constexpr (Pv)
    return -qsearchPv<Them>(-beta, -alpha, qdepth - 1, 0);
  else
    return -qsearch<Them>(-beta, -alpha, qdepth - 1, QuiescenceChildFlags);
}

template <Color Us, bool Pv> int searchCheckChild(int alpha, int beta, int qdepth) {
  constexpr Color Them = Color(Us ^ 1);
  if constexpr (Pv)
    return -qsearchPvEvasions<Them>(-beta, -alpha, qdepth - 1, QuiescenceChildFlags);
  else
    return -qsearchEvasions<Them>(-beta, -alpha, qdepth - 1, QuiescenceChildFlags);
}

template <Color Us, bool Pv> int quiesce(int alpha, int beta, int qdepth, u32 flags) {
  EngineContext& c = ctx();
  poll(c);
  PlyState& st = *c.state;
  int value;
  if ((Pv || (flags & CheckDraws)) && endsBeforeMoves(c, value)) return value;
  if (probeTablebases(c, alpha, beta, qdepth, value)) return value;
  if (Pv || (flags & NeedEval)) evaluate(c);
  if (ownKingAttacked<Us>(c)) {
    if constexpr (Pv)
      return qsearchPvEvasions<Us>(alpha, beta, qdepth, ProbeTT);
    else
      return qsearchEvasions<Us>(alpha, beta, qdepth, ProbeTT);
  }
  const int eval = st.staticEval;

  // Step 1. Stand pat
  int best = eval + StandPatBonus;
  if (best > alpha) {
    if (best >= beta) return best;
    alpha = best;
  }

  // Step 2. Transposition table: any stored bound will do at these depths
  Move hashMove = 0;
  if (Pv || (flags & ProbeTT)) {
    if (const TTEntry* p = ttProbe(st.key)) {
      const TTEntry e = *p;
      if (e.lowerDepth != 0) {
        if (!Pv && e.lowerValue >= beta) return e.lowerValue;
        hashMove = e.move;
      }
      if (!Pv && e.upperDepth != 0 && alpha >= e.upperValue) return e.upperValue;
    }
  }

  // Step 3. Delta pruning
  st.targets = deltaTargets<Us>(c, st, eval, alpha, best);

  // A capture (or the hash move) searched: true when it cuts off, with its value in v. A winning
  // capture that does not cut off is counted: the gain stage is left out after one.
  int winningCaptures = 0;
  auto cutsOff = [&](Move m, int& v) {
    const int mover = c.board[moveFrom(m)], victim = c.board[moveTo(m)];
    makeMove<Us>(m);
    v = searchChild<Us, Pv>(alpha, beta, qdepth);
    unmakeMove<Us>(m);
    if (raiseBest(v, best, alpha, beta)) {
      ttStoreLower(m, v, 1);
      return true;
    }
    if (pieceValue[mover] < pieceValue[victim]) ++winningCaptures;
    return false;
  };

  // Step 4. Hash move
  if (hashMove && isPseudoLegal<Us>(hashMove)) {
    const bool tactical = (st.targets & squareBit(moveTo(hashMove))) != 0 || hashMove >= KindEnPassant;
    if ((tactical || (qdepth >= MinHashQuietDepth &&
                      (alpha < eval + gainOf(c, hashMove) || givesCheck<Us>(hashMove)))) &&
        isLegal<Us>(hashMove)) {
      int v;
      if (cutsOff(hashMove, v)) return v;
      if (!Pv && !tactical && (qdepth < MinQuietDepth || (qdepth < 0 && eval + QuietStageMargin < alpha)) &&
          alpha >= beta - 1)
        return alpha;
    }
  }

  // Step 5. Captures of the targets, best first
  generateCaptures<Us>(st.moves);
  for (ScoredMove* p = st.moves; *p; ++p) {
    swapLargestToFront(p);
    const Move m = scoredMoveOf(*p);
    if (m == hashMove || !isLegal<Us>(m) || !seeAtLeast<Us>(m, SeeThreshold)) continue;
    int v;
    if (cutsOff(m, v)) return v;
  }

  // Step 6. Quiet moves, near the horizon or when the score is close to alpha
  if (qdepth >= MinQuietDepth && (qdepth >= 0 || eval + QuietStageMargin >= alpha)) {
    const Move reversing = reversingMove(c);

    // Step 6a. Quiet checks
    generateQuietChecks<Us>(st.moves);
    for (ScoredMove* p = st.moves; *p; ++p) {
      swapLargestToFront(p);
      const Move m = scoredMoveOf(*p);
      if (m == hashMove || !isLegal<Us>(m)) continue;
      if (m == reversing && alpha >= 0) continue;
      if (!seeAtLeast<Us>(m, SeeThreshold)) continue;
      makeMove<Us>(m);
      int v = searchCheckChild<Us, Pv>(alpha, beta, qdepth);
      unmakeMove<Us>(m);
      if (raiseBest(v, best, alpha, beta)) {
        ttStoreLower(m, v, 1);
        return v;
      }
    }

    // Step 6b. Quiet moves with a large observed gain
    if (winningCaptures == 0 && eval + GainStageMargin >= alpha && quietGainsAllowed<Us>(c, st)) {
      st.gainThreshold = i16(alpha - eval + GainThresholdBonus);
      generateGoodQuiets<Us>(st.moves);
      int searched = 0;
      for (ScoredMove* p = st.moves; *p && searched < MaxGainMoves; ++p) {
        swapLargestToFront(p);
        const Move m = scoredMoveOf(*p);
        if (m == hashMove || !isLegal<Us>(m)) continue;
        if (m == reversing && alpha >= 0) continue;
        if (!seeAtLeast<Us>(m, SeeThreshold)) continue;
        ++searched;
        makeMove<Us>(m);
        int v = searchChild<Us, Pv>(alpha, beta, qdepth);
        unmakeMove<Us>(m);
        if (raiseBest(v, best, alpha, beta)) {
          updateKillers(st, m);
          ttStoreLower(m, v, 1);
          return v;
        }
      }
    }

    // Step 6c. Upper bound
    if (qdepth >= 0 || eval + QuietStageMargin >= alpha) ttStoreUpper(best, 1);
  }
  return best;
}

template <Color Us, bool Pv> int quiesceEvasions(int alpha, int beta, int qdepth, u32 flags) {
  constexpr Color Them = Color(Us ^ 1);
  EngineContext& c = ctx();
  poll(c);
  PlyState& st = *c.state;
  int value;
  if ((flags & CheckDraws) && endsBeforeMoves(c, value)) return value;
  if (probeTablebases(c, alpha, beta, qdepth, value)) return value;

  // Step 1. Transposition table, before the evaluation
  Move hashMove = 0;
  if (flags & ProbeTT) {
    if (const TTEntry* p = ttProbe(st.key)) {
      const TTEntry e = *p;
      if (e.lowerDepth != 0) {
        if (!Pv && e.lowerValue >= beta) return e.lowerValue;
        hashMove = e.move;
      }
      if (!Pv && e.upperDepth != 0 && alpha >= e.upperValue) return e.upperValue;
    }
  }
  if (flags & NeedEval) evaluate(c);
  const int eval = st.staticEval;

  // Step 2. Start value: mated, unless standing pat already fails low
  int best;
  if (Pv || alpha < eval - EvasionStandPatMargin) {
    best = plyOf(c) - MateValue;
    st.targets = AllSquares;
  } else {
    best = eval - EvasionStandPatMargin;
    st.targets = deltaTargets<Us>(c, st, eval, alpha, best);
  }

  // Step 3. Evasions
  ScoredMove* end = generateEvasions<Us>(st.moves);
  const int count = int(end - st.moves);
  if (count == 0) return best;

  // Step 4. Ordering; a forced reply is searched as it is
  if (count > 1) {
    loadCounters(c, true);
    scoreQuiets(st.moves);
    if (hashMove && (((st.targets & squareBit(moveTo(hashMove))) && c.board[moveTo(hashMove)] != NoPiece) ||
                     hashMove >= KindEnPassant)) {
      for (ScoredMove* p = st.moves; p != end; ++p)
        if (scoredMoveOf(*p) == hashMove) *p = withScore(hashMove, 0x7fff);
    }
  }

  // Steps 5 to 7. Search them best first; a single evasion costs no depth
  const int cost = count > 1 ? 1 : 0;
  const Move reversing = reversingMove(c);
  int n = 0;
  for (ScoredMove* p = st.moves; *p; ++p) {
    swapLargestToFront(p);
    const Move m = scoredMoveOf(*p);
    if (!isLegal<Us>(m)) continue;
    ++n;
    if (m == reversing && alpha >= 0) {
      if (best < 0) best = 0;
      continue;
    }
    if (!Pv && isQuietMove(c, m)) {
      if (n > MaxQuietEvasions && !givesCheck<Us>(m)) continue;
      int promise = eval + gainOf(c, m) + QuietGainMargin;
      if (alpha >= promise) {
        if (best < promise) best = promise;
        continue;
      }
    }
    makeMove<Us>(m);
    int v = Pv ? -qsearchPv<Them>(-beta, -alpha, qdepth - cost, QuiescenceChildFlags)
               : -qsearch<Them>(-beta, -alpha, qdepth - cost, QuiescenceChildFlags);
    unmakeMove<Us>(m);
    if (raiseBest(v, best, alpha, beta)) return v;
  }
  return best;
}

}  // namespace

template <Color Us> int qsearch(int alpha, int beta, int qdepth, u32 flags) {
  return quiesce<Us, false>(alpha, beta, qdepth, flags);
}
template <Color Us> int qsearchPv(int alpha, int beta, int qdepth, u32 flags) {
  return quiesce<Us, true>(alpha, beta, qdepth, flags);
}
template <Color Us> int qsearchEvasions(int alpha, int beta, int qdepth, u32 flags) {
  return quiesceEvasions<Us, false>(alpha, beta, qdepth, flags);
}
template <Color Us> int qsearchPvEvasions(int alpha, int beta, int qdepth, u32 flags) {
  return quiesceEvasions<Us, true>(alpha, beta, qdepth, flags);
}

template int qsearch<White>(int, int, int, u32);
template int qsearch<Black>(int, int, int, u32);
template int qsearchPv<White>(int, int, int, u32);
template int qsearchPv<Black>(int, int, int, u32);
template int qsearchEvasions<White>(int, int, int, u32);
template int qsearchEvasions<Black>(int, int, int, u32);
template int qsearchPvEvasions<White>(int, int, int, u32);
template int qsearchPvEvasions<Black>(int, int, int, u32);
