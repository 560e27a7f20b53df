// The go command: search limits, the time budget of a move, and the clock and input polls.

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "board/position.h"
#include "search/search.h"
#include "search/split_point.h"
#include "shell/shell.h"

namespace {

// Clock values beyond this (about 31 years) are treated as this much, so that every budget
// product below fits a 64-bit integer.
constexpr i64 ClockLimitMs = 1000000000000;

i64 clampClock(i64 v) { return v < -ClockLimitMs ? -ClockLimitMs : v > ClockLimitMs ? ClockLimitMs : v; }
int clampToInt(i64 v) { return v < 0 ? 0 : v > INT_MAX ? INT_MAX : int(v); }

// Reads the leading decimal integer of a token, saturating instead of wrapping.
i64 readNumber(const char* token) { return clampClock(std::strtoll(token, nullptr, 10)); }

bool isMoveToken(const char* t) { return t[0] >= 'a' && t[0] <= 'h' && t[1] >= '1' && t[1] <= '8'; }

// A limit's value: an optional sign, then digits (trailing letters are left to the reader).
bool isNumberToken(const char* t) {
  if (*t == '-' || *t == '+') ++t;
  return *t >= '0' && *t <= '9';
}

// The limits that take a number, in the order of GoValue.
enum GoValue : int { WTime, BTime, WInc, BInc, MovesToGo, MoveTime, Depth, Nodes, Mate, GoValueCount };
constexpr const char* GoValueNames[GoValueCount] = {"wtime",    "btime", "winc",  "binc", "movestogo",
                                                    "movetime", "depth", "nodes", "mate"};

int goValueIndex(const char* t) {
  for (int k = 0; k < GoValueCount; ++k)
    if (!std::strcmp(t, GoValueNames[k])) return k;
  return -1;
}

constexpr int MaxSearchDepth = MaxPly / 2 - 1;  // plies the iterations reach
constexpr int ShownTokenLength = 16;             // an unusable token is named this shortly
constexpr int MateScoreBound = 32640;            // scores beyond it are mates

[[noreturn]] void stopSearch(EngineContext& c) {
  c.stopRequested = 1;
  platform::longJump(c.searchAbort, 1);
}

bool nodeLimitReached(const EngineContext& c) {
  return c.nodeLimit && c.shared->nodeTotal.load(std::memory_order_relaxed) >= c.nodeLimit;
}

}  // namespace

void readGoLimits(const char* line) {
  EngineContext& c = ctx();

  // Step 1. Defaults.
  c.noTimeLimit = 1;
  c.fixedMoveTime = 0;
  c.searchMovesGiven = c.searchMoveCount = 0;
  c.softTimeMs = c.hardTimeMs = 0;
  c.stopRequested = 0;
  c.maxDepth = MaxPly;
  c.nodeLimit = 0;
  c.mateLimit = 0;
  i64 value[GoValueCount] = {};
  bool given[GoValueCount] = {};
  bool infinite = false, ponder = false;
  const char* unusable = nullptr;

  // Step 2. Tokens, read together in any order. The line is cut into a local copy; the go
  // command holds no other buffer.
  char buffer[InputLineSize];
  std::strncpy(buffer, line, InputLineSize - 1);
  buffer[InputLineSize - 1] = 0;
  char* tokens[InputLineSize / 2];
  int count = 0;
  for (char* p = std::strtok(buffer, " \t"); p; p = std::strtok(nullptr, " \t")) tokens[count++] = p;

  for (int i = 1; i < count; ++i) {
    const char* t = tokens[i];
    if (int k = goValueIndex(t); k >= 0) {
      // Without its number the word is dropped and the next token is read for itself.
      if (i + 1 < count && isNumberToken(tokens[i + 1])) {
        value[k] = readNumber(tokens[++i]);
        given[k] = true;
      } else if (!unusable) {
        unusable = t;
      }
    } else if (!std::strcmp(t, "infinite")) {
      infinite = true;
    } else if (!std::strcmp(t, "ponder")) {
      ponder = true;
    } else if (!std::strcmp(t, "searchmoves")) {
      if (!c.searchMovesGiven) std::memset(c.searchMoves, 0, sizeof c.searchMoves);
      c.searchMovesGiven = 1;
      // The first token that is not a move ends the list and is read as a word of its own.
      for (; i + 1 < count && isMoveToken(tokens[i + 1]); ++i) {
        const char* m = tokens[i + 1];
        if (std::strlen(m) < 4) continue;
        std::memcpy(c.moveText, m, 4);
        int len = 4;
        if (m[4]) c.moveText[len++] = m[4];
        c.moveText[len] = 0;
        if (c.searchMoveCount < 256) c.searchMoves[c.searchMoveCount++] = textToMove(c.moveText);
      }
    } else if (!unusable) {
      unusable = t;
    }
  }
  if (unusable) out("info string go: ignored %.*s\n", ShownTokenLength, unusable);

  // Depths beyond the iterations' reach search as deep as they go; less than one ply is one.
  if (given[Depth]) c.maxDepth = 2 * int(std::clamp(value[Depth], i64(1), i64(MaxSearchDepth))) + 2;
  if (given[Nodes] && value[Nodes] > 0) c.nodeLimit = u64(value[Nodes]);
  if (given[Mate] && value[Mate] > 0) c.mateLimit = int(std::min(value[Mate], i64(MaxSearchDepth)));
  // Any clock field or a move time makes the search a timed one, whatever else the line holds.
  c.fixedMoveTime = given[MoveTime];
  for (int k : {WTime, BTime, WInc, BInc, MovesToGo, MoveTime})
    if (given[k]) c.noTimeLimit = 0;

  // Step 3. The benchmark searches a fixed time.
  if (benchMode) {
    value[MoveTime] = 5000;
    c.fixedMoveTime = 1;
    c.noTimeLimit = 0;
  }
  c.timedGo = !c.noTimeLimit;

  // Step 4. Infinite and ponder searches run until stop or ponderhit, which their answer awaits.
  if (infinite || ponder) c.noTimeLimit = 1;
  c.holdBestmove = infinite || ponder;

  // Step 5. Every go searches. A missing clock counts as 0, which leaves a minimal budget;
  // without any clock or move time (depth, nodes, mate, or nothing) the search is untimed.
  const i64 wtime = value[WTime], btime = value[BTime];

  // Step 6. The side to move's clock.
  bool white = c.state->sideToMove == White;
  i64 own = white ? wtime : btime;
  i64 inc = white ? value[WInc] : value[BInc];

  // Step 7. Moves to go.
  i64 mtg = 0;
  if (value[MovesToGo] != 0) mtg = std::max(value[MovesToGo] - 1, i64(1));

  // Step 8. Reserve. Every move costs the interface's and the system's delay: the overhead
  // comes off the clock now and off every increment of the horizon below. A missing clock, or
  // one of 0 or less, leaves a minimal budget.
  own -= moveOverheadMs;
  own -= std::min(own / 2, i64(1000));
  if (own <= 0) own = 0;
  inc -= moveOverheadMs;

  // Step 9. Horizon. Past 157 reversible plies the formula gives no positive horizon; such a
  // position keeps the horizon of 1 that 156 and 157 give.
  i64 h;
  if (mtg != 0) {
    h = std::min(mtg, i64(29));
  } else {
    int r = c.state->rule50;
    h = 29;
    if (r > 40) h += std::min(r - 40, (100 - r) / 2);
  }
  if (h < 1) h = 1;

  // Step 10. Budget. The time of the horizon's moves, each increment less the overhead: an
  // increment below the overhead leaves a low clock to grow back instead of draining to the
  // increment. A quarter of the clock stays usable, so sudden death still searches.
  const i64 pool = std::max(own + h * inc, own / 4);
  i64 base = std::min(own, pool / h);
  i64 hard = std::min(own, pool / std::min(h, i64(3)));
  i64 soft = std::min(own, base * 120 / 100);
  if (c.ponderOption) soft = soft * 120 / 100;

  // Step 11.
  if (c.fixedMoveTime) {
    hard = value[MoveTime];
    soft = hard * 100;
  }
  c.hardTimeMs = clampToInt(hard);
  c.softTimeMs = clampToInt(soft);
}

void goCommand(const char* line) {
  EngineContext& c = ctx();
  // A held answer nobody asked for comes first: every go gets its own.
  c.holdBestmove = 0;
  answerGo();
  readGoLimits(line);

  // Step 12.
  c.startTick = platform::tickMs();
  c.searching = 1;
  markMainBusy(c);

  // Step 13. A timed search has one principal variation; the option stays for the next one.
  c.multiPV = c.noTimeLimit ? c.multiPVOption : 1;
  // A strength level chooses among lines of its own: it searches them, and reports only the
  // lines asked for.
  c.levelNodes = 0;
  c.levelExtraLines = 0;
  if (c.limitStrength) {
    const LevelSettings level = levelSettings(c.levelElo);
    c.levelNodes = level.nodes;
    c.levelMargin = level.margin;
    if (level.margin > 0) c.levelExtraLines = std::max(MaxLevelLines - c.multiPV, 0);
    c.multiPV += c.levelExtraLines;
  }

  // Step 14.
  if (c.state->sideToMove == White)
    rootDriver<White>();
  else
    rootDriver<Black>();
}

void answerGo() {
  EngineContext& c = ctx();
  if (!c.bestmoveOwed || c.holdBestmove) return;
  c.bestmoveOwed = 0;
  out("%s", c.bestmoveLine);
}

bool mateLimitReached(int score) {
  const EngineContext& c = ctx();
  return c.mateLimit > 0 && score > MateScoreBound && score >= MateValue - 2 * c.mateLimit;
}

bool timeIsUp(const int* flags, i64 e, bool inSearch) {
  const EngineContext& c = ctx();
  const int scoreDropped = flags[0], bestMoveChanged = flags[1], singularLevel = flags[2],
            noReSearch = flags[3], firstMoveFailedLow = flags[4];
  const i64 hard = c.hardTimeMs, soft = c.softTimeMs;
  if (c.noTimeLimit) return false;
  if (e > hard) return true;
  if (inSearch) return false;
  // An iteration is not started after half the hard limit.
  if (2 * e > hard && !c.fixedMoveTime) return true;
  if (scoreDropped) return false;
  if (e > soft) return true;
  if (bestMoveChanged || firstMoveFailedLow) return false;
  if (100 * e > 70 * soft) return true;
  if (noReSearch == 0) return false;
  if (100 * e > 60 * soft) return true;
  if (singularLevel < 1) return false;
  if (100 * e > 30 * soft) return true;
  if (singularLevel < 2) return false;
  return 100 * e > 20 * soft;
}

bool mainThreadInputPending() {
  const EngineContext& c = ctx();
  if (!c.isMainThread) return false;
  return platform::inputPending();
}

bool searchMustEnd() {
  EngineContext& c = ctx();
  while (!c.stopRequested && mainThreadInputPending()) handleLine();
  return c.stopRequested || nodeLimitReached(c) ||
         timeIsUp(c.instability, i64(platform::tickMs() - c.startTick), true);
}

void pollInSearch() {
  if (searchMustEnd()) stopSearch(ctx());
}

void pollBetweenIterations(i64 elapsed) {
  if (searchMustEnd() || timeIsUp(ctx().instability, elapsed, false)) stopSearch(ctx());
}

void ponderhitCommand() {
  EngineContext& c = ctx();
  // The running search is now a timed one, with the budget computed at go (when the go had
  // clocks or a move time; a ponder search to a depth keeps going to it).
  c.noTimeLimit = !c.timedGo;
  if (scoredMoveOf(c.rootMoves[1]) == 0) {
    c.stopRequested = 1;
  } else if (!c.instability[0] && !c.instability[4]) {
    if (timeIsUp(c.savedInstability, c.elapsedMs, false)) c.stopRequested = 1;
  }
  // A ponder search that has already ended gives its held answer now.
  c.holdBestmove = 0;
  if (!c.searching) answerGo();
}
