// Split points: a node of the main thread queues its remaining moves, runs them with helper
// threads, and takes back moves a helper has not finished; helpers find, rate and join work.
#include "search/split_point.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "board/position.h"
#include "eval/evaluation.h"

namespace {

constexpr auto Relaxed = std::memory_order_relaxed;
constexpr auto AcqRel = std::memory_order_acq_rel;
constexpr auto Acquire = std::memory_order_acquire;

constexpr int DeepSplitDepth = 20;   // helpers prefer split points from this depth on
constexpr int KillerPlyLimit = 126;  // saved killers stop below this ply
constexpr int JumpValue = 1;
constexpr int SpinsPerYield = 32;

constexpr u64 bit(int i) { return u64(1) << i; }
inline int lowestBit(u64 mask) { return __builtin_ctzll(mask); }

constexpr u32 childFlags(int e) { return u32(e | 0x70) << ParentExtensionShift; }
constexpr u32 reSearchFlags(int e) { return u32(e | 0xf0) << ParentExtensionShift; }
constexpr u32 pvFlags(int e) { return u32(e) << ParentExtensionShift; }

// Helpers rate records by the status bytes without the lock.
u8 statusOf(const SplitQueueEntry& e) { return std::atomic_ref<u8>(const_cast<u8&>(e.status)).load(Relaxed); }
void setStatus(SplitQueueEntry& e, u8 status) { std::atomic_ref<u8>(e.status).store(status, Relaxed); }

// A waiting thread spins with the pause hint; every so often it lets another thread of the
// machine run, so that on a busy machine the cores go to the threads that search.
void spinPause(int& spins) {
  platform::pause();
  if (++spins % SpinsPerYield == 0) std::this_thread::yield();
}

int indexOf(const EngineContext& c, const SplitPoint& sp) { return int(&sp - c.shared->splitPoints); }

// Stops the other threads still searching moves of the record and frees it. Lock held.
void shutSplitPoint(EngineContext& c, SplitPoint& sp) {
  const int count = int(sp.moveCount.load(Relaxed));
  for (int k = 0; k < count; ++k) {
    const SplitQueueEntry& e = sp.queue[k];
    const u8 status = statusOf(e);
    if ((status & EntryClaimed) && !(status & EntryDone) && e.thread != c.threadIndex)
      c.shared->stopMask.fetch_or(bit(e.thread), AcqRel);
  }
  sp.reserved.store(0, Relaxed);
  sp.active.store(0, Relaxed);
  c.shared->activeMask.fetch_and(~bit(indexOf(c, sp)), AcqRel);
}

// The lowest record neither in use nor being filled; only the main thread takes records.
SplitPoint* takeFreeRecord(EngineContext& c) {
  SharedBlock& shared = *c.shared;
  for (u64 free = ~shared.activeMask.load(Relaxed); free; free &= free - 1) {
    SplitPoint& sp = shared.splitPoints[lowestBit(free)];
    if (sp.reserved.load(Relaxed) == 0) return &sp;
  }
  return nullptr;
}

// The move of a joined split point, searched by a helper from the node's position.
template <Color Us> int helperSearch(bool pvNode, int alpha, int beta, const SplitQueueEntry& e) {
  constexpr Color Them = Color(Us ^ 1);
  const int rd = e.reducedDepth, fd = e.fullDepth, ext = e.extension;
  makeMove<Us>(e.move);
  int v;
  if (pvNode) {
    v = -search<Them>(-alpha, rd, childFlags(ext));
    if (v > alpha) v = -searchPv<Them>(-beta, -alpha, fd, pvFlags(ext));
  } else {
    v = -search<Them>(1 - beta, rd, childFlags(ext));
    if (v >= beta && rd < fd) v = -search<Them>(1 - beta, fd, reSearchFlags(ext));
  }
  unmakeMove<Us>(e.move);
  return v;
}

// The main thread's poll: a helper has cut a split point off. The jump goes to the shallowest
// one; the ones below it close on the way.
void mainPoll(EngineContext& c) {
  SharedBlock& shared = *c.shared;
  if (shared.cutoffMask.load(Relaxed) == 0) return;
  SplitPoint* target = nullptr;
  for (u64 cut = shared.cutoffMask.exchange(0, AcqRel); cut; cut &= cut - 1) {
    SplitPoint& sp = shared.splitPoints[lowestBit(cut)];
    lockSplitPoint(sp);
    const bool hit = sp.active.load(Relaxed) && sp.cutoff.load(Relaxed);
    unlockSplitPoint(sp);
    if (hit && (!target || sp.ply < target->ply)) target = &sp;
  }
  if (target) platform::longJump(target->jump, JumpValue);
}

// Claims entry f of a record (lock held, released here), searches it and hands the result in.
void joinSplitPoint(EngineContext& c, SplitPoint& sp, int f) {
  SharedBlock& shared = *c.shared;
  const u64 me = bit(c.threadIndex);
  SplitQueueEntry& entry = sp.queue[f];
  entry.thread = u8(c.threadIndex);
  setStatus(entry, statusOf(entry) | EntryClaimed);
  sp.helperMask.fetch_or(me, Relaxed);
  const bool pvNode = sp.pvNode != 0;
  const int alpha = sp.alpha.load(Relaxed), beta = sp.beta;
  const SplitQueueEntry e = entry;
  // The node goes into the record of its own ply, so every rule that counts plies holds.
  c.state = c.stack + sp.ply;
  // A helper's selective depth counts afresh from here: the owner reached this ply already.
  if (!c.isMainThread) c.deepestPly = sp.ply;
  restorePosition(sp);
  shared.busyMask.fetch_or(me, AcqRel);
  unlockSplitPoint(sp);
  evaluate(c);

  // A stop (the owner took the move back or closed the record) lands here from a poll.
  c.helperJumpArmed = 1;
  if (VORN_SETJMP(c.helperJump) != 0) {
    c.helperJumpArmed = 0;
    shared.busyMask.fetch_and(~me, AcqRel);
    return;
  }
  const int v = c.state->sideToMove == White ? helperSearch<White>(pvNode, alpha, beta, e)
                                             : helperSearch<Black>(pvNode, alpha, beta, e);
  c.helperJumpArmed = 0;

  lockSplitPoint(sp);
  shared.busyMask.fetch_and(~me, AcqRel);
  if (shared.stopMask.fetch_and(~me, AcqRel) & me) {
    unlockSplitPoint(sp);
    return;
  }
  setStatus(entry, statusOf(entry) | EntryDone);
  if (v > sp.alpha.load(Relaxed)) {
    sp.alpha.store(std::min(v, beta), Relaxed);
    sp.splitBestMove.store(e.move, Relaxed);
    if (v >= beta) {
      sp.cutoff.store(1, Relaxed);
      shared.cutoffMask.fetch_or(bit(indexOf(c, sp)), AcqRel);
    }
  }
  unlockSplitPoint(sp);
}

// Rating of a record's next free entry for a helper; false when it has none. Read without the
// lock: the helper checks again under it.
bool rateSplitPoint(const SplitPoint& sp, int& f, int& rating) {
  if (!sp.active.load(Relaxed) || sp.cutoff.load(Relaxed) || sp.lock.load(Relaxed)) return false;
  const int count = int(sp.moveCount.load(Relaxed));
  const int owner = int(sp.ownerIndex.load(Relaxed));
  f = owner + 1;
  while (f < count && (statusOf(sp.queue[f]) & EntryClaimed)) ++f;
  if (f >= count) return false;
  const int depth = sp.depth.load(Relaxed);
  rating = 2048 * sp.singular.load(Relaxed) + 1024 * depth;
  if (sp.helperMask.load(Relaxed) == 0) rating += 0x20000;
  if (depth < DeepSplitDepth) rating -= 0x80000;
  rating += (owner - f) * 16384 / f + 0x180000;
  return true;
}

// A helper's poll. Inside its own search it only looks at its stop bit; in the idle loop it
// sleeps while no search runs and otherwise waits for work, joins it and returns.
void helperStep(EngineContext& c) {
  SharedBlock& shared = *c.shared;
  const u64 me = bit(c.threadIndex);
  const u64 previous = bit(c.threadIndex - 1);
  int spins = 0;
  for (;;) {
    if ((shared.stopMask.load(Relaxed) & me) && (shared.stopMask.fetch_and(~me, AcqRel) & me) &&
        c.helperJumpArmed)
      platform::longJump(c.helperJump, JumpValue);
    // Inside its own search (its busy bit set): the armed jump says so without reading the
    // busy mask, which other helpers write at every join.
    if (c.helperJumpArmed) return;
    const u64 busy = shared.busyMask.load(Acquire);
    if (busy & me) return;
    // A helper that kept another game's history, counter moves and gains would order and
    // prune its moves by them; it clears them between moves, as the main thread did.
    const u32 clears = moveTableClears.load(Acquire);
    if (c.moveTablesCleared != clears) {
      c.moveTablesCleared = clears;
      initSearchTables(c);
    }
    if (!(busy & 1)) {
      // The count is read before the bit is looked at again: a search that starts after
      // this has changed it, and the sleep does not begin.
      const u32 wakes = helperWakes.load(Acquire);
      if (!(shared.busyMask.load(Acquire) & 1) && !helpersQuit.load(Acquire)) platform::waitWhileEqual(helperWakes, wakes);
      return;
    }
    // Helpers join one after the other: helper i once helper i - 1 works.
    while (shared.activeMask.load(Relaxed) == 0 && (shared.busyMask.load(Relaxed) & 1)) spinPause(spins);
    for (u64 b = shared.busyMask.load(Relaxed); (b & 1) && !(b & previous); b = shared.busyMask.load(Relaxed))
      spinPause(spins);

    SplitPoint* chosen = nullptr;
    int chosenEntry = 0, best = 0;
    for (u64 used = shared.activeMask.load(Relaxed); used; used &= used - 1) {
      SplitPoint& sp = shared.splitPoints[lowestBit(used)];
      int f, rating;
      if (rateSplitPoint(sp, f, rating) && (!chosen || rating > best)) {
        chosen = &sp;
        chosenEntry = f;
        best = rating;
      }
    }
    if (!chosen) {
      spinPause(spins);
      continue;
    }

    SplitPoint& sp = *chosen;
    const int f = chosenEntry;
    lockSplitPoint(sp);
    if (!sp.active.load(Relaxed) || sp.cutoff.load(Relaxed) || (statusOf(sp.queue[f]) & EntryClaimed) ||
        int(sp.ownerIndex.load(Relaxed)) >= f || f >= int(sp.moveCount.load(Relaxed))) {
      unlockSplitPoint(sp);
      continue;
    }
    joinSplitPoint(c, sp, f);
    return;
  }
}

}  // namespace

void lockSplitPoint(SplitPoint& sp) {
  u32 expected = 0;
  while (!sp.lock.compare_exchange_weak(expected, 1, Acquire, Relaxed)) {
    // The retry waits on a plain read: a failed exchange takes the line from the holder.
    do platform::pause();
    while (sp.lock.load(Relaxed) != 0);
    expected = 0;
  }
}

void unlockSplitPoint(SplitPoint& sp) { sp.lock.exchange(0, std::memory_order_release); }

bool queueAllowedSplitMove(NodeSplit& split, int alpha, int beta, Move move, int extension, int reducedDepth,
                           int fullDepth, int stage) {
  EngineContext& c = ctx();
  SplitPoint* sp = split.sp;
  if (!sp) {
    sp = takeFreeRecord(c);
    if (!sp) {
      split.allowed = false;
      return false;
    }
    // Not yet in the active mask: helpers leave the record alone until it runs.
    sp->reserved.store(1, Relaxed);
    sp->active.store(0, Relaxed);
    sp->cutoff.store(0, Relaxed);
    sp->pvNode = split.pvNode;
    sp->moveCount.store(0, Relaxed);
    sp->ownerIndex.store(0, Relaxed);
    sp->depth.store(split.depth, Relaxed);
    sp->alpha.store(alpha, Relaxed);
    sp->beta = beta;
    sp->singular.store(split.singular, Relaxed);
    sp->helperMask.store(0, Relaxed);
    sp->splitBestMove.store(0, Relaxed);
    sp->ply = plyOf(c);
    split.sp = sp;
  }
  const u32 n = sp->moveCount.load(Relaxed);
  if (n >= u32(SplitQueueSize)) return false;
  SplitQueueEntry& e = sp->queue[n];
  e.move = move;
  e.reducedDepth = u8(reducedDepth);
  e.fullDepth = u8(fullDepth);
  e.stage = u8(stage);
  e.extension = u8(extension);
  e.thread = 0;
  setStatus(e, 0);
  sp->moveCount.store(n + 1, Relaxed);
  return true;
}

void dropSplitPoint(NodeSplit& split) {
  if (!split.sp) return;
  split.sp->reserved.store(0, Relaxed);
  split.sp = nullptr;
}

template <Color Us> int runSplitPoint(SplitPoint& sp) {
  constexpr Color Them = Color(Us ^ 1);
  EngineContext& c = ctx();
  SharedBlock& shared = *c.shared;

  // Step 1.
  if (sp.moveCount.load(Relaxed) == 0) {
    sp.reserved.store(0, Relaxed);
    return sp.alpha.load(Relaxed);
  }

  // Step 2. A helper's cutoff lands here from a poll deep in the owner's own search.
  savePosition(sp);
  if (VORN_SETJMP(sp.jump) != 0) {
    lockSplitPoint(sp);
    closeSplitPoint(sp);
    unlockSplitPoint(sp);
    closeDeeperSplitPoints(sp.ply + 1);
    c.state = c.stack + sp.ply;
    c.historyIndex = sp.saved.historyIndex;
    restoreBoard(sp.saved.board);
    return sp.beta;
  }

  // Step 3. Published once the queue is complete.
  lockSplitPoint(sp);
  shared.activeMask.fetch_or(bit(indexOf(c, sp)), AcqRel);
  sp.active.store(1, Relaxed);
  sp.cutoff.store(0, Relaxed);
  sp.reserved.store(0, Relaxed);

  // Step 4. Pass 1 takes the entries no helper has claimed; pass 2 takes back the ones helpers
  // still search, so the owner never waits.
  const int count = int(sp.moveCount.load(Relaxed));
  const bool pvNode = sp.pvNode != 0;
  const int beta = sp.beta;
  const u8 own = u8(c.threadIndex);
  for (int pass = 0; pass < 2; ++pass) {
    for (int k = 0; k < count; ++k) {
      SplitQueueEntry& e = sp.queue[k];
      const u8 status = statusOf(e);
      if (pass == 0) {
        sp.ownerIndex.store(u32(k), Relaxed);
        if (status & (EntryClaimed | EntryDone)) continue;
      } else {
        if (status & EntryDone) continue;
        if ((status & EntryClaimed) && e.thread != own) shared.stopMask.fetch_or(bit(e.thread), AcqRel);
      }
      e.thread = own;
      setStatus(e, status | EntryClaimed);
      const int alpha = sp.alpha.load(Relaxed);
      const Move m = e.move;
      const int rd = e.reducedDepth, fd = e.fullDepth, ext = e.extension;
      unlockSplitPoint(sp);

      makeMove<Us>(m);
      int v = -search<Them>(-alpha, rd, childFlags(ext));
      if (v > alpha && (pvNode || rd < fd))
        v = pvNode ? -searchPv<Them>(-beta, -alpha, fd, pvFlags(ext)) : -search<Them>(-alpha, fd, reSearchFlags(ext));
      unmakeMove<Us>(m);

      lockSplitPoint(sp);
      if (sp.cutoff.load(Relaxed) == 0) {
        setStatus(e, statusOf(e) | EntryDone);
        if (v > sp.alpha.load(Relaxed)) {
          sp.splitBestMove.store(m, Relaxed);
          sp.alpha.store(std::min(v, beta), Relaxed);
        }
        if (v < beta) continue;
      }
      closeSplitPoint(sp);
      unlockSplitPoint(sp);
      return beta;
    }
  }

  // Step 5.
  closeSplitPoint(sp);
  const int alpha = sp.alpha.load(Relaxed);
  unlockSplitPoint(sp);
  return alpha;
}

void splitHistoryBad(const SplitPoint& sp, Move best, int depth) {
  EngineContext& c = ctx();
  const int count = int(sp.moveCount.load(Relaxed));
  for (int k = 0; k < count; ++k) {
    const SplitQueueEntry& e = sp.queue[k];
    if ((statusOf(e) & EntryDone) && e.stage == StageQuiets && e.move != best && isQuietMove(c, e.move))
      historyBad(c, e.move, depth);
  }
}

void helperPoll() {
  EngineContext& c = ctx();
  if (c.isMainThread)
    mainPoll(c);
  else
    helperStep(c);
}

void wakeIdleHelpers() {
  helperWakes.fetch_add(1, AcqRel);
  platform::wakeAll(helperWakes);
}

void markMainBusy(EngineContext& c) {
  const u64 before = c.shared->busyMask.fetch_or(1, AcqRel);
  if (!(before & 1)) wakeIdleHelpers();
}

void waitForHelpers() {
  EngineContext& c = ctx();
  if (c.threadCount < 2) return;
  int spins = 0;
  while (c.shared->busyMask.load(Acquire) & ~u64(1)) spinPause(spins);
}

void closeSplitPoint(SplitPoint& sp) {
  EngineContext& c = ctx();
  if (sp.active.load(Relaxed)) shutSplitPoint(c, sp);
}

void closeDeeperSplitPoints(int ply) {
  EngineContext& c = ctx();
  SharedBlock& shared = *c.shared;
  for (u64 used = shared.activeMask.load(Acquire); used; used &= used - 1) {
    SplitPoint& sp = shared.splitPoints[lowestBit(used)];
    lockSplitPoint(sp);
    if (sp.ply >= ply && sp.ply < MaxPly && sp.active.load(Relaxed)) shutSplitPoint(c, sp);
    unlockSplitPoint(sp);
  }
  // A record still being filled belongs to a node the jump leaves for good.
  for (SplitPoint& sp : shared.splitPoints)
    if (sp.reserved.load(Relaxed) && !sp.active.load(Relaxed) && sp.ply >= ply) sp.reserved.store(0, Relaxed);
}

void savePosition(SplitPoint& sp) {
  EngineContext& c = ctx();
  const PlyState& st = *c.state;
  SavedPosition& s = sp.saved;
  s.key = st.key;
  s.pawnKey = st.pawnKey;
  s.lastMove = st.lastMove;
  s.captured = st.captured;
  s.sideToMove = st.sideToMove;
  s.castling = st.castling;
  s.castlingSquares = c.castlingSquares;
  s.rule50 = st.rule50;
  s.epSquare = st.epSquare;
  s.moved = st.moved;
  s.psqScore = st.psqScore;
  s.materialIndex = st.materialIndex;
  s.parentEval = c.state > c.stack ? (c.state - 1)->staticEval : 0;
  std::memcpy(s.board, c.board, sizeof s.board);
  s.tableAge = c.tableAge;
  s.ttFreshAge = c.ttFreshAge;
  s.ttMask = c.ttMask;
  s.historyIndex = c.historyIndex;
  // The keys a repetition test can reach: the reversible plies, as far as the history goes.
  const int keys = std::min(int(st.rule50), c.historyIndex);
  std::memcpy(s.keys, c.keyHistory + c.historyIndex - keys, sizeof(Key) * (keys + 1));
  const int ply = plyOf(c);
  for (int k = 0; k < SavedKillerPlies; ++k) {
    const int p = ply + 1 + k;
    s.killers[k][0] = p < KillerPlyLimit ? c.stack[p].killers[0] : 0;
    s.killers[k][1] = p < KillerPlyLimit ? c.stack[p].killers[1] : 0;
  }
}

void restorePosition(const SplitPoint& sp) {
  EngineContext& c = ctx();
  const SavedPosition& s = sp.saved;
  PlyState& st = *c.state;
  st.key = s.key;
  st.pawnKey = s.pawnKey;
  st.lastMove = s.lastMove;
  st.captured = s.captured;
  st.sideToMove = s.sideToMove;
  st.castling = s.castling;
  if (!(c.castlingSquares == s.castlingSquares)) setCastlingSquares(c, s.castlingSquares);
  st.rule50 = s.rule50;
  st.epSquare = s.epSquare;
  st.moved = s.moved;
  st.psqScore = s.psqScore;
  st.materialIndex = s.materialIndex;
  st.searchFlag = 0;
  st.nodeMove = 0;
  // The record may hold this key's evaluation from an older visit, with other fields since.
  st.evalKey = ~s.key;
  if (c.state > c.stack) (c.state - 1)->staticEval = s.parentEval;
  restoreBoard(s.board);
  st.pieceCount = u8(popCount(occupancy(c)));
  c.tableAge = s.tableAge;
  c.ttFreshAge = s.ttFreshAge;
  c.ttMask = s.ttMask;
  const int keys = std::min(int(s.rule50), s.historyIndex);
  std::memcpy(c.keyHistory, s.keys, sizeof(Key) * (keys + 1));
  c.historyIndex = keys;
  const int ply = plyOf(c);
  for (int k = 0; k < SavedKillerPlies && ply + 1 + k < KillerPlyLimit; ++k) {
    c.stack[ply + 1 + k].killers[0] = s.killers[k][0];
    c.stack[ply + 1 + k].killers[1] = s.killers[k][1];
  }
}

template int runSplitPoint<White>(SplitPoint&);
template int runSplitPoint<Black>(SplitPoint&);
