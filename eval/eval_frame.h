// The record one evaluation works on; the endgame rules receive it by reference.
#pragma once

#include "core/eval_state.h"
#include "core/types.h"

// Attack counter against a king: weight in the upper 16 bits, number of attackers in the lower.
constexpr int AttackWeightShift = 16;
constexpr u32 AttackCountMask = (1u << AttackWeightShift) - 1;
constexpr u32 attacker(int weight) { return (u32(weight) << AttackWeightShift) + 1; }

constexpr int ScaleOne = 32;  // scale factor of an unchanged score

struct EvalFrame {
  PackedScore score;            // running score, White's view
  Square whiteKing;
  Square blackKing;
  i32 scale;
  Bitboard occupied;
  Bitboard whiteKingZone;
  Bitboard blackKingZone;
  Bitboard whiteMobilityArea;   // of a white queen; rooks and minors add some black men
  Bitboard blackMobilityArea;
  u32 whiteAttack;              // White's counter against the black king
  u32 blackAttack;
  PawnEntry* pawnEntry;
  const MaterialEntry* material;  // null on the out-of-table path
};

// The main terms of one evaluation, White's view, as a debugging tool prints them.
struct EvalTerms {
  PackedScore psq;
  PackedScore blockedPawns;
  PackedScore pieces[2];      // by colour, each from its own side's view
  PackedScore pawns;          // pawn-hash score
  PackedScore kingAttack[2];  // attack of that colour on the other king, its own view
  PackedScore passed[2];
  PackedScore threats;
  PackedScore total;
  bool outOfTable;
  int materialValue;
  int phase;
  int scaleWhite;
  int scaleBlack;
  int drawFactorWhite;
  int drawFactorBlack;
  int kingDangerWhite;
  int kingDangerBlack;
  int staticEval;             // side to move's view, as stored
};
