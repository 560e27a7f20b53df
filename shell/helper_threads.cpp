// Helper threads: creation, their start-up on their own context, and their idle loop.
#include <cstdio>
#include <cstdlib>

#include "search/search.h"
#include "search/split_point.h"
#include "shell/shell.h"

namespace {

constexpr int HelperParameterSize = 100;
// One start text per helper number. A helper's buffer is written again only when that helper
// is created anew, after a restart has waited for the old one: buffers taken from the heap
// for every creation would be lost at each restart.
char helperParameters[MaxThreads][HelperParameterSize];

}  // namespace

platform::ThreadHandle createHelper(u32 processId, int index) {
  EngineContext& c = ctx();
  // Each helper reads its own buffer at its start.
  if (index < 1 || index >= MaxThreads) return nullptr;
  char* parameter = helperParameters[index];
  threadParameter = parameter;
  std::snprintf(parameter, HelperParameterSize, "%d %d", int(processId), index);
  platform::ThreadHandle handle = platform::createThread(helperMain, parameter);
  c.lastThreadHandle = handle;
  if (!handle) out("Error %d\n", platform::lastError());
  return handle;
}

unsigned helperMain(void* parameter) {
  if (!parameter) return 0;
  EngineContext& c = createThreadContext();
  c.isMainThread = 0;
  c.state = c.stack;
  c.isHelperThread = 1;
  int processId = 0;
  std::sscanf(static_cast<const char*>(parameter), "%d %d", &processId, &c.threadIndex);
  c.processId = u32(processId);
  c.hasPopcnt = platform::hasPopcnt();
  initThreadTables(c);
  ttMap();
  resetEngine(false);
  // Each round sleeps until a search starts while none runs, or waits for split-point work while
  // one runs and searches a move of it.
  while (helpersQuit.load(std::memory_order_acquire) == 0) helperPoll();
  releaseThreadContext();
  return 0xFFFFFFFF;
}
