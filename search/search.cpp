// Zero-window search: the node only decides whether its value reaches beta. Also the nodes
// in check, the singular test and the exclusion searches it runs.
#include "search/search.h"

#include <algorithm>

#include "board/position.h"
#include "eval/evaluation.h"
#include "search/search_rules.h"
#include "search/split_point.h"
#include "tablebase/tablebase.h"

using namespace search_rules;

namespace {

constexpr int ClockPollInterval = 4096;  // nodes between clock and input polls (a few ms)
constexpr int ReverseFutilityMaxDepth = 14;
constexpr int RazorMargin = 50;
constexpr int RazorMaxDepth = 4;
constexpr int GameTableMinDepth = 20;
constexpr int FailHardDepth = 10;       // from here fail-high values are capped and best starts at beta - 1
constexpr int IidMinDepth = 12;
constexpr int IidReduction = 8;
constexpr int NullMoveMinDepth = 4;
constexpr int NullMoveReduction = 8;
constexpr int NullMoveMargin = 3;
constexpr int SingularMinDepth = 16;
constexpr int FutilityMaxDepth = 20;
constexpr int QuietFutilityMaxDepth = 4;
constexpr int QuietFutilityMargin = 10;
constexpr int LmrMinDepth = 6;
constexpr int SeePruneMaxDepth = 10;
constexpr int SeePruneThreshold = -50;
constexpr int BadCapturePruneDepth = 6;
constexpr int InCheckStandMargin = 10;
constexpr int SplitMinDepth = 10;  // the main thread offers split points from here on

constexpr int reverseFutilityMargin(int d) { return 8 * d + 90 + 32 * std::max(d - 5, 0); }
constexpr int nodeFutilityBase(int eval, int d) { return eval + 8 * d + 32 * std::max(d - 7, 0) + 70; }
constexpr int lateMoveLimit(int d) { return d * d / 6 + 3; }
constexpr int singularDepthOf(int d) { return d - std::min(d / 2, 12); }
constexpr u32 childFlags(int e) { return u32(e | 0x70) << ParentExtensionShift; }
constexpr u32 reSearchFlags(int e) { return u32(e | 0xf0) << ParentExtensionShift; }
constexpr u32 inCheckChildFlags(int e) { return u32(e | 0x30) << ParentExtensionShift; }

}  // namespace

namespace search_rules {

void flushNodes(EngineContext& c) {
  const u64 total = nodesSearched(c);
  // The main thread looks for a helper's cutoff, a helper for its stop; with one thread there
  // are no split points.
  if (c.threadCount > 1 || c.isHelperThread) helperPoll();
  // A node limit is met as soon as the total of all threads reaches it.
  if (c.isMainThread && (c.nodes - c.pollMark > u64(ClockPollInterval) || (c.nodeLimit && total >= c.nodeLimit))) {
    c.pollMark = c.nodes;
    pollInSearch();
    if (c.searching) markMainBusy(c);
  }
}

}  // namespace search_rules

u64 nodesSearched(EngineContext& c) {
  const u64 added = c.nodes - c.nodesAdded;
  c.nodesAdded = c.nodes;
  return c.shared->nodeTotal.fetch_add(added, std::memory_order_relaxed) + added;
}

namespace {

// The most a move that gives no check can reach: a mate two plies later. Where beta lies above
// it, only checks are searched.
int quietMoveBound(const EngineContext& c) { return MateValue - plyOf(c) - 3; }

// Mate distance, ply limit, fifty moves and repetition; true with the value when one ends the node.
bool endsAtEntry(EngineContext& c, int beta, int& value) {
  const int ply = plyOf(c);
  if (ply - MateValue >= beta) {
    value = beta;
    return true;
  }
  // The best a node can reach is to mate at the next ply.
  if (MateValue - ply - 1 < beta) {
    value = beta - 1;
    return true;
  }
  if (ply > MaxSearchPly) {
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

// The stack must never overflow: a node below a null move does not test the ply limit with
// the draws, so it is tested here before any move can be made.
bool beyondPlyLimit(EngineContext& c, int& value) {
  if (plyOf(c) <= MaxSearchPly) return false;
  evaluate(c);
  value = c.state->staticEval;
  return true;
}

// The counters of the opponent's last move: slots 0 and 1 out of check, 2 and 3 in check.
void cutoffStatistics(EngineContext& c, Move m, int d, u32 flags, bool fromQuietStage, bool hashMove) {
  PlyState& st = *c.state;
  if (!isQuietMove(c, m)) return;
  if (!(flags & KeepKillers)) updateKillers(st, m);
  historyGood(c, m, d);
  if (!hashMove && fromQuietStage) historyBadBeforeCutoff(c, d);
  if (st.lastMove) updateCounterMove(c, m, false);
}

// Moves of a node not in check, after the hash move: steps 15 and 16 of the zero-window search,
// shared with the exclusion search. Returns true with the cutoff move when a move reaches beta.
struct MoveLoopResult {
  int best;
  int count;       // legal moves counted, the hash move included
  bool futile;     // node futility restricted the node to captures and checks
  Move cutoffMove;
  int cutoffValue;
};

template <Color Us> void moveLoop(EngineContext& c, int beta, int d, Move skipMove, int n, NodeSplit& split,
                                  MoveLoopResult& r) {
  constexpr Color Them = Color(Us ^ 1);
  PlyState& st = *c.state;
  const int eval = st.staticEval;

  // Step 15. Picker, reversing move and node futility.
  initPicker(c, StageStart, d < LmrMinDepth ? BadCapturesUnsorted : 0, 0, false);
  const Move reversing = beta >= 1 ? reversingMove(c) : 0;
  const int base = nodeFutilityBase(eval, d);
  r.futile = false;
  if (base < beta && d < FutilityMaxDepth) {
    r.futile = true;
    st.stage = StageTacticalStart;
    st.targets = c.pieces[Them];
    r.best = std::max(r.best, base);
    if (eval + 32 * d + 200 < beta) {
      st.targets &= ~c.pieces[int(WhitePawn) | Them];
      r.best = std::max(r.best, eval + 32 * d + 200);
    }
  }
  // Once a move has been searched, the rest go to the node's split point (main thread only).
  bool searched = n > 0;
  const bool pieces = hasPieces<Us>(c);
  const bool fewMen = reducedMaterial(c);
  const int quietBound = quietMoveBound(c);
  const bool mateOnly = quietBound < beta;

  // Step 16.
  while (Move m = nextMove<Us>()) {
    if (m == skipMove || !isLegal<Us>(m)) continue;
    ++n;
    if (m == reversing) {
      r.best = std::max(r.best, 0);
      continue;
    }
    const u8 stage = st.stage;
    const bool check = stage == StageQuietChecks || givesCheck<Us>(m);
    if (mateOnly && !check) {
      r.best = std::max(r.best, quietBound);
      continue;
    }
    int e;
    if (check && seeAtLeast<Us>(m, 0))
      e = d < DeepExtensionDepth ? 2 : 1;
    else
      e = d < DeepExtensionDepth && advancedPassedPawn<Us>(c, m) ? 1 : 0;
    const int nd = d + e - 2;
    int rd = nd;

    if (isTactical(c, m)) {
      if (!check && stage == StageTacticalCaptures && d < SeePruneMaxDepth && !seeAtLeast<Us>(m, SeePruneThreshold))
        continue;
      if (!check && stage == StageBadCaptures && d < BadCapturePruneDepth) continue;
    } else {
      const bool killer = m == st.killers[0] || m == st.killers[1];
      if (!killer) {
        if (!check && n > lateMoveLimit(d)) {
          st.pickerFlags &= u8(~PickBySelection);
          continue;
        }
        if (d >= LmrMinDepth) {
          int red = floorLog2(n);
          bool more = true;
          if (m == st.counters[0] || m == st.counters[1]) {
            if (red > 0) --red;
            more = red > 0;
          }
          if (more) {
            if (red >= 2 && fewMen) red += red / 2;
            if (nd - red >= 4 && !seeAtLeast<Us>(m, SeePruneThreshold)) red += 2;
            if (red == 1 && nd - red >= 4) red = n < 4 ? 0 : 2;
          }
          rd = std::max(nd - red, 3);
        }
      }
      if (!check) {
        const int gain = gainOf(c, m);
        if (eval + gain + QuietFutilityMargin < beta && d < QuietFutilityMaxDepth) {
          r.best = std::max(r.best, eval + gain + QuietFutilityMargin);
          continue;
        }
        const int futility = base + gain - 25 * floorLog2(n);
        if (n >= 8 && futility < beta && d < FutilityMaxDepth) {
          r.best = std::max(r.best, futility);
          continue;
        }
      }
      if (d < SeePruneMaxDepth && pieces && !seeAtLeast<Us>(m, SeePruneThreshold)) continue;
    }

    if (searched && queueSplitMove(split, beta - 1, beta, m, e, rd, nd, stage)) continue;
    searched = true;
    makeMove<Us>(m);
    int v = -search<Them>(1 - beta, rd, childFlags(e));
    if (v >= beta && rd < nd) v = -search<Them>(1 - beta, nd, reSearchFlags(e));
    unmakeMove<Us>(m);
    if (v > r.best) {
      r.best = v;
      if (v >= beta) {
        r.cutoffMove = m;
        r.cutoffValue = v;
        r.count = n;
        return;
      }
    }
  }
  r.count = n;
}

// Quiet evasions, and the moves of a node in check, after the hash move (steps 7 and 8).
template <Color Us> bool evasionLoop(EngineContext& c, int beta, int d, Move skipMove, int single, int n,
                                     int& best, Move& cutoffMove, int& cutoffValue) {
  constexpr Color Them = Color(Us ^ 1);
  PlyState& st = *c.state;
  const int eval = st.staticEval;
  const Move reversing = beta >= 1 ? reversingMove(c) : 0;
  const bool fewMen = reducedMaterial(c);
  const int quietBound = quietMoveBound(c);
  loadCounters(c, true);
  scoreQuiets(st.moves);
  for (ScoredMove* p = st.moves; *p; ++p) {
    const Move m = takeBest(p);
    if (m == skipMove || !isLegal<Us>(m)) continue;
    ++n;
    if (m == reversing) {
      best = std::max(best, 0);
      continue;
    }
    const bool check = givesCheck<Us>(m);
    if (quietBound < beta && !check) {
      best = std::max(best, quietBound);
      continue;
    }
    int e = check ? (d < DeepExtensionDepth ? 2 : 1) : (d < DeepExtensionDepth && advancedPassedPawn<Us>(c, m) ? 1 : 0);
    e = std::max(e, single);
    const int nd = d + e - 2;
    int rd = nd;
    if (isQuietMove(c, m)) {
      if (!check) {
        if (n > lateMoveLimit(d)) continue;
        const int gain = gainOf(c, m);
        if (eval + gain + QuietFutilityMargin < beta && d < QuietFutilityMaxDepth) {
          best = std::max(best, eval + gain + QuietFutilityMargin);
          continue;
        }
      }
      if (d >= LmrMinDepth && n >= 4) {
        int red = floorLog2(n);
        if (red >= 2 && fewMen) red += red / 2;
        rd = std::max(nd - red, 3);
      }
    }
    makeMove<Us>(m);
    int v = -search<Them>(1 - beta, rd, childFlags(e));
    if (v >= beta && rd < nd) v = -search<Them>(1 - beta, nd, reSearchFlags(e));
    unmakeMove<Us>(m);
    if (v > best) {
      best = v;
      if (v >= beta) {
        cutoffMove = m;
        cutoffValue = v;
        return true;
      }
    }
  }
  return false;
}

// A node in check (entered after the draw tests and the evaluation).
template <Color Us> int searchInCheck(int beta, int d, u32 flags) {
  constexpr Color Them = Color(Us ^ 1);
  EngineContext& c = ctx();
  PlyState& st = *c.state;
  const int ply = plyOf(c);
  const int eval = st.staticEval;
  const int parentExt = parentExtensionOf(flags);

  // Step 1. Table.
  st.nodeMove = Move(flags & MoveHintMask);
  Move hashMove = st.nodeMove;
  int hashDepth = -1, hashValue = -MateValue;
  if (TTEntry* e = ttProbe(st.key)) {
    if (e->upperValue < beta && e->upperDepth >= d) return e->upperValue;
    if (e->move) {
      hashMove = st.nodeMove = e->move;
      hashDepth = e->lowerDepth;
      if (e->lowerDepth && e->lowerDepth >= d - 8) hashValue = e->lowerValue;
    }
    if (e->lowerValue >= beta && e->lowerDepth >= d) {
      if (e->move && isQuietMove(c, e->move) && st.lastMove) updateCounterMove(c, e->move, true);
      return e->lowerValue;
    }
  }

  // Step 2. Game table.
  if (d >= GameTableMinDepth) {
    if (GameTableEntry* g = gameProbe(st.key)) {
      ttStoreLower(g->move, g->value, g->depth);
      ttStoreUpper(g->value, g->depth);
      if (g->depth >= d) {
        if (g->move) st.nodeMove = g->move;
        return g->value;
      }
      if (g->move && g->depth > hashDepth) {
        hashMove = g->move;
        hashValue = g->value;
        hashDepth = g->depth;
      }
    }
  }

  // Step 3.
  int best = ply - MateValue;
  if (hashDepth >= d && hashValue >= NullMoveMinBeta) best = std::min(beta - 1, std::max(hashValue, best));
  int tableValue;
  if (d >= tbProbeDepth && tablebaseProbeAllowed(st.pieceCount) &&
      probeWdlCutoff(beta - 1, beta, tableValue, best))
    return tableValue;

  // Step 4. Shallow nodes far below beta only look at captures of what might be enough.
  Bitboard targets = AllSquares;
  if (eval - InCheckStandMargin < beta && d < 4) {
    best = eval - InCheckStandMargin;
    targets = deltaTargets<Us>(c, eval, beta, best);
  }
  st.targets = targets;

  // Step 5.
  ScoredMove* end = generateEvasions<Us>(st.moves);
  if (end == st.moves) return best;
  const int single = end - st.moves == 1 ? 2 : 0;

  // Step 6. Hash move. The singular test rewrites this record's list: the evasions are
  // generated again after it.
  int n = 0;
  Move searchedHash = 0;
  if (hashMove && legalHere<Us>(hashMove)) {
    int e = givesCheck<Us>(hashMove) ? (d < DeepExtensionDepth ? 2 : 1)
                                     : (d < DeepExtensionDepth && advancedPassedPawn<Us>(c, hashMove) ? 1 : 0);
    e = std::max(e, single);
    const int sd = singularDepthOf(d);
    // No singular test where beta asks for a mate or table win (see searchPv).
    if (d >= SingularMinDepth && hashValue >= beta && hashDepth >= sd && beta <= DistanceScoreBound) {
      int s = singularTest<Us>(e, parentExt, beta - 8, beta - 16, sd, hashMove);
      if (s > 0) e = std::max(e, s + (parentExt == 0 ? 1 : 0) - (s == 2 && parentExt >= 2 ? 1 : 0));
      st.targets = targets;
      generateEvasions<Us>(st.moves);
    }
    const u32 f = hashValue >= beta && hashDepth >= d - 12 ? ExpectFailLow : 0;
    makeMove<Us>(hashMove);
    evaluate(c);
    if (ownKingAttacked<Us>(c)) {
      unmakeMove<Us>(hashMove);
    } else {
      int v = -search<Them>(1 - beta, d + e - 2, f | inCheckChildFlags(e));
      unmakeMove<Us>(hashMove);
      searchedHash = hashMove;
      n = 1;
      if (v > best) {
        best = v;
        if (v >= beta) {
          st.nodeMove = hashMove;
          ttStoreLower(hashMove, v, d);
          if (isQuietMove(c, hashMove) && st.lastMove) updateCounterMove(c, hashMove, true);
          return v;
        }
      }
    }
  }

  // Steps 7 and 8.
  Move cutoffMove = 0;
  int cutoffValue = 0;
  if (evasionLoop<Us>(c, beta, d, searchedHash, single, n, best, cutoffMove, cutoffValue)) {
    // Step 9.
    st.nodeMove = cutoffMove;
    ttStoreLower(cutoffMove, cutoffValue, d);
    if (isQuietMove(c, cutoffMove) && st.lastMove) updateCounterMove(c, cutoffMove, true);
    return cutoffValue;
  }
  ttStoreUpper(best, d);
  return best;
}

// Entry common to both exclusion searches: poll, quiescence below, draws.
template <Color Us> bool exclusionEntry(int beta, int depth, u32 flags, bool inCheck, int& value) {
  EngineContext& c = ctx();
  poll(c);
  if (beyondPlyLimit(c, value)) return true;
  if (depth <= 1) {
    value = inCheck ? qsearchEvasions<Us>(beta - 1, beta, 1, flags) : qsearch<Us>(beta - 1, beta, 1, flags);
    return true;
  }
  if ((flags & CheckDraws) && endsAtEntry(c, beta, value)) return true;
  return false;
}

}  // namespace

template <Color Us> int search(int beta, int d, u32 flags) {
  constexpr Color Them = Color(Us ^ 1);
  EngineContext& c = ctx();

  // Step 1.
  poll(c);
  int value;
  if (!(flags & CheckDraws) && beyondPlyLimit(c, value)) return value;
  if (d < 2) return qsearch<Us>(beta - 1, beta, 1, flags);

  // Step 2.
  if ((flags & CheckDraws) && endsAtEntry(c, beta, value)) return value;

  // Step 3. Tablebases: at ply 1 of the main thread the distance-to-zero score decides.
  if (plyOf(c) == 1 && c.isMainThread && d >= tbProbeDepth &&
      tablebaseProbeAllowed(c.state->pieceCount) && probeRootStyle(value))
    return value;

  // Step 4.
  if (flags & NeedEval) evaluate(c);

  // Step 5.
  if (ownKingAttacked<Us>(c)) return searchInCheck<Us>(beta, d, flags);

  PlyState& st = *c.state;
  const int ply = plyOf(c);
  const int eval = st.staticEval;
  const int parentExt = parentExtensionOf(flags);

  // Step 6. Reverse futility.
  if (d < ReverseFutilityMaxDepth && !(flags & (ExpectFailLow | NoMovelessCutoff))) {
    const int r = eval - reverseFutilityMargin(d);
    if (r >= beta && !opponentPawnAboutToPromote<Us>(c) && hasPieces<Us>(c)) return r;
  }

  // Step 7. Razoring.
  if (eval + RazorMargin < beta && d < RazorMaxDepth) {
    int t = qsearch<Us>(beta - 1, beta, 1, (flags & MoveHintMask) | ProbeTT);
    return std::max(t, eval + RazorMargin);
  }

  // Step 8. Transposition table.
  st.nodeMove = Move(flags & MoveHintMask);
  Move hashMove = st.nodeMove;
  int upperValue = MateValue, upperDepth = 0;
  int hashDepth = -1, hashValue = -MateValue;
  if (TTEntry* e = ttProbe(st.key)) {
    upperValue = e->upperValue;
    upperDepth = e->upperDepth;
    if (upperValue < beta && upperDepth >= d) return upperValue;
    if (e->move) {
      hashMove = st.nodeMove = e->move;
      hashDepth = e->lowerDepth;
      if (e->lowerDepth) hashValue = e->lowerValue;
    }
    if (e->lowerValue >= beta && e->lowerDepth >= d) {
      if (!e->move) {
        if (!(flags & NoMovelessCutoff)) return e->lowerValue;
      } else {
        if (isQuietMove(c, e->move)) {
          if (!(flags & KeepKillers)) updateKillers(st, e->move);
          if (st.lastMove) updateCounterMove(c, e->move, false);
        }
        return e->lowerValue;
      }
    }
  }

  // Step 9. Game table.
  if (d >= GameTableMinDepth) {
    if (GameTableEntry* g = gameProbe(st.key)) {
      ttStoreLower(g->move, g->value, g->depth);
      ttStoreUpper(g->value, g->depth);
      if (g->depth >= d) {
        if (g->move) st.nodeMove = g->move;
        if (!(flags & NoMovelessCutoff) && rule50Compatible(st.rule50, g->rule50)) return g->value;
      }
      if (g->move && g->depth > hashDepth) {
        hashMove = g->move;
        hashValue = g->value;
        hashDepth = g->depth;
      }
    }
  }

  // Step 10.
  int best = d >= FailHardDepth ? beta - 1 : ply - MateValue;

  // Step 11. Tablebase WDL probe: a draw, a win at beta or a loss below it ends the node.
  if (d >= tbProbeDepth && tablebaseProbeAllowed(st.pieceCount) &&
      probeWdlCutoff(beta - 1, beta, value, best))
    return value;

  // Step 12. Internal iterative deepening.
  if (d >= IidMinDepth && !(hashMove && hashValue >= beta && hashDepth >= d - 12) &&
      (upperValue >= beta || upperDepth < d - 12) && !(flags & ExpectFailLow)) {
    int t = search<Us>(beta, d - IidReduction, hashMove | InternalSearchFlags);
    if (t >= beta) {
      if (st.nodeMove) hashMove = st.nodeMove;
      hashDepth = d - IidReduction;
      hashValue = beta;
    }
  }

  // Step 13. Null move.
  if (d >= NullMoveMinDepth && eval + NullMoveMargin >= beta && !(flags & (ExpectFailLow | NoMovelessCutoff)) &&
      (upperValue >= beta || upperDepth < d - 10) && (d < 12 || (hashValue >= beta && hashDepth >= d - 12)) &&
      beta >= NullMoveMinBeta && hasPieces<Us>(c)) {
    makeNullMove<Us>();
    int v = -search<Them>(1 - beta, d - NullMoveReduction, ProbeTT);
    --c.state;
    --c.historyIndex;
    if (v >= beta) {
      // Passing proves no mate.
      if (isDistanceScore(v)) v = beta;
      if (d < 12) ttStoreLower(0, v, d);
      return v;
    }
  }

  // Step 14. Hash move.
  int n = 0;
  Move searchedHash = 0;
  Move cutoffMove = 0;
  int cutoffValue = 0;
  bool quietStage = false;
  int singular = 0;
  if (hashMove && legalHere<Us>(hashMove)) {
    int e;
    if (givesCheck<Us>(hashMove))
      e = d < DeepExtensionDepth ? 2 : 1;
    else
      e = d < DeepExtensionDepth && advancedPassedPawn<Us>(c, hashMove) ? 1 : 0;
    if (d < DeepExtensionDepth && st.lastMove && moveTo(hashMove) == moveTo(st.lastMove) &&
        c.board[moveTo(hashMove)] != NoPiece)
      e = 2;
    const int sd = singularDepthOf(d);
    // No singular test where beta asks for a mate or table win (see searchPv).
    if (d >= SingularMinDepth && hashValue >= beta && hashDepth >= sd && beta <= DistanceScoreBound) {
      int s = singularTest<Us>(e, parentExt, beta - 8, beta - 16, sd, hashMove);
      if (s > 0) e = std::max(e, s + (parentExt == 0 ? 1 : 0) - (s == 2 && parentExt >= 2 ? 1 : 0));
      singular = s;
    }
    const u32 f = hashValue >= beta && hashDepth >= d - 12 ? ExpectFailLow : 0;
    makeMove<Us>(hashMove);
    int v = -search<Them>(1 - beta, d + e - 2, f | childFlags(e));
    unmakeMove<Us>(hashMove);
    searchedHash = hashMove;
    n = 1;
    if (v > best) {
      best = v;
      if (v >= beta) {
        cutoffMove = hashMove;
        cutoffValue = v;
      }
    }
  }

  MoveLoopResult r{best, n, false, 0, 0};
  NodeSplit split = nodeSplit(d >= SplitMinDepth, false, d, singular);
  if (!cutoffMove) {
    moveLoop<Us>(c, beta, d, searchedHash, n, split, r);
    best = r.best;
    if (r.cutoffMove) {
      cutoffMove = r.cutoffMove;
      cutoffValue = r.cutoffValue;
      quietStage = st.stage == StageQuiets && !split.sp;
      dropSplitPoint(split);
    } else if (split.sp && runSplitPoint<Us>(*split.sp) >= beta) {
      // Step 17 with a split point: its best move cut the node off.
      cutoffMove = Move(split.sp->splitBestMove.load(std::memory_order_relaxed));
      cutoffValue = beta;
      splitHistoryBad(*split.sp, cutoffMove, d);
      if (!cutoffMove) return beta;
    }
  }

  if (!cutoffMove) {
    // Step 17.
    if (r.count == 0 && !r.futile) {
      ttStoreUpper(0, StalemateDepth);
      ttStoreLower(0, 0, StalemateDepth);
      return 0;
    }
    ttStoreUpper(best, d);
    return best;
  }

  // Step 18. Cutoff.
  st.nodeMove = cutoffMove;
  if (d >= FailHardDepth) cutoffValue = std::min(cutoffValue, beta);
  ttStoreLower(cutoffMove, cutoffValue, d);
  cutoffStatistics(c, cutoffMove, d, flags, quietStage, cutoffMove == searchedHash);
  return cutoffValue;
}

template <Color Us> int singularTest(int ext, int parentExt, int beta1, int beta2, int depth, Move move) {
  EngineContext& c = ctx();
  const bool inCheck = ownKingAttacked<Us>(c);
  auto excluded = [&](int beta) {
    return inCheck ? searchExcludedEvasions<Us>(beta, depth, move) : searchExcluded<Us>(beta, depth, move);
  };
  const int rootless = parentExt == 0 ? 1 : 0;
  int result = 0;
  if (ext < 1 + rootless) {
    if (excluded(beta1) >= beta1) return 0;
    result = 1;
  }
  if (ext >= 2 + rootless - (parentExt > 1 ? 1 : 0)) return result;
  return excluded(beta2) < beta2 ? 2 : result;
}

template <Color Us> int searchExcluded(int beta, int depth, u32 flags) {
  EngineContext& c = ctx();
  int value;
  if (exclusionEntry<Us>(beta, depth, flags, false, value)) return value;
  MoveLoopResult r{beta - 1, 0, false, 0, 0};
  NodeSplit noSplit = nodeSplit(false, false, depth, 0);
  moveLoop<Us>(c, beta, depth, Move(flags & MoveHintMask), 0, noSplit, r);
  return r.cutoffMove ? r.cutoffValue : r.best;
}

template <Color Us> int searchExcludedEvasions(int beta, int depth, u32 flags) {
  EngineContext& c = ctx();
  int value;
  if (exclusionEntry<Us>(beta, depth, flags, true, value)) return value;
  PlyState& st = *c.state;
  st.targets = AllSquares;
  generateEvasions<Us>(st.moves);
  int best = beta - 1;
  Move cutoffMove = 0;
  int cutoffValue = 0;
  if (evasionLoop<Us>(c, beta, depth, Move(flags & MoveHintMask), 0, 0, best, cutoffMove, cutoffValue))
    return cutoffValue;
  return best;
}

template int search<White>(int, int, u32);
template int search<Black>(int, int, u32);
template int singularTest<White>(int, int, int, int, int, Move);
template int singularTest<Black>(int, int, int, int, int, Move);
template int searchExcluded<White>(int, int, u32);
template int searchExcluded<Black>(int, int, u32);
template int searchExcludedEvasions<White>(int, int, u32);
template int searchExcludedEvasions<Black>(int, int, u32);
