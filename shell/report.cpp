// Search reports: info lines with the principal variation rebuilt from the tables, and bestmove.

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "board/position.h"
#include "eval/evaluation.h"
#include "search/search.h"
#include "shell/shell.h"

namespace {

constexpr int PvCapacity = 64;
constexpr int MateReportBound = 32640;  // scores beyond this are reported as moves to mate
constexpr u64 CurrentMoveAfterMs = 1000;  // searches this old name each root move they start

template <Color Us> bool isLegalHere(Move m) { return isPseudoLegal<Us>(m) && isLegal<Us>(m); }

bool moveIsLegalHere(const EngineContext& c, Move m) {
  if (m == 0) return false;
  return c.state->sideToMove == White ? isLegalHere<White>(m) : isLegalHere<Black>(m);
}

void makeRootMove(const EngineContext& c, Move m) {
  if (c.state->sideToMove == White)
    makeMove<White>(m);
  else
    makeMove<Black>(m);
}

// The side that moved into the current position takes its move back.
void unmakeLastMove(const EngineContext& c, Move m) {
  if (c.state->sideToMove == White)
    unmakeMove<Black>(m);
  else
    unmakeMove<White>(m);
}

// A drawn position ends the line: nothing after it is played.
bool lineEndsHere(const EngineContext& c) { return c.state->rule50 >= 100 || isRepetition(c); }

template <Color Us> void pvWalkFrom(EngineContext& c) {
  constexpr Color Them = Color(Us ^ 1);

  // Step 1.
  int limit = std::min(c.pvMaxLength, PvCapacity);
  if (c.pvPosition >= limit) {
    if (c.pvPosition < PvCapacity) c.pvLine[c.pvPosition] = 0;
    return;
  }

  // Step 2. Hash move: the deeper of the two tables' moves.
  Move hashMove = 0;
  int hashDepth = -256;
  if (TTEntry* e = ttProbe(c.state->key); e && e->move) {
    hashMove = e->move;
    hashDepth = e->lowerDepth;
  }
  if (GameTableEntry* g = gameProbe(c.state->key); g && g->move && g->depth > hashDepth) hashMove = g->move;

  // Step 3. A position whose side to move could take the king ends the line.
  evaluate(c);
  Bitboard ourAttacks = Us == White ? c.state->attackedByWhite : c.state->attackedByBlack;
  if (ourAttacks & c.pieces[int(WhiteKing) | Them]) {
    c.pvLine[c.pvPosition] = 0;
    return;
  }

  // Step 4. Table moves may come from a colliding entry: test them.
  if (hashMove == 0 || !isLegalHere<Us>(hashMove)) {
    c.pvLine[c.pvPosition] = 0;
    return;
  }

  // Step 5.
  c.pvLine[c.pvPosition++] = hashMove;
  makeMove<Us>(hashMove);
  if (lineEndsHere(c)) {
    if (c.pvPosition < PvCapacity) c.pvLine[c.pvPosition] = 0;
  } else {
    pvWalkFrom<Them>(c);
  }
  unmakeMove<Us>(hashMove);
}

// The PV after a root move: none when that move already draws by repetition or the fifty moves.
// The walk's moves are not the search's: the selective depth stays as it was.
void walkAfterRootMove(EngineContext& c, Move first) {
  const int deepest = c.deepestPly;
  makeRootMove(c, first);
  if (lineEndsHere(c))
    c.pvLine[c.pvPosition] = 0;
  else
    pvWalk();
  unmakeLastMove(c, first);
  c.deepestPly = deepest;
}

// The PV text: the moves of pvLine up to its first 0, joined by spaces, in moveText.
void pvText(EngineContext& c) {
  char* p = c.moveText;
  c.moveText[0] = 0;
  for (int i = 0; i < PvCapacity && c.pvLine[i]; ++i) {
    char text[6];
    moveToText(c.pvLine[i], text);
    if (i) *p++ = ' ';
    std::size_t n = std::strlen(text);
    std::memcpy(p, text, n + 1);
    p += n;
  }
}

u64 elapsedMs(const EngineContext& c) { return platform::tickMs() - c.startTick; }

// The deepest ply of the iteration, over the main thread and its helpers.
int selectiveDepth(const EngineContext& c) {
  return std::max(c.deepestPly, int(c.shared->helperDeepestPly.load(std::memory_order_relaxed)));
}

// Per mille of the table that the current search wrote or read, from a fixed sample (the first
// entries) of the part in use. Other threads write entries meanwhile: each field is read once,
// atomically.
int hashfull(const EngineContext& c) {
  constexpr int Sample = 1000;
  static_assert(Sample % TTBucketSize == 0);
  int used = 0;
  for (int b = 0; b < Sample / TTBucketSize; ++b) {
    TTEntry* bucket = ttBucket(c, Key(b * TTBucketSize) << 32);
    for (int i = 0; i < TTBucketSize; ++i)
      used += loadRelaxed(bucket[i].age) == c.tableAge && (loadRelaxed(bucket[i].check) != 0 || loadRelaxed(bucket[i].move) != 0);
  }
  return int(u64(used) * ttUsedEntries(c) / c.ttEntries);
}

// The men on the board counted in pawns (knight and bishop 3, rook 5, queen 9): what the odds
// model reads besides the score.
int materialOnBoard(const EngineContext& c) {
  constexpr int Worth[PieceCodeCount] = {0, 0, 1, 1, 3, 3, 3, 3, 3, 3, 5, 5, 9, 9, 0, 0};
  int sum = 0;
  for (int code = WhitePawn; code < PieceCodeCount; ++code) sum += Worth[code] * popCount(c.pieces[code]);
  return sum;
}

// One score line: the PV text is in moveText. Fields in the order interfaces expect them.
void printScoreLine(EngineContext& c, int depth, int line, int score, bool lowerBound) {
  char wdl[40] = "";
  if (c.showWdl) {
    const WdlOdds odds = wdlOdds(score, materialOnBoard(c));
    std::snprintf(wdl, sizeof wdl, " wdl %d %d %d", odds.win, odds.draw, odds.loss);
  }
  const int value = formatScore(score, c.scoreText);
  const u64 elapsed = elapsedMs(c);
  const u64 nodes = nodesSearched(c);
  reportedNodes = nodes;
  const u64 nps = elapsed ? nodes / elapsed * 1000 : 0;
  const u64 tbHits = c.shared->tbHits.load(std::memory_order_relaxed);
  out("info depth %d seldepth %d multipv %d score %s%d%s%s nodes %" PRIu64 " nps %" PRIu64 " hashfull %d tbhits %" PRIu64
      " time %" PRIu64 " pv %s\n",
      depth, selectiveDepth(c), line, c.scoreText, value, lowerBound ? " lowerbound" : "", wdl, nodes, nps, hashfull(c),
      tbHits, elapsed, c.moveText);
}

}  // namespace

int formatScore(int s, char* kind) {
  if (s > MateReportBound) {
    std::strcpy(kind, "mate ");
    return (MateValue + 1 - s) / 2;
  }
  if (s < -MateReportBound) {
    std::strcpy(kind, "mate ");
    return -((MateValue + 1 + s) / 2);
  }
  std::strcpy(kind, "cp ");
  return centipawnsOf(s);
}

void pvWalk() {
  EngineContext& c = ctx();
  if (c.state->sideToMove == White)
    pvWalkFrom<White>(c);
  else
    pvWalkFrom<Black>(c);
}

void reportInfo(int depth, int score, bool lowerBound) {
  EngineContext& c = ctx();
  // Step 1.
  c.pvMaxLength = PvCapacity;
  Move first = Move(c.bestMove);
  if (first == 0) first = scoredMoveOf(c.rootMoves[0]);
  if (first == 0) return;

  // Step 2.
  c.pvLine[0] = first;
  c.pvPosition = 1;
  walkAfterRootMove(c, first);

  // Step 3.
  pvText(c);
  printScoreLine(c, depth, 1, score, lowerBound);
}

void reportMultiPV(int depth, int searchedIndex) {
  EngineContext& c = ctx();
  // A strength level searches lines of its own beyond those the user asked to see.
  for (int i = 0; i < c.multiPV - c.levelExtraLines && i < MaxMoves && c.multiPVMoves[i]; ++i) {
    // Step 1.
    Move move = scoredMoveOf(c.multiPVMoves[i]);
    int score = i16(u32(c.multiPVMoves[i]) >> 16);

    // Step 2.
    c.pvMaxLength = PvCapacity - 1;
    c.pvPosition = 0;
    std::memset(c.pvLine, 0, sizeof c.pvLine);
    walkAfterRootMove(c, move);
    std::memmove(c.pvLine + 1, c.pvLine, sizeof c.pvLine - sizeof c.pvLine[0]);
    c.pvLine[0] = move;

    // Step 3. Lines below the one just searched still carry the previous iteration's score.
    pvText(c);
    printScoreLine(c, i > searchedIndex ? depth - 1 : depth, i + 1, score, false);
  }
}

void reportNoLegalMove(bool mated) {
  const char* wdl = !ctx().showWdl ? "" : mated ? " wdl 0 0 1000" : " wdl 0 1000 0";
  out("info depth 0 score %s%s\n", mated ? "mate 0" : "cp 0", wdl);
}

void reportCurrentMove(int depth, Move move, int number) {
  EngineContext& c = ctx();
  if (elapsedMs(c) < CurrentMoveAfterMs) return;
  char text[6];
  moveToText(move, text);
  out("info depth %d currmove %s currmovenumber %d\n", depth, text, number);
}

void reportBestmove() {
  EngineContext& c = ctx();
  // Step 1. No legal move: the form interfaces read for it.
  Move best = Move(c.bestMove);
  if (best == 0) {
    std::snprintf(c.bestmoveLine, sizeof c.bestmoveLine, "bestmove (none)\n");
    answerGo();
    return;
  }

  // Step 2. The ponder move is the first move of the walk after the best move. The move is
  // tested before it is made: one that is not legal here would corrupt the board.
  c.state = c.stack;
  char bestText[6];
  moveToText(best, bestText);
  Move ponder = 0;
  evaluate(c);
  if (moveIsLegalHere(c, best)) {
    const int deepest = c.deepestPly;
    makeRootMove(c, best);
    c.pvMaxLength = 1;
    c.pvPosition = 0;
    c.pvLine[0] = 0;
    pvWalk();
    ponder = c.pvPosition > 0 ? c.pvLine[0] : 0;
    unmakeLastMove(c, best);
    c.deepestPly = deepest;
  }

  // Step 3.
  if (ponder) {
    moveToText(ponder, c.scoreText);
    std::snprintf(c.bestmoveLine, sizeof c.bestmoveLine, "bestmove %s ponder %s\n", bestText, c.scoreText);
  } else {
    std::snprintf(c.bestmoveLine, sizeof c.bestmoveLine, "bestmove %s\n", bestText);
  }
  answerGo();
}
