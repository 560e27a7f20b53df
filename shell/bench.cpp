// The bench command: fixed positions searched for a fixed time each, then node, time and
// speed totals on screen and in a results file named after the local time.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "board/position.h"
#include "eval/evaluation.h"
#include "platform/child_process.h"
#include "search/search.h"
#include "search/split_point.h"
#include "shell/shell.h"

// Runs one fixed list of positions in two ways, both on the engine context from ctx(). The
// interactive run sets each position up directly, searches it under benchMode, sums nodes and
// milliseconds, and formats the totals twice, once for the screen and once for the file. The
// command line run feeds the same strings through dispatchLine as UCI commands at a fixed depth
// with one thread, prints a node signature and ends the process. Each position starts after a
// reset or a ucinewgame.
const char* const benchPositions[BenchPositionCount] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
    "r1bn1rk1/ppp1qppp/3pp3/3P4/2P1n3/2B2NP1/PP2PPBP/2RQK2R w K -",
    "r2q1rk1/1bppbppp/p4n2/n2Np3/Pp2P3/1B1P1N2/1PP2PPP/R1BQ1RK1 w - -",
    "rnb2rk1/1pq1bppp/p3pn2/3p4/3NPP2/2N1B3/PPP1B1PP/R3QRK1 w - -",
    "2rq1rk1/p3bppp/bpn1pn2/2pp4/3P4/1P2PNP1/PBPN1PBP/R2QR1K1 w - -",
    "rn3rk1/1p2ppbp/1pp3p1/3n4/3P1Bb1/2N1PN2/PP3PPP/2R1KB1R w K -",
    "r1bq1rk1/3nbppp/p1p1pn2/1p4B1/3P4/2NBPN2/PP3PPP/2RQK2R w K -",
    "r3kbnr/1bpq2pp/p2p1p2/1p2p3/3PP2N/1PN5/1PP2PPP/R1BQ1RK1 w kq -",
    "r1b1k2r/pp1nqp1p/2p3p1/3p3n/3P4/2NBP3/PPQ2PPP/2KR2NR w kq -",
    "r2q1rk1/1b2ppbp/ppnp1np1/2p5/P3P3/2PP1NP1/1P1N1PBP/R1BQR1K1 w - -",
    "r2q1rk1/pp2ppbp/2n1bnp1/3p4/4PPP1/1NN1B3/PPP1B2P/R2QK2R w KQ -",
    "r1bq1rk1/bpp2ppp/p2p1nn1/4p3/4P3/1BPP1NN1/PP3PPP/R1BQ1RK1 w - -",
    "rn3rk1/pbppqpp1/1p2p2p/8/2PP4/2Q1PN2/PP3PPP/R3KB1R w KQ -",
    "r2q1rk1/p1p2ppp/2p1pb2/3n1b2/3P4/P4N1P/1PP2PP1/RNBQ1RK1 w - -",
    "rnb2rk1/p4ppp/1p2pn2/q1p5/2BP4/P1P1PN2/1B3PPP/R2QK2R w KQ -",
    "r2q1rk1/1p1bbppp/p1nppn2/8/3NPP2/2N1B3/PPPQB1PP/R4RK1 w - -",
    "r2q1rk1/3nbppp/bpp1pn2/p1Pp4/1P1P1B2/P1N1PN1P/5PP1/R2QKB1R w KQ -",
    "r1b1r1k1/pp1nqppp/2pbpn2/8/2pP4/2N1PN1P/PPQ1BPP1/R1BR2K1 w - -",
    "r3kbnr/1bqp1ppp/p3p3/1p2P3/5P2/2N2B2/PPP3PP/R1BQK2R w KQkq -",
    "r2q1rk1/pb1n1ppp/1p1ppn2/2p3B1/2PP4/P1Q2P2/1P1NP1PP/R3KB1R w KQ -",
    "r1bq1rk1/pp1n1ppp/4p3/2bpP3/3n1P2/2N1B3/PPPQ2PP/2KR1B1R w - -",
    "r2q1rk1/ppp1bppp/2n1b3/3np3/8/P1NPBNP1/1P2PPBP/R2Q1RK1 w - -",
    "2q1r1k1/1ppb4/r2p1Pp1/p4n1p/2P1n3/5NPP/PP3Q1K/2BRRB2 w - -",
    "7r/1p2k3/2bpp3/p3np2/P1PR4/2N2PP1/1P4K1/3B4 b - -",
    "4k3/p1P3p1/2q1np1p/3N4/8/1Q3PP1/6KP/8 w - -",
    "2r1b1k1/R4pp1/4pb1p/1pBr4/1Pq2P2/3N4/2PQ2PP/5RK1 b - -",
    "6k1/p1qb1p1p/1p3np1/2b2p2/2B5/2P3N1/PP2QPPP/4N1K1 b - -",
    "3q4/pp3pkp/5npN/2bpr1B1/4r3/2P2Q2/PP3PPP/R4RK1 w - -",
    "3rr1k1/pb3pp1/1p1q1b1p/1P2NQ2/3P4/P1NB4/3K1P1P/2R3R1 w - -",
    "r1b1r1k1/p1p3pp/2p2n2/2bp4/5P2/3BBQPq/PPPK3P/R4N1R b - -",
    "3r4/1b2k3/1pq1pp2/p3n1pr/2P5/5PPN/PP1N1QP1/R2R2K1 b - -",
    "2r4k/pB4bp/6p1/6q1/1P1n4/2N5/P4PPP/2R1Q1K1 b - -",
    "1r5r/3b1pk1/3p1np1/p1qPp3/p1N1PbP1/2P2PN1/1PB1Q1K1/R3R3 b - -",
    "5rk1/7p/p1N5/3pNp2/2bPnqpQ/P7/1P3PPP/4R1K1 w - -",
    "rnb2rk1/pp2np1p/2p2q1b/8/2BPPN2/2P2Q2/PP4PP/R1B2RK1 w - -",
    "2k4r/1pp2ppp/p1p1bn2/4N3/1q1rP3/2N1Q3/PPP2PPP/R4RK1 w - -",
    "r3kb1r/pp2pppp/3q4/3Pn3/6b1/2N1BN2/PP3PPP/R2QKB1R w KQkq -",
    "2rr2k1/1b3p1p/p4qpb/2R1n3/3p4/BP2P3/P3QPPP/3R1BKN b - -",
    "r1b1k3/5p1p/p1p5/3np3/1b2N3/4B3/PPP1BPrP/2KR3R w q -",
    "r3rbk1/1pq2ppp/2ppbnn1/p3p3/P1PPN3/BP1BPN1P/2Q2PP1/R2R2K1 w - -",
    "b7/2q2kp1/p3pbr1/1pPpP2Q/1P1N3P/6P1/P7/5RK1 w - -",
    "1rr1nbk1/5ppp/3p4/1q1PpN2/np2P3/5Q1P/P1BB1PP1/2R1R1K1 w - -",
    "r7/5kp1/2p1p2p/1p1n3P/2rP4/2P3R1/PK2RPP1/2B5 b - -",
    "1N2k3/5p2/p2P2p1/3Pp3/pP3b2/5P1r/P7/1K4R1 b - -",
    "2k2R2/6r1/8/B2pp2p/1p6/3P4/PP2b3/2K5 b - -",
    "2k5/1pp5/2pb2p1/7p/6n1/P5N1/1PP3PP/2K1B3 b - -",
    "2n5/1k6/3pNn2/3ppp2/7p/4P2P/1P4P1/5NK1 w - -",
    "5nk1/B4p2/7p/6p1/3N3n/2r2PK1/5P1P/4R3 b - -",
    "8/1p3pkp/p1r3p1/3P3n/3p1P2/3P4/PP3KP1/R3N3 b - -",
    "8/2B2k2/p2p2pp/2pP1p2/2P2P2/2b1N1PP/P4K2/2n5 b - -",
    "8/4p1kp/1n1p2p1/nPp5/b5P1/P5KP/3N1P2/4NB2 w - -",
    "r1b3k1/2p4p/3p1p2/1p1P4/1P3P2/P5P1/5KNP/R7 b - -",
    "1k2b3/1pp5/4r3/R3N1pp/1P3P2/p5P1/2P4P/1K6 w - -",
    "1r2b3/p3p1kp/1p4p1/2pPP3/P1P1B3/R7/3K2PP/8 w - -",
    "1r6/5ppk/R6p/P3p3/1Pn5/6P1/2p2P1P/2B4K w - -",
    "2k5/3n1pb1/p2n2pp/2pP4/2P2PP1/1K3N1P/2B5/4B3 w - -",
    "2n5/7r/1p1k4/2nP1p2/4P3/P3KP1P/3R4/5B2 w - -",
    "3b3k/5p2/1n1P4/p1p1P2p/P1p5/2P4b/3N2N1/3B3K b - -",
    "3k4/2p3pp/3p1b2/3P3P/b7/P3BB2/1P3P2/2K5 w - -",
    "3R1bk1/7p/1p2P1p1/3P4/pP6/P2N2P1/4p1KP/5r2 b - -",
    "3rn3/p4p2/1p3k2/6pp/2PpB3/P2K2P1/1P4PP/4R3 b - -",
    "4n3/2k1b3/p6p/P5p1/2K2pP1/5B1P/5P2/4B3 w - -",
    "4n3/p5k1/2P3pp/2P5/P3pp2/2K3P1/5r1P/R4N2 w - -",
    "6k1/p7/6pp/1p1Pp3/2n1P1Pb/6NP/P4KP1/B7 w - -",
};

namespace {

// The longest file name is 10 characters of prefix, 31 of time text and 4 of extension, 45 in all,
// so it fits in 64.
constexpr int TimeNameSize = 32;
constexpr int FileNameSize = 64;
constexpr int TotalsSize = 256;

// The colour is a template argument, so the caller has to branch on the side to move after the
// position is set up.
template <Color Us> void prepareRoot(EngineContext& c) {
  evaluate(c);
  buildRootMoves<Us>();
}

// Writes the results file; false when it could not be created or written whole.
bool writeResults(const char* fileName, const char* totals) {
  std::FILE* file = std::fopen(fileName, "w");
  if (!file) return false;
  std::fprintf(file, "// %s\n// benchmark results\n\n%s", EngineName, totals);
  // The error flag must be read before fclose, which ends the stream's life. fclose also flushes
  // what is still buffered, so a full disk may show up only there; both results count.
  bool failed = std::ferror(file) != 0;
  failed |= std::fclose(file) != 0;
  // A partial file would pass for a result.
  if (failed) std::remove(fileName);
  return !failed;
}

}  // namespace

// Takes time in microseconds and prints milliseconds; nodes per millisecond is the kNPS figure.
// 3000000 nodes in 1500000 us give 1500 ms and 3000000 * 1000 / 1500000 = 2000 kNPS. The screen
// version ends with an extra blank line.
int formatBenchTotals(char* buffer, int size, i64 nodes, i64 timeUs, bool forFile) {
  int length = std::snprintf(buffer, std::size_t(size), "total nodes : %" PRId64 "\ntotal time  : %" PRId64 " ms\n",
                             nodes, timeUs / 1000);
  // A failed or cut first part leaves no room at buffer + length, and a zero time would be a
  // division by zero. In these cases the speed line is left out.
  if (length < 0 || length >= size || timeUs == 0) return length;
  int more = std::snprintf(buffer + length, std::size_t(size - length), "total NPS   : %" PRId64 " kNPS\n%s",
                           nodes * 1000 / timeUs, forFile ? "" : "\n");
  return more < 0 ? more : length + more;
}

// Uses c.inputLine as its work buffer, so the text it held before is lost.
void benchCommand() {
  EngineContext& c = ctx();

  // Step 1.
  i64 totalTime = 0;
  i64 totalNodes = 0;
  resetEngine(true);
  benchMode = 1;

  // Step 2.
  for (int i = 0; i < BenchPositionCount; ++i) {
    out("position %d\n", i);
    std::snprintf(c.inputLine, InputLineSize, "%s\n", benchPositions[i]);
    // Cuts the line feed off again. A text too long for the buffer loses it in snprintf already,
    // and strchr then returns null.
    if (char* lineFeed = std::strchr(c.inputLine, '\n')) *lineFeed = 0;

    // The strings end at the en passant field, so the parser must accept a FEN without its two
    // move counters.
    setupFromFen(c.inputLine);
    if (c.state->sideToMove == White)
      prepareRoot<White>(c);
    else
      prepareRoot<Black>(c);

    // The clock starts after setup and root preparation, so neither is timed. Ticks are
    // milliseconds, scaled to the unit formatBenchTotals expects.
    const i64 t0 = i64(platform::tickMs()) * 1000;
    c.searching = 1;
    markMainBusy(c);

    // The bench mode makes this a fixed-time search. A stop read during it ends this position
    // only.
    goCommand("go");

    const i64 t1 = i64(platform::tickMs()) * 1000;
    // Count and time are both taken ahead of the reset that ends the pass, so it can affect
    // neither.
    totalNodes += i64(nodesSearched(c));
    totalTime += t1 - t0;

    out("\n");
    resetEngine(true);
  }

  // Step 3.
  char totals[TotalsSize];
  formatBenchTotals(totals, TotalsSize, totalNodes, totalTime, false);
  out("%s", totals);

  // Step 4.
  benchMode = 0;

  // Step 5. The file is written first, so the screen names it only when it holds the totals.
  char timeText[TimeNameSize] = "";
  std::time_t now = std::time(nullptr);
  // 14:05 on 9 March gives 14-05_Mar-09 in the C locale. If localtime returns null the text stays
  // empty and the file is named benchmark_.txt.
  if (const std::tm* local = std::localtime(&now)) std::strftime(timeText, TimeNameSize, "%H-%M_%b-%d", local);
  char fileName[FileNameSize];
  std::snprintf(fileName, FileNameSize, "benchmark_%s.txt", timeText);
  formatBenchTotals(totals, TotalsSize, totalNodes, totalTime, true);
  if (writeResults(fileName, totals))
    out("results written to:\n%s\n\n", fileName);
  else
    out("info string could not write the results file %s\n", fileName);
}

// Does not return to its caller: the process exits with code 0 after the report.
void commandLineBench(EngineContext& c) {
  // The searches read no input: a closed or empty standard input must not end them.
  platform::StdinFeed noInput;
  c.threadCount = 1;
  // The cast comes first to keep the product in 64 bits: 4096 MB is already 4294967296 bytes, one
  // more than 32 bits hold.
  c.ttEntries = u64(SignatureHashMb) * 1024 * 1024 / sizeof(TTEntry);
  c.ttRemap = 1;
  resumeEngine(c, false);
  const u64 start = platform::tickMs();
  u64 nodes = 0, signature = 0;
  char line[256];
  for (int i = 0; i < BenchPositionCount; ++i) {
    std::snprintf(line, sizeof line, "ucinewgame");
    dispatchLine(line);
    std::snprintf(line, sizeof line, "position fen %s", benchPositions[i]);
    dispatchLine(line);
    std::snprintf(line, sizeof line, "go depth %d", SignatureDepth);
    // Zeroed before each search, so one that reports nothing adds 0 to the signature instead of
    // the previous position's count.
    reportedNodes = 0;
    dispatchLine(line);
    signature += reportedNodes;
    nodes += nodesSearched(c);
  }
  // Unlike the interactive run, this time includes the ucinewgame and position commands.
  const u64 ms = platform::tickMs() - start;
  // Speed depends on the table's pages as much as on the code: the figures say which they had.
  out("\nHash table      : %d MB on %s pages", int(c.ttEntries * sizeof(TTEntry) >> 20),
      c.ttMemory.largePages ? "large" : "ordinary");
  // A run under one millisecond is divided by 1 instead of 0. 2000000 nodes in 800 ms print as
  // 2500000 nodes per second.
  out("\nSignature       : %" PRIu64 "\nTotal time (ms) : %" PRIu64 "\nNodes searched  : %" PRIu64
      "\nNodes/second    : %" PRIu64 "\n",
      signature, ms, nodes, nodes * 1000 / (ms ? ms : 1));
  platform::exitProcess(0);
}
