// Endgame tablebase interface: registry, file mapping and probing.
#pragma once

#include <atomic>

#include "core/engine_context.h"

// ---- Registry (registry.cpp) ----

// Sets the tables up from a list of directories separated by ';': frees what an earlier call
// set up, registers every material of 2 to 6 men whose ".rtbw" file one of the directories
// holds (nothing is mapped yet) and prints "info string Found %d tablebases.". An empty path or
// the option's default text "<empty>" registers nothing and clears tbInitialised.
void initTablebases(const char* path);
// The same without the message; returns the number of tables registered.
int setupTablebases(const char* path);
int tablebaseCount();
// Largest number of men among the registered tables, 0 when none (or while set-up runs).
extern std::atomic<int> tbLargest;
// Material key of a table name such as "KQPvKR", or of its colour-swapped material.
Key materialKey(const EngineContext& c, const char* name, bool mirrored);
bool tableRegistered(Key key);

// The searches' common condition for a probe: tables are set up and may hold this many men.
inline bool tablebaseProbeAllowed(int pieceCount) {
  return pieceCount <= tbProbeLimit && pieceCount <= tbLargest.load(std::memory_order_acquire);
}

// ---- Probes of the current position (probe.cpp) ----
//
// Every probe sets success: 0 failed (no table, position not covered, damaged file; ignore
// the value), 1 the value came from a table, 2 a capture found during the resolution decided it.
// Positions with castling rights are never probed: the tables assume none.

// Search entry points. A won position scores 28000 - ply - 128 x men, a lost one the negation,
// anything else 0; the score is stored in the transposition table as exact.
int probeWdlScore(int& success);
// Distance-to-zero score that respects the fifty-move counter of the position: wins above
// 28000, losses below -28000, 0 for a draw or a result the counter spoils, +-1 on the edge.
int probeDtzScore(int& success);

// The two probes as a search node uses them. The root-style probe (distance to zero) is made
// at ply 1 of the main thread: true when it succeeded, its score in value. The WDL probe of a
// node with window (alpha, beta): true when it ends the node with value (a draw, a win of at
// least beta, a loss of at most alpha); a smaller win raises `bound` to it.
bool probeRootStyle(int& value);
bool probeWdlCutoff(int alpha, int beta, int& value, int& bound);

// Win/draw/loss for the side to move: -2 loss, -1 loss saved by the fifty-move rule, 0 draw,
// 1 win spoiled by the fifty-move rule, 2 win; en passant included.
int probeWdl(int& success);
// Capture resolution over the window (alpha, beta), then the table.
int probeAlphaBeta(int alpha, int beta, int& success);
// Signed plies to the next zeroing move with best play, en passant included; 0 for a draw.
int probeDtz(int& success);
int probeDtzNoEp(int& success);

// Raw table reads of the current position, no captures resolved.
int readWdlTable(int& success);
// success -1: the table holds only the other side to move.
int readDtzTable(int wdl, int& success);
