// vorn-pipe-relay PROGRAM: runs PROGRAM with its standard input and output on pipes of this
// system's own making, and relays this process's standard input to it and its output back.
//
// Under an emulation layer, a standard input that comes from a host pipe may not answer the
// peek that the engine uses to see whether a line waits during a search; the relay gives the
// engine a real pipe, so scripts on the host can drive it as an interface would. Ends with the
// program's exit status once the program has closed its output.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/child_process.h"
#include "platform/platform.h"

namespace {

platform::ChildProcess child;

unsigned relayInput(void*) {
  static char line[1 << 16];
  while (std::fgets(line, sizeof line, stdin)) {
    if (!platform::sendToChild(child, line)) return 0;
  }
  platform::closeChildInput(child);  // the program sees the end of its input too
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vorn-pipe-relay PROGRAM\n");
    return 2;
  }
  if (!platform::startChild(child, argv[1])) {
    std::fprintf(stderr, "vorn-pipe-relay: cannot start %s\n", argv[1]);
    return 2;
  }
  platform::ThreadHandle input = platform::createThread(relayInput, nullptr);
  if (!input) {
    std::fprintf(stderr, "vorn-pipe-relay: cannot start the input thread\n");
    return 2;
  }
  std::string line;
  for (;;) {
    platform::ChildRead result = platform::readChildLine(child, line, -1);
    if (result == platform::ChildRead::End) break;
    if (result == platform::ChildRead::Line) {
      line += '\n';
      platform::writeOut(line.data(), line.size());
    }
  }
  int status = platform::waitChild(child, 60000);
  // The input thread may still wait for a line that never comes: end without it.
  platform::exitProcess(status < 0 ? 1 : status);
}
