// The engine program driven over pipes, as an interface drives it: the one driver of every test
// that runs the binary (or one of the tools).
#pragma once

#include <cstdint>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "platform/child_process.h"

// The message of a table that did not fit, the size used in its group 1.
inline const std::regex HashFallsBack(std::string("info string Hash of ") + (sizeof(void*) == 8 ? "65536" : "1024") +
                                      " MB does not fit, using ([0-9]+) MB");

// The 32-bit build differs only in its name (and its Hash limits).
inline const std::string EngineBanner = sizeof(void*) == 8 ? "Vorn 4 x64" : "Vorn 4 w32";
// What a read gives when no line came: the engine ended or stayed silent.
inline const std::string NoLine = "<none>";

// Reading the engine's lines.
inline bool startsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }
inline int countStarting(const std::vector<std::string>& lines, const std::string& prefix) {
  int n = 0;
  for (const std::string& l : lines) n += startsWith(l, prefix);
  return n;
}
// The value after " key " in an info line, or "".
inline std::string field(const std::string& line, const std::string& key) {
  std::size_t p = line.find(" " + key + " ");
  if (p == std::string::npos) return "";
  p += key.size() + 2;
  return line.substr(p, line.find(' ', p) - p);
}

// A line with a score: what a search reports after each new best move ("info depth D seldepth
// S multipv K score ..."), not a currmove or string line.
inline bool isScoreLine(const std::string& line) { return startsWith(line, "info ") && !field(line, "score").empty(); }
inline int countScoreLines(const std::vector<std::string>& lines) {
  int n = 0;
  for (const std::string& l : lines) n += isScoreLine(l);
  return n;
}
// The last score line before the bestmove ("" when none): a search past its first second
// names each root move it starts after it.
inline std::string lastScoreLine(const std::vector<std::string>& lines) {
  for (auto l = lines.rbegin(); l != lines.rend(); ++l)
    if (isScoreLine(*l)) return *l;
  return "";
}

struct EngineOptions {
  std::string path = VORN_ENGINE_PATH;
  const char* argument = nullptr;   // the program's one argument, if any
  std::uint64_t fileSizeLimit = 0;  // 0: no limit on the size of the files the engine makes
  int timeoutMs = 60000;            // generous: the machine may be small and busy; nothing measures time
  bool expectBanner = false;        // the first line is read at start and must be the banner
  int threads = 0;                  // above 0: the Threads option, set right after start
  // A send the engine does not take and a line that does not come fail the test. A test of
  // whether the engine survives asks alive() instead.
  bool checked = true;
};

class Engine {
 public:
  explicit Engine(EngineOptions options = {});
  // The end of input ends the engine the ordinary way: killed, it would leave its shared
  // blocks behind in /dev/shm.
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  bool started() const { return started_; }
  int pid() const { return pid_; }
  // False once a send or a read failed.
  bool alive() const { return alive_; }

  bool send(const std::string& line) { return sendRaw(line + "\n"); }
  bool sendRaw(const std::string& text);
  void closeInput();
  void stopReading();  // the engine's next write fails
  void signal(int number);

  std::string readLine();  // NoLine when none came
  // Lines up to and including the first that starts with `prefix` (or NoLine).
  std::vector<std::string> readUntil(const std::string& prefix);
  // The same with the last line handed out apart.
  std::vector<std::string> readUntil(const std::string& prefix, std::string& last);
  // Every line still to come, up to the end of the output.
  std::vector<std::string> remainingLines();

  // The reply to isready must be the very next line: whatever came before was output in error.
  void sync();
  // isready is answered at once, so whatever comes before readyok was printed before it.
  std::vector<std::string> linesBeforeReady();
  std::string bestmoveLine();  // the next bestmove line (NoLine when none came)
  std::string bestmove();      // its move

  int exitStatus();  // waits for the end
  int quit();        // sends quit, then waits for the end

  // What the system shows of the process.
  std::filesystem::path procDir() const;
  // The named block of the given kind ("Shared"; earlier versions had "Hash" too).
  std::filesystem::path block(const char* kind) const;
  // The transposition table's size, from the process's mappings: the table is the one
  // mapping of its own kept out of core dumps (the sanitizers' shadow, also kept out, asks
  // for no huge pages). 0 when there is none.
  std::uintmax_t hashMegabytes() const;
  std::uint64_t virtualBytes() const;  // the size of the engine's address space
  // From now on the engine's address space may grow by this much at most.
  bool limitGrowth(std::uint64_t bytes) { return platform::limitChildMemory(child_, virtualBytes() + bytes); }
  std::set<std::string> threadIds() const;
  // Threads of the process once the count has settled on `expected` (threads that have just
  // been joined can linger in /proc for a moment), or the last count seen.
  std::size_t threadCountSettledAt(std::size_t expected) const;

 private:
  EngineOptions options_;
  platform::ChildProcess child_;
  bool started_ = false;
  bool alive_ = true;
  int pid_ = -1;
};
