// Win, draw and loss odds of a score: logistic curves fitted to the engine's own games.
#include <algorithm>
#include <cmath>

#include "search/search.h"
#include "shell/shell.h"

namespace {

// The model, fitted by tools/wdl/fit_wdl.py (see tools/wdl/README.md for the data): with the
// printed score s in centipawns, t = K asinh(s / K) (s near 0, a logarithm beyond K) and
// x = material / MaterialScale,
//   P(win) = 1 / (1 + exp((a(x) - t) / b(x))),  P(loss) = 1 / (1 + exp((a(x) + t) / b(x))),
// where a and b are cubics in x. The material is clamped to the range the games covered.
constexpr double ScoreCompression = 50;  // K
constexpr double MaterialScale = 58;
constexpr int MaterialMin = 1, MaterialMax = 78;
constexpr double A[4] = {-28.9298, 116.3048, -136.1676, 84.7892};
constexpr double B[4] = {26.9915, -31.9356, 22.9503, 16.3943};

double cubic(const double* k, double x) { return ((k[0] * x + k[1]) * x + k[2]) * x + k[3]; }

}  // namespace

WdlOdds wdlOdds(int score, int material) {
  // Mate scores lie beyond the tablebase ones.
  if (score >= TbWinValue) return {1000, 0, 0};
  if (score < TbLossValue) return {0, 0, 1000};
  const double t = ScoreCompression * std::asinh(centipawnsOf(score) / ScoreCompression);
  const double x = std::clamp(material, MaterialMin, MaterialMax) / MaterialScale;
  // A curve's centre below zero would let the two odds pass 1000 together.
  const double a = std::max(cubic(A, x), 0.0), b = std::max(cubic(B, x), 1.0);
  int win = int(std::lround(1000 / (1 + std::exp((a - t) / b))));
  int loss = int(std::lround(1000 / (1 + std::exp((a + t) / b))));
  // Rounding can pass 1000 by one; the smaller side gives way, so both sides read the same.
  if (win + loss > 1000) (win < loss ? win : loss) = 1000 - std::max(win, loss);
  return {win, 1000 - win - loss, loss};
}
