// Root search: the root move list, iterative deepening with aspiration windows, the instant
// and forced moves, the single-PV and MultiPV root searches, and the abort point.
#include "search/search.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "board/position.h"
#include "eval/evaluation.h"
#include "search/search_rules.h"
#include "search/split_point.h"

using namespace search_rules;

namespace {

constexpr int AspirationStartDepth = 14;  // aspiration windows from seven plies on
constexpr int AspirationDelta = 8;
constexpr int AspirationGiveUp = 512;     // a window this wide gives way to the full one
constexpr int ScoreDropMargin = 50;
constexpr int ForcedMoveDepth = 4;
constexpr int ForcedMoveReportDepth = 6;
constexpr int RootSingularDepth = 12;
constexpr int RootLmrDepth = 6;
constexpr int PassedExtensionDepth = 16;
constexpr int IterationLimit = 128;       // maxDepth of infinite and ponder searches
constexpr int MaxMultiPVMoves = 256;
constexpr int MateSettleMargin = 8;       // half-plies beyond twice a mate's length
constexpr int ProvenMateBound = MateValue - 2 * MaxPly;  // beyond it a score is a mate, not a table result

int scoreOf(ScoredMove m) { return i16(u32(m) >> 16); }
int clampToInt(i64 v) { return v < 0 ? 0 : v > INT_MAX ? INT_MAX : int(v); }

// The selective depth counts per iteration, over every thread.
void resetDeepestPly(EngineContext& c) {
  c.deepestPly = 0;
  c.shared->helperDeepestPly.store(0, std::memory_order_relaxed);
}

// Every iteration starts here.
void zeroStackAboveRoot(EngineContext& c) {
  std::memset(&c.stack[1], 0, sizeof(PlyState) * (MaxPly - 1));
  resetDeepestPly(c);
}

void endSearch(EngineContext& c) {
  c.searching = 0;
  c.shared->busyMask.fetch_and(~u64(1), std::memory_order_acq_rel);
  waitForHelpers();
}

// Time used so far; a credit carried over from an instant move counts as used.
void measureTime(EngineContext& c, i64 credit) {
  i64 now = i64(platform::tickMs() - c.startTick);
  c.elapsedMs = clampToInt(std::max(now, credit));
  c.nodesPerMs = c.nodes / u64(std::max(c.elapsedMs, 1));
}

template <Color Us> int rootExtension(const EngineContext& c, Move m, int passedExtension) {
  if (givesCheck<Us>(m)) return 2;
  return advancedPassedPawn<Us>(c, m) ? passedExtension : 0;
}

// A proven mate ends a search with a limit once the iteration reaches twice the mate's length
// and four plies more: deeper iterations would search the same mate-bounded tree again.
// Infinite and ponder searches, a bare go and MultiPV keep iterating.
bool provenMateSettled(const EngineContext& c, int score, int depth) {
  if (c.holdBestmove || c.multiPV > 1 || std::abs(score) <= ProvenMateBound) return false;
  if (c.noTimeLimit && c.maxDepth >= MaxPly && !c.nodeLimit && !c.mateLimit) return false;
  return depth >= 4 * (MateValue - std::abs(score)) + MateSettleMargin;
}

// Whether playing the stored move at once would walk into a draw the opponent can claim.
template <Color Us> bool instantMoveRefused(EngineContext& c, Move m, int value) {
  const PlyState& st = *c.state;
  if (value > 0 && st.rule50 >= 2 && moveKind(m) == KindNormal && c.board[moveTo(m)] == NoPiece &&
      makeMoveValue(moveTo(m), moveFrom(m)) == Move(c.ownLastMove))
    return true;
  makeMove<Us>(m);
  bool draw = c.state->rule50 >= 100 || isRepetition(c);
  unmakeMove<Us>(m);
  return draw;
}

// A level keeps the lines of each iteration it completes; once it has searched its budget it
// deepens no further, and an iteration that runs far beyond the budget is cut off.
bool levelDone(EngineContext& c, int depth) {
  // One line is the search's own choice: nothing to keep.
  const int lines = c.multiPV > 1 ? std::min(c.multiPV, MaxLevelLines) : 0;
  int count = 0;
  for (; count < lines && c.multiPVMoves[count]; ++count) c.levelLines[count] = c.multiPVMoves[count];
  c.levelLineCount = count;
  c.levelDepth = depth;
  if (depth < LevelMinDepth) return false;
  const u64 cap = LevelNodeCap * c.levelNodes;
  if (c.nodeLimit == 0 || cap < c.nodeLimit) c.nodeLimit = cap;
  return nodesSearched(c) >= c.levelNodes;
}

// A level plays one of the lines of its last completed iteration, not always the best; the
// move played gets the last report, so the interface shows what is played.
void playLevelMove(EngineContext& c) {
  if (c.levelNodes == 0 || c.levelLineCount == 0) return;
  const int i = chooseLevelLine(c.levelLines, c.levelLineCount, c.levelMargin,
                                levelRandom(c.levelSeed ^ c.stack[0].key));
  if (i == 0) return;
  c.bestMove = scoredMoveOf(c.levelLines[i]);
  reportInfo(c.levelDepth / 2, scoreOf(c.levelLines[i]));
}

}  // namespace

template <Color Us> void buildRootMoves() {
  EngineContext& c = ctx();
  PlyState& st = *c.state;

  // Steps 1 and 2. Hash move: the deeper of the two tables' moves.
  Move hashMove = 0;
  int ttDepth = -256;
  if (TTEntry* e = ttProbe(st.key)) {
    hashMove = e->move;
    if (e->move) ttDepth = e->lowerDepth;
  }
  if (GameTableEntry* g = gameProbe(st.key); g && ttDepth < g->depth && g->move) hashMove = g->move;

  // Step 3. The picker gives the order; the legal list decides what is kept, so a colliding
  // table move or a pseudo-legal move that ignores a check never reaches the root.
  ScoredMove legal[MaxMoves];
  ScoredMove* legalEnd = generateLegalMoves(legal);
  auto isIn = [](const ScoredMove* first, const ScoredMove* last, Move m) {
    for (const ScoredMove* p = first; p != last; ++p)
      if (scoredMoveOf(*p) == m) return true;
    return false;
  };
  auto wanted = [&c](Move m) {
    if (!c.searchMovesGiven) return true;
    for (int i = 0; i < c.searchMoveCount; ++i)
      if (c.searchMoves[i] == m) return true;
    return false;
  };
  const bool inCheck = ownKingAttacked<Us>(c);
  int count = 0;
  initPicker(c, inCheck ? StageEvasionStart : StageStart, 0, hashMove, inCheck);
  while (Move m = nextMove<Us>()) {
    if (!isIn(legal, legalEnd, m) || isIn(c.rootMoves, c.rootMoves + count, m) || !wanted(m)) continue;
    c.rootMoves[count++] = m;
  }
  // Every legal move belongs to the list, whichever stage would have yielded it.
  for (const ScoredMove* p = legal; p != legalEnd; ++p) {
    Move m = scoredMoveOf(*p);
    if (!isIn(c.rootMoves, c.rootMoves + count, m) && wanted(m)) c.rootMoves[count++] = m;
  }
  c.rootMoves[count] = 0;
  // A searchmoves list without one legal move would leave the interface waiting for a bestmove
  // that never comes: the search takes every move instead.
  if (count == 0 && c.searchMovesGiven && legalEnd != legal) {
    out("info string no legal move among searchmoves, searching all moves\n");
    c.searchMovesGiven = 0;
    buildRootMoves<Us>();
  }
}

template <Color Us> int rootSearch(int alpha, int beta, int depth) {
  constexpr Color Them = Color(Us ^ 1);
  EngineContext& c = ctx();
  PlyState& st = *c.state;
  int* inst = c.instability;

  // Step 0.
  if (c.rootMoves[0] == 0) return 0;
  const u64 startCount = c.nodes / 1024;
  st.nodeMove = 0;

  // Step 1. Stable sort by ordering score, then the first move is marked as the old best.
  int count = 0;
  while (c.rootMoves[count]) ++count;
  for (int i = 1; i < count; ++i) {
    ScoredMove x = c.rootMoves[i];
    int j = i;
    for (; j > 0 && scoreOf(c.rootMoves[j - 1]) < scoreOf(x); --j) c.rootMoves[j] = c.rootMoves[j - 1];
    c.rootMoves[j] = x;
  }
  for (int i = 0; i < count; ++i) c.rootMoves[i] = scoredMoveOf(c.rootMoves[i]);
  c.rootMoves[0] = withScore(scoredMoveOf(c.rootMoves[0]), 2);

  // Step 2. Game table.
  int hashDepth = -1;
  if (GameTableEntry* g = gameProbe(st.key)) {
    ttStoreLower(g->move, g->value, g->depth);
    ttStoreUpper(g->value, g->depth);
    if (g->depth >= std::max(depth, 2)) {
      st.nodeMove = g->move;
      if (rule50Compatible(st.rule50, g->rule50) && (g->value == 0 || !drawAhead<Us>())) return g->value;
    }
    if (g->move) hashDepth = g->depth;
  }

  // Step 3.
  if (TTEntry* e = ttProbe(st.key); e && e->move && hashDepth < e->lowerDepth) st.nodeMove = e->move;

  // Step 4.
  evaluate(c);
  const bool inCheck = ownKingAttacked<Us>(c);
  const int v = std::max(depth, 2) - 2;
  const int px = std::max(depth, 2) < PassedExtensionDepth ? 2 : 0;

  // Step 5. The first move, with the singular test.
  int best = alpha;
  // A move that beats the best so far becomes the root's best and is reported; true when it
  // also reaches beta.
  auto takeBest = [&](Move m, int score) {
    c.bestMove = m;
    c.rootScore = score;
    ttStoreLower(m, score, depth);
    reportInfo(depth / 2, score);
    st.nodeMove = m;
    if (score >= beta) {
      ttStoreLower(m, score, depth);
      return true;
    }
    best = score;
    return false;
  };
  int k = 0;
  int singularValue = 0, singularDepth = 0;
  const Move u = scoredMoveOf(c.rootMoves[0]);
  if (legalHere<Us>(u)) {
    int f = rootExtension<Us>(c, u, px);
    // No singular test for a mate or table win in hand: it would search the other moves for one
    // almost as short, at a growing depth. A loss keeps it: extending the one move that holds out pays.
    if (depth >= RootSingularDepth && c.prevScore > alpha && c.prevScore <= DistanceScoreBound) {
      const int d = depth - std::min(depth / 2, 12);
      const int g = singularTest<Us>(f, 0, c.prevScore - 8, c.prevScore - 16, d, u);
      if (g > 0) {
        inst[SingularLevel] = g;
        f = std::max(f, g);
        singularValue = (g == 2 ? c.prevScore - 16 : c.prevScore - 8) - 1;
        singularDepth = d;
      }
    }
    reportCurrentMove(depth / 2, u, 1);
    makeMove<Us>(u);
    bool skip = false;
    if (c.threadCount > 1) {
      evaluate(c);
      skip = ownKingAttacked<Us>(c);
    }
    int score = 0;
    if (!skip) score = -searchPv<Them>(-beta, -alpha, depth + f - 2, u32(f) << ParentExtensionShift);
    unmakeMove<Us>(u);
    if (!skip) {
      k = 1;
      if (score > alpha) {
        inst[FirstMoveFailedLow] = 0;
        if (takeBest(u, score)) return score;
      } else {
        inst[FirstMoveFailedLow] = 1;
        inst[SingularLevel] = 0;
        reportInfo(depth / 2, score);
      }
    }
  }

  // Step 6. The other moves: zero window above best, late moves reduced.
  const bool fewMen = reducedMaterial(c);
  for (int i = 0; c.rootMoves[i]; ++i) {
    const Move m = scoredMoveOf(c.rootMoves[i]);
    if (m == u || !isLegal<Us>(m)) continue;
    ++k;
    reportCurrentMove(depth / 2, m, k);
    const int e = rootExtension<Us>(c, m, px);
    const int q = v + e;
    int d = q;
    if (depth >= RootLmrDepth && !isTactical(c, m) && k > 3) {
      int r = floorLog2(k) - 1;
      if (m == st.killers[0] || m == st.killers[1]) r = std::max(floorLog2(k) - 2, 0);
      if (r > 1 && fewMen) r += r / 2;
      d = std::max(q - r, 3);
    }
    makeMove<Us>(m);
    int score;
    if (d > 1)
      score = -search<Them>(-best, d, u32(e | 0x70) << ParentExtensionShift);
    else
      score = -searchPv<Them>(-beta, -best, d, u32(e) << ParentExtensionShift);
    if (d > 1 && score > best) {
      c.rootMoves[i] = withScore(m, 1);
      inst[NoReSearch] = 0;
      // A stop during the re-search plays the move that just beat the best, and reports it.
      const u32 previous = c.bestMove;
      c.bestMove = c.failHighMove = m;
      c.failHighScore = score;
      c.failHighDepth = depth / 2;
      score = -searchPv<Them>(-beta, -best, q, u32(e) << ParentExtensionShift);
      c.failHighMove = 0;
      if (score <= best) c.bestMove = previous;
    }
    unmakeMove<Us>(m);
    if (score > best) {
      c.rootMoves[i] = withScore(m, 3 + k);
      inst[BestMoveChanged] = 1;
      inst[FirstMoveFailedLow] = 0;
      if (takeBest(m, score)) return score;
    }
  }

  // Step 7.
  if (k > 0 || inCheck) {
    if (!c.searchMovesGiven) ttStoreUpper(best, depth);
    if (best > alpha) {
      ttStoreLower(st.nodeMove, best, depth);
      if (!c.searchMovesGiven)
        gameStore(st.nodeMove, best, depth, singularValue, st.nodeMove == u ? singularDepth : 0,
                  workSince(c, startCount));
    }
    return best;
  }

  // Step 8.
  ttStoreLower(0, 0, StalemateDepth);
  ttStoreUpper(0, StalemateDepth);
  gameStore(0, 0, StalemateDepth, 0, 0, 0);
  return 0;
}

template <Color Us> int rootSearchMultiPV(int depth) {
  constexpr Color Them = Color(Us ^ 1);
  EngineContext& c = ctx();
  ScoredMove* list = c.multiPVMoves;
  auto extension = [&c, depth](Move m) {
    return depth < PassedExtensionDepth && advancedPassedPawn<Us>(c, m) ? 2 : 0;
  };
  // Returns where the line ends up.
  auto raise = [list](int i) {
    for (; i > 0 && scoreOf(list[i - 1]) < scoreOf(list[i]); --i) std::swap(list[i], list[i - 1]);
    return i;
  };
  // A strength level's own lines are reported only when they rise into the lines shown.
  const int shown = c.multiPV - c.levelExtraLines;

  // Step 1. The principal variations, each with the full window.
  int worst = MateValue;
  const int lines = std::min(c.multiPV, MaxMultiPVMoves);
  int i = 0;
  for (; i < lines && list[i]; ++i) {
    const Move m = scoredMoveOf(list[i]);
    list[i] = m;
    const int ext = extension(m);
    reportCurrentMove(depth / 2, m, i + 1);
    makeMove<Us>(m);
    int score = -searchPv<Them>(-MateValue, MateValue, depth + ext - 2, u32(ext) << ParentExtensionShift);
    list[i] = withScore(m, score);
    unmakeMove<Us>(m);
    const int place = raise(i);
    c.bestMove = scoredMoveOf(list[0]);
    if (place < shown) reportMultiPV(depth / 2, i);
    worst = std::min(worst, score);
  }

  // Step 2. The other moves only have to beat the worst line.
  for (int j = lines; i == lines && j < MaxMultiPVMoves && list[j]; ++j) {
    const Move m = scoredMoveOf(list[j]);
    const int ext = extension(m);
    reportCurrentMove(depth / 2, m, j + 1);
    makeMove<Us>(m);
    int score = -search<Them>(-worst, depth + ext - 2, u32(ext | 0x70) << ParentExtensionShift);
    if (score > worst) score = -searchPv<Them>(-MateValue, -worst, depth + ext - 2, u32(ext) << ParentExtensionShift);
    list[j] = withScore(m, score);
    unmakeMove<Us>(m);
    if (score > worst) {
      ScoredMove entry = list[j];
      std::memmove(list + lines, list + lines - 1, sizeof(ScoredMove) * (j - lines + 1));
      list[lines - 1] = entry;
      const int place = raise(lines - 1);
      c.bestMove = scoredMoveOf(list[0]);
      if (place < shown) reportMultiPV(depth / 2, j);
      worst = scoreOf(list[lines - 1]);
    }
  }

  // Step 3.
  return scoreOf(list[0]);
}

template <Color Us> void rootDriver() {
  EngineContext& c = ctx();
  int* inst = c.instability;

  // Step 1. Every search ends in one bestmove line, now or when stop or ponderhit comes.
  advanceTableAge(c);
  c.bestmoveOwed = 1;
  c.nodes = c.nodesAdded = c.pollMark = 0;
  c.failHighMove = 0;
  resetDeepestPly(c);
  c.levelLineCount = 0;
  if (c.isMainThread) {
    c.shared->nodeTotal.store(0, std::memory_order_relaxed);
    c.shared->tbHits.store(0, std::memory_order_relaxed);
  }

  // Step 2.
  if (c.state != c.stack) c.stack[0] = *c.state;
  c.state = c.stack;
  evaluate(c);
  buildRootMoves<Us>();

  // Step 3.
  if (c.multiPV > 1) {
    int i = 0;
    for (; i < MaxMultiPVMoves - 1 && c.rootMoves[i]; ++i) c.multiPVMoves[i] = c.rootMoves[i];
    c.multiPVMoves[i] = 0;
  }

  // Step 4. Without a legal move the answer is the score of the mate or stalemate and no move.
  c.bestMove = scoredMoveOf(c.rootMoves[0]);
  if (c.bestMove == 0) {
    endSearch(c);
    reportNoLegalMove(ownKingAttacked<Us>(c));
    reportBestmove();
    return;
  }

  // Step 8 comes first: the forced move searches too, and a stop there needs the abort point.
  // The frames a jump crosses hold only trivially destructible objects.
  u8 savedBoard[64];
  Bitboard savedPieces[PieceCodeCount];
  std::memcpy(savedBoard, c.board, sizeof savedBoard);
  std::memcpy(savedPieces, c.pieces, sizeof savedPieces);
  const PlyState savedRoot = c.stack[0];
  const int savedHistoryIndex = c.historyIndex;
  volatile bool forced = false;
  if (VORN_SETJMP(c.searchAbort)) {
    c.state = c.stack;
    c.searching = 0;
    // Helpers still on moves of the abandoned tree are stopped; the tables are the main
    // thread's alone again once they have left.
    closeDeeperSplitPoints(0);
    c.shared->busyMask.fetch_and(~u64(1), std::memory_order_acq_rel);
    waitForHelpers();
    std::memcpy(c.board, savedBoard, sizeof savedBoard);
    std::memcpy(c.pieces, savedPieces, sizeof savedPieces);
    c.stack[0] = savedRoot;
    c.historyIndex = savedHistoryIndex;
    if (forced) c.noTimeLimit = 0;
    // The last report named another move: the one played gets its own line first.
    if (c.failHighMove && c.failHighMove == c.bestMove) reportInfo(c.failHighDepth, c.failHighScore, true);
    c.failHighMove = 0;
    playLevelMove(c);
    reportBestmove();
    return;
  }

  // Step 5. Forced move: a short search for the report, then the move.
  if (c.noTimeLimit == 0 && c.rootMoves[1] == 0) {
    forced = true;
    c.noTimeLimit = 1;
    int score = rootSearch<Us>(-MateValue, MateValue, ForcedMoveDepth);
    c.noTimeLimit = 0;
    forced = false;
    c.lastDepth = IterationLimit;
    reportInfo(ForcedMoveReportDepth, score);
    reportBestmove();
    endSearch(c);
    return;
  }

  // Step 6.
  std::memset(c.instability, 0, sizeof c.instability);
  std::memset(c.savedInstability, 0, sizeof c.savedInstability);
  c.prevScore = -MateValue;

  // Step 7. Instant move from the game table.
  int firstN = 2;
  i64 credit = 0;
  if (GameTableEntry* g = gameProbe(c.state->key);
      g && c.multiPV == 1 && g->depth > 0 && g->move == Move(c.bestMove) && legalHere<Us>(g->move)) {
    const int value = g->value, gDepth = g->depth;
    c.rootScore = c.prevScore = value;
    reportInfo(gDepth / 2, value);
    firstN = (gDepth + 2) & ~1;
    if (gDepth >= c.lastDepth - 8 && c.lastScore >= c.iterationScore && value >= c.iterationScore &&
        c.elapsedMs != 0 && c.nodesPerMs != 0) {
      i64 threshold = c.softTimeMs;
      if (g->singularDepth >= gDepth - std::min(gDepth / 2, 12) && g->singularValue <= value - 8) {
        c.savedInstability[NoReSearch] = 1;
        c.savedInstability[SingularLevel] = 1;
        threshold = i64(c.softTimeMs) * 30 / 100;
        if (g->singularValue <= value - 16) {
          c.savedInstability[SingularLevel] = 2;
          threshold = i64(c.softTimeMs) * 20 / 100;
        }
      }
      // The work stored for the position, in milliseconds at the last search's speed.
      credit = std::max(i64(0), std::min(i64(c.elapsedMs), i64(g->effort) * 1024 / i64(c.nodesPerMs)));
      c.elapsedMs = int(credit);
      if (credit >= threshold && c.noTimeLimit == 0) {
        c.instantMoves = credit == 0 ? 0 : c.instantMoves + 1;
        if (c.instantMoves > 2) {
          c.nodesPerMs = 0;
          c.elapsedMs = 0;
          credit = 0;
        } else if (!instantMoveRefused<Us>(c, g->move, value)) {
          c.lastDepth = gDepth;
          c.elapsedMs = int(credit);
          c.lastScore = c.iterationScore = value;
          reportBestmove();
          endSearch(c);
          return;
        }
      }
    }
  }
  c.elapsedMs = int(credit);

  // Step 9. Iterative deepening.
  for (int n = firstN; n < c.maxDepth;) {
    zeroStackAboveRoot(c);
    inst[NoReSearch] = 1;
    inst[BestMoveChanged] = inst[SingularLevel] = inst[FirstMoveFailedLow] = inst[AspirationFailedHigh] = 0;
    int score;
    if (c.multiPV > 1) {
      score = rootSearchMultiPV<Us>(n);
    } else if (n >= AspirationStartDepth) {
      int delta = AspirationDelta;
      // Windows stay inside the score range: table entries hold 16-bit values.
      int alpha = std::max(c.prevScore - AspirationDelta, -MateValue);
      int beta = std::min(c.prevScore + AspirationDelta, MateValue);
      for (;;) {
        score = rootSearch<Us>(alpha, beta, n);
        if (score <= alpha) {
          inst[FirstMoveFailedLow] = 1;
          inst[AspirationFailedHigh] = 0;
          alpha = std::max(alpha - delta, -MateValue);
          delta *= 2;
          c.lastScore = score;
          std::memcpy(c.savedInstability, c.instability, sizeof c.instability);
        } else if (score >= beta) {
          inst[AspirationFailedHigh] = 1;
          inst[NoReSearch] = 1;
          inst[FirstMoveFailedLow] = 0;
          inst[BestMoveChanged] = 0;
          inst[SingularLevel] = std::max(inst[SingularLevel], 1);
          beta = std::min(beta + delta, MateValue);
          delta *= 2;
          c.lastDepth = n;
          measureTime(c, credit);
          // The re-search after a fail high goes one ply deeper.
          if (n + 2 < c.maxDepth) n += 2;
          c.instantMoves = 0;
          pollBetweenIterations(c.elapsedMs);
          zeroStackAboveRoot(c);
          c.lastScore = score;
          std::memcpy(c.savedInstability, c.instability, sizeof c.instability);
        } else {
          break;
        }
        if (delta >= AspirationGiveUp) {
          score = rootSearch<Us>(-MateValue, MateValue, n);
          break;
        }
      }
    } else {
      score = rootSearch<Us>(-MateValue, MateValue, n);
    }

    if (c.multiPV <= 1) c.lastScore = c.iterationScore = score;
    inst[ScoreDropped] = score < c.prevScore - ScoreDropMargin;
    std::memcpy(c.savedInstability, c.instability, sizeof c.instability);
    c.lastDepth = n;
    measureTime(c, credit);
    c.prevScore = score;
    c.instantMoves = 0;
    // A level keeps this iteration's lines first: a mate that ends the search is among them.
    const bool levelEnds = c.levelNodes && levelDone(c, n);
    if (mateLimitReached(score) || levelEnds || provenMateSettled(c, score, n)) break;
    pollBetweenIterations(c.elapsedMs);
    // Room for the next iteration, which searches about as many nodes as all before it; not
    // after half the move's time, when that iteration cannot end anyway. Growing a large table
    // takes a while: the clock and the input are read again after it.
    const u64 wanted = 2 * nodesSearched(c);
    const bool roomWorthIt = c.noTimeLimit || 2 * i64(c.elapsedMs) < c.hardTimeMs;
    if (roomWorthIt && ttGrow(wanted, searchMustEnd)) {
      measureTime(c, credit);
      pollBetweenIterations(c.elapsedMs);
    }
    n += 2;
  }

  // Step 10.
  endSearch(c);
  playLevelMove(c);

  // Steps 11 and 12. Infinite and ponder searches keep their move for stop or ponderhit.
  reportBestmove();
}

template void buildRootMoves<White>();
template void buildRootMoves<Black>();
template int rootSearch<White>(int, int, int);
template int rootSearch<Black>(int, int, int);
template int rootSearchMultiPV<White>(int);
template int rootSearchMultiPV<Black>(int);
template void rootDriver<White>();
template void rootDriver<Black>();
