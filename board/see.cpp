// Static exchange: does a move keep at least a given balance on its destination square?
#include "board/move_tools.h"

namespace {

constexpr int SeePawn = 90;
constexpr int SeeMinor = 325;
constexpr int SeeRook = 510;
constexpr int SeeQueen = 975;
constexpr int SeeKing = 30000;
// A balance beyond this means a king was taken: the exchange cannot go on.
constexpr int KingLostMargin = 15000;

constexpr int seeValue[PieceCodeCount] = {0,       0,       SeePawn,  SeePawn,  SeeMinor, SeeMinor,
                                          SeeMinor, SeeMinor, SeeMinor, SeeMinor, SeeRook,  SeeRook,
                                          SeeQueen, SeeQueen, SeeKing,  SeeKing};

// Takes the least valuable of Side's attackers off the square set and the occupancy, lets
// the slider behind it join, and returns its value; 0 when the side has no attacker left.
template <Color Side>
int takeLeastValuable(const EngineContext& c, Square to, Bitboard& attackers, Bitboard& occ) {
  using S = SideOf<Side>;
  const Bitboard mine = attackers & c.pieces[Side];
  if (!mine) return 0;
  // Cheapest first; both bishop codes are worth the same.
  const Bitboard byValue[6] = {c.pieces[S::Pawn], c.pieces[S::Knight], bishopsOf<Side>(c),
                               c.pieces[S::Rook], c.pieces[S::Queen], c.pieces[S::King]};
  for (const Bitboard kind : byValue) {
    const Bitboard b = mine & kind;
    if (!b) continue;
    const Square s = lowestSquare(b);
    attackers ^= squareBit(s);
    occ ^= squareBit(s);
    const int code = c.board[s];
    // Removing a man from a line lets the next slider on it reach the square; a knight is on
    // no line, and once a king has taken the exchange ends.
    if (isPawnCode(code) || isDiagonalSliderCode(code))
      attackers |= bishopAttacks(c, to, occ) & occ &
                   (diagonalSlidersOf<White>(c) | diagonalSlidersOf<Black>(c));
    if (code == S::Rook || code == S::Queen)
      attackers |= rookAttacks(c, to, occ) & occ &
                   (straightSlidersOf<White>(c) | straightSlidersOf<Black>(c));
    return seeValue[code];
  }
  return 0;
}

}  // namespace

template <Color Us> bool seeAtLeast(Move move, int threshold) {
  using S = SideOf<Us>;
  constexpr Color Them = S::Them;
  const EngineContext& c = ctx();
  const PlyState& st = *c.state;
  const Square from = moveFrom(move), to = moveTo(move);
  const int mover = c.board[from];
  const int mv = seeValue[mover];
  const int cv = seeValue[c.board[to]];

  // Step 1. Winning enough at once, or a king move (the generators keep kings safe).
  if (cv - mv >= threshold || isKingCode(mover)) return true;

  // Step 2. Moves whose exchange does not matter.
  const Bitboard fromBit = squareBit(from);
  if (enemyKingBlockers<Us>(st) & fromBit) return true;
  // A hanging pawn or minor is lost where it stands, so it may go anywhere.
  if (mv <= SeeMinor && (st.secondThreats & fromBit)) return true;
  if (moveKind(move) == KindEnPassant) return true;
  if (!(attackedBy<Them>(st) & squareBit(to))) return true;

  // Step 3. Quick answers from the cheapest defenders.
  const int d = mv - cv;
  const Bitboard theirPawns = c.pawnAttacks[Us][to] & c.pieces[int(WhitePawn) | Them];
  if (theirPawns && d + threshold > SeePawn) return false;
  if ((c.pawnAttacks[Them][to] & c.pieces[S::Pawn] & ~fromBit) && d + threshold + SeePawn <= 0)
    return true;
  const Bitboard theirKnights = c.knightAttacks[to] & c.pieces[int(WhiteKnight) | Them];
  if ((theirPawns || theirKnights) && d > SeeMinor - threshold) return false;
  Bitboard occ = occupancy(c) ^ fromBit;
  if ((bishopAttacks(c, to, occ) & diagonalSlidersOf<Them>(c)) && d > SeeMinor - threshold)
    return false;

  // Step 4. Swap off, each side taking with its least valuable man.
  Bitboard attackers = (attackersOf<White>(c, to, occ) | attackersOf<Black>(c, to, occ)) & occ;
  int f = cv;
  int e = mv;
  for (;;) {
    const int dv = takeLeastValuable<Them>(c, to, attackers, occ);
    if (!dv) return true;
    if (f - e < -KingLostMargin) return false;
    f = f - e + dv;
    if (f < threshold) return false;
    const int ov = takeLeastValuable<Us>(c, to, attackers, occ);
    if (!ov) return false;
    if (f > KingLostMargin || f - ov >= threshold) return true;
    e = ov;
  }
}

template bool seeAtLeast<White>(Move, int);
template bool seeAtLeast<Black>(Move, int);
