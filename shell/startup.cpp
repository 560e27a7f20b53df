// Start-up of the main thread, table initialisation, the restart loop and shutdown.
#include "board/position.h"
#include "eval/evaluation.h"
#include "search/search.h"
#include "search/split_point.h"
#include "shell/shell.h"

namespace {

void createHelpers(EngineContext& c) {
  for (int i = 1; i < c.threadCount; i++) c.threadHandles[i] = createHelper(c.processId, i);
}

// Makes every helper leave and forgets the split-point work they may have left behind.
void stopHelpers(EngineContext& c) {
  helpersQuit.store(1, std::memory_order_release);
  wakeIdleHelpers();
  for (int i = 1; i < c.threadCount; i++) {
    platform::waitThread(c.threadHandles[i]);
    platform::closeThread(c.threadHandles[i]);
    c.threadHandles[i] = nullptr;
  }
  c.lastThreadHandle = nullptr;
  helpersQuit.store(0, std::memory_order_release);

  SharedBlock& shared = *c.shared;
  shared.activeMask.store(0, std::memory_order_relaxed);
  shared.busyMask.store(0, std::memory_order_relaxed);
  shared.stopMask.store(0, std::memory_order_relaxed);
  for (SplitPoint& sp : shared.splitPoints) {
    sp.reserved.store(0, std::memory_order_relaxed);
    sp.active.store(0, std::memory_order_relaxed);
  }
}

}  // namespace

void readProcessInfo(EngineContext& c) {
  platform::setupProcessSignals();
  c.state = c.stack;
  c.isMainThread = 1;
  c.isHelperThread = 0;
  c.hasPopcnt = platform::hasPopcnt();
  c.processId = platform::processId();
  c.jobHandle = platform::createKillOnCloseJob();
  c.processorCount = platform::processorCount();
  c.threadCount = c.processorCount < MaxThreads ? c.processorCount : MaxThreads;
}

void setUpTables(EngineContext& c, SharedBlock& block, bool buildShared) {
  c.shared = &block;
  c.materialTable = block.materialTable;
  c.sliderTable = block.sliderTable;
  c.gameTable = block.gameTable;
  c.gameRegionUsed = block.gameRegionUsed;
  initBoardTables(c);
  // The shared tables are written by one thread alone, before any other uses the block. The
  // material table needs nothing: it fills its entries as they are first looked up.
  if (buildShared) buildSliderTable(c, block.sliderTable);
  setSliderPointers(c, c.sliderTable);
  // The bitbase is the same for every block, so one per process serves them all.
  static KpkBitbase kpk;
  static bool kpkBuilt = false;
  if (buildShared && !kpkBuilt) {
    buildKpkBitbase(c, kpk);
    kpkBuilt = true;
  }
  c.kpkBitbase = kpk;
  initEvalTables(c);
  initSearchTables(c);
}

void initThreadTables(EngineContext& c) {
  mapSharedBlock();
  setUpTables(c, *sharedView, c.isMainThread);
}

EngineContext& createStandaloneContext() {
  EngineContext& c = createThreadContext();
  c.hasPopcnt = platform::hasPopcnt();
  // A block of the process's own, from fresh pages: what no one uses is never touched.
  bool built = false;
  static SharedBlock* const block = [&] {
    auto* b = static_cast<SharedBlock*>(platform::allocatePages(sizeof(SharedBlock)));
    if (!b) fatal("Not enough memory for the engine's tables.");
    setUpTables(c, *b, true);
    built = true;
    return b;
  }();
  if (!built) setUpTables(c, *block, false);
  return c;
}

void setupStandardStreams(EngineContext& c) {
  c.stdinIsConsole = platform::stdinIsConsole();
  platform::setupConsole();
  out("%s\n", EngineName);
}

void resumeEngine(EngineContext& c, bool restarted) {
  if (restarted) {
    stopHelpers(c);
    if (c.requestedThreads != 0) c.threadCount = c.requestedThreads;
  }
  if (c.ttRemap) ttMap();
  resetEngine(false);
  createHelpers(c);
}

void runEngine(EngineContext& c) {
  // Hash and Threads jump back here from the dispatcher. The frames in between hold only
  // trivially destructible objects, and `c` is not changed after the jump buffer is armed.
  if (VORN_SETJMP(c.restartPoint) != 0)
    resumeEngine(c, true);
  else
    resumeEngine(c, false);
  for (;;) handleLine();
}

void shutdownEngine() {
  // Helpers may still be searching, so the views stay mapped to the end; exitProcess removes
  // the block names, and the process takes its threads and handles with it.
  EngineContext& c = ctx();
  platform::closeHandle(c.jobHandle);
  platform::exitProcess(0);
}
