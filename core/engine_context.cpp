// The per-thread engine context, its defaults, and the process-wide values.
#include <cstdlib>

#include "core/engine_context.h"

#ifndef _WIN32
constinit thread_local EngineContext* threadContext = nullptr;
#endif

std::atomic<int> helpersQuit{0};
std::atomic<u32> helperWakes{0};
std::atomic<u32> moveTableClears{0};
SharedBlock* sharedView = nullptr;
TTEntry* ttView = nullptr;
u64 ttViewEntries = 0;
char* threadParameter = nullptr;
u8 tbInitialised = 0;
int tbProbeDepth = 16;
int tbProbeLimit = 6;
int moveOverheadMs = MoveOverheadDefaultMs;
u8 benchMode = 0;
u64 reportedNodes = 0;
char tbPath[InputLineSize];

void initContextDefaults(EngineContext& c) {
  c.isMainThread = 1;
  c.threadCount = 1;
  c.processorCount = 1;
  c.ttEntries = DefaultTTEntries;
  c.ttMask = ttFirstMask(DefaultTTEntries);
  c.ttFreshAge = 1;
  c.ttRemap = 1;
  c.levelElo = LevelEloDefault;
}

EngineContext& createThreadContext() {
  // The context is a plain record of tens of megabytes: fresh pages from the system cost
  // nothing until touched, where a copy of a template would touch them all. (calloc would
  // too, from the second restart on: it reuses the freed contexts and clears them.)
  auto* c = static_cast<EngineContext*>(platform::allocatePages(sizeof(EngineContext)));
  if (!c) fatal("Not enough memory for a thread's engine context.");
  initContextDefaults(*c);
  c->state = c->stack;
#ifdef _WIN32
  platform::setThreadPointer(c);
#else
  threadContext = c;
#endif
  return *c;
}

void releaseThreadContext() {
  platform::freePages(&ctx(), sizeof(EngineContext));
#ifdef _WIN32
  platform::setThreadPointer(nullptr);
#else
  threadContext = nullptr;
#endif
}
