// Pawn structure, king shelter and pawn storms: everything that depends only on pawns and kings.
#include "eval/pawns.h"

#include <algorithm>

#include "core/engine_context.h"
#include "eval/eval_bits.h"

namespace {

constexpr int OpenFileDanger = 22;  // an examined file with no pawn at all

// Pairs are written from the view of the side that owns the pawn; Black's total is subtracted
// later. They can add up on one pawn: an isolated pawn on an open file also counts as backward, so
// it gets (-6, -6) and (-17, -10), together (-23, -16).
constexpr PackedScore DoubledClosed = makeScore(-1, 0);
constexpr PackedScore DoubledOpen = makeScore(-3, 0);
constexpr PackedScore IsolatedClosed = makeScore(-8, -2);
constexpr PackedScore IsolatedRammed = makeScore(0, -2);
constexpr PackedScore IsolatedOpen = makeScore(-6, -6);
constexpr PackedScore DoubledIsolatedClosed = makeScore(-7, -9);
constexpr PackedScore DoubledIsolatedOpen = makeScore(1, -10);
constexpr PackedScore BackwardClosed = makeScore(-4, -1);
constexpr PackedScore BackwardOpen = makeScore(-17, -10);
constexpr PackedScore WeakBlocked = makeScore(-4, -5);
constexpr PackedScore WeakBlockedBackward[3] = {makeScore(6, -3), makeScore(1, -4), makeScore(-4, -5)};
constexpr PackedScore LoneSupporterBlocked = makeScore(-9, 1);

// The caller asks only from relative rank 3 on, where the pair is (9, 4). On rank 2 the formula
// would already turn into a penalty, (-2, -5).
constexpr PackedScore phalanx(int rank) { return makeScore(11 * rank - 24, 9 * rank - 23); }
static_assert(phalanx(4) == makeScore(20, 13));

template <Color Us> const Bitboard* fileAhead(const EngineContext& c) { return Us == White ? c.fileUp : c.fileDown; }
template <Color Us> const Bitboard* fileBehind(const EngineContext& c) { return Us == White ? c.fileDown : c.fileUp; }
template <Color Us> const Bitboard* adjacentBehind(const EngineContext& c) {
  return Us == White ? c.adjacentDown : c.adjacentUp;
}
// Indexed by the board rank that rankOf gives, not by a square or a relative rank, unlike the
// square-indexed tables above.
template <Color Us> const Bitboard* ranksAhead(const EngineContext& c) { return Us == White ? c.ranksAbove : c.ranksBelow; }

// The most advanced member of b; of two on that rank, the one on the higher file.
template <Color Us> Square frontmostHighFile(Bitboard b) {
  if constexpr (Us == White) return highBit(b);
  // lowBit finds Black's most advanced rank but the lowest file on it, so the rank is isolated and
  // searched again from the top. With pawns on squares 17 and 21, lowBit gives 17 and the result
  // is 21.
  return highBit(b & rankBits(rankOf(lowBit(b))));
}

// Shelter and storm danger around the king of Us (larger is worse).
template <Color Us>
int kingDanger(const EngineContext& c, Bitboard own, Bitboard their, Square ownKing, Square theirKing,
               Bitboard theirPawnAttacks) {
  constexpr Color Them = Color(Us ^ 1);
  constexpr int Up = Us == White ? 8 : -8;
  const Bitboard allPawns = own | their;
  const int kingFile = fileOf(ownKing);
  // Three files from the edge side of the king towards the centre.
  const int firstFile = kingFile <= 1 ? 0 : kingFile <= 3 ? kingFile - 1 : kingFile <= 5 ? kingFile + 1 : 7;
  // Together with firstFile this keeps all three files on the board: a king on file 6 examines 7,
  // 6, 5 and a king on file 3 examines 2, 3, 4.
  const int step = kingFile <= 3 ? 1 : -1;
  // Pawns behind the king give no shelter, so the shield is sought from the king's own rank
  // forward.
  const Bitboard shelterRanks = ranksFrom<Us>(std::max(relativeRank<Us>(ownKing), 1));
  int danger = 0;

  for (int k = 0; k < 3; ++k) {
    const int file = firstFile + k * step;
    const Bitboard fileMask = fileBits(file);

    const Bitboard shield = own & fileMask & shelterRanks;
    // No pawn stands on relative rank 0, which leaves index 0 free to mean a file without a shield
    // pawn.
    danger += c.shelter[k][shield ? relativeRank<Us>(rearmost<Us>(shield)) : 0];

    if (const Bitboard stormers = their & fileMask) {
      // Rearmost from our side is the enemy pawn closest to our home rank, the most advanced
      // stormer of the file.
      const Square stormer = rearmost<Us>(stormers);
      const int l = 7 - relativeRank<Us>(stormer);  // 1 for a pawn still on its own second rank
      // The bounds protect the table indices below: l - 3 stays within 0 to 2 and l - 1 within 0
      // to 3. A stormer on our second rank has l = 6 and adds no storm term.
      if (l < 6 && l >= 1) {
        if (l >= 3) danger += c.stormNear[l - 3];
        // Our pawn that can meet the stormer with a lever.
        const Bitboard candidates = own & c.adjacentFiles[file] & ~ranksFrom<Us>(relativeRank<Us>(stormer));
        if (candidates) {
          const Square w = frontmostHighFile<Us>(candidates);
          // The square on the stormer's file that w attacks, where the two pawns would meet. With
          // White's w on g2 and a stormer on h5 it is h3.
          const Square contact = makeSquare(file, rankOf(w + Up));
          const int fileGap = fileOf(ownKing) - fileOf(w);
          // The lever counts if w is within one file of our king, has no own pawn behind it on its
          // file, and no pawn stands between its rank and the stormer. If two of our pawns cover
          // the contact square, an enemy pawn must attack it too.
          const bool counts =
              fileGap >= -1 && fileGap <= 1 &&
              (!moreThanOne(c.pawnAttacks[Them][contact] & own) || (theirPawnAttacks & squareBit(contact))) &&
              !(fileBehind<Us>(c)[w] & own) &&
              !(c.between[makeSquare(file, rankOf(w))][stormer] & allPawns);
          if (counts) {
            if (l >= 3) {
              danger += c.stormLever[l - 3];
              // The stormer moves against Up, so stormer - Up is its next square; the line after
              // asks whether any pawn stands on the rest of its way.
              if (theirPawnAttacks & squareBit(stormer - Up)) danger += c.stormSupported[l - 3];
              if (!(fileBehind<Us>(c)[stormer] & allPawns)) danger += c.stormOpen[l - 3];
            }
            const int enemyGap = fileOf(theirKing) - file;
            if ((enemyGap < -1 || enemyGap > 1) && l <= 4) danger += c.stormFar[l - 1];
          }
        }
      }
    }

    // Comes on top of the shelter value for a missing shield, which this file has already added.
    if (!(allPawns & fileMask)) danger += OpenFileDanger;
  }
  return danger;
}

// Structure of the pawns of Us, from Us's view, the kings left out; fills Us's passed files and
// draw factor.
template <Color Us, bool HasPopcnt>
PackedScore pawnStructure(const EngineContext& c, Bitboard own, Bitboard their, u8& passedFiles, u8& drawFactor) {
  constexpr Color Them = Color(Us ^ 1);
  const Bitboard allPawns = own | their;
  const Bitboard ownAttacks = pawnAttackSpan<Us>(own);
  const Bitboard theirAttacks = pawnAttackSpan<Them>(their);
  PackedScore s = 0;

  for (Bitboard b = own; b;) {
    const Square p = popLow(b);
    const int file = fileOf(p), rank = relativeRank<Us>(p);
    const Bitboard ahead = fileAhead<Us>(c)[p];
    const bool doubled = c.sameFile[p] & own;
    const bool isolated = !(c.adjacentFiles[file] & own);
    const bool closed = ahead & allPawns;
    // A rammed pawn is also closed, since the blocker is itself a pawn ahead; this is why the open
    // cases below do not test for it.
    const bool rammed = pushUp<Us>(squareBit(p)) & their;
    const bool defended = ownAttacks & squareBit(p);

    if (!isolated) {
      if (doubled) s += closed ? DoubledClosed : DoubledOpen;
      if (rank >= 3 && file >= 2 && file <= 5 && !rammed && (c.rankNeighbours[p] & own)) s += phalanx(rank);
    } else {
      s += closed ? (rammed ? IsolatedRammed : IsolatedClosed) : IsolatedOpen;
      if (doubled) s += closed ? DoubledIsolatedClosed : DoubledIsolatedOpen;
    }

    // Backward: no neighbour level with it or behind, and its advance is stopped before a
    // neighbour can cover it. With no covered square ahead at all it counts as backward.
    bool backward = false;
    if (!(adjacentBehind<Us>(c)[p] & own)) {
      // An isolated pawn has no neighbour anywhere, so it passes the outer test and is charged as
      // backward too. That also keeps it from the candidate bonus below.
      if (isolated) {
        backward = true;
      } else if (const Bitboard obstacles = ahead & (allPawns | theirAttacks)) {
        const Bitboard covered = ahead & ownAttacks;
        // The nearest obstacle must come strictly before the nearest covered square: obstacle on
        // rank 3 and cover from rank 4 is backward, both on rank 3 is not.
        backward = !covered || relativeRank<Us>(rearmost<Us>(obstacles)) < relativeRank<Us>(rearmost<Us>(covered));
      }
    }
    if (backward) {
      s += closed ? BackwardClosed : BackwardOpen;
    } else if (!closed) {
      const Bitboard sides = c.adjacentFiles[file];
      if (!(sides & their) || bitCount<HasPopcnt>(sides & own) >= bitCount<HasPopcnt>(sides & their))
        s += c.candidateBonus[rank];
    }

    if (!defended && rammed) {
      // Ranks 1, 2 and 3 or more select entries 0, 1 and 2. The last equals WeakBlocked, so being
      // backward changes this term only on the first two.
      s += backward ? WeakBlockedBackward[std::clamp(rank - 1, 0, 2)] : WeakBlocked;
      // Looks at the own pawns that this one defends. If one of them has no other neighbour level
      // or behind, the blocked pawn is its sole support; the break charges this once, even when
      // both defended pawns qualify.
      for (Bitboard x = c.pawnAttacks[Us][p] & own; x;) {
        const Square supported = popLow(x);
        if ((adjacentBehind<Us>(c)[supported] & own) == squareBit(p)) {
          s += LoneSupporterBlocked;
          break;
        }
      }
    }

    // closed counts own pawns as well, so of doubled pawns only the front one can be passed and
    // one bit per file is enough. The bit is set on every rank, while the bonuses start at
    // relative rank 3.
    if (!closed && !(c.adjacentFiles[file] & ranksAhead<Us>(c)[rankOf(p)] & their)) {
      passedFiles |= u8(1u << file);
      if (rank >= 3) {
        s += c.passedBase[rank];
        if (defended) s += c.passedDefended[rank];
        if (!((c.filesLeft[file] & their) && (c.filesRight[file] & their))) s += c.passedOutside[rank];
      }
    }
  }

  // Pawns on few files close together draw more easily; a wide front is worth a little.
  Bitboard files = own & ~(Rank1Bits | Rank8Bits);
  // Folds the ranks together so that the low byte holds one bit per occupied file.
  files |= files >> 32;
  files |= files >> 16;
  files |= files >> 8;
  files &= 0xff;
  const int span = files ? highBit(files) - lowBit(files) : 0;
  const int count = bitCount<HasPopcnt>(files);
  // Pawns on files 0, 1 and 2 have span 2 and count 3, giving 5 * 2 = 10. No pawns give the
  // maximum, 35; five occupied files or both edge files give 0.
  drawFactor = u8((7 - span) * std::max(5 - count, 0));
  s += makeScore(span, span);
  return s;
}

// The kings' distances to the stop squares of the passers of Us from the fourth rank on, from Us's view.
template <Color Us> PackedScore passerKingTerms(const EngineContext& c, Bitboard own, u32 passedFiles, Square ownKing,
                                                Square theirKing) {
  constexpr int Up = Us == White ? 8 : -8;
  int sum = 0;
  for (; passedFiles; passedFiles &= passedFiles - 1) {
    // A passer has no pawn ahead of it on its file: it is the frontmost.
    const Square p = frontmost<Us>(own & fileBits(__builtin_ctz(passedFiles)));
    const int rank = relativeRank<Us>(p);
    if (rank < 3) continue;
    const Square stop = rank < 7 ? p + Up : p;
    const int dOpp = distance(stop, theirKing), dOwn = distance(stop, ownKing);
    // Distance of the enemy king enters with a plus, that of the own king with a minus. The shift
    // rounds each passer down separately, so shifting the finished sum instead would change
    // scores.
    sum += (c.kingPassA[rank] * c.logTable[dOpp] + dOpp * c.kingPassB[rank] - c.kingPassC[rank] * c.logTable[dOwn] -
            dOwn * c.kingPassD[rank]) >> 8;
  }
  return makeScore(0, sum);
}

PawnStructureEntry& pawnStructureSlot(EngineContext& c, Bitboard whitePawns, Bitboard blackPawns) {
  // Multiplying only the black set first keeps the hash from being symmetric in the colours; a
  // plain xor would send swapped pawn sets to the same slot. The top bits of the product form the
  // index.
  const u64 h = (whitePawns ^ (blackPawns * 0x9e3779b97f4a7c15ull)) * 0xc2b2ae3d27d4eb4full;
  return c.pawnStructures[h >> (64 - PawnStructureBits)];
}

// The structure entry of these pawns, computed on a miss.
template <bool HasPopcnt>
const PawnStructureEntry& pawnStructureOf(EngineContext& c, Bitboard whitePawns, Bitboard blackPawns) {
  PawnStructureEntry& e = pawnStructureSlot(c, whitePawns, blackPawns);
  // The white set is stored inverted so that a zeroed entry cannot pass for a board without pawns.
  // Both full sets are compared, so two structures sharing a slot merely replace each other.
  if (e.notWhitePawns == ~whitePawns && e.blackPawns == blackPawns) return e;
  e.notWhitePawns = ~whitePawns;
  e.blackPawns = blackPawns;
  // pawnStructure only ors bits into the passed files, so leftovers of the previous occupant must
  // be cleared first. The draw factors are assigned outright.
  e.passedFilesWhite = e.passedFilesBlack = 0;
  const PackedScore white =
      pawnStructure<White, HasPopcnt>(c, whitePawns, blackPawns, e.passedFilesWhite, e.whiteDrawFactor);
  const PackedScore black =
      pawnStructure<Black, HasPopcnt>(c, blackPawns, whitePawns, e.passedFilesBlack, e.blackDrawFactor);
  e.score = white - black;
  return e;
}

}  // namespace

// Combines the cached structure, which ignores the kings, with the terms that depend on king
// squares, computed afresh on each call. The current state must already hold both sides' pawn
// attacks and the pawn key, and each side needs its king on the board.
template <bool HasPopcnt> void evaluatePawns(PawnEntry& entry) {
  EngineContext& c = ctx();
  const PlyState& st = *c.state;
  const Bitboard whitePawns = c.pieces[WhitePawn], blackPawns = c.pieces[BlackPawn];
  const Square whiteKing = lowBit(c.pieces[WhiteKing]), blackKing = lowBit(c.pieces[BlackKing]);
  const PawnStructureEntry& pawns = pawnStructureOf<HasPopcnt>(c, whitePawns, blackPawns);

  entry = PawnEntry{};
  entry.key = st.pawnKey;
  entry.whiteKingDanger = i16(kingDanger<White>(c, whitePawns, blackPawns, whiteKing, blackKing, st.blackPawnAttacks));
  entry.blackKingDanger = i16(kingDanger<Black>(c, blackPawns, whitePawns, blackKing, whiteKing, st.whitePawnAttacks));
  entry.passedFilesWhite = pawns.passedFilesWhite;
  entry.passedFilesBlack = pawns.passedFilesBlack;
  entry.whiteDrawFactor = pawns.whiteDrawFactor;
  entry.blackDrawFactor = pawns.blackDrawFactor;
  entry.score = pawns.score + passerKingTerms<White>(c, whitePawns, pawns.passedFilesWhite, whiteKing, blackKing) -
                passerKingTerms<Black>(c, blackPawns, pawns.passedFilesBlack, blackKing, whiteKing);
}

// The template body is visible only in this source file, so both variants are instantiated here
// for callers elsewhere to link against.
template void evaluatePawns<true>(PawnEntry&);
template void evaluatePawns<false>(PawnEntry&);

void forgetPawnEntry(EngineContext& c, bool structure) {
  PawnEntry& e = c.pawnHash[c.state->pawnKey & PawnHashMask];
  // A complement differs from its original in every bit, so the stored key cannot match this
  // position. Without structure set, the structure entry survives and only the king terms need
  // recomputing.
  e.key = ~c.state->pawnKey;
  if (structure) pawnStructureSlot(c, c.pieces[WhitePawn], c.pieces[BlackPawn]).blackPawns = ~c.pieces[BlackPawn];
}
