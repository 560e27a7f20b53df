// The engine program: start-up in order, then UCI lines until quit or the end of input. With
// the argument `bench` it runs the search signature's searches instead and ends.
#include <cstring>

#include "shell/shell.h"

int main(int argc, char** argv) {
  EngineContext& c = createThreadContext();
  readProcessInfo(c);
  initThreadTables(c);
  setupStandardStreams(c);
  if (argc > 1 && std::strcmp(argv[1], "bench") == 0) commandLineBench(c);
  runEngine(c);
}
