// Basic chess types shared by every folder: squares, piece codes, bitboards, moves, packed scores.
#pragma once

#include <cstdint>

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using i8 = std::int8_t;
using i16 = std::int16_t;
using i32 = std::int32_t;
using i64 = std::int64_t;

using Bitboard = u64;
using Key = u64;
using Square = int;   // 0..63, a1 = 0, h8 = 63
using Move = u16;     // bits 0-5 to, 6-11 from, 12-15 kind
using ScoredMove = i32;  // Move in the low 16 bits, ordering score in the high 16 bits
using PackedScore = i32; // eg * 65536 + mg

enum Color : int { White = 0, Black = 1 };

// Bit 0 of a piece code is its colour; bishops carry the colour of their square.
// Plain integer constants, so that `WhitePawn | Us` needs no casts.
using PieceCode = u8;
constexpr int NoPiece = 0;
constexpr int WhitePawn = 2, BlackPawn = 3;
constexpr int WhiteKnight = 4, BlackKnight = 5;
constexpr int WhiteLightBishop = 6, BlackLightBishop = 7;
constexpr int WhiteDarkBishop = 8, BlackDarkBishop = 9;
constexpr int WhiteRook = 10, BlackRook = 11;
constexpr int WhiteQueen = 12, BlackQueen = 13;
constexpr int WhiteKing = 14, BlackKing = 15;
constexpr int PieceCodeCount = 16;

constexpr int MaxPly = 128;
constexpr int MaxMoves = 256;          // 218 legal moves at most, plus the killer list
constexpr int KeyHistorySize = 2048;
constexpr int MaxThreads = 64;
constexpr int MateValue = 32760;

// Move layout.
constexpr int MoveFromShift = 6;
constexpr Move MoveSquareMask = 0x3f;
constexpr Move MoveKindMask = 0xf000;
constexpr Move KindNormal = 0x0000;
constexpr Move KindCastling = 0x1000;
constexpr Move KindEnPassant = 0x2000;
constexpr Move KindPromoKnight = 0x4000;
constexpr Move KindPromoLightBishop = 0x6000;
constexpr Move KindPromoDarkBishop = 0x8000;
constexpr Move KindPromoRook = 0xa000;
constexpr Move KindPromoQueen = 0xc000;
constexpr Move PromotionBits = 0xc000;  // either bit set marks a promotion

constexpr Square moveTo(Move m) { return m & MoveSquareMask; }
constexpr Square moveFrom(Move m) { return (m >> MoveFromShift) & MoveSquareMask; }
constexpr Move moveKind(Move m) { return m & MoveKindMask; }
constexpr bool isPromotion(Move m) { return (m & PromotionBits) != 0; }
constexpr Move makeMoveValue(Square from, Square to, Move kind = KindNormal) {
  return Move(kind | (from << MoveFromShift) | to);
}

constexpr Move scoredMoveOf(ScoredMove sm) { return Move(sm & 0xffff); }
constexpr ScoredMove withScore(Move m, int score) { return ScoredMove(u32(score) << 16 | m); }

// Square geometry.
constexpr int fileOf(Square s) { return s & 7; }
constexpr int rankOf(Square s) { return s >> 3; }
constexpr Square makeSquare(int file, int rank) { return rank * 8 + file; }
constexpr bool isDarkSquare(Square s) { return ((fileOf(s) + rankOf(s)) & 1) == 0; }
constexpr Bitboard squareBit(Square s) { return Bitboard(1) << s; }

// Piece-code tests that follow from the numbering.
constexpr Color colorOf(int code) { return Color(code & 1); }
constexpr bool isPawnCode(int code) { return code < 4; }
constexpr bool isKingCode(int code) { return code >= 14; }
constexpr bool isMinorCode(int code) { return code >= 4 && code <= 9; }
constexpr bool isBishopCode(int code) { return code >= 6 && code <= 9; }
constexpr bool isDiagonalSliderCode(int code) { return (code >= 6 && code <= 9) || code == 12 || code == 13; }

// Packed middle-game/end-game scores.
constexpr PackedScore makeScore(int mg, int eg) { return PackedScore(u32(eg) * 65536u + u32(mg)); }
constexpr int mgValue(PackedScore s) { return i16(u16(u32(s) & 0xffff)); }
constexpr int egValue(PackedScore s) { return (s >> 16) + ((s >> 15) & 1); }

static_assert(makeScore(8, 9) == 0x90008);
static_assert(makeScore(-1, 5) == 0x4ffff);
static_assert(makeScore(0, -3) == -0x30000);
static_assert(mgValue(makeScore(-7, 12)) == -7 && egValue(makeScore(-7, 12)) == 12);
