// King and pawn against king: the bitbase of White's wins, found by repeated passes to a fixed point.
#include <cstring>

#include "eval/eval_bits.h"
#include "eval/evaluation.h"

namespace {

constexpr int StmWhite = 0, StmBlack = 1;

// The squares next to any member of b: for a king set, the squares from which one king step
// reaches b.
constexpr Bitboard spread(Bitboard b) {
  const Bitboard sideways = ((b << 1) & ~FileABits) | ((b >> 1) & ~FileHBits);
  const Bitboard row = b | sideways;
  return sideways | (row << 8) | (row >> 8);
}
static_assert(spread(squareBit(0)) == 0x302ull);
static_assert(spread(squareBit(63)) == 0x40c0000000000000ull);

// Each word holds one (side to move, pawn, white king) with the black king as bit: win is every
// entry found won for White (the context's bitbase itself), draw every entry found drawn; the
// rest is unknown.
using KpkWords = Bitboard[2][64][64];
struct KpkBuild {
  KpkWords& win;
  KpkWords draw;
};

// Entries decided before any move is looked at: no pawn on ranks 2-7, men sharing a square,
// and a pawn attacking the black king (illegal with White to move; a free capture with Black
// to move unless the white king guards the pawn).
void markFixedDraws(const EngineContext& c, KpkBuild& t) {
  for (Square p = 0; p < 64; ++p) {
    for (Square wk = 0; wk < 64; ++wk) {
      if (rankOf(p) == 0 || rankOf(p) == 7 || wk == p) {
        t.draw[StmWhite][p][wk] = t.draw[StmBlack][p][wk] = AllSquares;
        continue;
      }
      const Bitboard shared = squareBit(p) | squareBit(wk);
      const Bitboard checks = c.pawnAttacks[White][p];
      const bool guarded = c.kingAttacks[wk] & squareBit(p);
      t.draw[StmWhite][p][wk] = shared | checks;
      t.draw[StmBlack][p][wk] = shared | (guarded ? 0 : checks);
    }
  }
}

// Black to move: a drawn reply draws, an unknown reply keeps it open, a position with replies
// that all lose is won, and one without a reply (stalemate) is drawn.
bool passBlackToMove(const EngineContext& c, KpkBuild& t, Square p, Square wk) {
  Bitboard& win = t.win[StmBlack][p][wk];
  Bitboard& draw = t.draw[StmBlack][p][wk];
  const Bitboard unknown = ~(win | draw);
  if (!unknown) return false;
  const Bitboard safe = ~(c.pawnAttacks[White][p] | c.kingAttacks[wk]);
  const Bitboard targetWin = t.win[StmWhite][p][wk], targetDraw = t.draw[StmWhite][p][wk];
  const Bitboard noMove = ~spread(safe);
  const Bitboard reachesDraw = spread(safe & targetDraw);
  const Bitboard reachesUnknown = spread(safe & ~(targetWin | targetDraw));
  const Bitboard newDraw = unknown & (noMove | reachesDraw);
  const Bitboard newWin = unknown & ~noMove & ~reachesDraw & ~reachesUnknown;
  draw |= newDraw;
  win |= newWin;
  return newDraw | newWin;
}

// White to move: a king step or pawn move to a win wins; with no win and no unknown reply
// left the entry is drawn.
bool passWhiteToMove(const EngineContext& c, KpkBuild& t, Square p, Square wk) {
  Bitboard& win = t.win[StmWhite][p][wk];
  Bitboard& draw = t.draw[StmWhite][p][wk];
  const Bitboard unknown = ~(win | draw);
  if (!unknown) return false;
  Bitboard wins = 0, open = 0;

  // King steps, never onto the pawn nor next to the black king.
  for (Bitboard steps = c.kingAttacks[wk] & ~squareBit(p); steps;) {
    const Square to = popLow(steps);
    const Bitboard allowed = ~c.kingAttacks[to];
    const Bitboard targetWin = t.win[StmBlack][p][to], targetDraw = t.draw[StmBlack][p][to];
    wins |= targetWin & allowed;
    open |= ~(targetWin | targetDraw) & allowed;
  }

  // Pawn moves, only while no king stands on the square in front.
  const Square front = p + 8;
  if (front != wk) {
    const Bitboard frontFree = ~squareBit(front);
    if (rankOf(p) < 6) {
      const Bitboard targetWin = t.win[StmBlack][front][wk], targetDraw = t.draw[StmBlack][front][wk];
      wins |= targetWin & frontFree;
      open |= ~(targetWin | targetDraw) & frontFree;
      const Square jump = p + 16;
      if (rankOf(p) == 1 && jump != wk) {
        const Bitboard pathFree = frontFree & ~squareBit(jump);
        const Bitboard jumpWin = t.win[StmBlack][jump][wk], jumpDraw = t.draw[StmBlack][jump][wk];
        wins |= jumpWin & pathFree;
        open |= ~(jumpWin | jumpDraw) & pathFree;
      }
    } else {
      // The new queen survives unless the black king stands next to it unguarded.
      const bool guarded = c.kingAttacks[wk] & squareBit(front);
      wins |= frontFree & (guarded ? AllSquares : ~c.kingAttacks[front]);
    }
  }

  const Bitboard newWin = unknown & wins;
  const Bitboard newDraw = unknown & ~wins & ~open;
  win |= newWin;
  draw |= newDraw;
  return newWin | newDraw;
}

}  // namespace

void buildKpkBitbase(const EngineContext& c, KpkBitbase& win) {
  // The draw words (64 KB) are needed only while building.
  KpkBuild t{win, {}};
  std::memset(win, 0, sizeof win);
  markFixedDraws(c, t);

  // A pass decides what the entries decided so far allow; the fixed point does not depend on
  // the order in which a pass visits the entries.
  for (bool changed = true; changed;) {
    changed = false;
    for (Square p = 8; p < 56; ++p) {
      for (Square wk = 0; wk < 64; ++wk) {
        if (wk == p) continue;
        changed |= passBlackToMove(c, t, p, wk);
        changed |= passWhiteToMove(c, t, p, wk);
      }
    }
  }
}
