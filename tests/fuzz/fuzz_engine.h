// The engine inside a fuzzing harness: started once per process, then every input meets it as a
// new engine process would. Standard input is a pipe the harness feeds, standard output goes
// nowhere, and the ends of the process (quit, end of input, fatal errors) come back to the
// harness through the exit hook instead of ending it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "board/position.h"
#include "eval/evaluation.h"
#include "platform/child_process.h"
#include "platform/platform.h"
#include "platform/process_limits.h"
#include "search/search.h"
#include "shell/shell.h"
#include "tablebase/tablebase.h"

namespace fuzz {

// Hash 1: clearing the table for every input stays cheap.
constexpr u64 HarnessTTEntries = (u64(1) << 20) / sizeof(TTEntry);
// The shared block and a 4 MB table fit, larger Hash values fall back by halves: mapping and
// clearing a large table would take most of the time of an input.
constexpr std::uint64_t FileSizeLimit = sizeof(SharedBlock) + (u64(4) << 20);

struct Harness {
  platform::StdinFeed* input = nullptr;
  platform::JumpBuffer exitJump;
  bool ended = false;  // the exit hook fired during this input
  int exitCode = 0;
};

inline Harness harness;

[[noreturn]] inline void interceptExit(int code) {
  harness.ended = true;
  harness.exitCode = code;
  platform::longJump(harness.exitJump, 1);
}

// Start-up as the engine program does it, with one thread and a 1 MB table.
inline EngineContext& startEngine() {
  static platform::StdinFeed feed;
  if (!feed.ready()) std::abort();
  harness.input = &feed;
  if (!std::freopen("/dev/null", "w", stdout)) std::abort();
  platform::limitFileSize(FileSizeLimit);
  platform::exitHook = interceptExit;

  EngineContext& c = createThreadContext();
  readProcessInfo(c);
  c.threadCount = 1;
  initThreadTables(c);
  setupStandardStreams(c);
  c.ttEntries = HarnessTTEntries;
  resumeEngine(c, false);
  return c;
}

// What a new engine process starts with: one thread, the harness's table size (cleared),
// default options and no tablebases.
inline void freshEngine(EngineContext& c) {
  benchMode = 0;
  tbProbeDepth = 16;
  tbProbeLimit = 6;
  if (tbInitialised) {
    setupTablebases("");
    tbInitialised = 0;
  }
  c.multiPV = c.multiPVOption = 0;
  c.ponderOption = 0;
  moveOverheadMs = MoveOverheadDefaultMs;
  c.holdBestmove = c.bestmoveOwed = 0;
  c.requestedThreads = 1;
  c.ttRemap = c.ttEntries != HarnessTTEntries;
  c.ttEntries = HarnessTTEntries;
  resumeEngine(c, true);
  resetEngine(true);
}

// Reads and drops whatever the engine left unread (lines after a quit, late stop lines).
inline void drainInput(EngineContext& c) {
  while (platform::inputPending()) platform::readLine(c.inputLine, InputLineSize);
}

}  // namespace fuzz
