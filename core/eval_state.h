// Evaluation records: material-table and pawn-hash entries and the evaluation part of a thread's context.
#pragma once

#include "core/types.h"

constexpr int MaterialTableEntries = 944784;

// Material-table flag bits. The table marks the entries it has computed (they are computed on
// first use); a looked-up entry never carries that mark.
constexpr u8 LoneBishopWhite = 1, LoneBishopBlack = 2, EndgameWhite = 4, EndgameBlack = 8;
constexpr u8 MaterialFilled = 0x80;

struct MaterialEntry {
  i16 value;        // balance from White's view
  u8 phase;         // 0..128, 128 = middle game
  u8 flags;
  u8 scaleWhite;    // 32 = unchanged
  u8 scaleBlack;
  u8 piecesWhite;   // knights + bishops + rooks + queens
  u8 piecesBlack;
};
static_assert(sizeof(MaterialEntry) == 8);

struct alignas(8) PawnEntry {  // 8 also where a 32-bit ABI aligns 64-bit fields to 4
  Key key;
  i16 whiteKingDanger;
  i16 blackKingDanger;
  u8 passedFilesWhite;
  u8 passedFilesBlack;
  u8 whiteDrawFactor;
  u8 blackDrawFactor;
  PackedScore score;
};
static_assert(sizeof(PawnEntry) == 24);

// King and pawn against king: the bitbase the evaluation reads.
using KpkBitbase = Bitboard[2][64][64];

// 1.5 MB a thread: a search meets few pawn structures, and a larger table only spreads them
// over megabytes of pages. The entries depend on the pawns and kings alone, so the size
// changes no result.
constexpr int PawnHashBits = 16;
constexpr int PawnHashEntries = 1 << PawnHashBits;
constexpr u64 PawnHashMask = PawnHashEntries - 1;

// The pawn structure alone, by the exact pawns: most misses of the pawn hash are king moves
// that leave the pawns where they were. The kings' distances to the passers are left out.
struct PawnStructureEntry {
  Bitboard notWhitePawns;  // complemented, so a zeroed entry matches no position
  Bitboard blackPawns;
  PackedScore score;       // White's view
  u8 passedFilesWhite;
  u8 passedFilesBlack;
  u8 whiteDrawFactor;
  u8 blackDrawFactor;
};
static_assert(sizeof(PawnStructureEntry) == 24);

// 192 KB a thread: the structures met again after a king move are recent ones.
constexpr int PawnStructureBits = 13;
constexpr int PawnStructureEntries = 1 << PawnStructureBits;

// An evaluation remembered by position key: the score and the sets it left in the ply record
// that cost most to find again (the others follow from these and the board). A position at
// 50 reversible plies or more is neither stored nor looked up: its score is halved.
struct alignas(64) EvalCacheEntry {
  Key key;
  Bitboard attackedByWhite;
  Bitboard attackedByBlack;
  Bitboard passedPawns;
  Bitboard blackKingBlockers;
  Bitboard whiteKingBlockers;
  Bitboard pawnThreatened;
  i16 staticEval;  // side to move's view
};
static_assert(sizeof(EvalCacheEntry) == 64);

// 256 KB a thread: most evaluations that come again do so within a few thousand nodes, and a
// larger table costs more in cache misses than its extra hits save. An entry depends on the
// position alone, so the size changes no result.
constexpr int EvalCacheBits = 12;
constexpr int EvalCacheEntries = 1 << EvalCacheBits;
constexpr u64 EvalCacheMask = EvalCacheEntries - 1;

// The evaluation part of a thread's context: the tables built at start-up and the pawn hash.
struct EvalContext {
  PackedScore mobilityKnight[32];
  PackedScore mobilityBishop[32];
  PackedScore mobilityRook[32];
  PackedScore mobilityQueen[32];

  PackedScore passedNoBlocker[8];
  PackedScore passedSafePath[8];
  PackedScore passedOutside[8];
  PackedScore passedConnected[8];
  PackedScore passedFreeStop[8];
  PackedScore passedDefendedPath[8];
  PackedScore passedDefended[8];
  PackedScore passedBase[8];
  PackedScore candidateBonus[8];

  i16 kingPassA[8];
  i16 kingPassB[8];
  i16 kingPassC[8];
  i16 kingPassD[8];

  i16 shelter[3][8];
  i16 stormLever[4];
  i16 stormNear[4];
  i16 stormFar[4];
  i16 stormOpen[4];
  i16 stormSupported[4];

  // King and pawn against king, one table for the whole process: [side to move][white pawn]
  // [white king] holds the black king squares on which White wins.
  const Bitboard (*kpkBitbase)[64][64];

  PawnEntry pawnHash[PawnHashEntries];
  PawnStructureEntry pawnStructures[PawnStructureEntries];
  EvalCacheEntry evalCache[EvalCacheEntries];
};
