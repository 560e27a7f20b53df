// The block every thread shares: counters, masks, split points and the shared tables.
#pragma once

#include <atomic>

#include "board/board_state.h"
#include "eval/eval_state.h"
#include "search/search_state.h"

// Each group of words has a cache line to itself: every thread adds to the counters every few
// nodes, the owner writes the split-point masks, and every poll reads the stop and cutoff
// masks. Sharing a line, each group's writes would cost the others' readers a miss.
struct SharedBlock {
  alignas(CacheLineSize) std::atomic<u64> nodeTotal;
  std::atomic<u64> tbHits;
  alignas(CacheLineSize) std::atomic<u64> activeMask;  // bit j: split point j in use
  std::atomic<u64> busyMask;                          // bit i: thread i is searching (bit 0 the main thread)
  alignas(CacheLineSize) std::atomic<u64> stopMask;    // bit i: thread i must abandon its split-point work
  std::atomic<u64> cutoffMask;                        // bit j: split point j was cut off by a helper
  SplitPoint splitPoints[SplitPointCount];
  MaterialEntry materialTable[MaterialTableEntries];
  Bitboard sliderTable[SliderTableEntries];
  GameTableEntry gameTable[GameTableEntries];
  std::atomic<u8> gameRegionUsed[GameRegionCount];
};
