// Test fixture: the calling thread's context with board tables and a heap slider table, no shared
// memory. Other areas' tests extend it with their own tables.
#pragma once

#include <cstdlib>

#include "board/position.h"

inline EngineContext& makeTestContext() {
  thread_local bool ready = false;
  if (!ready) {
    createStandaloneContext();
    ready = true;
  }
  return ctx();
}

// ---- Search tests: evaluation tables, a heap material table, a 1 MB transposition table
// and a game table, with the statistics in their new-game state. ----

#include "eval/evaluation.h"
#include "platform/platform.h"
#include "search/search.h"

constexpr u64 TestTTEntries = 65536;  // the size the Hash option's 1 MB gives

inline MaterialEntry* testMaterialTable() {
  static MaterialEntry* table = [] {
    auto* t = static_cast<MaterialEntry*>(std::calloc(MaterialTableEntries, sizeof(MaterialEntry)));
    if (!t) std::abort();
    buildMaterialTable(t);
    return t;
  }();
  return table;
}

inline EngineContext& makeSearchTestContext() {
  EngineContext& c = makeTestContext();
  thread_local bool ready = false;
  if (!ready) {
    c.hasPopcnt = platform::hasPopcnt();
    initEvalTables(c);
    c.materialTable = testMaterialTable();
    c.ttEntries = TestTTEntries;
    c.ttMask = TestTTEntries - TTBucketSize;
    c.ttBase = static_cast<TTEntry*>(std::calloc(TestTTEntries, sizeof(TTEntry)));
    c.gameTable = static_cast<GameTableEntry*>(std::calloc(GameTableEntries, sizeof(GameTableEntry)));
    if (!c.ttBase || !c.gameTable) std::abort();
    initSearchTables(c);
    c.tableAge = 1;
    ready = true;
  }
  return c;
}
