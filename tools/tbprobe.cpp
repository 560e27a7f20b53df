// vorn-tbprobe: WDL and DTZ of positions through the engine's own tablebase probes.
//
//   vorn-tbprobe --path DIRS [FEN]
//   vorn-tbprobe --path DIRS --bench ROUNDS < FENS
//
// Probes the FEN given as arguments, or every FEN line of standard input when none is given,
// and prints one line "wdl W dtz D" per position: W from -2 (loss) to 2 (win) for the side to
// move, D the signed plies to the next zeroing move; "fail" where a probe failed.
// With --bench it probes the WDL of every position ROUNDS times, once the tables are mapped,
// and prints the rate of probes without the cost of setting the positions up.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "board/position.h"
#include "shell/shell.h"
#include "tablebase/tablebase.h"

namespace {

void probeLine(const std::string& fen) {
  setupFromFen(fen.c_str());
  char wdlText[16] = "fail", dtzText[16] = "fail";
  int success = 0;
  const int wdl = probeWdl(success);
  if (success) std::snprintf(wdlText, sizeof wdlText, "%d", wdl);
  const int dtz = probeDtz(success);
  if (success) std::snprintf(dtzText, sizeof dtzText, "%d", dtz);
  std::printf("wdl %s dtz %s\n", wdlText, dtzText);
  std::fflush(stdout);
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int runBench(int rounds) {
  std::vector<std::string> fens;
  char line[4096];
  while (std::fgets(line, sizeof line, stdin)) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (!text.empty()) fens.push_back(text);
  }
  int success = 0, failed = 0;
  for (const std::string& fen : fens) {  // maps every table the positions need
    setupFromFen(fen.c_str());
    probeWdl(success);
    failed += !success;
  }
  auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; r++)
    for (const std::string& fen : fens) setupFromFen(fen.c_str());
  const double setupSeconds = secondsSince(start);
  long long sum = 0;
  start = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; r++)
    for (const std::string& fen : fens) {
      setupFromFen(fen.c_str());
      sum += probeWdl(success);
    }
  const double totalSeconds = secondsSince(start);
  const double probes = double(rounds) * double(fens.size());
  std::printf("%zu positions x %d rounds, %d failed, checksum %lld\n", fens.size(), rounds, failed, sum);
  std::printf("set-up and WDL probe: %.0f per second; WDL probe alone: %.0f per second\n",
              probes / totalSeconds, probes / (totalSeconds - setupSeconds));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string path, fen;
  int benchRounds = 0;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--path") == 0 && i + 1 < argc) {
      path = argv[++i];
    } else if (std::strcmp(argv[i], "--bench") == 0 && i + 1 < argc) {
      benchRounds = std::atoi(argv[++i]);
    } else {
      if (!fen.empty()) fen += ' ';
      fen += argv[i];
    }
  }
  if (path.empty()) {
    std::fprintf(stderr, "usage: vorn-tbprobe --path DIRS [FEN]\n");
    return 2;
  }

  EngineContext& c = createStandaloneContext();
  c.isMainThread = 1;
  c.hasPopcnt = platform::hasPopcnt();
  std::fprintf(stderr, "%d tablebases\n", setupTablebases(path.c_str()));
  if (benchRounds > 0) return runBench(benchRounds);

  if (!fen.empty()) {
    probeLine(fen);
    return 0;
  }
  char line[4096];
  while (std::fgets(line, sizeof line, stdin)) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (!text.empty()) probeLine(text);
  }
  return 0;
}
