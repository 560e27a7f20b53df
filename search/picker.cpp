// Staged move picker and the move-ordering statistics: history, killers, counter moves.
#include "search/search.h"

#include <utility>

#include "board/position.h"

namespace {

constexpr u16 HistoryStart = 0x0101;  // one success in one try: a neutral score of 256

// Counter-move scores above every history score (at most 256) and above the killers.
constexpr int FirstCounterScore = 0x3ff;
constexpr int SecondCounterScore = 0x2ff;
constexpr int FirstKillerScore = 0x1ff;
constexpr int SecondKillerScore = 0xff;

// Both bytes are halved before they would overflow, so the history keeps a recent average.
void historyAdd(EngineContext& c, Move m, int depth, bool success) {
  // The weight is the square of half the depth, capped at 64: depth 6 adds 9, depth 16 or more
  // adds 64, and depth 0 or 1 adds nothing.
  int p = depth / 2;
  int bonus = p * p < 64 ? p * p : 64;
  // The moving piece is read from its from square, so the move must not be standing on the board
  // when its history changes.
  u16& e = c.history[c.board[moveFrom(m)]][moveTo(m)];
  // The low byte counts tries and the high byte successes, which never exceed the tries, so
  // testing the low byte covers both. The mask drops the bit that the shift carries from the high
  // byte into the low one: with bonus 64, 0x81c0 becomes 0x4060, not 0x40e0.
  if ((e & 0xff) >= 256 - bonus) e = u16((e >> 1) & 0x7f7f);
  e = u16(e + (success ? (bonus << 8) | bonus : bonus));
}

}  // namespace

void initSearchTables(EngineContext& c) {
  for (auto& row : c.history)
    for (u16& e : row) e = HistoryStart;
  for (auto& row : c.counterMoves)
    for (auto& slots : row)
      for (Move& m : slots) m = 0;
  for (auto& row : c.moveGain)
    for (i16& g : row) g = 0;
}

// Selection sort, largest first, on the whole packed value: the score in the upper 16 bits
// decides, and the move bits below it break ties.
void sortMoves(ScoredMove* first, ScoredMove* last) {
  for (ScoredMove* p = first; p < last; ++p) {
    ScoredMove* best = p;
    ScoredMove largest = *p;
    for (ScoredMove* q = p + 1; q < last; ++q) {
      const bool larger = *q > largest;
      best = larger ? q : best;
      largest = larger ? *q : largest;
    }
    std::swap(*p, *best);
  }
}

// The list must end in 0 and hold at least one move: the scan starts at the second entry and would
// run past a terminator in the first. nextMove checks this before it calls.
void swapLargestToFront(ScoredMove* first) {
  // Without branches: which entry is larger is a coin toss the processor cannot learn.
  ScoredMove* best = first;
  ScoredMove largest = *first;
  for (ScoredMove* p = first + 1; *p; ++p) {
    const ScoredMove v = *p;
    const bool larger = v > largest;  // strictly: the first of equal maxima stays
    best = larger ? p : best;
    largest = larger ? v : largest;
  }
  std::swap(*first, *best);
}

// Captures and flagged moves keep the score they came with. The score is or-ed in, so the upper
// half of a quiet move's entry must still be zero.
void scoreQuiets(ScoredMove* list) {
  EngineContext& c = ctx();
  const PlyState& st = *c.state;
  for (ScoredMove* p = list; *p; ++p) {
    Move m = scoredMoveOf(*p);
    if (c.board[moveTo(m)] != NoPiece || (m & FlaggedMoveBits) != 0) continue;
    int score;
    if (m == st.counters[0])
      score = FirstCounterScore;
    else if (m == st.counters[1])
      score = SecondCounterScore;
    else if (m == st.killers[0])
      score = FirstKillerScore;
    else if (m == st.killers[1])
      score = SecondKillerScore;
    else
      score = historyScore(c.history[c.board[moveFrom(m)]][moveTo(m)]);
    *p = ScoredMove(u32(*p) | u32(score) << 16);
  }
}

// Slots 0 and 1 hold replies made out of check, 2 and 3 those made in check. The piece is read
// from the square the last move put it on, so this must run before another move is made.
void loadCounters(EngineContext& c, bool inCheck) {
  PlyState& st = *c.state;
  Square to = moveTo(st.lastMove);
  const Move* slots = c.counterMoves[c.board[to]][to] + (inCheck ? 2 : 0);
  st.counters[0] = slots[0];
  st.counters[1] = slots[1];
}

// The list starts empty, so the first nextMove steps past `stage` at once: pass the start stage
// that precedes the first one wanted.
void initPicker(EngineContext& c, u8 stage, u8 flags, Move hashMove, bool inCheck) {
  PlyState& st = *c.state;
  st.stage = stage;
  st.pickerFlags = flags;
  st.pickerHashMove = hashMove;
  st.cursor = st.moves;
  st.badEnd = st.moves;
  st.moves[0] = 0;
  loadCounters(c, inCheck);
}

template <Color Us> void nextStage() {
  constexpr Color Them = Color(Us ^ 1);
  EngineContext& c = ctx();
  PlyState& st = *c.state;
  st.pickerFlags &= u8(~PickBySelection);
  switch (st.stage) {
    case StageHashMove:
    case StageEvasionHashMove:
    case StageTacticalHashMove:
      st.moves[0] = st.pickerHashMove;
      st.moves[1] = 0;
      st.cursor = st.moves;
      break;
    case StageGoodCaptures: {
      st.targets = c.pieces[Them];
      ScoredMove* end = generateCaptures<Us>(st.moves);
      // Losing captures go to the front, to wait for the last stage.
      ScoredMove* front = st.moves;
      // The entry swapped in from the front is untested, so p stays and tests it next. With A good
      // and B, C losing, A B C becomes C B A, and front ends at A.
      ScoredMove* p = end - 1;
      while (p >= front) {
        if (seeAtLeast<Us>(scoredMoveOf(*p), 0)) {
          --p;
        } else {
          std::swap(*p, *front);
          ++front;
        }
      }
      // The killer and quiet stages write from badEnd on, which keeps the losing captures before
      // it intact for StageBadCaptures.
      st.badEnd = front;
      sortMoves(front, end);
      st.cursor = front;
      break;
    }
    case StageKillers: {
      ScoredMove* p = st.badEnd;
      if (st.killers[0]) *p++ = st.killers[0];
      if (st.killers[1]) *p++ = st.killers[1];
      for (Move counter : st.counters)
        if (counter && counter != st.killers[0] && counter != st.killers[1]) *p++ = counter;
      *p = 0;
      st.cursor = st.badEnd;
      break;
    }
    case StageQuiets:
      generateQuiets<Us>(st.badEnd);
      // Sorting every quiet move is wasted when a cutoff comes early, so nextMove selects them one
      // at a time.
      st.pickerFlags |= PickBySelection;
      st.cursor = st.badEnd;
      break;
    case StageBadCaptures:
      *st.badEnd = 0;
      if (!(st.pickerFlags & BadCapturesUnsorted)) sortMoves(st.moves, st.badEnd);
      st.cursor = st.moves;
      break;
    case StageEvasions: {
      st.targets = AllSquares;
      ScoredMove* end = generateEvasions<Us>(st.moves);
      // Captures and quiet moves share this one list, so the quiet ones need their scores before
      // the sort.
      scoreQuiets(st.moves);
      sortMoves(st.moves, end);
      st.cursor = st.moves;
      break;
    }
    case StageTacticalCaptures: {
      ScoredMove* end = generateCaptures<Us>(st.moves);
      sortMoves(st.moves, end);
      st.cursor = st.moves;
      break;
    }
    case StageQuietChecks: {
      ScoredMove* end = generateQuietChecks<Us>(st.moves);
      sortMoves(st.moves, end);
      st.cursor = st.moves;
      break;
    }
    default:  // the start stages load nothing
      st.moves[0] = 0;
      st.cursor = st.moves;
      break;
  }
}

// A stage that yields no move, such as a zero hash move, just sends the loop on to the next. The
// hash move is not filtered out of later stages here.
template <Color Us> Move nextMove() {
  EngineContext& c = ctx();
  PlyState& st = *c.state;
  for (;;) {
    if (*st.cursor != 0) {
      if (st.pickerFlags & PickBySelection) swapLargestToFront(st.cursor);
      Move m = scoredMoveOf(*st.cursor++);
      if (st.stage == StageQuiets) {
        // Killers and counter moves were tried in the stage before.
        if (m == st.killers[0] || m == st.killers[1] || m == st.counters[0] || m == st.counters[1]) continue;
      } else if (st.stage == StageKillers) {
        // A capture comes with the captures; a move from another position is dropped.
        if (c.board[moveTo(m)] != NoPiece || !isPseudoLegal<Us>(m)) continue;
      }
      return m;
    }
    if ((StageEndMask >> st.stage) & 1) return 0;  // stays at the end when asked again
    ++st.stage;
    if ((StageEndMask >> st.stage) & 1) return 0;
    nextStage<Us>();
  }
}

void historyGood(EngineContext& c, Move m, int depth) { historyAdd(c, m, depth, true); }
void historyBad(EngineContext& c, Move m, int depth) { historyAdd(c, m, depth, false); }

// The cursor is one past the move that cut off, which is left out: with badEnd at entry 2 and the
// cursor at 6, entries 2 to 4 are marked bad. Call it before asking for another move. In
// StageBadCaptures the cursor is at most badEnd, so nothing is marked.
void historyBadBeforeCutoff(EngineContext& c, int depth) {
  PlyState& st = *c.state;
  for (ScoredMove* p = st.badEnd; p < st.cursor - 1; ++p) historyBad(c, scoredMoveOf(*p), depth);
}

// Shifting only on a new first move keeps the two killers distinct; a repeat of the second swaps
// them.
void updateKillers(PlyState& st, Move m) {
  if (m != st.killers[0]) {
    st.killers[1] = st.killers[0];
    st.killers[0] = m;
  }
}

// Uses the same slots as loadCounters, so m must be unmade first, with the last moved piece back
// on its square.
void updateCounterMove(EngineContext& c, Move m, bool inCheck) {
  Move last = c.state->lastMove;
  if (last == 0) return;
  Square to = moveTo(last);
  Move* slots = c.counterMoves[c.board[to]][to] + (inCheck ? 2 : 0);
  if (m != slots[0]) {
    slots[1] = slots[0];
    slots[0] = m;
  }
}

template Move nextMove<White>();
template Move nextMove<Black>();
template void nextStage<White>();
template void nextStage<Black>();
