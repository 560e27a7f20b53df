// Search records: table entries, split points and the search part of a thread's context.
#pragma once

#include <atomic>

#include "core/board_state.h"
#include "core/types.h"
#include "platform/platform.h"

// Transposition-table entry. Threads read and write entries without locks; a reader
// trusts an entry only when its check word equals the low half of the position key.
struct TTEntry {
  u32 check;
  u16 age;
  Move move;
  i16 lowerValue;
  i16 upperValue;
  u16 keyTop;  // the key's top 16 bits: the entry's bucket once the table's used part grows
  u8 lowerDepth;
  u8 upperDepth;
};
static_assert(sizeof(TTEntry) == 16);

// Ages of entries run from the last clear's fresh age to AgeSpan above it, then start again: a
// fresh age is at most LastFreshAge, so every age fits 16 bits.
constexpr int AgeSpan = 32768;
constexpr int LastFreshAge = 65535 - AgeSpan;

constexpr u64 DefaultTTEntries = 1048576;  // 16 MB until the interface sets Hash
// A larger table is used from its start, this much of it at first (see ttGrow).
constexpr u64 TTFirstUsedEntries = DefaultTTEntries;
// Entries a growth moves between two polls of the input and the clock: a few milliseconds.
constexpr u64 TTGrowStretch = 262144;
constexpr int TTBucketSize = 4;

struct GameTableEntry {
  u32 check;
  u16 age;
  Move move;
  i16 value;
  i16 singularValue;
  u8 depth;
  u8 singularDepth;
  i32 effort;
  i32 rule50;
};
static_assert(sizeof(GameTableEntry) == 24);

constexpr int GameTableEntries = 1 << 20;
constexpr u64 GameTableMask = GameTableEntries - TTBucketSize;
// The game table in regions of 256 entries (6 KB), each with a flag set by its first store
// after a clear: a probe of a region without one finds nothing and reads none of its pages.
constexpr int GameRegionBits = 8;
constexpr int GameRegionCount = GameTableEntries >> GameRegionBits;

// Split points: the main thread queues the remaining moves of a node here for helpers.
constexpr int SplitPointCount = 64;
// Every legal move of a node fits (a legal position has at most 218).
constexpr int SplitQueueSize = MaxMoves;
constexpr int SavedKillerPlies = 16;
// Words that different threads write go on different lines of this size.
constexpr int CacheLineSize = 64;

// Helpers looking for work read `status` without the record's lock: it is accessed atomically.
struct SplitQueueEntry {
  Move move;
  u8 reducedDepth;
  u8 fullDepth;
  u8 stage;
  u8 extension;
  u8 thread;
  u8 status;  // bit 1 claimed, bit 2 done
};
static_assert(sizeof(SplitQueueEntry) == 8);

struct SavedPosition {
  Key key;
  Key pawnKey;
  Move lastMove;
  u8 captured;
  u8 sideToMove;
  u8 castling;
  CastlingSquares castlingSquares;
  u8 rule50;
  u8 epSquare;
  u8 moved;
  PackedScore psqScore;
  u32 materialIndex;
  i16 parentEval;  // staticEval one ply up: the evaluation's move-gain rule reads it
  u8 board[64];
  u16 tableAge;
  u16 ttFreshAge;
  u64 ttMask;
  int historyIndex;
  Key keys[256];
  Move killers[SavedKillerPlies][2];
};

// The lock guards every field. Fields that helpers rate without the lock are atomic; the
// others are read only under the lock or by the owner. A record starts a cache line, so its
// lock and head fields share none with a neighbour.
struct alignas(CacheLineSize) SplitPoint {
  std::atomic<u32> lock;
  std::atomic<u32> reserved;
  std::atomic<u32> active;
  std::atomic<u32> cutoff;
  u32 pvNode;
  std::atomic<u32> moveCount;
  std::atomic<u32> ownerIndex;
  std::atomic<i32> depth;
  std::atomic<i32> alpha;
  i32 beta;
  std::atomic<i32> singular;
  std::atomic<u64> helperMask;  // one bit per thread: 64 threads need 64 bits
  std::atomic<u32> splitBestMove;
  i32 ply;
  SplitQueueEntry queue[SplitQueueSize];
  platform::JumpBuffer jump;
  SavedPosition saved;
};

// The search part of a thread's context: move-ordering statistics.
struct SearchContext {
  u16 history[PieceCodeCount][64];           // high byte successes, low byte tries
  Move counterMoves[PieceCodeCount][64][4];  // slots 0-1 not in check, 2-3 in check
  i16 moveGain[PieceCodeCount][4096];        // observed evaluation gain of a quiet move
  u32 moveTablesCleared;                     // a helper: the main thread's clears it has followed

  // Copies of the table entries last probed at each ply: other threads may rewrite the
  // shared entry while the node reads it.
  TTEntry ttProbed[MaxPly];
  GameTableEntry gameProbed[MaxPly];

  // A helper thread's way back to its idle loop when its split-point move is abandoned.
  platform::JumpBuffer helperJump;
  int helperJumpArmed;
};
