// The material table: balance, phase, scale factors and endgame flags for every material signature.
#include <algorithm>
#include <cassert>

#include "eval/evaluation.h"

namespace {

// Piece counts of one side (pawns apart) and the sums the rules below are written in.
struct SideMaterial {
  int queens, rooks, lightBishops, darkBishops, knights;
  int bishops;  // both square colours
  int minors;   // bishops + knights
  int majors;   // rooks + queens
  int mat;      // 3 per minor, 5 per rook, 9 per queen
  int pieces;   // minors + majors
  bool pair;    // a bishop on each square colour
};

SideMaterial makeSide(int queens, int rooks, int lightBishops, int darkBishops, int knights) {
  SideMaterial s;
  s.queens = queens;
  s.rooks = rooks;
  s.lightBishops = lightBishops;
  s.darkBishops = darkBishops;
  s.knights = knights;
  s.bishops = lightBishops + darkBishops;
  s.minors = s.bishops + knights;
  s.majors = rooks + queens;
  s.mat = 3 * s.minors + 5 * rooks + 9 * queens;
  s.pieces = s.minors + s.majors;
  s.pair = lightBishops && darkBishops;
  return s;
}

// The only questions the scale factors and flags of side X ask about the pawns. Pawn counts that
// answer them alike give X the same scales, which lets the table builder compute the scales once
// per answer (7 of them) instead of once per pawn count.
struct PawnFacts {
  bool none;           // X has no pawn
  bool atMostOne;      // X has at most one pawn
  bool leadAtMostOne;  // X has at most one pawn more than Y
  bool otherHasPawns;  // Y has a pawn
};

PawnFacts pawnFacts(int pawns, int otherPawns) {
  return {pawns == 0, pawns <= 1, pawns - otherPawns <= 1, otherPawns >= 1};
}

// Phase weights: a full middle game has every piece; below the floor the game is a bare ending.
constexpr int PhaseRook = 510, PhaseMinor = 325, PhaseFloor = 1670, PhaseRange = 4270;
constexpr int PhaseMax = 128;

// Base values of the men and the bishop pair.
constexpr int PawnValue = 93, KnightValue = 325, BishopValue = 328, PairValue = 50;
constexpr int RookValue = 529, QueenValue = 975;

// A side with pawns only loses this much more per pawn it is behind.
constexpr int PawnOnlyDeficit = 90;

constexpr int FullScale = 32;

// Linear imbalance: the pair of the first row that matches X against Y, zero when none does.
PackedScore linearImbalance(const SideMaterial& x, const SideMaterial& y) {
  if (x.queens == y.queens) {
    if (x.rooks == y.rooks + 1) {
      if (x.knights == y.knights && y.bishops == x.bishops + 1) return makeScore(13, -13);
      if (x.bishops == y.bishops && y.knights == x.knights + 1) return makeScore(10, -9);
      if (x.knights == y.knights && y.bishops == x.bishops + 2) return makeScore(4, -7);
      if (x.bishops == y.bishops && y.knights == x.knights + 2) return makeScore(0, 6);
      if (y.bishops == x.bishops + 1 && y.knights == x.knights + 1) return makeScore(-2, 0);
    }
    if (x.rooks == y.rooks && x.minors == y.minors + 1) return makeScore(1, 3);
    return 0;
  }
  if (x.queens == y.queens + 1) {
    if (y.rooks == x.rooks + 2 && x.minors == y.minors) return makeScore(8, 12);
    if (y.rooks == x.rooks + 1) {
      if (x.knights == y.knights && y.bishops == x.bishops + 1) return makeScore(4, 6);
      if (x.bishops == y.bishops && y.knights == x.knights + 1) return makeScore(5, 9);
    }
    if (y.pieces >= x.pieces + 2) return makeScore(-3, -8);
  }
  return 0;
}

// Quadratic imbalance of side X (p pawns against po) in hundredths of a unit.
int quadraticImbalance(const SideMaterial& x, int p, const SideMaterial& y, int po) {
  const int n = x.knights, b = x.bishops, r = x.rooks, q = x.queens;
  const int no = y.knights, bo = y.bishops, ro = y.rooks, qo = y.queens;
  int v = p * (17 * n - 23 * b - 33 * p - 155 * r - 247 * q - 20 * ro - 14 * no - 278 * qo + 47 * bo)
        + n * (15 * n - 105 * r + 296 * b - 83 * q + 39 * ro + 35 * bo + 49 * qo)
        + b * (327 * r - 162 * b + 315 * q + 9 * ro - 2 * qo)
        + r * (-861 * r - 1013 * q + 75 * qo);
  if (x.pair)
    v += 246 * q + 99 * r + 164 * n - 38 * p - 57 * no - 84 * po + 88 * ro - 184 * bo - 186 * qo;
  return v;
}

// Step 2. Pawns do not count towards the phase.
int materialPhase(const SideMaterial& w, const SideMaterial& b) {
  int weight = PhaseRook * (w.rooks + b.rooks) +
               PhaseMinor * (w.minors + b.minors + 3 * (w.queens + b.queens)) - PhaseFloor;
  weight = std::max(weight, 0);
  return std::min(PhaseMax * weight / PhaseRange, PhaseMax);
}

// Steps 3 and 4 without the pawns: piece values plus the imbalance pair interpolated by phase.
int pieceBalance(const SideMaterial& w, const SideMaterial& b, int phase) {
  const PackedScore t = linearImbalance(w, b) - linearImbalance(b, w);
  const int o = KnightValue * (w.knights - b.knights) + BishopValue * (w.bishops - b.bishops) +
                PairValue * (int(w.pair) - int(b.pair)) + RookValue * (w.rooks - b.rooks) +
                QueenValue * (w.queens - b.queens);
  return o + ((egValue(t) * (PhaseMax - phase) + mgValue(t) * phase) >> 7);
}

// What side X keeps of an advantage (in 32nds), and its evaluator flags.
struct SideScales {
  int scale;
  int valueScale;
  u8 flags;
};

// Steps 6 and 9 for side X.
SideScales sideScales(const SideMaterial& x, const SideMaterial& y, PawnFacts f, u8 loneBishop,
                      u8 endgame) {
  int scale = FullScale, valueScale = FullScale;

  // A small material lead with few pawns wins less often.
  if (x.mat - y.mat <= 3) {
    if (f.none) {
      if (x.mat <= 3) scale = 0;
      if (x.mat == y.mat && x.majors == y.majors && x.minors == y.minors)
        scale = x.pieces <= 2 ? 0 : x.pieces == 3 ? 16 : FullScale;
      else if (x.pieces <= 2)
        valueScale = x.pair ? (y.bishops || y.rooks ? 1 : FullScale) : (x.bishops && x.rooks ? 8 : 1);
      else if (x.mat - y.mat <= 2 && x.pieces - y.pieces <= 1)
        valueScale = 4;
      else
        valueScale = 8 * x.bishops + (x.pieces <= 3 ? 8 : 16);
    }
    if (f.atMostOne) {
      scale = std::min(scale, 28);
      if (x.rooks == 1 && x.minors == 0 && x.queens == 0 && y.rooks == 1)
        valueScale = std::min(valueScale, 23);
    }
  }

  // Without rooks or queens (a side with pawns only shifts the balance instead: pawnOnlyShift).
  if (x.majors == 0) {
    if (x.minors == 1) {
      if (f.atMostOne && y.minors) valueScale = 1;
      // Bishops on squares of opposite colours.
      if (x.bishops == 1 && y.minors == 1 && y.bishops == 1 && x.lightBishops != y.lightBishops) {
        scale = std::min(scale, 15);
        if (f.leadAtMostOne) scale = std::min(scale, 11);
      }
    } else if (x.minors >= 2 && f.none && x.knights == 2 && x.bishops == 0) {
      // Two knights cannot force mate; they only win when the lone king's pawns block it.
      if (y.pieces == 0 && f.otherHasPawns)
        valueScale = 6;
      else
        scale = 0;
    }
  }

  // A side that cannot win keeps nothing; one that barely can keeps little.
  if (scale == 0) valueScale = 0;
  if (valueScale <= 1 && x.mat != y.mat) scale = std::min(scale, 8);

  u8 flags = 0;
  if (x.majors == 0 && x.knights == 0 && x.bishops <= 1) flags |= loneBishop;
  const bool rookBishopVsRook = f.none && x.rooks == 1 && x.bishops == 1 && x.knights == 0 &&
                                x.queens == 0 && y.rooks == 1 && y.pieces == 1;
  if (x.pieces <= 1 || y.pieces == 0 || rookBishopVsRook) flags |= endgame;
  return {scale, valueScale, flags};
}

// Step 6 for a side with pawns only and fewer of them than the other: the shift of the
// White-view balance.
int pawnOnlyShift(const SideMaterial& w, const SideMaterial& b, int whitePawns, int blackPawns) {
  int shift = 0;
  if (w.pieces == 0 && whitePawns < blackPawns) shift += PawnOnlyDeficit * (whitePawns - blackPawns);
  if (b.pieces == 0 && blackPawns < whitePawns) shift += PawnOnlyDeficit * (whitePawns - blackPawns);
  return shift;
}

// Step 7. Limits on both scales from the whole board.
struct ScaleCaps {
  int white, black;
};

ScaleCaps wholeBoardCaps(const SideMaterial& w, const SideMaterial& b) {
  // Opposite-coloured bishops draw often; other pieces beside them help the stronger side.
  if (w.bishops == 1 && b.bishops == 1 && w.lightBishops != b.lightBishops)
    return {24 + 2 * (b.knights + b.rooks + b.queens), 24 + 2 * (w.knights + w.rooks + w.queens)};
  // Rook against rook, or queen against queen.
  if (w.minors == 0 && b.minors == 0 && w.majors == 1 && b.majors == 1 && w.rooks == b.rooks)
    return {25, 25};
  return {FullScale, FullScale};
}

// Step 8. The balance is scaled by the side it favours.
i16 scaledValue(int d, int valueScaleWhite, int valueScaleBlack) {
  return i16((d * (d >= 1 ? valueScaleWhite : valueScaleBlack)) >> 5);
}

// The entry is written whole, so nothing of an earlier filling survives.
MaterialEntry makeEntry(const SideMaterial& w, const SideMaterial& b, int phase, int d,
                        const SideScales& sw, const SideScales& sb, ScaleCaps caps) {
  MaterialEntry e;
  e.value = scaledValue(d, sw.valueScale, sb.valueScale);
  e.phase = u8(phase);
  e.flags = u8(sw.flags | sb.flags);
  e.scaleWhite = u8(std::min(sw.scale, caps.white));
  e.scaleBlack = u8(std::min(sb.scale, caps.black));
  e.piecesWhite = u8(w.pieces);
  e.piecesBlack = u8(b.pieces);
  return e;
}

constexpr u32 PieceSets = 11664;  // the weight of one white pawn
constexpr u32 BlackPawnWeight = 104976;

// The piece digits of an index below PieceSets: queens, rooks, light and dark bishops, knights,
// White's before Black's.
void decodePieces(u32 i, SideMaterial& w, SideMaterial& b) {
  const int wq = i % 3; i /= 3;
  const int bq = i % 3; i /= 3;
  const int wr = i % 3; i /= 3;
  const int br = i % 3; i /= 3;
  const int wlb = i % 2; i /= 2;
  const int blb = i % 2; i /= 2;
  const int wdb = i % 2; i /= 2;
  const int bdb = i % 2; i /= 2;
  const int wn = i % 3; i /= 3;
  const int bn = int(i);
  w = makeSide(wq, wr, wlb, wdb, wn);
  b = makeSide(bq, br, blb, bdb, bn);
}

}  // namespace

void buildMaterialEntry(MaterialEntry* table, u32 index) {
  // Step 1. Decode the mixed-radix digits (queens, rooks, bishops, knights, pawns).
  SideMaterial w, b;
  decodePieces(index % PieceSets, w, b);
  const int wp = int(index / PieceSets % 9);
  const int bp = int(index / BlackPawnWeight);

  // Steps 2 to 4. Phase, linear imbalance, base value.
  const int phase = materialPhase(w, b);
  const int o = pieceBalance(w, b, phase) + PawnValue * (wp - bp);

  // Step 5. Quadratic imbalance (C++ division truncates toward zero).
  int d = o + (quadraticImbalance(w, wp, b, bp) - quadraticImbalance(b, bp, w, wp)) / 100;

  // Steps 6 to 9.
  d += pawnOnlyShift(w, b, wp, bp);
  const SideScales sw = sideScales(w, b, pawnFacts(wp, bp), LoneBishopWhite, EndgameWhite);
  const SideScales sb = sideScales(b, w, pawnFacts(bp, wp), LoneBishopBlack, EndgameBlack);
  table[index] = makeEntry(w, b, phase, d, sw, sb, wholeBoardCaps(w, b));
}

// The same entries as buildMaterialEntry, for every index. The pawn counts are the two highest
// digits; they enter the balance only through a few terms, and the scales and flags only through
// their facts (13 distinct pairs for the two sides over the 81 pawn counts). So the piece terms
// are computed once per set of pieces, the rest of the entry once per set of pieces and pair of
// facts, and the pawn counts run in the inner loops.
void buildMaterialTable(MaterialEntry* table) {
  constexpr int MaxFacts = 8, MaxFactPairs = 16;

  // Number the distinct facts of one side, then the distinct pairs of White's and Black's.
  PawnFacts facts[MaxFacts];
  int factCount = 0;
  int factIndex[9][9];  // [own pawns][other pawns]
  for (int own = 0; own <= 8; ++own)
    for (int other = 0; other <= 8; ++other) {
      const PawnFacts f = pawnFacts(own, other);
      int k = 0;
      while (k < factCount &&
             !(facts[k].none == f.none && facts[k].atMostOne == f.atMostOne &&
               facts[k].leadAtMostOne == f.leadAtMostOne && facts[k].otherHasPawns == f.otherHasPawns))
        ++k;
      if (k == factCount) {
        assert(factCount < MaxFacts);
        facts[factCount++] = f;
      }
      factIndex[own][other] = k;
    }
  int pairWhite[MaxFactPairs], pairBlack[MaxFactPairs];
  int pairCount = 0;
  int pairIndex[9][9];  // [black pawns][white pawns]
  for (int bp = 0; bp <= 8; ++bp)
    for (int wp = 0; wp <= 8; ++wp) {
      const int fw = factIndex[wp][bp], fb = factIndex[bp][wp];
      int k = 0;
      while (k < pairCount && !(pairWhite[k] == fw && pairBlack[k] == fb)) ++k;
      if (k == pairCount) {
        assert(pairCount < MaxFactPairs);
        pairWhite[pairCount] = fw;
        pairBlack[pairCount++] = fb;
      }
      pairIndex[bp][wp] = k;
    }

  for (u32 pieceIndex = 0; pieceIndex < PieceSets; ++pieceIndex) {
    SideMaterial w, b;
    decodePieces(pieceIndex, w, b);
    const int phase = materialPhase(w, b);
    const int balance = pieceBalance(w, b, phase);

    // I(W) - I(B) = q0 + wp (qw - 33 wp) - bp (qb - 33 bp).
    const int q0 = quadraticImbalance(w, 0, b, 0) - quadraticImbalance(b, 0, w, 0);
    const int qw = 17 * w.knights - 23 * w.bishops - 155 * w.rooks - 247 * w.queens -
                   20 * b.rooks - 14 * b.knights - 278 * b.queens + 47 * b.bishops -
                   38 * w.pair + 84 * b.pair;
    const int qb = 17 * b.knights - 23 * b.bishops - 155 * b.rooks - 247 * b.queens -
                   20 * w.rooks - 14 * w.knights - 278 * w.queens + 47 * w.bishops -
                   38 * b.pair + 84 * w.pair;

    // The entry without its value, and the two value scales, per pair of facts.
    SideScales white[MaxFacts], black[MaxFacts];
    for (int f = 0; f < factCount; ++f) {
      white[f] = sideScales(w, b, facts[f], LoneBishopWhite, EndgameWhite);
      black[f] = sideScales(b, w, facts[f], LoneBishopBlack, EndgameBlack);
    }
    const ScaleCaps caps = wholeBoardCaps(w, b);
    MaterialEntry shape[MaxFactPairs];
    int valueScaleWhite[MaxFactPairs], valueScaleBlack[MaxFactPairs];
    for (int p = 0; p < pairCount; ++p) {
      const SideScales& sw = white[pairWhite[p]];
      const SideScales& sb = black[pairBlack[p]];
      shape[p] = makeEntry(w, b, phase, 0, sw, sb, caps);
      valueScaleWhite[p] = sw.valueScale;
      valueScaleBlack[p] = sb.valueScale;
    }

    for (int bp = 0; bp <= 8; ++bp)
      for (int wp = 0; wp <= 8; ++wp) {
        const int quadratic = q0 + wp * (qw - 33 * wp) - bp * (qb - 33 * bp);
        const int d = balance + PawnValue * (wp - bp) + quadratic / 100 + pawnOnlyShift(w, b, wp, bp);
        const int p = pairIndex[bp][wp];
        MaterialEntry e = shape[p];
        e.value = scaledValue(d, valueScaleWhite[p], valueScaleBlack[p]);
        table[pieceIndex + PieceSets * wp + BlackPawnWeight * bp] = e;
      }
  }
}
