// Evaluation interface: tables, material table, pawn structure, and the evaluation driver.
#pragma once

#include <atomic>

#include "core/engine_context.h"
#include "eval/eval_frame.h"

// Per-thread evaluation tables (needs the board tables first).
void initEvalTables(EngineContext& c);
// The king-and-pawn-against-king bitbase into win (needs the board tables of c).
void buildKpkBitbase(const EngineContext& c, KpkBitbase& win);
// The material table's entry of a signature. A zeroed table fills itself: each entry is
// computed on its first look-up, so only the signatures a search meets cost time and memory.
// The entry is a pure function of the index, so threads that fill one at once store the same
// bytes; the fields are read and written as atomics of their own width.
MaterialEntry computeMaterialEntry(u32 index);
MaterialEntry fillMaterialEntry(MaterialEntry& slot, u32 index);
inline MaterialEntry materialEntry(MaterialEntry* table, u32 index) {
  MaterialEntry& slot = table[index];
  const u8 flags = std::atomic_ref<u8>(slot.flags).load(std::memory_order_acquire);
  if (!(flags & MaterialFilled)) return fillMaterialEntry(slot, index);
  MaterialEntry e;
  e.value = std::atomic_ref<i16>(slot.value).load(std::memory_order_relaxed);
  e.phase = std::atomic_ref<u8>(slot.phase).load(std::memory_order_relaxed);
  e.flags = u8(flags & ~MaterialFilled);
  e.scaleWhite = std::atomic_ref<u8>(slot.scaleWhite).load(std::memory_order_relaxed);
  e.scaleBlack = std::atomic_ref<u8>(slot.scaleBlack).load(std::memory_order_relaxed);
  e.piecesWhite = std::atomic_ref<u8>(slot.piecesWhite).load(std::memory_order_relaxed);
  e.piecesBlack = std::atomic_ref<u8>(slot.piecesBlack).load(std::memory_order_relaxed);
  return e;
}

// Static evaluation of the current position, stored in the current record's staticEval.
template <bool HasPopcnt> void evaluatePosition();
inline void evaluate(const EngineContext& c) {
  if (c.hasPopcnt)
    evaluatePosition<true>();
  else
    evaluatePosition<false>();
}

// The next evaluation of the current position computes it afresh: neither its record nor the
// evaluation cache keeps it (tests and the timing tool).
void forgetEvaluation(EngineContext& c);

// Finishes an evaluation whose material signature is out of the table's range.
template <bool HasPopcnt> void evaluateOutOfTable(EvalFrame& f);
// evaluatePosition without the cache, also reporting its main terms (debugging).
template <bool HasPopcnt> void evaluateWithTerms(EvalTerms& terms);

// The evaluation's gain rule for one cell of moveGain.
inline void updateMoveGain(i16& cell, int observed) {
  if (cell > observed)
    cell = i16(cell - 1);
  else
    cell = i16(observed);
}
