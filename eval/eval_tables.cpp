// Per-thread evaluation tables: mobility, passed-pawn and king-distance terms, shelter and storm.
#include <algorithm>
#include <cmath>

#include "eval/evaluation.h"

namespace {

// Mobility rises linearly and with the logarithm of the count: the first few squares matter most.
struct MobilityWeights {
  int mgStep, egStep, mgLog, egLog;
};
constexpr MobilityWeights KnightMobility = {328, 171, 485, -21};
constexpr MobilityWeights BishopMobility = {311, 102, 388, 389};
constexpr MobilityWeights RookMobility = {284, 164, -168, 313};
constexpr MobilityWeights QueenMobility = {155, 288, 438, -276};
constexpr int MobilityCounts = 32;

void fillMobility(PackedScore* table, const MobilityWeights& w) {
  for (int j = 0; j < MobilityCounts; ++j) {
    const double x = std::log(j + 1.01);
    // The casts truncate toward zero.
    const int mg = int((w.mgStep * j + w.mgLog * x) / 64);
    const int eg = int((w.egLog * x + w.egStep * j) / 64);
    table[j] = makeScore(mg, eg);
  }
}

constexpr int floorDiv(int a, int b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }
static_assert(floorDiv(-17, 16) == -2 && floorDiv(-16, 16) == -1 && floorDiv(17, 16) == 1);

// A passed-pawn term of rank index r grows with b = r - 2 (zero on the first three ranks) and b².
struct RankTerm {
  int mgLinear, mgSquare, egLinear, egSquare;  // sixteenths
};

void fillRankTerm(PackedScore* table, const RankTerm& t) {
  for (int r = 0; r < 8; ++r) {
    const int b = r > 2 ? r - 2 : 0, c = b * b;
    table[r] = makeScore(floorDiv(t.mgLinear * b + t.mgSquare * c, 16),
                         floorDiv(t.egLinear * b + t.egSquare * c, 16));
  }
}

void fillKingPass(i16* table, int linear, int square) {
  for (int r = 0; r < 8; ++r) {
    const int b = r > 2 ? r - 2 : 0;
    table[r] = i16(linear * b + square * b * b);
  }
}

// Shelter: what each further step of the shield pawn costs, per examined file; a missing pawn
// costs as much as one pushed to the end, plus the extra.
constexpr int ShelterSteps[3][4] = {{2, 9, 11, 0}, {12, 18, 11, 0}, {24, 7, 8, 0}};
constexpr int ShelterMissingExtra[3] = {0, 2, 0};

// Storm terms are quadratic in the step a, in hundredths.
void fillStorm(i16* table, int square, int linear) {
  for (int a = 0; a < 4; ++a) table[a] = i16((square * a * a + linear * a + linear) / 100);
}

}  // namespace

void initEvalTables(EngineContext& c) {
  fillMobility(c.mobilityKnight, KnightMobility);
  fillMobility(c.mobilityBishop, BishopMobility);
  fillMobility(c.mobilityRook, RookMobility);
  fillMobility(c.mobilityQueen, QueenMobility);

  fillRankTerm(c.passedNoBlocker, {-18, 1, -7, 1});
  fillRankTerm(c.passedSafePath, {178, -24, 113, 126});
  fillRankTerm(c.passedOutside, {86, 32, 92, -16});
  fillRankTerm(c.passedConnected, {93, 27, 166, -5});
  fillRankTerm(c.passedFreeStop, {111, 21, 86, 3});
  fillRankTerm(c.passedDefendedPath, {202, 0, 15, 65});
  fillRankTerm(c.passedDefended, {-61, 32, 21, 56});
  fillRankTerm(c.passedBase, {41, 19, 2, 13});
  fillRankTerm(c.candidateBonus, {27, 13, 34, 4});

  fillKingPass(c.kingPassA, 4, 51);
  fillKingPass(c.kingPassB, 634, 191);
  fillKingPass(c.kingPassC, 66, 19);
  fillKingPass(c.kingPassD, 233, 83);

  for (int k = 0; k < 3; ++k) {
    for (int n = 1; n < 8; ++n) {
      int sum = 0;
      for (int v = 0; v < std::min(n, 5) - 1; ++v) sum += ShelterSteps[k][v];
      c.shelter[k][n] = i16(sum);
    }
    c.shelter[k][0] = i16(c.shelter[k][7] + ShelterMissingExtra[k]);
  }

  fillStorm(c.stormLever, 328, 156);
  fillStorm(c.stormNear, 126, 83);
  fillStorm(c.stormFar, 89, 12);
  fillStorm(c.stormOpen, 215, 321);
  fillStorm(c.stormSupported, 463, 438);
}
