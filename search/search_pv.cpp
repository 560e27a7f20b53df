// Principal-variation search: full-window nodes, the only ones that write the game table.
#include "search/search.h"

#include <algorithm>

#include "board/position.h"
#include "eval/evaluation.h"
#include "search/search_rules.h"
#include "search/split_point.h"
#include "tablebase/tablebase.h"

using namespace search_rules;

namespace {

constexpr int IidMinDepth = 6;  // internal iterative deepening from this depth on
constexpr int IidHashMargin = 8;
constexpr int IidProbeSteps = 5;
constexpr int SingularMinDepth = 12;
constexpr int SplitMinDepth = 4;  // the main thread offers split points from here on

// A pseudo-legal move of a colliding table entry may still leave the king in check; in check,
// only an evasion of the generated list is playable.
template <Color Us> bool safeHashMove(Move m, bool inCheck, const ScoredMove* evasions) {
  if (!isPseudoLegal<Us>(m) || !isLegal<Us>(m)) return false;
  if (!inCheck) return true;
  for (const ScoredMove* p = evasions; *p; ++p)
    if (scoredMoveOf(*p) == m) return true;
  return false;
}

}  // namespace

template <Color Us> int searchPv(int alpha, int beta, int depth, u32 flags) {
  constexpr Color Them = Color(Us ^ 1);
  EngineContext& c = ctx();
  PlyState& st = *c.state;
  const int ply = plyOf(c);
  const int parentExt = parentExtensionOf(flags);

  // Step 1.
  if (depth <= 1) return qsearchPv<Us>(alpha, beta, 1, 0);

  // Step 2. Mate distance.
  if (ply - MateValue >= beta) return beta;
  if (alpha >= MateValue - ply - 1) return alpha;  // mating at the next ply is the best there is

  // Step 3.
  if (ply > MaxSearchPly) {
    evaluate(c);
    return st.staticEval;
  }

  // Step 4.
  if (st.rule50 > 99 || isRepetition(c)) return 0;

  // Step 5. Tablebases: at ply 1 of the main thread the distance-to-zero score decides.
  const bool probeTables = depth >= tbProbeDepth && tablebaseProbeAllowed(st.pieceCount);
  int tableValue;
  if (probeTables && ply == 1 && c.isMainThread && probeRootStyle(tableValue)) return tableValue;

  const int entryAlpha = alpha;
  const u64 entryWork = c.nodes / 1024;

  // Step 6. Game table.
  st.nodeMove = 0;
  Move hashMove = 0;
  int hashDepth = -1, hashValue = -MateValue;
  if (GameTableEntry* g = gameProbe(st.key)) {
    ttStoreLower(g->move, g->value, g->depth);
    ttStoreUpper(g->value, g->depth);
    if (g->depth >= depth) {
      if (g->move) st.nodeMove = g->move;
      if (rule50Compatible(st.rule50, g->rule50) && (g->value == 0 || !drawAhead<Us>())) return g->value;
    }
    if (g->move) {
      hashMove = st.nodeMove = g->move;
      hashValue = g->value;
      hashDepth = g->depth;
    }
  }

  // Step 7. A PV node takes only the move from the transposition table, never a cutoff.
  if (TTEntry* e = ttProbe(st.key)) {
    if (e->move && e->lowerDepth > hashDepth) {
      hashMove = st.nodeMove = e->move;
      hashDepth = e->lowerDepth;
      if (e->lowerDepth) hashValue = e->lowerValue;
    }
  }

  // Step 8. Tablebase WDL probe: a draw, a win at beta or a loss at alpha ends the node.
  if (probeTables && probeWdlCutoff(alpha, beta, tableValue, alpha)) return tableValue;

  // Step 9.
  evaluate(c);

  // Step 10. Internal iterative deepening.
  if (depth >= IidMinDepth && !(hashMove && hashValue > alpha && hashDepth >= depth - IidHashMargin)) {
    const int reduced = hashMove ? depth - 4 : depth - 2;
    int w = searchPv<Us>(alpha, beta, reduced, flags);
    if (w > alpha) {
      if (st.nodeMove) hashMove = st.nodeMove;
      hashDepth = reduced;
      hashValue = w;
    } else {
      for (int i = 0; i < IidProbeSteps; ++i) {
        const int u = alpha - (8 << i);
        if (hashMove && hashDepth >= depth - IidHashMargin && hashValue >= u) break;
        int f = search<Us>(u, depth - 8, hashMove | InternalSearchFlags);
        if (f >= u) {
          if (st.nodeMove) hashMove = st.nodeMove;
          hashDepth = depth - 8;
          hashValue = f;
          break;
        }
      }
    }
  }

  // Step 11.
  const bool inCheck = ownKingAttacked<Us>(c);
  int single = 0;
  if (inCheck) {
    st.targets = AllSquares;
    ScoredMove* end = generateEvasions<Us>(st.moves);
    if (end == st.moves) return ply - MateValue;
    if (end - st.moves == 1) single = 2;
    alpha = std::max(alpha, ply - MateValue);
  }

  // Step 12. Hash move.
  int n = 0;
  Move searchedHash = 0;
  int singularBound = 0, singularDepth = 0, singular = 0;
  if (hashMove && safeHashMove<Us>(hashMove, inCheck, st.moves)) {
    int e = givesCheck<Us>(hashMove) || (depth < DeepExtensionDepth && advancedPassedPawn<Us>(c, hashMove)) ? 2 : 0;
    e = std::max(e, single);
    // No singular test for a mate or table win in hand: it would search the other moves for one
    // almost as short, at a growing depth. A loss keeps it: extending the one move that holds out pays.
    if (depth >= SingularMinDepth && alpha < hashValue && hashValue <= DistanceScoreBound) {
      const int sd = depth > 25 ? depth - 12 : depth - depth / 2;
      if (hashDepth >= sd) {
        int s = singularTest<Us>(e, parentExt, hashValue - 8, hashValue - 16, sd, hashMove);
        singular = s;
        if (s > 0) {
          e = std::max(e, s + (parentExt == 0 ? 1 : 0) - (s >= 2 && parentExt >= 2 ? 1 : 0));
          singularDepth = sd;
          singularBound = (s == 1 ? hashValue - 8 : hashValue - 16) - 1;
        }
      }
    }
    makeMove<Us>(hashMove);
    int v = -searchPv<Them>(-beta, -alpha, depth - 2 + e, u32(e) << ParentExtensionShift);
    unmakeMove<Us>(hashMove);
    searchedHash = hashMove;
    n = 1;
    if (v > alpha) {
      st.nodeMove = hashMove;
      if (v >= beta) {
        ttStoreLower(hashMove, v, depth);
        return v;
      }
      alpha = v;
    }
  }

  // Step 13. Once a move has been searched, the rest go to the node's split point (main thread
  // only, with helpers).
  NodeSplit split = nodeSplit(depth >= SplitMinDepth, true, depth, singular);
  bool searched = searchedHash != 0;
  initPicker(c, inCheck ? StageEvasionStart : StageStart, 0, 0, inCheck);
  const Move reversing = reversingMove(c);
  const bool fewMen = reducedMaterial(c);

  // Step 14.
  while (Move m = nextMove<Us>()) {
    if (m == searchedHash || !isLegal<Us>(m)) continue;
    ++n;
    if (m == reversing && alpha >= 0) continue;
    int e = givesCheck<Us>(m) || (depth < DeepExtensionDepth && advancedPassedPawn<Us>(c, m)) ? 2 : 0;
    e = std::max(e, single);
    const int nd = depth - 2 + e;
    int rd = nd;
    if (depth > 5 && isQuietMove(c, m)) {
      const bool killer = m == st.killers[0] || m == st.killers[1];
      if ((!killer || inCheck) && n > 3) {
        int r = floorLog2(n);
        if (m == st.counters[0] || m == st.counters[1])
          r = std::max(r - 2, 0);
        else
          r = r - 1;
        if (r > 1 && fewMen) r += r / 2;
        rd = std::max(nd - r, 3);
      }
    }
    if (searched && queueSplitMove(split, alpha, beta, m, e, rd, nd, st.stage)) continue;
    searched = true;
    makeMove<Us>(m);
    int v;
    if (rd > 1)
      v = -search<Them>(-alpha, rd, u32(e | 0x70) << ParentExtensionShift);
    else
      v = -searchPv<Them>(-beta, -alpha, rd, u32(e) << ParentExtensionShift);
    if (v > alpha && rd > 1) v = -searchPv<Them>(-beta, -alpha, nd, u32(e) << ParentExtensionShift);
    unmakeMove<Us>(m);
    if (v > alpha) {
      st.nodeMove = m;
      if (v >= beta) {
        dropSplitPoint(split);
        ttStoreLower(m, v, depth);
        return v;
      }
      alpha = v;
    }
  }

  // Step 15.
  if (split.sp) {
    const int g = runSplitPoint<Us>(*split.sp);
    const Move best = Move(split.sp->splitBestMove.load(std::memory_order_relaxed));
    if (g > alpha && best) {
      st.nodeMove = best;
      alpha = g;
      if (g >= beta) {
        ttStoreLower(best, alpha, depth);
        return alpha;
      }
    }
  }
  if (n == 0 && !inCheck) {
    ttStoreUpper(0, StalemateDepth);
    ttStoreLower(0, 0, StalemateDepth);
    gameStore(0, 0, StalemateDepth, 0, 0, 0);
    return 0;
  }
  ttStoreUpper(alpha, depth);
  if (alpha > entryAlpha) {
    ttStoreLower(st.nodeMove, alpha, depth);
    gameStore(st.nodeMove, alpha, depth, singularBound, st.nodeMove == searchedHash ? singularDepth : 0,
              workSince(c, entryWork));
  }
  return alpha;
}

template int searchPv<White>(int, int, int, u32);
template int searchPv<Black>(int, int, int, u32);
