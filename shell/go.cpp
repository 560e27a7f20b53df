// The go command: search limits, the time budget of a move, and the clock and input polls.

#include <climits>
#include <cstdlib>
#include <cstring>

#include "board/position.h"
#include "search/search.h"
#include "shell/engine_context.h"

namespace {

// Clock values beyond this (about 31 years) are treated as this much, so that every budget
// product below fits a 64-bit integer.
constexpr i64 ClockLimitMs = 1000000000000;

i64 clampClock(i64 v) { return v < -ClockLimitMs ? -ClockLimitMs : v > ClockLimitMs ? ClockLimitMs : v; }
int clampToInt(i64 v) { return v < 0 ? 0 : v > INT_MAX ? INT_MAX : int(v); }

// Reads the leading decimal integer of a token, saturating instead of wrapping.
i64 readNumber(const char* token) { return clampClock(std::strtoll(token, nullptr, 10)); }

bool isMoveToken(const char* t) { return t[0] >= 'a' && t[0] <= 'h' && t[1] >= '1' && t[1] <= '8'; }

[[noreturn]] void stopSearch(EngineContext& c) {
  c.stopRequested = 1;
  platform::longJump(c.searchAbort, 1);
}

}  // namespace

bool readGoLimits(const char* line) {
  EngineContext& c = ctx();

  // Step 1. Defaults.
  c.noTimeLimit = 1;
  c.fixedMoveTime = 0;
  c.searchMovesGiven = c.searchMoveCount = 0;
  c.softTimeMs = c.hardTimeMs = 0;
  c.stopRequested = 0;
  c.maxDepth = MaxPly;
  i64 wtime = 0, btime = 0, winc = 0, binc = 0, movestogo = 0, movetime = 0;
  bool depthGiven = false, infinite = false, ponder = false;

  // Step 2. Tokens. The line is cut into a local copy; the go command holds no other buffer.
  char buffer[InputLineSize];
  std::strncpy(buffer, line, InputLineSize - 1);
  buffer[InputLineSize - 1] = 0;
  char* tokens[InputLineSize / 2];
  int count = 0;
  for (char* p = std::strtok(buffer, " "); p; p = std::strtok(nullptr, " ")) tokens[count++] = p;

  for (int i = 1; i < count; ++i) {
    const char* t = tokens[i];
    const char* next = i + 1 < count ? tokens[i + 1] : nullptr;
    if (!std::strcmp(t, "binc")) {
      if (next) binc = readNumber(next);
      c.noTimeLimit = 0;
    } else if (!std::strcmp(t, "btime")) {
      if (next) btime = readNumber(next);
      c.noTimeLimit = 0;
    } else if (!std::strcmp(t, "depth")) {
      if (next) {
        // Depths of 63 plies or more reach the iteration limit and behave like infinite.
        i64 d = readNumber(next);
        i64 m = 2 * d + 2;
        c.maxDepth = int(m < 0 ? 0 : m > MaxPly ? MaxPly : m);
      }
      c.noTimeLimit = 1;
      depthGiven = true;
    } else if (!std::strcmp(t, "infinite")) {
      c.noTimeLimit = 1;
      infinite = true;
    } else if (!std::strcmp(t, "movestogo")) {
      if (next) movestogo = readNumber(next);
      c.noTimeLimit = 0;
    } else if (!std::strcmp(t, "winc")) {
      if (next) winc = readNumber(next);
      c.noTimeLimit = 0;
    } else if (!std::strcmp(t, "wtime")) {
      if (next) wtime = readNumber(next);
      c.noTimeLimit = 0;
    } else if (!std::strcmp(t, "movetime")) {
      if (next) movetime = readNumber(next);
      c.fixedMoveTime = 1;
      c.noTimeLimit = 0;
    } else if (!std::strcmp(t, "searchmoves")) {
      if (!c.searchMovesGiven) std::memset(c.searchMoves, 0, sizeof c.searchMoves);
      c.searchMovesGiven = 1;
      // The first token that is not a move ends the list and is dropped with it.
      ++i;
      for (; i < count && isMoveToken(tokens[i]); ++i) {
        if (std::strlen(tokens[i]) < 4) continue;
        std::memcpy(c.moveText, tokens[i], 4);
        int len = 4;
        if (tokens[i][4]) c.moveText[len++] = tokens[i][4];
        c.moveText[len] = 0;
        if (c.searchMoveCount < 256) c.searchMoves[c.searchMoveCount++] = textToMove(c.moveText);
      }
    } else if (!std::strcmp(t, "ponder")) {
      ponder = true;
    }
  }

  // Step 3. The benchmark searches a fixed time.
  if (benchMode) {
    movetime = 5000;
    c.fixedMoveTime = 1;
    c.noTimeLimit = 0;
  }
  // Step 4.
  if (ponder) c.noTimeLimit = 1;

  // Step 5. A go line without a usable limit is ignored.
  if (wtime != 0) {
    if (btime == 0) return false;
  } else if (btime != 0 || (!depthGiven && !infinite && movetime == 0)) {
    return false;
  }

  // Step 6. The side to move's clock.
  bool white = c.state->sideToMove == White;
  i64 own = white ? wtime : btime;
  i64 inc = white ? winc : binc;

  // Step 7. Moves to go.
  i64 mtg = 0;
  if (movestogo != 0) mtg = std::max(movestogo - 1, i64(1));

  // Step 8. Reserve.
  own -= std::min(own / 2, i64(1000));
  if (own <= 0) own = 0;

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

  // Step 10. Budget.
  i64 base = std::min(own, (own + h * inc) / h);
  i64 hard = std::min(own, (own + h * inc) / std::min(h, i64(3)));
  i64 soft = std::min(own, base * 120 / 100);
  if (c.ponderOption) soft = soft * 120 / 100;

  // Step 11.
  if (c.fixedMoveTime) {
    hard = movetime;
    soft = movetime * 100;
  }
  c.hardTimeMs = clampToInt(hard);
  c.softTimeMs = clampToInt(soft);
  return true;
}

void goCommand(const char* line) {
  EngineContext& c = ctx();
  if (!readGoLimits(line)) return;

  // Step 12.
  c.startTick = platform::tickMs();
  c.searching = 1;
  c.shared->busyMask.fetch_or(1, std::memory_order_acq_rel);

  // Step 13. A timed search always has one principal variation.
  if (c.noTimeLimit == 0) c.multiPV = 1;

  // Step 14.
  if (c.state->sideToMove == White)
    rootDriver<White>();
  else
    rootDriver<Black>();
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

bool inputPending() {
  const EngineContext& c = ctx();
  if (!c.isMainThread) return false;
  return platform::inputPending();
}

void pollInSearch() {
  EngineContext& c = ctx();
  i64 elapsed = i64(platform::tickMs() - c.startTick);
  if (c.stopRequested) stopSearch(c);
  while (inputPending()) {
    handleLine();
    if (c.stopRequested) break;
  }
  if (c.stopRequested) stopSearch(c);
  if (timeIsUp(c.instability, elapsed, true)) stopSearch(c);
}

void pollBetweenIterations(i64 elapsed) {
  EngineContext& c = ctx();
  if (c.stopRequested) stopSearch(c);
  while (inputPending()) {
    handleLine();
    if (c.stopRequested) break;
  }
  if (c.stopRequested) stopSearch(c);
  if (timeIsUp(c.instability, elapsed, false)) stopSearch(c);
}

void ponderhitCommand() {
  EngineContext& c = ctx();
  // The running search is now a timed one, with the budget computed at go.
  c.noTimeLimit = 0;
  if (scoredMoveOf(c.rootMoves[1]) == 0) {
    c.stopRequested = 1;
  } else if (!c.instability[0] && !c.instability[4]) {
    if (timeIsUp(c.savedInstability, c.elapsedMs, false)) c.stopRequested = 1;
  }
  if (!c.searching) reportBestmove();
}
