// Parallel search through split points: the main thread hands the remaining moves of a node to
// helper threads, which search them on their own copy of the position.
#pragma once

#include "search/search.h"

// Status bits of a queue entry.
constexpr u8 EntryClaimed = 2;
constexpr u8 EntryDone = 4;

// A node's split point while the node walks its moves. `allowed` starts as the node's right to
// split and goes off for good when no record is free.
struct NodeSplit {
  SplitPoint* sp;
  bool allowed;
  bool pvNode;
  int depth;
  int singular;  // result of the singular test of the node's hash move (0, 1 or 2)
};

// Only the main thread splits, and only with helpers and a node deep enough.
inline NodeSplit nodeSplit(bool deepEnough, bool pvNode, int depth, int singular) {
  const EngineContext& c = ctx();
  return NodeSplit{nullptr, deepEnough && c.threadCount > 1 && c.isMainThread, pvNode, depth, singular};
}
bool queueAllowedSplitMove(NodeSplit& split, int alpha, int beta, Move move, int extension, int reducedDepth,
                           int fullDepth, int stage);
// The node's next move goes to its split point, which is taken on the first move with the
// node's window. False when the node must search the move itself: it may not split, no record
// is free (splitting is then off for the node) or the queue is full. Most nodes may not split:
// they pay no call for each move.
inline bool queueSplitMove(NodeSplit& split, int alpha, int beta, Move move, int extension, int reducedDepth,
                           int fullDepth, int stage) {
  return split.allowed && queueAllowedSplitMove(split, alpha, beta, move, extension, reducedDepth, fullDepth, stage);
}
// Frees a record that was filled but will not run (the node cut off with a move it searched
// itself).
void dropSplitPoint(NodeSplit& split);
// Runs a filled split point from the node's position: beta when the node is cut off, else the
// final alpha. The record is closed on return, its queue still readable by the owner.
template <Color Us> int runSplitPoint(SplitPoint& sp);
// Bad history for the quiet moves queued in the quiet stage and searched, except `best`.
void splitHistoryBad(const SplitPoint& sp, Move best, int depth);

// The main thread's poll (a helper's cutoff) and a helper's poll and idle step.
void helperPoll();
// Sets the main thread's busy bit (a search runs) and wakes the helpers asleep in their idle
// step; leaving or a new search is what wakes them.
void markMainBusy(EngineContext& c);
void wakeIdleHelpers();
// After the main thread has closed its split points: waits until no helper still works on a
// move of them, so the tables are the main thread's alone again.
void waitForHelpers();

// Both need the record's lock held by the caller.
void closeSplitPoint(SplitPoint& sp);
// Closes the split points of the given ply and deeper (the root passes 0 when it stops).
void closeDeeperSplitPoints(int ply);

// The node's position into the record, and from the record into a helper's own context.
void savePosition(SplitPoint& sp);
void restorePosition(const SplitPoint& sp);

// The record's spin lock.
void lockSplitPoint(SplitPoint& sp);
void unlockSplitPoint(SplitPoint& sp);
