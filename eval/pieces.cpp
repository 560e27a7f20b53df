// Piece activity, lines to the enemy king, king safety, passed pawns and threats.
#include "eval/pieces.h"

#include <algorithm>
#include <array>

#include "board/position.h"
#include "eval/eval_bits.h"

namespace {

// A slider whose line to the enemy king is screened by two or more enemy men of these kinds.
constexpr PackedScore QueenScreened = makeScore(4, 8);
constexpr PackedScore RookScreened = makeScore(-4, 11);
constexpr PackedScore BishopScreened = makeScore(11, -3);
// One man alone on the line: a discovered attack of ours, or an enemy man pinned.
constexpr PackedScore DiscoveryByPawn = makeScore(8, 9);
constexpr PackedScore DiscoveryByPiece = makeScore(48, 27);
constexpr PackedScore PinnedPiece = makeScore(21, 39);
constexpr PackedScore PinnedKnightOnDiagonal = makeScore(6, 80);
constexpr PackedScore PinnedHeavyPiece = makeScore(45, 29);

// The weights go through attacker() into a counter that evaluateKingAttack splits into a number of
// attackers in the low bits and a summed weight above them. Elsewhere a plain + 1 raises the
// number without adding weight.
constexpr int QueenAttackWeight = 45;
constexpr int RookAttackWeight = 22;
constexpr int BishopAttackWeight = 14;
constexpr int KnightAttackWeight = 17;

constexpr PackedScore HeavyReachesPawn = makeScore(-1, 5);
constexpr PackedScore HeavyReachesMinor = makeScore(11, 29);
constexpr PackedScore MinorReachesPawn = makeScore(0, 5);
constexpr PackedScore MinorReachesMinor = makeScore(23, 32);
constexpr PackedScore QueenGuardsKing = makeScore(4, 0);
constexpr PackedScore BishopGuardsKing = makeScore(0, 1);
constexpr PackedScore KnightGuardsKing = makeScore(2, 0);

constexpr PackedScore RookHalfOpenFile = makeScore(8, 0);
constexpr PackedScore RookHitsLonePawn = makeScore(2, 0);
constexpr PackedScore RookOpenFile = makeScore(19, 8);
constexpr PackedScore RookFileToEnd = makeScore(-1, 2);
constexpr PackedScore RookHitsDefendedMinor = makeScore(-1, -1);
constexpr PackedScore RookPinsMinorToKing = makeScore(19, -6);
constexpr PackedScore RookHitsMinor = makeScore(14, -1);
constexpr PackedScore RookOnSeventh = makeScore(-5, 0);
constexpr PackedScore RookOnSeventhKingBack = makeScore(-11, 8);
constexpr PackedScore RookOnSeventhDoubled = makeScore(-7, 31);

constexpr PackedScore BishopPawnOnColour = makeScore(0, 3);

// Indexed by colour. White's mask holds files B to G on ranks 5 and 6 and files C to F on rank 4;
// Black's is the same shape mirrored onto ranks 4, 3 and 5.
constexpr Bitboard OutpostSquares[2] = {0x7e7e3c000000ull, 0x3c7e7e0000ull};
constexpr PackedScore OutpostNearPawn = makeScore(47, 13);
constexpr PackedScore OutpostDefended = makeScore(34, 7);
constexpr PackedScore OutpostNearBishop = makeScore(1, 5);
constexpr PackedScore OutpostUndefended = makeScore(11, 7);

constexpr PackedScore BlockedPawn = makeScore(0, 9);

// A lone rook in front of its pawn on the seventh only gets in the way.
constexpr PackedScore RookBlocksSeventhPawn = makeScore(0, 13);

constexpr PackedScore OneThreat = makeScore(19, 11);
// The value for two threatened men together, not for the second one alone; threatPenalty builds
// larger counts from it.
constexpr PackedScore TwoThreats = makeScore(79, 34);

constexpr int UndefendedZoneSquare = 48;
constexpr int NoFlightSquare = 64;
// Indexed by the attacker count; larger counts use the last entry.
constexpr int KingDangerMultiplier[16] = {0, 1, 4, 9, 16, 25, 36, 49, 64, 64, 64, 64, 64, 64, 64, 64};

enum SliderKind { QueenSlider, RookSlider, BishopSlider };

template <Color C> Bitboard& attackedBy(PlyState& st) { return C == White ? st.attackedByWhite : st.attackedByBlack; }
// Men alone between a slider of C and the other king.
template <Color C> Bitboard& blockersAgainst(PlyState& st) {
  return C == White ? st.blackKingBlockers : st.whiteKingBlockers;
}
template <Color C> Square kingOf(const EvalFrame& f) { return C == White ? f.whiteKing : f.blackKing; }
template <Color C> Bitboard zoneOf(const EvalFrame& f) { return C == White ? f.whiteKingZone : f.blackKingZone; }
template <Color C> Bitboard areaOf(const EvalFrame& f) { return C == White ? f.whiteMobilityArea : f.blackMobilityArea; }
template <Color C> u32& counterOf(EvalFrame& f) { return C == White ? f.whiteAttack : f.blackAttack; }

template <Color Us> const Bitboard* fileAhead(const EngineContext& c) { return Us == White ? c.fileUp : c.fileDown; }
template <Color Us> const Bitboard* fileBehind(const EngineContext& c) { return Us == White ? c.fileDown : c.fileUp; }
template <Color Us> const Bitboard* adjacentAhead(const EngineContext& c) {
  return Us == White ? c.adjacentUp : c.adjacentDown;
}
template <Color Us> const Bitboard* ranksAhead(const EngineContext& c) { return Us == White ? c.ranksAbove : c.ranksBelow; }

// The men of one side by kind.
struct Men {
  Bitboard pawns, knights, bishops, rooks, queens, king, all;
};
// The colour is added to White's piece code to reach the same kind of either side. The values fill
// Men by position, so their order must follow the order of its fields.
template <Color C> Men menOf(const EngineContext& c) {
  return {c.pieces[int(WhitePawn) + C],
          c.pieces[int(WhiteKnight) + C],
          c.pieces[int(WhiteLightBishop) + C] | c.pieces[int(WhiteDarkBishop) + C],
          c.pieces[int(WhiteRook) + C],
          c.pieces[int(WhiteQueen) + C],
          c.pieces[int(WhiteKing) + C],
          c.pieces[C]};
}

// A slider of Us on `from` whose empty-board rays of its kind hold the enemy king.
template <Color Us, SliderKind Kind>
PackedScore lineToKing(EngineContext& c, EvalFrame& f, const Men& their, Square from, Bitboard attacks) {
  // The result is from Us's view. The function also writes the blocker set and the attack counter
  // directly, so it must be called once for each slider.
  constexpr Color Them = Color(Us ^ 1);
  PlyState& st = *c.state;
  const Bitboard screen = c.between[from][kingOf<Them>(f)] & f.occupied;
  if (!screen) return 0;

  if (moreThanOne(screen)) {
    // The mask holds enemy pieces only, so a single pawn or man of Us in the screen cancels the
    // term. A rook facing a knight and a queen scores RookScreened; a rook facing a knight and a
    // pawn scores nothing.
    const Bitboard allowed = Kind == QueenSlider  ? their.knights | their.bishops
                             : Kind == RookSlider ? their.knights | their.bishops | their.queens
                                                  : their.queens | their.knights | their.rooks;
    if (screen & ~allowed) return 0;
    return Kind == QueenSlider ? QueenScreened : Kind == RookSlider ? RookScreened : BishopScreened;
  }

  // Recorded for a man of either colour, and before the returns below, so that even a pawn which
  // earns no score here is in the set. evaluateThreats later keeps only the king's own men as
  // pinned.
  blockersAgainst<Us>(st) |= screen;
  const int code = c.board[lowBit(screen)];
  // A slider that already hits the zone is counted as an attacker by evaluatePieces. The extra
  // counts below are given only when it does not, so one slider is not counted for both reasons.
  const bool zoneHit = attacks & zoneOf<Them>(f);
  if (colorOf(code) == Us) {
    // Our pawn earns the bonus only if the square in front of it is empty, so that it can be
    // pushed.
    if (isPawnCode(code)) return (pushUp<Us>(screen) & f.occupied) ? 0 : DiscoveryByPawn;
    if (!zoneHit) counterOf<Us>(f) += 1;
    return DiscoveryByPiece;
  }
  if (isPawnCode(code)) return 0;

  PackedScore pinScore = 0;
  if constexpr (Kind == QueenSlider) {
    // A pinned man that moves along the pin line could take the queen: no gain then.
    const bool movesAlongLine = (isBishopCode(code) && (c.bishopRays[from] & screen)) ||
                                ((code >> 1) == (WhiteRook >> 1) && (c.rookRays[from] & screen)) ||
                                (code >> 1) == (WhiteQueen >> 1);
    // Shifting the code right by one drops the colour, so the tests above match either side's
    // piece. A rook pinned on a diagonal or a bishop pinned on a file scores; a bishop on the
    // diagonal does not.
    if (!movesAlongLine) pinScore = PinnedPiece;
  } else if constexpr (Kind == RookSlider) {
    // An enemy rook leaves the score at 0, since it can move along the same line. A queen returns
    // at once and never reaches the attacker count below.
    if (isMinorCode(code)) pinScore = PinnedPiece;
    else if ((code >> 1) == (WhiteQueen >> 1)) return PinnedHeavyPiece;
  } else {
    // A bishop falls through both tests with 0 because it shares the diagonal. What remains is a
    // rook or a queen.
    if ((code >> 1) == (WhiteKnight >> 1)) pinScore = PinnedKnightOnDiagonal;
    else if (!isBishopCode(code)) return PinnedHeavyPiece;
  }
  // The pin counts as one more attacker only if it scored, no enemy pawn guards the pinned man and
  // the slider does not hit the zone by itself.
  if (pinScore && !((Us == White ? st.blackPawnAttacks : st.whitePawnAttacks) & screen) && !zoneHit)
    counterOf<Us>(f) += 1;
  return pinScore;
}

}  // namespace

// Must run before the other stages: it assigns the sets and counters that they extend with |= and
// +=, so anything left from another position is dropped here. The result is from White's view.
template <bool HasPopcnt> PackedScore evaluateSetup(EngineContext& c, EvalFrame& f) {
  PlyState& st = *c.state;
  const Bitboard whitePawns = c.pieces[WhitePawn], blackPawns = c.pieces[BlackPawn];
  f.whiteKing = lowBit(c.pieces[WhiteKing]);
  f.blackKing = lowBit(c.pieces[BlackKing]);
  f.occupied = c.pieces[White] | c.pieces[Black];

  const Bitboard whiteAttacks = pawnAttackSpan<White>(whitePawns);
  const Bitboard blackAttacks = pawnAttackSpan<Black>(blackPawns);
  st.whitePawnAttacks = st.attackedByWhite = whiteAttacks;
  st.blackPawnAttacks = st.attackedByBlack = blackAttacks;
  // Men other than pawns that stand on a square attacked by an enemy pawn. Both colours share the
  // one set, so readers mask it with the side they want.
  st.pawnThreatened = (c.pieces[White] & ~whitePawns & blackAttacks) | (c.pieces[Black] & ~blackPawns & whiteAttacks);
  st.passedPawns = 0;
  st.blackKingBlockers = st.whiteKingBlockers = 0;

  // A square the king's own pawns guard is no target, unless the enemy pawns contest it.
  f.whiteKingZone = (c.kingAttacks[f.whiteKing] | squareBit(f.whiteKing)) & ~(whiteAttacks & ~blackAttacks);
  f.blackKingZone = (c.kingAttacks[f.blackKing] | squareBit(f.blackKing)) & ~(blackAttacks & ~whiteAttacks);
  // Squares hit by enemy pawns, our own pawns and our king do not count as mobility, while squares
  // held by our other pieces do. The enemy king and queen are added last, so they count even where
  // a pawn guards them.
  f.whiteMobilityArea =
      ~(blackAttacks | whitePawns | squareBit(f.whiteKing)) | squareBit(f.blackKing) | c.pieces[BlackQueen];
  f.blackMobilityArea =
      ~(whiteAttacks | blackPawns | squareBit(f.blackKing)) | squareBit(f.whiteKing) | c.pieces[WhiteQueen];
  // Pawns touching the zone start the counter at one attacker without weight, however many of them
  // there are.
  f.whiteAttack = (whiteAttacks & f.blackKingZone) ? 1 : 0;
  f.blackAttack = (blackAttacks & f.whiteKingZone) ? 1 : 0;

  // Shifting the occupied squares back by one rank leaves a bit on each pawn whose next square is
  // taken. With three blocked White pawns and one Black, blocked is 2 and the term is -2 times (0,
  // 9), or (0, -18).
  const int blocked = bitCount<HasPopcnt>(whitePawns & (f.occupied >> 8)) -
                      bitCount<HasPopcnt>(blackPawns & (f.occupied << 8));
  return -BlockedPawn * blocked;
}

// Reads the zones, areas and pawn attacks from evaluateSetup, but no attack set of the other
// side's pieces. The two colours can therefore be run in either order.
template <Color Us, bool HasPopcnt> PackedScore evaluatePieces(EngineContext& c, EvalFrame& f) {
  constexpr Color Them = Color(Us ^ 1);
  PlyState& st = *c.state;
  const Men own = menOf<Us>(c), their = menOf<Them>(c);
  const Bitboard occ = f.occupied;
  const Square theirKing = kingOf<Them>(f);
  const Bitboard theirZone = zoneOf<Them>(f), ownZone = zoneOf<Us>(f);
  const Bitboard theirPawnAttacks = Us == White ? st.blackPawnAttacks : st.whitePawnAttacks;
  const Bitboard ownPawnAttacks = Us == White ? st.whitePawnAttacks : st.blackPawnAttacks;
  // Enemy men a piece may go for even where an enemy pawn guards them: the more valuable ones.
  const Bitboard queenArea = areaOf<Us>(f);
  // Each area widens the one before it. A rook may go for a rook that a pawn guards, and a minor
  // piece for any enemy piece, while a pawn guarded by another pawn stays outside all three.
  const Bitboard rookArea = queenArea | their.rooks;
  const Bitboard minorArea = rookArea | their.knights | their.bishops;
  // Gathered here and added to the record and the frame at the end: stores through them would
  // make the compiler reload the board's tables after each one.
  Bitboard attacked = 0, threatened = 0;
  u32 counter = 0;
  PackedScore s = 0;

  for (Bitboard b = own.queens; b;) {
    const Square q = popLow(b);
    const Bitboard a = queenAttacks(c, q, occ);
    attacked |= a;
    // The empty-board rays decide whether the king is on a line at all; only then is the cost of
    // looking at the men between them paid.
    if (c.queenRays[q] & squareBit(theirKing)) s += lineToKing<Us, QueenSlider>(c, f, their, q, a);
    if (a & theirZone) {
      counter += attacker(QueenAttackWeight);
      // Each zone square hit along a line that a bishop or rook of ours shares with the queen.
      const Bitboard battery = (own.bishops & c.bishopRays[q]) | (own.rooks & c.rookRays[q]);
      // The partner must be in the queen's own attacks, so nothing stands between the two. Each
      // zone square on their common line then adds one to the number of attackers but nothing to
      // the weight.
      if (a & battery)
        for (Bitboard z = a & theirZone; z;)
          if (a & c.line[q][popLow(z)] & battery) counter += 1;
    }
    const Bitboard m = a & queenArea;
    // The mobility tables are indexed by the number of reachable squares inside the area, not by
    // all attacked squares.
    s += c.mobilityQueen[bitCount<HasPopcnt>(m)];
    // This and the next bonus are given once, however many targets there are. Since m leaves out
    // squares that enemy pawns attack, the targets here have no pawn guarding them.
    if (m & their.pawns) s += HeavyReachesPawn;
    if (m & (their.knights | their.bishops)) s += HeavyReachesMinor;
    if (a & ownZone) s += QueenGuardsKing;
  }

  const Bitboard heavies = own.rooks | own.queens;
  for (Bitboard b = own.rooks; b;) {
    const Square r = popLow(b);
    const Bitboard a = rookAttacks(c, r, occ);
    attacked |= a;
    if (c.rookRays[r] & squareBit(theirKing)) s += lineToKing<Us, RookSlider>(c, f, their, r, a);
    if (a & theirZone) {
      counter += attacker(RookAttackWeight);
      // The rook is itself in heavies, but its attacks never contain its own square, so only
      // another rook or a queen can match.
      if (a & heavies)
        for (Bitboard z = a & theirZone; z;)
          if (a & c.line[r][popLow(z)] & heavies) counter += 1;
    }
    const Bitboard m = a & rookArea;
    s += c.mobilityRook[bitCount<HasPopcnt>(m)];
    if (m & their.pawns) s += HeavyReachesPawn;
    if (m & (their.knights | their.bishops)) s += HeavyReachesMinor;
    // A queen hit by a rook counts as threatened even when she is defended, unlike the hanging men
    // found in evaluateThreats.
    threatened |= a & their.queens;

    const Bitboard ahead = fileAhead<Us>(c)[r];
    // Only own pawns in front of the rook close the file; a pawn behind it does not matter.
    if (!(ahead & own.pawns)) {
      PackedScore e = 0;
      if (ahead & their.pawns) {
        s += RookHalfOpenFile;
        // The rook's attacks stop at the first man on the file, so hit holds one pawn at most and
        // lowBit names it.
        const Bitboard hit = a & ahead & their.pawns;
        if (hit && !(adjacentAhead<Us>(c)[lowBit(hit)] & their.pawns)) e = RookHitsLonePawn;
      } else {
        s += RookOpenFile;
        e = RookFileToEnd;
        // If the rook does not reach the last rank, the bonus for that is replaced: by 0 when the
        // first man ahead is no enemy minor piece, and otherwise according to whether a pawn
        // guards that piece or the king stands further along the file.
        if (!(a & relativeRankBits<Us>(7))) {
          const Bitboard hit = a & ahead & (their.knights | their.bishops);
          if (!hit)
            e = 0;
          else if (hit & theirPawnAttacks)
            e = RookHitsDefendedMinor;
          else
            e = (ahead & their.king) ? RookPinsMinorToKing : RookHitsMinor;
        }
      }
      // The extra part, not the file bonus, is doubled when a rook or queen backs this rook
      // directly from behind. An open file reached to its end then gives (19, 8) + 2 * (-1, 2) =
      // (17, 12).
      s += (a & fileBehind<Us>(c)[r] & heavies) ? 2 * e : e;
    }

    // Relative ranks count from 0, so 6 is the seventh rank. The term needs an enemy king or pawn
    // on the last two ranks.
    if (relativeRank<Us>(r) == 6 && ((their.king | their.pawns) & (relativeRankBits<Us>(6) | relativeRankBits<Us>(7)))) {
      s += (their.king & relativeRankBits<Us>(7)) ? RookOnSeventhKingBack : RookOnSeventh;
      // Added on top of the term above, for instance (-11, 8) + (-7, 31) = (-18, 39). Two rooks
      // side by side on the rank each collect it.
      if (a & heavies & relativeRankBits<Us>(6)) s += RookOnSeventhDoubled;
    }
  }

  for (Bitboard b = own.bishops; b;) {
    const Square sq = popLow(b);
    const Bitboard a = bishopAttacks(c, sq, occ);
    attacked |= a;
    if (c.bishopRays[sq] & squareBit(theirKing)) s += lineToKing<Us, BishopSlider>(c, f, their, sq, a);
    if (a & theirZone) counter += attacker(BishopAttackWeight);
    const Bitboard m = a & minorArea;
    s += c.mobilityBishop[bitCount<HasPopcnt>(m)];
    if (m & their.pawns) s += MinorReachesPawn;
    // Only knights count here, and only bishops in the knight loop: each minor piece is rewarded
    // for reaching the other kind.
    if (m & their.knights) s += MinorReachesMinor;
    if (a & ownZone) s += BishopGuardsKing;
    threatened |= a & (their.queens | their.rooks);
    // Own pawns on the bishop's colour in front of it; worse on its diagonals or in the centre.
    const Bitboard blocking =
        c.bishopShadow[Us][sq] & own.pawns & (isDarkSquare(sq) ? DarkSquareBits : ~DarkSquareBits);
    // A pawn on the bishop's rays or on files C to F is counted a second time, but never a third
    // if it is on both. Three blocking pawns, two of them such, give n = 5 and cost (0, 15).
    const int n = bitCount<HasPopcnt>(blocking) + bitCount<HasPopcnt>(blocking & (c.bishopRays[sq] | FilesCToF));
    s -= BishopPawnOnColour * n;
  }

  for (Bitboard b = own.knights; b;) {
    const Square n = popLow(b);
    const Bitboard a = c.knightAttacks[n];
    attacked |= a;
    if (a & theirZone) counter += attacker(KnightAttackWeight);
    const Bitboard m = a & minorArea;
    s += c.mobilityKnight[bitCount<HasPopcnt>(m)];
    if (m & their.pawns) s += MinorReachesPawn;
    if (m & their.bishops) s += MinorReachesMinor;
    if (a & ownZone) s += KnightGuardsKing;
    threatened |= a & (their.rooks | their.queens);
    // An outpost: no enemy pawn can ever chase the knight away.
    if ((OutpostSquares[Us] & squareBit(n)) && !(c.adjacentFiles[fileOf(n)] & ranksAhead<Us>(c)[rankOf(n)] & their.pawns)) {
      if (ownPawnAttacks & squareBit(n)) {
        // The two values are alternatives, while the bishop bonus below adds to either. A defended
        // knight reaching both a pawn and a bishop gets (47, 13) + (1, 5) = (48, 18).
        s += (m & their.pawns) ? OutpostNearPawn : OutpostDefended;
        if (m & their.bishops) s += OutpostNearBishop;
      } else {
        s += OutpostUndefended;
      }
    }
  }
  // Merged rather than assigned, because evaluateSetup has already put the pawn attacks in this
  // set. The full attacks go in, not just the squares of the mobility areas.
  attackedBy<Us>(st) |= attacked;
  st.pawnThreatened |= threatened;
  // lineToKing has added its own counts directly to the frame during the loops, so this must add
  // to the counter and not overwrite it.
  counterOf<Us>(f) += counter;
  return s;
}

// Needs evaluatePieces finished for both sides, as it compares their attack sets, and must come
// before addKingAttacks.
template <Color Us, bool HasPopcnt> PackedScore evaluateKingAttack(EngineContext& c, EvalFrame& f) {
  constexpr Color Them = Color(Us ^ 1);
  PlyState& st = *c.state;
  const PawnEntry& pawns = *f.pawnEntry;
  const u32 counter = counterOf<Us>(f);
  const int count = int(counter & AttackCountMask);
  const int danger = Us == White ? pawns.blackKingDanger : pawns.whiteKingDanger;
  const bool hasQueen = c.pieces[int(WhiteQueen) + Us] != 0;
  const Square theirKing = kingOf<Them>(f);

  int w = int(counter >> AttackWeightShift);
  if (count >= 2 && hasQueen) {
    // Neither attack set holds the kings' own attacks yet.
    const Bitboard ours = attackedBy<Us>(st), theirs = attackedBy<Them>(st);
    // Zone squares that we attack and that no enemy man but the king covers. With the king's
    // attacks already merged in, the squares next to it would look defended and the term would
    // vanish.
    w += danger + UndefendedZoneSquare * bitCount<HasPopcnt>(zoneOf<Them>(f) & ours & ~theirs);
    // True when we cover each neighbouring square not taken by the king's own men, and also when
    // those men fill all of them.
    if (!(c.kingAttacks[theirKing] & ~c.pieces[Them] & ~ours)) w += NoFlightSquare;
  }
  // A rook and a knight without a queen give w = 22 + 17 = 39 and count 2, so 39 * 4 >> 3 = 19.
  // With a danger of 10 that makes 29, halved below to 14. With no attackers only the danger from
  // the pawn entry remains.
  int k = danger + ((w * KingDangerMultiplier[std::min(count, 15)]) >> 3);
  if (!hasQueen) k /= 2;
  return makeScore(k, 0);
}

// Belongs between the king attack, which needs the sets without the kings, and the passed pawn and
// threat stages, where a king's cover counts as defence.
void addKingAttacks(EngineContext& c, const EvalFrame& f) {
  PlyState& st = *c.state;
  st.attackedByWhite |= c.kingAttacks[f.whiteKing];
  st.attackedByBlack |= c.kingAttacks[f.blackKing];
}

template <Color Us, bool HasPopcnt> PackedScore evaluatePassedPawns(EngineContext& c, EvalFrame& f) {
  constexpr Color Them = Color(Us ^ 1);
  PlyState& st = *c.state;
  const Men own = menOf<Us>(c), their = menOf<Them>(c);
  const Bitboard ownAttacked = attackedBy<Us>(st), theirAttacked = attackedBy<Them>(st);
  const Bitboard ownHeavies = own.rooks | own.queens, theirHeavies = their.rooks | their.queens;
  PackedScore s = 0;

  // One bit stands for each file with a passed pawn, and each round clears the lowest one.
  for (u32 files = Us == White ? f.pawnEntry->passedFilesWhite : f.pawnEntry->passedFilesBlack; files;
       files &= files - 1) {
    const Bitboard onFile = own.pawns & fileBits(__builtin_ctz(files));
    if (!onFile) continue;  // only after a pawn-key collision
    const Square p = frontmost<Us>(onFile);
    // Recorded before the rank test, so the set also holds passed pawns that are too far back to
    // score.
    st.passedPawns |= squareBit(p);
    const int r = relativeRank<Us>(p);
    if (r < 3) continue;

    if (!(pushUp<Us>(squareBit(p)) & f.occupied)) s += c.passedFreeStop[r];
    const Bitboard path = fileAhead<Us>(c)[p];
    // An enemy man anywhere on the way to promotion, not just on the next square, rules out the
    // terms inside.
    if (!(path & their.all)) {
      s += c.passedNoBlocker[r];
      bool ownBehind = false, enemyBehind = false;
      if (const Bitboard behind = fileBehind<Us>(c)[p] & f.occupied) {
        // Seen from behind the pawn, the frontmost man is the one nearest to it. Only that man can
        // support or attack along the file, so ownBehind and enemyBehind are never both true.
        const Bitboard nearest = squareBit(frontmost<Us>(behind));
        ownBehind = nearest & ownHeavies;
        enemyBehind = nearest & theirHeavies;
      }
      bool connected = false;
      for (Bitboard x = own.pawns & c.rankNeighbours[p]; x && !connected;) {
        const Square n = popLow(x);
        // The neighbour counts only if it is passed as well: no enemy pawn ahead of it on its own
        // file or the adjacent ones.
        connected = !((fileAhead<Us>(c)[n] | (c.adjacentFiles[fileOf(n)] & ranksAhead<Us>(c)[rankOf(n)])) & their.pawns);
      }
      if (connected) s += c.passedConnected[r];
      const Bitboard attackedPath = path & theirAttacked;
      if (enemyBehind || attackedPath) {
        // An enemy rook or queen behind the pawn will bear on the whole path as the pawn advances,
        // so all of it is treated as attacked.
        const Bitboard contested = enemyBehind ? path : attackedPath;
        // A contested path still scores with our own rook or queen behind, with a connected
        // neighbour if no enemy one is behind, or if we cover all contested squares and none of
        // our heavy pieces stands in the way.
        if (ownBehind || (!enemyBehind && connected) || (!(path & ownHeavies) && !(contested & ~ownAttacked)))
          s += c.passedDefendedPath[r];
      } else {
        s += c.passedSafePath[r];
      }
    }
    if (r == 6 && (path & own.rooks) && !(own.knights | own.bishops | own.queens) && !moreThanOne(own.rooks))
      s -= RookBlocksSeventhPawn;
  }
  return s;
}

namespace {
// One threatened man costs (19, 11), two cost (79, 34), and each further man adds the single value
// again, so three cost (98, 45).
constexpr PackedScore threatPenalty(int n) {
  return n == 0 ? 0 : n == 1 ? OneThreat : TwoThreats + (n - 2) * OneThreat;
}
// By the number of threatened men (at most 16 of a side), read without a branch.
constexpr auto ThreatPenalties = [] {
  std::array<PackedScore, 17> t{};
  for (int n = 0; n <= 16; ++n) t[n] = threatPenalty(n);
  return t;
}();
}  // namespace

template <bool HasPopcnt> PackedScore evaluateThreats(EngineContext& c, EvalFrame&) {
  PlyState& st = *c.state;
  const Bitboard white = c.pieces[White], black = c.pieces[Black];
  // Attacked by the other side and covered by no man of its own. The sets must include the kings'
  // attacks by now, or a man guarded by its king alone would count as hanging.
  const Bitboard hangingWhite = white & st.attackedByBlack & ~st.attackedByWhite;
  const Bitboard hangingBlack = black & st.attackedByWhite & ~st.attackedByBlack;
  PackedScore s = 0;
  st.pawnThreatened |= hangingWhite;
  // The hanging men were merged into the set first, so a man that is both hanging and attacked by
  // a lesser piece is counted once.
  s -= ThreatPenalties[bitCount<HasPopcnt>(st.pawnThreatened & white)];
  st.pawnThreatened |= hangingBlack;
  s += ThreatPenalties[bitCount<HasPopcnt>(st.pawnThreatened & black)];
  // Holds the hanging men only, without those merely attacked by a lesser piece.
  st.secondThreats = (hangingWhite | hangingBlack) & ~(c.pieces[WhiteKing] | c.pieces[BlackKing]);
  // The blocker sets also hold men of the attacking side, which could give a discovered attack.
  // Masking with the king's own colour leaves the pinned ones.
  st.pinned = (st.whiteKingBlockers & white) | (st.blackKingBlockers & black);
  return s;
}

// The template bodies are visible only here, so each combination that other sources call has to be
// instantiated. A new stage template needs its line in this list.
#define VORN_EVAL_STAGES(P)                                                        \
  template PackedScore evaluateSetup<P>(EngineContext&, EvalFrame&);               \
  template PackedScore evaluatePieces<White, P>(EngineContext&, EvalFrame&);       \
  template PackedScore evaluatePieces<Black, P>(EngineContext&, EvalFrame&);       \
  template PackedScore evaluateKingAttack<White, P>(EngineContext&, EvalFrame&);   \
  template PackedScore evaluateKingAttack<Black, P>(EngineContext&, EvalFrame&);   \
  template PackedScore evaluatePassedPawns<White, P>(EngineContext&, EvalFrame&);  \
  template PackedScore evaluatePassedPawns<Black, P>(EngineContext&, EvalFrame&);  \
  template PackedScore evaluateThreats<P>(EngineContext&, EvalFrame&);
VORN_EVAL_STAGES(true)
VORN_EVAL_STAGES(false)
