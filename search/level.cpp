// Strength levels: what a level in Elo lets the search do, and the choice of the move it plays.
#include "search/search.h"

#include <algorithm>
#include <cmath>

namespace {

// One fitted point: at this Elo the search stops deepening after `nodes` nodes, and the move
// played is drawn among the root lines within `margin` (internal units, 2/3 of a centipawn)
// of the best. Between points the node budget is interpolated on a log scale and the margin
// linearly; outside them the end points hold.
//
// Fitted against Debian's stockfish at UCI_LimitStrength true and the same UCI_Elo, with the
// matches of tools/level-match.sh at its 10+0.1 (GAMES=12 to 20, CORES=12-14), each point
// moved towards an even score between rounds (nodes/margin: Vorn's score, games):
//   1400: 100/120 41.7% (12), 150/110 34.4% (16), 400/90 52.5% (20)
//   1800: 5000/40 37.5% (12), 8000/30 62.5% (16), 6500/35 60.0% (20)
//   2200: 150000/0 45.8% (12), 200000/0 59.4% (16)
//   2600: full strength 20.8% (12): the top point is the engine unlimited, and still below it.
// The 100-game matches of `GAMES=100 tools/level-match.sh` that check the result are in the README.
struct LevelPoint {
  int elo;
  double nodes;
  int margin;
};
constexpr LevelPoint LevelPoints[] = {
    {1400, 400, 90},
    {1800, 5500, 38},
    {2200, 170000, 0},
    {2400, 1e12, 0},  // no budget: the clock alone, the full engine (2600 scored 27.5% at full strength)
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
