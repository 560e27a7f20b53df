// The block every thread shares: counters, masks, split points and the shared tables.
#pragma once

#include <atomic>

#include "core/board_state.h"
#include "core/eval_state.h"
#include "core/search_state.h"

// The header words share one cache line: every poll adds to the node total and reads the stop or
// cutoff mask, so one transfer of the line serves both. The split points start on the next line.
struct SharedBlock {
  std::atomic<u64> nodeTotal;
  std::atomic<u64> tbHits;
  std::atomic<u64> activeMask;   // bit j: split point j in use
  std::atomic<u64> busyMask;     // bit i: thread i is searching (bit 0 the main thread)
  std::atomic<u64> stopMask;     // bit i: thread i must abandon its split-point work
  std::atomic<u64> cutoffMask;   // bit j: split point j was cut off by a helper
  SplitPoint splitPoints[SplitPointCount];
  MaterialEntry materialTable[MaterialTableEntries];
  Bitboard sliderTable[SliderTableEntries];
  GameTableEntry gameTable[GameTableEntries];
  std::atomic<u8> gameRegionUsed[GameRegionCount];
  // The deepest ply a helper reached in the iteration. Written only when a helper goes deeper
  // than ever in it, so the line stays in every reader's cache.
  alignas(CacheLineSize) std::atomic<i32> helperDeepestPly;
};
