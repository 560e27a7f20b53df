// Search reports: info lines with the principal variation rebuilt from the tables, and bestmove.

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
void walkAfterRootMove(EngineContext& c, Move first) {
  makeRootMove(c, first);
  if (lineEndsHere(c))
    c.pvLine[c.pvPosition] = 0;
  else
    pvWalk();
  unmakeLastMove(c, first);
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

struct Progress {
  u64 elapsed, nodes, nps, tbHits;
};

Progress progress(EngineContext& c) {
  Progress r;
  r.elapsed = platform::tickMs() - c.startTick;
  r.nodes = nodesSearched(c);
  reportedNodes = r.nodes;
  r.nps = r.elapsed ? r.nodes / r.elapsed * 1000 : 0;
  r.tbHits = c.shared->tbHits.load(std::memory_order_relaxed);
  return r;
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
  return 2 * s / 3;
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
  int value = formatScore(score, c.scoreText);
  Progress p = progress(c);
  out("info time %" PRIu64 " nodes %" PRIu64 " nps %" PRIu64 " tbhits %" PRIu64 " depth %d score %s%d%s pv %s\n",
      p.elapsed, p.nodes, p.nps, p.tbHits, depth, c.scoreText, value, lowerBound ? " lowerbound" : "", c.moveText);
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
    int value = formatScore(score, c.scoreText);
    Progress p = progress(c);
    out("info multipv %d time %" PRIu64 " nodes %" PRIu64 " nps %" PRIu64 " depth %d score %s%d tbhits %" PRIu64
        " pv %s\n",
        i + 1, p.elapsed, p.nodes, p.nps, i > searchedIndex ? depth - 1 : depth, c.scoreText, value, p.tbHits,
        c.moveText);
  }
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
    makeRootMove(c, best);
    c.pvMaxLength = 1;
    c.pvPosition = 0;
    c.pvLine[0] = 0;
    pvWalk();
    ponder = c.pvPosition > 0 ? c.pvLine[0] : 0;
    unmakeLastMove(c, best);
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
