// Strength levels: what a level in Elo lets the search do, and the choice of the move it plays.
#include "search/search.h"

#include <algorithm>
#include <cmath>

namespace {

// One fitted point: at this Elo the search stops deepening after `nodes` nodes, and the move
// played is drawn among the root lines within `margin` (internal units, 3/2 of a centipawn)
// of the best. Between points the node budget is interpolated on a log scale and the margin
// linearly; outside them the end points hold. Fitted by tools/fit-levels.sh against Debian's
// stockfish at UCI_LimitStrength true and the same UCI_Elo (see tools/README.md).
struct LevelPoint {
  int elo;
  double nodes;
  int margin;
};
constexpr LevelPoint LevelPoints[] = {
    {1400, 400, 90},
    {1800, 6500, 35},
    {2200, 170000, 0},
    {2600, 1e12, 0},  // no budget: the clock alone
};

}  // namespace

LevelSettings levelSettings(int elo) {
  constexpr int Count = sizeof LevelPoints / sizeof LevelPoints[0];
  elo = std::clamp(elo, LevelPoints[0].elo, LevelPoints[Count - 1].elo);
  int i = 0;
  while (i + 2 < Count && elo > LevelPoints[i + 1].elo) ++i;
  const LevelPoint& a = LevelPoints[i];
  const LevelPoint& b = LevelPoints[i + 1];
  const double t = double(elo - a.elo) / double(b.elo - a.elo);
  LevelSettings s;
  s.nodes = u64(std::exp(std::log(a.nodes) + t * (std::log(b.nodes) - std::log(a.nodes))));
  s.margin = int(std::lround(a.margin + t * (b.margin - a.margin)));
  return s;
}

u64 levelRandom(u64 seed) {
  u64 z = seed + 0x9e3779b97f4a7c15ULL;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

int chooseLevelLine(const ScoredMove* lines, int count, int margin, u64 random) {
  if (count <= 1 || margin <= 0) return 0;
  const int best = i16(u32(lines[0]) >> 16);
  // A mate found is played: a weaker player still takes a mate in one.
  if (best > MateValue - 2 * MaxPly) return 0;
  // The weight of a line falls with what it gives away; lines beyond the margin have none,
  // so a level never plays a move its search thinks loses a piece, or even a pawn.
  u64 weights[MaxLevelLines];
  u64 total = 0;
  int n = std::min(count, MaxLevelLines);
  for (int i = 0; i < n; ++i) {
    const int loss = best - i16(u32(lines[i]) >> 16);
    weights[i] = loss < margin ? u64(margin - loss) * u64(margin - loss) : 0;
    total += weights[i];
  }
  u64 pick = random % total;
  for (int i = 0; i < n; ++i) {
    if (pick < weights[i]) return i;
    pick -= weights[i];
  }
  return 0;
}
