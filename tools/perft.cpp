// vorn-perft [--divide] [--chess960] DEPTH FEN...: counts the leaves of the legal move tree of a
// position. The FEN may be one argument or its fields as separate arguments; without one the
// start position is used. The last line printed is the node count; --divide first prints every
// root move with the count below it, castling written as the king taking its rook with --chess960.
// Castling fields are read in both forms either way.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/position.h"
#include "shell/shell.h"

namespace {

template <Color Us> u64 divide(int depth) {
  ScoredMove moves[MaxMoves];
  ScoredMove* end = generateLegalMoves(moves);
  u64 total = 0;
  for (ScoredMove* p = moves; p < end; ++p) {
    const Move m = scoredMoveOf(*p);
    makeMove<Us>(m);
    const u64 n = perft(depth - 1);
    unmakeMove<Us>(m);
    char text[6];
    moveToText(m, text);
    std::printf("%s %llu\n", text, static_cast<unsigned long long>(n));
    total += n;
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  int arg = 1;
  bool divideRoot = false, chess960 = false;
  for (; arg < argc; ++arg) {
    if (std::strcmp(argv[arg], "--divide") == 0)
      divideRoot = true;
    else if (std::strcmp(argv[arg], "--chess960") == 0)
      chess960 = true;
    else
      break;
  }
  if (arg >= argc) {
    std::fprintf(stderr, "usage: vorn-perft [--divide] [--chess960] DEPTH [FEN...]\n");
    return 2;
  }
  const int depth = std::atoi(argv[arg++]);
  if (depth < 0 || depth > 20) {
    std::fprintf(stderr, "depth must be 0..20\n");
    return 2;
  }
  char fen[512] = "";
  for (; arg < argc; ++arg) {
    if (fen[0]) std::strncat(fen, " ", sizeof(fen) - std::strlen(fen) - 1);
    std::strncat(fen, argv[arg], sizeof(fen) - std::strlen(fen) - 1);
  }

  createStandaloneContext().chess960 = chess960;
  setupFromFen(fen[0] ? fen : StartFen);

  const auto start = std::chrono::steady_clock::now();
  u64 nodes;
  if (divideRoot && depth > 0)
    nodes = ctx().state->sideToMove == White ? divide<White>(depth) : divide<Black>(depth);
  else
    nodes = perft(depth);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(stderr, "time %.3f s, %.0f nodes/s\n", seconds, seconds > 0 ? nodes / seconds : 0.0);
  std::printf("%llu\n", static_cast<unsigned long long>(nodes));
  return 0;
}
