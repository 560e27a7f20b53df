// The engine program: start-up in order, then UCI lines until quit or the end of input.
#include "shell/engine_context.h"

int main() {
  EngineContext& c = createThreadContext();
  readProcessInfo(c);
  initThreadTables(c);
  setupStandardStreams(c);
  runEngine(c);
}
