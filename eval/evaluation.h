// Evaluation interface: tables, material table, pawn structure, and the evaluation driver.
#pragma once

#include "eval/eval_frame.h"
#include "shell/engine_context.h"

// Per-thread evaluation tables (needs the board tables first).
void initEvalTables(EngineContext& c);
// Per-thread king-and-pawn-against-king bitbase (needs the board tables first).
void buildKpkBitbase(EngineContext& c);
// Main thread only: zeroes and fills every entry of the shared material table.
void buildMaterialTable(MaterialEntry* table);
void buildMaterialEntry(MaterialEntry* table, u32 index);

// Static evaluation of the current position, stored in the current record's staticEval.
template <bool HasPopcnt> void evaluatePosition();
inline void evaluate(const EngineContext& c) {
  if (c.hasPopcnt)
    evaluatePosition<true>();
  else
    evaluatePosition<false>();
}

// Finishes an evaluation whose material signature is out of the table's range.
template <bool HasPopcnt> void evaluateOutOfTable(EvalFrame& f);
// evaluatePosition without the cache, also reporting its main terms (debugging).
template <bool HasPopcnt> void evaluateWithTerms(EvalTerms& terms);
