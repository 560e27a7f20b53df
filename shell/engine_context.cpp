// The per-thread engine context, its defaults, and the process-wide values.
#include <cstdlib>

#include "shell/engine_context.h"

thread_local EngineContext* threadContext = nullptr;

std::atomic<int> helpersQuit{0};
SharedBlock* sharedView = nullptr;
TTEntry* ttView = nullptr;
u64 ttViewEntries = 0;
char* threadParameter = nullptr;
u8 tbInitialised = 0;
int tbProbeDepth = 16;
int tbProbeLimit = 6;
u8 analysisScaling = 0;
u8 benchMode = 0;
int lastWhiteTime = 1000000000;
int lastBlackTime = 1000000000;
char tbPath[InputLineSize];

void initContextDefaults(EngineContext& c) {
  c.isMainThread = 1;
  c.threadCount = 1;
  c.processorCount = 1;
  c.ttEntries = DefaultTTEntries;
  c.ttMask = DefaultTTEntries - TTBucketSize;
  c.ttRemap = 1;
}

EngineContext& createThreadContext() {
  // The context is a plain record of tens of megabytes: calloc hands out zero pages that cost
  // nothing until touched, where a copy of a template would touch them all.
  auto* c = static_cast<EngineContext*>(std::calloc(1, sizeof(EngineContext)));
  if (!c) fatal("Not enough memory for a thread's engine context.");
  initContextDefaults(*c);
  c->state = c->stack;
  threadContext = c;
  return *c;
}

void releaseThreadContext() {
  std::free(threadContext);
  threadContext = nullptr;
}
