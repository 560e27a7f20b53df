// The material table: balance, phase, scale factors and endgame flags for every material signature.
#include <algorithm>
#include <atomic>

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

// The only questions the scale factors and flags of side X ask about the pawns.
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

MaterialEntry computeMaterialEntry(u32 index) {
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
  return makeEntry(w, b, phase, d, sw, sb, wholeBoardCaps(w, b));
}

MaterialEntry fillMaterialEntry(MaterialEntry& slot, u32 index) {
  const MaterialEntry e = computeMaterialEntry(index);
  std::atomic_ref<i16>(slot.value).store(e.value, std::memory_order_relaxed);
  std::atomic_ref<u8>(slot.phase).store(e.phase, std::memory_order_relaxed);
  std::atomic_ref<u8>(slot.scaleWhite).store(e.scaleWhite, std::memory_order_relaxed);
  std::atomic_ref<u8>(slot.scaleBlack).store(e.scaleBlack, std::memory_order_relaxed);
  std::atomic_ref<u8>(slot.piecesWhite).store(e.piecesWhite, std::memory_order_relaxed);
  std::atomic_ref<u8>(slot.piecesBlack).store(e.piecesBlack, std::memory_order_relaxed);
  // The mark goes last: a reader that sees it sees the fields.
  std::atomic_ref<u8>(slot.flags).store(u8(e.flags | MaterialFilled), std::memory_order_release);
  return e;
}
