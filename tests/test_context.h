// Test fixture: the calling thread's context with every table of the engine (no named shared
// memory); search tests add a transposition table of their own.
#pragma once

#include <cstdlib>
#include <cstring>
#include <new>

#include "board/position.h"
#include "eval/evaluation.h"
#include "platform/platform.h"
#include "search/search.h"
#include "shell/shell.h"

inline EngineContext& makeTestContext() {
  thread_local bool ready = false;
  if (!ready) {
    createStandaloneContext();
    ready = true;
  }
  return ctx();
}

// ---- Search tests: a 1 MB transposition table, with the statistics in their new-game
// state. ----

constexpr u64 TestTTEntries = 65536;  // the size the Hash option's 1 MB gives

inline EngineContext& makeSearchTestContext() {
  EngineContext& c = makeTestContext();
  thread_local bool ready = false;
  if (!ready) {
    c.ttEntries = TestTTEntries;
    c.ttMask = TestTTEntries - TTBucketSize;
    c.ttBase = static_cast<TTEntry*>(std::calloc(TestTTEntries, sizeof(TTEntry)));
    if (!c.ttBase) std::abort();
    c.tableAge = 1;
    ready = true;
  }
  return c;
}

// ---- Searches and reports in this process: the calling thread is the main thread, alone, over
// a shared block of its own while this lives; the searches' input poll reads the feed, an empty
// pipe until a test writes to it. ----

#include "core/shared_block.h"
#include "platform/child_process.h"

struct OwnSharedBlock {
  platform::StdinFeed feed;
  // Aligned as the mapping is: the block's word groups start cache lines.
  SharedBlock* block = newBlock();
  SharedBlock* saved = nullptr;

  OwnSharedBlock() {
    EngineContext& c = makeSearchTestContext();
    saved = c.shared;
    c.shared = block;
    c.isMainThread = 1;
    c.isHelperThread = 0;
    c.threadIndex = 0;
    c.threadCount = 1;
    c.stopRequested = 0;
  }
  ~OwnSharedBlock() {
    EngineContext& c = ctx();
    c.shared = saved;
    c.threadCount = 1;
    c.state = c.stack;
    ::operator delete(block, std::align_val_t(alignof(SharedBlock)));
  }
  bool ready() const { return feed.ready() && block; }

  static SharedBlock* newBlock() {
    void* p = ::operator new(sizeof(SharedBlock), std::align_val_t(alignof(SharedBlock)), std::nothrow);
    if (p) std::memset(p, 0, sizeof(SharedBlock));
    return static_cast<SharedBlock*>(p);
  }
};
