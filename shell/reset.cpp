// The engine reset of start-up, restart, uci and ucinewgame.
#include <cstring>

#include "board/position.h"
#include "search/search.h"
#include "shell/shell.h"

namespace {

constexpr int NoDepthLimit = 128;  // half-plies: iterations go on until time or stop ends them

}  // namespace

void clearHistories(EngineContext& c) {
  initSearchTables(c);
  std::memset(static_cast<void*>(c.stack + 1), 0, sizeof c.stack - sizeof c.stack[0]);
  // The helpers follow: a new game starts every thread's statistics afresh.
  if (c.isMainThread) moveTableClears.fetch_add(1, std::memory_order_release);
}

void clearSearchTables(EngineContext& c) {
  clearHistories(c);
  ttClear();
  gameClear();
}

void resetEngine(bool full) {
  EngineContext& c = ctx();

  // Steps 1 and 2.
  if (full)
    clearSearchTables(c);
  else
    clearHistories(c);

  // Step 3.
  setupFromFen(StartFen);

  // Step 4.
  c.nodes = 0;
  c.bestMove = 0;
  c.rootScore = c.lastScore = c.iterationScore = c.elapsedMs = 0;
  c.nodesPerMs = 0;
  c.instantMoves = 0;
  c.noTimeLimit = 1;
  c.searchMovesGiven = 0;
  c.hardTimeMs = c.softTimeMs = 0;
  c.searching = 0;
  c.stopRequested = 0;
  c.maxDepth = NoDepthLimit;
  c.lastDepth = NoDepthLimit;
  std::memset(c.instability, 0, sizeof c.instability);
  std::memset(c.savedInstability, 0, sizeof c.savedInstability);

  // Step 5.
  c.shared->busyMask.fetch_and(~u64(1), std::memory_order_acq_rel);
}
