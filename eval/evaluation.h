// Evaluation interface: tables, material table, pawn structure, and the evaluation driver.
#pragma once

#include "shell/engine_context.h"

// Per-thread evaluation tables (needs the board tables first).
void initEvalTables(EngineContext& c);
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
