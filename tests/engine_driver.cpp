// The engine program driven over pipes.
#include "tests/engine_driver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

namespace fs = std::filesystem;

// Starts a program as a child process and exchanges lines with it over pipes. The first failed
// start, send or read turns alive_ false for good, so later sends and readLine calls give up at
// once and loops built on them end. With checked on, such a failure also fails the test. The
// constructor reads an expected banner before it sends the Threads option, and the destructor
// closes the input before it waits.
Engine::Engine(EngineOptions options) : options_(std::move(options)) {
  started_ = platform::startChild(child_, options_.path.c_str(), options_.fileSizeLimit, options_.argument);
  pid_ = child_.pid;
  alive_ = started_;
  if (options_.checked) {
    EXPECT_TRUE(started_) << "cannot start " << options_.path;
  }
  if (started_ && options_.expectBanner) {
    EXPECT_EQ(readLine(), EngineBanner);
  }
  if (started_ && options_.threads > 0) send("setoption name Threads value " + std::to_string(options_.threads));
}

Engine::~Engine() {
  if (child_.pid < 0) return;
  platform::closeChildInput(child_);
  platform::waitChild(child_, options_.timeoutMs);
}

bool Engine::sendRaw(const std::string& text) {
  alive_ = alive_ && platform::sendToChild(child_, text);
  if (options_.checked) {
    EXPECT_TRUE(alive_) << "the engine does not take: " << text.substr(0, 200);
  }
  return alive_;
}

void Engine::closeInput() { platform::closeChildInput(child_); }
void Engine::stopReading() { platform::closeChildOutput(child_); }
void Engine::signal(int number) { platform::signalChild(child_, number); }

std::string Engine::readLine() {
  std::string line;
  // A timeout and the end of the output count alike here. Once alive_ is false the pipe is not
  // read again, so the timeout is not waited out a second time.
  if (alive_ && platform::readChildLine(child_, line, options_.timeoutMs) == platform::ChildRead::Line) return line;
  if (options_.checked) ADD_FAILURE() << "no line from the engine";
  alive_ = false;
  return NoLine;
}

std::vector<std::string> Engine::readUntil(const std::string& prefix) {
  std::vector<std::string> lines;
  // The body runs at least once, so the result is never empty and back() is valid. After a failed
  // read NoLine is the last element. The timeout applies to each line, not to the whole loop.
  do {
    lines.push_back(readLine());
  } while (alive_ && lines.back().rfind(prefix, 0) != 0);
  return lines;
}

std::vector<std::string> Engine::readUntil(const std::string& prefix, std::string& last) {
  std::vector<std::string> lines = readUntil(prefix);
  last = lines.back();
  lines.pop_back();
  return lines;
}

std::vector<std::string> Engine::remainingLines() {
  std::vector<std::string> lines;
  std::string line;
  platform::ChildRead result;
  // Reads the pipe directly instead of through readLine: the end of the output is the expected
  // result here, and lines can still be collected after alive_ has turned false.
  while ((result = platform::readChildLine(child_, line, options_.timeoutMs)) == platform::ChildRead::Line)
    lines.push_back(line);
  if (options_.checked) {
    EXPECT_EQ(result, platform::ChildRead::End) << "the engine kept its output open";
  }
  return lines;
}

void Engine::sync() {
  send("isready");
  // This expectation applies even with checked off.
  EXPECT_EQ(readLine(), "readyok");
}

std::vector<std::string> Engine::linesBeforeReady() {
  send("isready");
  std::string last;
  return readUntil("readyok", last);
}

std::string Engine::bestmoveLine() { return readUntil("bestmove ").back(); }

std::string Engine::bestmove() {
  const std::string line = bestmoveLine();
  // The move starts at index 9, after "bestmove ". In "bestmove e2e4 ponder e7e5" the next space
  // is at 13, which gives 4 characters; with no space the count is huge and substr stops at the
  // end of the line.
  return line == NoLine ? line : line.substr(9, line.find(' ', 9) - 9);
}

int Engine::exitStatus() { return platform::waitChild(child_, options_.timeoutMs); }

int Engine::quit() {
  send("quit");
  return exitStatus();
}

fs::path Engine::procDir() const { return fs::path("/proc") / std::to_string(pid_); }

fs::path Engine::block(const char* kind) const {
  return fs::path("/dev/shm") / ("Vorn_" + std::string(kind) + "_" + std::to_string(pid_));
}

std::uint64_t Engine::virtualBytes() const {
  std::ifstream status(procDir() / "status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) << 10;
  return 0;
}

std::uintmax_t Engine::hashMegabytes() const {
  std::ifstream smaps(procDir() / "smaps");
  std::uintmax_t bytes = 0, size = 0;
  bool anonymous = false;
  for (std::string line; std::getline(smaps, line);) {
    std::istringstream words(line);
    std::string range, permissions, offset, device, inode, path;
    words >> range >> permissions >> offset >> device >> inode >> path;
    const std::size_t dash = range.find('-');
    // A mapping's header line has an address range first and at least five words; attribute lines
    // such as "Rss:" have a colon in their first word.
    if (dash != std::string::npos && range.find(':') == std::string::npos && !inode.empty()) {
      size = std::stoull(range.substr(dash + 1), nullptr, 16) - std::stoull(range.substr(0, dash), nullptr, 16);
      anonymous = inode == "0" && path.empty();
    } else if (range == "VmFlags:") {
      // The text after "VmFlags:" keeps its leading space and gains a trailing one, so the first
      // and last flags also match as whole words.
      const std::string flags = line.substr(8) + " ";
      if (anonymous && flags.find(" dd ") != std::string::npos && flags.find(" nh ") == std::string::npos) bytes += size;
    }
  }
  return bytes >> 20;
}

std::set<std::string> Engine::threadIds() const {
  std::set<std::string> ids;
  std::error_code error;
  // With the error code, a process that is already gone gives an empty set instead of an
  // exception.
  for (const auto& entry : fs::directory_iterator(procDir() / "task", error)) ids.insert(entry.path().filename().string());
  return ids;
}

std::size_t Engine::threadCountSettledAt(std::size_t expected) const {
  std::size_t count = 0;
  // At most 1000 tries 10 ms apart, about ten seconds; the first match ends the wait.
  for (int i = 0; i < 1000; i++) {
    count = threadIds().size();
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer's runtime starts a background thread of its own in the engine.
    if (count == expected + 1) count = expected;
#endif
    if (count == expected) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return count;
}
