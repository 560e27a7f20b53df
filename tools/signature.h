// The search signature: the bench positions searched to a fixed depth by the engine program,
// one thread and fresh tables for each, summing the node counts it reports. Any change to the
// search or the evaluation shows as a different sum. Shared by the tool and its test.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/child_process.h"
#include "shell/shell.h"

namespace signature {

constexpr int Depth = SignatureDepth;
constexpr int HashMb = SignatureHashMb;
// Generous: the machine may be small and busy. Nothing here measures time.
constexpr int ReadTimeoutMs = 600000;
constexpr int ExitTimeoutMs = 60000;

struct Result {
  bool ok = false;
  std::uint64_t nodes = 0;
  std::string error;
};

// The node count of an info line ("... nodes N ..."), or -1 when it has none.
inline long long infoNodes(const std::string& line) {
  if (line.rfind("info ", 0) != 0) return -1;
  std::size_t at = line.find(" nodes ");
  if (at == std::string::npos) return -1;
  return std::strtoll(line.c_str() + at + 7, nullptr, 10);
}

namespace detail {

// Reads lines until one equals `until` (or starts with it, for bestmove); keeps the last
// info node count seen on the way.
inline bool readUntil(platform::ChildProcess& child, const std::string& until, long long& lastNodes,
                      std::string& error) {
  std::string line;
  for (;;) {
    platform::ChildRead read = platform::readChildLine(child, line, ReadTimeoutMs);
    if (read != platform::ChildRead::Line) {
      error = read == platform::ChildRead::End ? "the engine ended its output while waiting for " + until
                                                : "no reply from the engine while waiting for " + until;
      return false;
    }
    if (long long n = infoNodes(line); n >= 0) lastNodes = n;
    if (line.rfind(until, 0) == 0) return true;
  }
}

}  // namespace detail

inline Result run(const char* enginePath, int depth = Depth) {
  Result result;
  platform::ChildProcess child;
  if (!platform::startChild(child, enginePath)) {
    result.error = std::string("cannot start ") + enginePath;
    return result;
  }
  long long lastNodes = 0;
  bool ok = platform::sendToChild(child, "uci\n") && detail::readUntil(child, "uciok", lastNodes, result.error) &&
            platform::sendToChild(child, "setoption name Threads value 1\nsetoption name Hash value " +
                                             std::to_string(HashMb) + "\nisready\n") &&
            detail::readUntil(child, "readyok", lastNodes, result.error);
  for (int i = 0; ok && i < BenchPositionCount; ++i) {
    // The next lines go only after bestmove: input read during a search is acted on.
    lastNodes = 0;
    ok = platform::sendToChild(child, std::string("ucinewgame\nposition fen ") + benchPositions[i] +
                                          "\ngo depth " + std::to_string(depth) + "\n") &&
         detail::readUntil(child, "bestmove", lastNodes, result.error);
    result.nodes += std::uint64_t(lastNodes);
  }
  if (ok) platform::sendToChild(child, "quit\n");
  platform::closeChildInput(child);
  int status = platform::waitChild(child, ExitTimeoutMs);
  if (ok && status != 0) {
    ok = false;
    result.error = "the engine ended with status " + std::to_string(status);
  }
  if (!ok && result.error.empty()) result.error = "the engine stopped reading its input";
  result.ok = ok;
  return result;
}

}  // namespace signature
