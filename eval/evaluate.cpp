// Evaluation driver: cache check, the order of the terms, interpolation, scaling, move gains.
#include "eval/evaluation.h"

#include <algorithm>

#include "board/position.h"
#include "eval/endgame.h"
#include "eval/eval_bits.h"
#include "eval/pawns.h"
#include "eval/pieces.h"
#include "platform/platform.h"

namespace {

constexpr int MiddleGamePhase = 128;
constexpr int HalvingRule50 = 50;          // reversible plies from which a score is halved
constexpr int DrawFactorLimit = 100;       // draw factors take at most this much advantage
constexpr int ScaleShift = 5;              // scale factors are in 32nds
constexpr Move GainExcludedKinds = 0xe000;  // en passant and promotions; castling counts
constexpr Move FromToBits = 0xfff;

// Out-of-table material: plain piece values over a 24-step phase.
constexpr PackedScore MinorValue = makeScore(325, 325);
constexpr PackedScore RookValue = makeScore(510, 510);
constexpr PackedScore PawnValue = makeScore(90, 90);
constexpr int OutOfTablePhases = 24;

// A quiet move's gain: how much better the position looks to its mover than before it.
void recordMoveGain(EngineContext& c, const PlyState& st) {
  if (st.captured || !st.lastMove || (st.lastMove & GainExcludedKinds) || &st == c.stack) return;
  const int observed = i16(-(st.staticEval + (&st - 1)->staticEval));
  updateMoveGain(c.moveGain[st.moved][st.lastMove & FromToBits], observed);
}

// Steps common to both paths: side to move, then the gain of the last move.
void finishEvaluation(EngineContext& c, PlyState& st) {
  // Without a branch: the side to move alternates in no pattern a predictor could follow.
  st.staticEval = i16(st.staticEval * (1 - 2 * st.sideToMove));
  recordMoveGain(c, st);
}

void storeEvaluation(EvalCacheEntry& e, const PlyState& st) {
  e.key = st.key;
  e.attackedByWhite = st.attackedByWhite;
  e.attackedByBlack = st.attackedByBlack;
  e.passedPawns = st.passedPawns;
  e.blackKingBlockers = st.blackKingBlockers;
  e.whiteKingBlockers = st.whiteKingBlockers;
  e.pawnThreatened = st.pawnThreatened;
  e.staticEval = st.staticEval;
}

// The record as the evaluation would fill it: the sets left out of the entry are rebuilt
// the way the evaluation builds them.
void loadEvaluation(EngineContext& c, PlyState& st, const EvalCacheEntry& e) {
  st.attackedByWhite = e.attackedByWhite;
  st.attackedByBlack = e.attackedByBlack;
  st.whitePawnAttacks = pawnAttackSpan<White>(c.pieces[WhitePawn]);
  st.blackPawnAttacks = pawnAttackSpan<Black>(c.pieces[BlackPawn]);
  st.passedPawns = e.passedPawns;
  st.blackKingBlockers = e.blackKingBlockers;
  st.whiteKingBlockers = e.whiteKingBlockers;
  st.pawnThreatened = e.pawnThreatened;
  st.pinned = (e.whiteKingBlockers & c.pieces[White]) | (e.blackKingBlockers & c.pieces[Black]);
  st.secondThreats = hangingMen(c, e.attackedByWhite, e.attackedByBlack);
  st.staticEval = e.staticEval;
}

template <bool HasPopcnt, bool Trace> void evaluateFromScratch(EngineContext& c, EvalTerms* terms) {
  PlyState& st = *c.state;
  // Both tables are large; their entries load while the pieces are counted.
  platform::prefetch(&c.pawnHash[st.pawnKey & PawnHashMask]);
  platform::prefetch(&c.materialTable[st.materialIndex & ~MaterialOutOfTable]);
  EvalFrame f;
  f.scale = ScaleOne;
  f.material = nullptr;

  // Step 1. Set-up and the pieces, White's then Black's.
  const PackedScore blocked = evaluateSetup<HasPopcnt>(c, f);
  const PackedScore whitePieces = evaluatePieces<White, HasPopcnt>(c, f);
  const PackedScore blackPieces = evaluatePieces<Black, HasPopcnt>(c, f);

  // Step 2. Pawn structure from the hash, computed on a miss.
  PawnEntry& pawns = c.pawnHash[st.pawnKey & PawnHashMask];
  if (pawns.key != st.pawnKey) evaluatePawns<HasPopcnt>(pawns);
  f.pawnEntry = &pawns;

  // Step 3. King safety, then the kings' own attacks join the attack sets.
  const PackedScore whiteAttack = evaluateKingAttack<White, HasPopcnt>(c, f);
  const PackedScore blackAttack = evaluateKingAttack<Black, HasPopcnt>(c, f);
  addKingAttacks(c, f);

  // Step 4. Passed pawns and threats read the complete attack sets.
  // Most positions have no passed pawn: the stage is not entered for a side without one.
  const PackedScore whitePassed = pawns.passedFilesWhite ? evaluatePassedPawns<White, HasPopcnt>(c, f) : 0;
  const PackedScore blackPassed = pawns.passedFilesBlack ? evaluatePassedPawns<Black, HasPopcnt>(c, f) : 0;
  const PackedScore threats = evaluateThreats<HasPopcnt>(c, f);

  f.score = st.psqScore + blocked + whitePieces - blackPieces + pawns.score + whiteAttack - blackAttack +
            whitePassed - blackPassed + threats;

  if constexpr (Trace) {
    *terms = EvalTerms{};
    terms->psq = st.psqScore;
    terms->blockedPawns = blocked;
    terms->pieces[White] = whitePieces;
    terms->pieces[Black] = blackPieces;
    terms->pawns = pawns.score;
    terms->kingAttack[White] = whiteAttack;
    terms->kingAttack[Black] = blackAttack;
    terms->passed[White] = whitePassed;
    terms->passed[Black] = blackPassed;
    terms->threats = threats;
    terms->total = f.score;
    terms->drawFactorWhite = pawns.whiteDrawFactor;
    terms->drawFactorBlack = pawns.blackDrawFactor;
    terms->kingDangerWhite = pawns.whiteKingDanger;
    terms->kingDangerBlack = pawns.blackKingDanger;
  }

  // Step 5. Material beyond the table's range has its own simple path.
  if (st.materialIndex & MaterialOutOfTable) {
    evaluateOutOfTable<HasPopcnt>(f);
    if constexpr (Trace) {
      terms->outOfTable = true;
      terms->staticEval = st.staticEval;
    }
    return;
  }
  const MaterialEntry e = materialEntry(c.materialTable, st.materialIndex);
  f.material = &e;

  // Step 6. Interpolate between middle game and end game, add the material balance.
  st.staticEval = i16(((egValue(f.score) * (MiddleGamePhase - e.phase) + mgValue(f.score) * e.phase) >> 7) + e.value);

  // Step 7. A long run of reversible moves makes any advantage harder to convert.
  if (st.rule50 >= HalvingRule50) st.staticEval = i16(st.staticEval / 2);

  // Step 8. Scale by the material of the side ahead, its endgame rules and its pawn draw factor.
  if (st.staticEval > 0) {
    f.scale = e.scaleWhite;
    if (e.flags & EndgameWhite) scaleWhiteEndgame<HasPopcnt>(f);
    const int v = st.staticEval;
    st.staticEval = i16(v - ((std::min(v, DrawFactorLimit) * pawns.whiteDrawFactor) >> 6));
  } else if (st.staticEval < 0) {
    f.scale = e.scaleBlack;
    if (e.flags & EndgameBlack) scaleBlackEndgame<HasPopcnt>(f);
    const int v = st.staticEval;
    st.staticEval = i16(v + ((std::min(-v, DrawFactorLimit) * pawns.blackDrawFactor) >> 6));
  } else {
    f.scale = std::min(e.scaleWhite, e.scaleBlack);
  }
  st.staticEval = i16((st.staticEval * f.scale) >> ScaleShift);

  // Step 9. Side to move, analysis scaling, move gain.
  finishEvaluation(c, st);

  if constexpr (Trace) {
    terms->materialValue = e.value;
    terms->phase = e.phase;
    terms->scaleWhite = e.scaleWhite;
    terms->scaleBlack = e.scaleBlack;
    terms->staticEval = st.staticEval;
  }
}

}  // namespace

template <bool HasPopcnt> void evaluatePosition() {
  EngineContext& c = ctx();
  PlyState& st = *c.state;
  if (st.key == st.evalKey) return;
  st.evalKey = st.key;
  if (st.rule50 >= HalvingRule50) {
    evaluateFromScratch<HasPopcnt, false>(c, nullptr);
    return;
  }
  EvalCacheEntry& e = c.evalCache[st.key & EvalCacheMask];
  if (e.key == st.key) {
    loadEvaluation(c, st, e);
    recordMoveGain(c, st);
    return;
  }
  evaluateFromScratch<HasPopcnt, false>(c, nullptr);
  storeEvaluation(e, st);
}

void forgetEvaluation(EngineContext& c) {
  PlyState& st = *c.state;
  st.evalKey = ~st.key;
  EvalCacheEntry& e = c.evalCache[st.key & EvalCacheMask];
  if (e.key == st.key) e.key = ~st.key;
}

template <bool HasPopcnt> void evaluateWithTerms(EvalTerms& terms) {
  EngineContext& c = ctx();
  c.state->evalKey = c.state->key;
  evaluateFromScratch<HasPopcnt, true>(c, &terms);
}

template <bool HasPopcnt> void evaluateOutOfTable(EvalFrame& f) {
  EngineContext& c = ctx();
  PlyState& st = *c.state;
  const auto count = [&c](int code) { return bitCount<HasPopcnt>(c.pieces[code]); };
  const int pawns = count(WhitePawn) - count(BlackPawn);
  const int whiteMinors = count(WhiteKnight) + count(WhiteLightBishop) + count(WhiteDarkBishop);
  const int blackMinors = count(BlackKnight) + count(BlackLightBishop) + count(BlackDarkBishop);
  const int whiteRooks = count(WhiteRook), blackRooks = count(BlackRook);
  const int whiteQueens = count(WhiteQueen), blackQueens = count(BlackQueen);

  const int phase = std::min(OutOfTablePhases, whiteMinors + blackMinors + 2 * (whiteRooks + blackRooks) +
                                                   4 * (whiteQueens + blackQueens));
  f.score += (3 * (whiteQueens - blackQueens) + whiteMinors - blackMinors) * MinorValue +
             (whiteRooks - blackRooks) * RookValue + pawns * PawnValue;
  st.staticEval = i16((egValue(f.score) * (OutOfTablePhases - phase) + mgValue(f.score) * phase) / OutOfTablePhases);
  finishEvaluation(c, st);
}

template void evaluatePosition<true>();
template void evaluatePosition<false>();
template void evaluateWithTerms<true>(EvalTerms&);
template void evaluateWithTerms<false>(EvalTerms&);
template void evaluateOutOfTable<true>(EvalFrame&);
template void evaluateOutOfTable<false>(EvalFrame&);
