// The engine inside a fuzzing harness: started once per process, then every input meets it as a
// new engine process would. Standard input is a pipe the harness feeds, standard output goes
// nowhere, and the ends of the process (quit, end of input, fatal errors) come back to the
// harness through the exit hook instead of ending it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "board/position.h"
#include "eval/evaluation.h"
#include "platform/child_process.h"
#include "platform/platform.h"
#include "platform/process_limits.h"
#include "search/search.h"
#include "shell/engine_context.h"
#include "tablebase/tablebase.h"

namespace fuzz {

// Hash 1: clearing the table for every input stays cheap.
constexpr u64 HarnessTTEntries = (u64(1) << 20) / sizeof(TTEntry);
// The shared block and a 32 MB table fit, larger Hash values fall back by halves.
constexpr std::uint64_t FileSizeLimit = u64(64) << 20;
// A transcript whose searches run longer than this gets "stop" lines, as an impatient
// interface would send them, until it has been handled.
constexpr int SearchBudgetMs = 100;
constexpr int StopIntervalMs = 20;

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

// Writes "stop" while a transcript runs past its budget.
class Watchdog {
 public:
  Watchdog() : thread_([this] { run(); }) { thread_.detach(); }

  void begin() {
    std::lock_guard<std::mutex> lock(mutex_);
    active_ = true;
    start_ = Clock::now();
    stopsSent_ = 0;
    wake_.notify_one();
  }
  // After this returns no more stop lines are written for the transcript.
  void end() {
    std::lock_guard<std::mutex> lock(mutex_);
    active_ = false;
  }

 private:
  using Clock = std::chrono::steady_clock;

  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait_for(lock, std::chrono::milliseconds(StopIntervalMs));
      if (!active_) continue;
      auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count();
      if (spent < SearchBudgetMs + stopsSent_ * StopIntervalMs) continue;
      harness.input->write("stop\n");
      stopsSent_++;
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  bool active_ = false;
  Clock::time_point start_;
  long stopsSent_ = 0;
  std::thread thread_;
};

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
