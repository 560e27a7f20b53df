// Bit counting and colour-relative board helpers shared by the evaluation's files.
#pragma once

#include "core/types.h"

constexpr Bitboard FileABits = 0x0101010101010101ull;
constexpr Bitboard FileHBits = FileABits << 7;
constexpr Bitboard Rank1Bits = 0xffull;
constexpr Bitboard Rank8Bits = Rank1Bits << 56;
constexpr Bitboard DarkSquareBits = 0xaa55aa55aa55aa55ull;
constexpr Bitboard FilesCToF = (FileABits << 2) | (FileABits << 3) | (FileABits << 4) | (FileABits << 5);
static_assert((DarkSquareBits & 1) && isDarkSquare(0) && !isDarkSquare(1));

// The two evaluation twins differ only here: the processor's population count, or a portable
// count for processors without the instruction.
template <bool HasPopcnt> inline int bitCount(Bitboard b) {
  if constexpr (HasPopcnt) {
#if defined(__x86_64__)
    Bitboard n;
    // A register operand: offered memory too, the compiler stores the value to the stack
    // and counts it from there, a store-to-load round trip on every count.
    __asm__("popcntq %1, %0" : "=r"(n) : "r"(b));
    return int(n);
#else
    return __builtin_popcountll(b);
#endif
  } else {
    b = b - ((b >> 1) & 0x5555555555555555ull);
    b = (b & 0x3333333333333333ull) + ((b >> 2) & 0x3333333333333333ull);
    b = (b + (b >> 4)) & 0x0f0f0f0f0f0f0f0full;
    return int((b * 0x0101010101010101ull) >> 56);
  }
}

inline Square lowBit(Bitboard b) { return __builtin_ctzll(b); }
inline Square highBit(Bitboard b) { return 63 - __builtin_clzll(b); }
inline Square popLow(Bitboard& b) {
  Square s = lowBit(b);
  b &= b - 1;
  return s;
}
constexpr bool moreThanOne(Bitboard b) { return (b & (b - 1)) != 0; }
constexpr Bitboard fileBits(int file) { return FileABits << file; }
constexpr Bitboard rankBits(int rank) { return Rank1Bits << (8 * rank); }
constexpr int distance(Square a, Square b) {
  int df = fileOf(a) - fileOf(b), dr = rankOf(a) - rankOf(b);
  df = df < 0 ? -df : df;
  dr = dr < 0 ? -dr : dr;
  return df > dr ? df : dr;
}

// Colour-relative views: rank 0 is the side's own first rank, "up" points at the enemy.
template <Color Us> constexpr int relativeRank(Square s) { return Us == White ? rankOf(s) : 7 - rankOf(s); }
template <Color Us> constexpr Bitboard relativeRankBits(int r) { return rankBits(Us == White ? r : 7 - r); }
template <Color Us> constexpr Bitboard pushUp(Bitboard b) { return Us == White ? b << 8 : b >> 8; }
template <Color Us> constexpr Bitboard pawnAttackSpan(Bitboard pawns) {
  return Us == White ? ((pawns & ~FileHBits) << 9) | ((pawns & ~FileABits) << 7)
                     : ((pawns & ~FileHBits) >> 7) | ((pawns & ~FileABits) >> 9);
}
// Squares at relative rank r (0..7) or higher.
template <Color Us> constexpr Bitboard ranksFrom(int r) {
  return Us == White ? ~Bitboard(0) << (8 * r) : ~Bitboard(0) >> (8 * r);
}
// The member of b nearest to / farthest from the side's first rank.
template <Color Us> inline Square rearmost(Bitboard b) { return Us == White ? lowBit(b) : highBit(b); }
template <Color Us> inline Square frontmost(Bitboard b) { return Us == White ? highBit(b) : lowBit(b); }
