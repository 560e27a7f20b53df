// vorn-eval [--no-popcnt] [--terms] [FEN...]: the static evaluation of positions.
// Given a FEN (one argument or its fields as separate arguments) it prints the staticEval of
// the side to move as the last word of its last line; without one it reads a FEN per line from
// standard input and prints one line per position, ending in that value. --terms also prints
// the main terms from White's view. --no-popcnt uses the portable bit count.
// vorn-eval --bench FILE [--no-popcnt]: nanoseconds per evaluation over the positions of FILE,
// with the evaluation cache cold and the pawn hash warm.
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "board/position.h"
#include "eval/evaluation.h"
#include "platform/platform.h"
#include "shell/shell.h"

namespace {

bool usePopcnt = true;

void setUpContext() {
  EngineContext& c = createStandaloneContext();
  c.hasPopcnt = usePopcnt && c.hasPopcnt;
}

// Sets up the position; false (with a message) when a side has not exactly one king.
bool setUp(const char* fen) {
  setupFromFen(fen);
  const EngineContext& c = ctx();
  if (popCount(c.pieces[WhiteKing]) != 1 || popCount(c.pieces[BlackKing]) != 1) {
    std::printf("refused (each side needs one king): %s\n", fen);
    return false;
  }
  return true;
}

int staticEvalOf() {
  EngineContext& c = ctx();
  forgetEvaluation(c);
  evaluate(c);
  return c.state->staticEval;
}

void printPair(const char* name, PackedScore s) { std::printf("%-16s %6d %6d\n", name, mgValue(s), egValue(s)); }

void printTerms() {
  EvalTerms t;
  if (ctx().hasPopcnt)
    evaluateWithTerms<true>(t);
  else
    evaluateWithTerms<false>(t);
  std::printf("%-16s %6s %6s\n", "term (White)", "mg", "eg");
  printPair("psq", t.psq);
  printPair("blocked pawns", t.blockedPawns);
  printPair("white pieces", t.pieces[White]);
  printPair("black pieces", -t.pieces[Black]);
  printPair("pawn structure", t.pawns);
  printPair("white attack", t.kingAttack[White]);
  printPair("black attack", -t.kingAttack[Black]);
  printPair("white passers", t.passed[White]);
  printPair("black passers", -t.passed[Black]);
  printPair("threats", t.threats);
  printPair("total", t.total);
  std::printf("king danger      white %d black %d\n", t.kingDangerWhite, t.kingDangerBlack);
  std::printf("draw factors     white %d black %d\n", t.drawFactorWhite, t.drawFactorBlack);
  if (t.outOfTable)
    std::printf("material         out of table\n");
  else
    std::printf("material         value %d phase %d scales %d %d\n", t.materialValue, t.phase, t.scaleWhite,
                t.scaleBlack);
}

// Board and root record of one position, restored before each timed evaluation.
struct Snapshot {
  u8 board[64];
  Bitboard pieces[PieceCodeCount];
  PlyState root;
};

void restore(EngineContext& c, const Snapshot& s) {
  std::memcpy(c.board, s.board, sizeof c.board);
  std::memcpy(c.pieces, s.pieces, sizeof c.pieces);
  c.state = c.stack;
  std::memcpy(c.stack, &s.root, offsetof(PlyState, cursor));
  forgetEvaluation(c);
}

int bench(const char* path) {
  std::FILE* file = std::fopen(path, "r");
  if (!file) {
    std::fprintf(stderr, "cannot open %s\n", path);
    return 1;
  }
  EngineContext& c = ctx();
  std::vector<Snapshot> positions;
  char line[4096];
  while (std::fgets(line, sizeof line, file)) {
    if (line[0] == '\n' || line[0] == '#' || !setUp(line)) continue;
    Snapshot s;
    std::memcpy(s.board, c.board, sizeof s.board);
    std::memcpy(s.pieces, c.pieces, sizeof s.pieces);
    std::memcpy(&s.root, c.stack, sizeof s.root);
    positions.push_back(s);
  }
  std::fclose(file);
  if (positions.empty()) {
    std::fprintf(stderr, "no positions in %s\n", path);
    return 1;
  }

  // The first pass fills the pawn hash; the restore loop alone is timed and subtracted.
  constexpr int Rounds = 50;
  long long checksum = 0;
  for (const Snapshot& s : positions) {
    restore(c, s);
    evaluate(c);
  }
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  for (int r = 0; r < Rounds; ++r)
    for (const Snapshot& s : positions) {
      restore(c, s);
      evaluate(c);
      checksum += c.state->staticEval;
    }
  const auto middle = Clock::now();
  for (int r = 0; r < Rounds; ++r)
    for (const Snapshot& s : positions) {
      restore(c, s);
      checksum += c.state->staticEval;
    }
  const auto end = Clock::now();

  const double calls = double(Rounds) * double(positions.size());
  const double withEval = std::chrono::duration<double, std::nano>(middle - start).count();
  const double restoreOnly = std::chrono::duration<double, std::nano>(end - middle).count();
  std::printf("positions %zu, evaluations %.0f, bit count %s, checksum %lld\n", positions.size(), calls,
              c.hasPopcnt ? "popcnt" : "portable", checksum);
  std::printf("ns per evaluatePosition %.1f (restore included %.1f)\n", (withEval - restoreOnly) / calls,
              withEval / calls);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool terms = false;
  const char* benchFile = nullptr;
  std::string fen;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-popcnt") == 0) {
      usePopcnt = false;
    } else if (std::strcmp(argv[i], "--terms") == 0) {
      terms = true;
    } else if (std::strcmp(argv[i], "--bench") == 0 && i + 1 < argc) {
      benchFile = argv[++i];
    } else {
      if (!fen.empty()) fen += ' ';
      fen += argv[i];
    }
  }
  setUpContext();
  if (benchFile) return bench(benchFile);

  if (!fen.empty()) {
    if (!setUp(fen.c_str())) return 1;
    if (terms) printTerms();
    std::printf("staticEval %d\n", staticEvalOf());
    return 0;
  }

  char line[4096];
  while (std::fgets(line, sizeof line, stdin)) {
    line[std::strcspn(line, "\r\n")] = '\0';
    if (!line[0] || !setUp(line)) continue;
    if (terms) printTerms();
    std::printf("%s ; staticEval %d\n", line, staticEvalOf());
  }
  return 0;
}
