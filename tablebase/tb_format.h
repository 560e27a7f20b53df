// Tablebase-private records: registered tables, their decoding data, and the file-format routines.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

#include "core/types.h"

constexpr int TbMaxMen = 6;       // men of the largest table, kings included
constexpr int TbMaxSymbols = 4096;  // symbol numbers are 12 bits wide
constexpr int TbMaxCodeLength = 32; // the bit reader refills 32 bits at a time
constexpr u32 WdlMagic = 0x5d23e871;
constexpr u32 DtzMagic = 0xa50c66d7;

// Piece codes inside the files: type 1..6 (P N B R Q K), 8 added for the second colour.
constexpr int TbColorBit = 8;
constexpr int TbPawn = 1, TbKing = 6;

// One entropy-coded value table (one sub-table and side). Offsets are into the mapped file.
struct PairsData {
  const u8* indexTable = nullptr;  // 6 bytes an entry: 32-bit block, 16-bit offset
  const u8* sizeTable = nullptr;   // 16 bits a block: number of values minus one
  const u8* data = nullptr;        // the blocks, 2^blockSize bytes each
  const u8* symPat = nullptr;      // 3 bytes a symbol: two 12-bit halves, or a leaf value
  std::unique_ptr<u16[]> symLen;   // values a symbol stands for, minus one
  u64 base[TbMaxCodeLength + 1] = {};  // by code length, left-aligned in 64 bits
  u16 offset[TbMaxCodeLength + 1] = {};  // by code length: the first symbol of that length
  u64 tbSize = 0;      // number of positions indexed
  u64 numIndices = 0;
  u32 numBlocks = 0;
  u32 realNumBlocks = 0;
  u32 numSyms = 0;
  u8 blockSize = 0;
  u8 idxBits = 0;      // 0: constant sub-table
  u8 minLen = 0;
  u8 maxLen = 0;
  u8 constValue = 0;
  u8 flags = 0;        // the DTZ files keep their per-part flags here
};

// Piece order and index factors of one sub-table and side.
struct TbSide {
  u8 pieces[TbMaxMen] = {};  // file piece codes in index order
  u8 norm[TbMaxMen] = {};    // size of the group that starts at each place
  u64 factor[TbMaxMen] = {};
  PairsData pairs;
};

// DTZ part flags.
constexpr u8 DtzStoresBlack = 1;  // the part holds the other side to move
constexpr u8 DtzHasMap = 2;
constexpr u8 DtzWinPlies = 4;     // wins stored in plies, not full moves
constexpr u8 DtzLossPlies = 8;

// A table of one material: registry fields first, then what decoding needs once it is mapped.
struct TbTable {
  const u8* map = nullptr;  // the mapped file
  std::size_t mapSize = 0;
  Key key = 0;              // material key of the side named first
  Key mirroredKey = 0;
  std::atomic<u8> ready{0};
  u8 pieceCount = 0;
  u8 symmetric = 0;
  u8 hasPawns = 0;
  u8 encType = 0;           // without pawns
  u8 pawns[2] = {};         // with pawns: leading side's count, other side's count
  u8 leadCode = 0;          // file piece code of the leading pawns
  u8 split = 0;             // WDL: both sides to move stored
  u8 files = 1;             // sub-tables: 4 for pawn tables (files a-d of the leading pawn)
  char name[12] = {};       // file name without extension, first side first
  u8 pieceCounts[16] = {};  // men by file piece code
  TbSide sides[4][2];
  // DTZ only.
  u16 mapOffset[4][4] = {};  // file offset of each value map: win, loss, cursed win, blessed loss
  u8 mapLength[4][4] = {};
};

// ---- Index tables and decoding (decode.cpp) ----

// Builds the binomial, pawn-index and king-pair tables (once per process).
void initIndexTables();
// Reads the header of a mapped file into the table's decoding data; false when the file is
// damaged. Every pointer kept lies inside the mapping.
bool setupWdlTable(TbTable& table);
bool setupDtzTable(TbTable& table);
// The position as the tables see it: squares by file piece code (colour bit 8 = Black),
// the side to move (0 White) and the material key, which tells which way round the table's
// colours are taken.
struct TbProbeSquares {
  Bitboard byCode[16];
  int sideToMove;
  Key key;
};
// WDL: 0..4 (loss to win). DTZ: the stored distance for that WDL value, in plies, or -2 when
// the table holds only the other side to move. Both return -1 when the table is damaged.
int readWdlValue(const TbTable& table, const TbProbeSquares& squares);
int readDtzValue(const TbTable& table, const TbProbeSquares& squares, int wdl);

// ---- Registry (registry.cpp) ----

// The WDL table registered under key, mapped and decoded on first use; nullptr when absent.
TbTable* wdlTableFor(Key key);
// Runs fn(table) on the DTZ table of the material under the registry lock (the DTZ cache may
// drop a table as soon as the lock is released). Returns -3 when no DTZ table is available.
template <typename Fn> int withDtzTable(Key key, Fn fn);
// The DTZ table for key from the cache (loading it on a miss), with the lock held by the caller.
TbTable* dtzTableLocked(Key key);
void lockTablebases();
void unlockTablebases();
// A table whose data turned out to contradict itself: reported once, never read again.
void reportDamagedTable(TbTable& table);
// The same for the cached DTZ table of key, with the lock held.
void dropDtzTableLocked(Key key);

template <typename Fn> int withDtzTable(Key key, Fn fn) {
  lockTablebases();
  TbTable* table = dtzTableLocked(key);
  int result = table ? fn(*table) : -3;
  unlockTablebases();
  return result;
}
