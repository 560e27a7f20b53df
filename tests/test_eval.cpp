// Evaluation: colour symmetry, the two bit-count twins, agreement with the board's own attack
// sets, hand-worked pawn and piece terms, and the driver's halving, scaling and gain rules.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "eval/pawns.h"
#include "test_context.h"

namespace {

EngineContext& context() { return makeSearchTestContext(); }

// Positions: the fixture in the repository, then the shared books, perft and suite files when
// they are present.
const std::vector<std::string>& positions() {
  static const std::vector<std::string> list = [] {
    std::vector<std::string> fens;
    const char* files[] = {"/tests/data/eval-positions.epd", "/../shared/books/openings.epd",
                           "/../shared/perft/perft.epd", "/../shared/suites/wac.epd", "/../shared/suites/bk.epd"};
    for (const char* name : files) {
      std::ifstream in(std::string(VORN_SOURCE_DIR) + name);
      if (!in) {
        std::printf("note: %s not found, not used\n", name);
        continue;
      }
      for (std::string line; std::getline(in, line);) {
        // Board, side, castling and e.p. square; the counters and EPD operations are dropped.
        std::string fields[4];
        size_t at = 0;
        for (auto& f : fields) {
          while (at < line.size() && line[at] == ' ') ++at;
          while (at < line.size() && line[at] != ' ' && line[at] != ';') f += line[at++];
        }
        if (fields[3].empty() || line[0] == '#') continue;
        fens.push_back(fields[0] + " " + fields[1] + " " + fields[2] + " " + fields[3] + " 0 1");
      }
    }
    return fens;
  }();
  return list;
}

// Ranks mirrored, colours and side to move swapped, castling rights and e.p. square mirrored.
std::string mirrorFen(const std::string& fen) {
  std::string fields[4];
  size_t at = 0;
  for (auto& f : fields) {
    while (at < fen.size() && fen[at] == ' ') ++at;
    while (at < fen.size() && fen[at] != ' ') f += fen[at++];
  }
  std::vector<std::string> ranks(1);
  for (char ch : fields[0]) {
    if (ch == '/')
      ranks.emplace_back();
    else
      ranks.back() += char(std::isalpha(static_cast<unsigned char>(ch)) ? ch ^ 0x20 : ch);
  }
  std::string board;
  for (auto r = ranks.rbegin(); r != ranks.rend(); ++r) board += (board.empty() ? "" : "/") + *r;
  std::string castling;
  for (char right : std::string("KQkq"))
    if (fields[2].find(char(right ^ 0x20)) != std::string::npos) castling += right;
  if (castling.empty()) castling.push_back('-');
  std::string ep = fields[3];
  if (ep.size() == 2) ep[1] = char('1' + ('8' - ep[1]));
  return board + (fields[1] == "w" ? " b " : " w ") + castling + " " + ep + " 0 1";
}

Bitboard flip(Bitboard b) { return __builtin_bswap64(b); }

// Forgets the cached evaluation and the pawn entries of the current position.
void forgetPosition(EngineContext& c) {
  forgetEvaluation(c);
  forgetPawnEntry(c, true);
}

EvalTerms termsOf(EngineContext& c, bool popcnt) {
  EvalTerms t;
  if (popcnt)
    evaluateWithTerms<true>(t);
  else
    evaluateWithTerms<false>(t);
  EXPECT_EQ(t.staticEval, c.state->staticEval);
  return t;
}

struct EvalSets {
  Bitboard attackedByWhite, attackedByBlack, whitePawnAttacks, blackPawnAttacks, passedPawns, blackKingBlockers,
      whiteKingBlockers, pawnThreatened, pinned, secondThreats;
  bool operator==(const EvalSets&) const = default;
};

EvalSets setsOf(const PlyState& st) {
  return {st.attackedByWhite, st.attackedByBlack, st.whitePawnAttacks,   st.blackPawnAttacks, st.passedPawns,
          st.blackKingBlockers, st.whiteKingBlockers, st.pawnThreatened, st.pinned,           st.secondThreats};
}

// The sets of the colour-flipped position, seen from the original one.
EvalSets mirrored(const EvalSets& m) {
  return {flip(m.attackedByBlack), flip(m.attackedByWhite), flip(m.blackPawnAttacks), flip(m.whitePawnAttacks),
          flip(m.passedPawns),     flip(m.whiteKingBlockers), flip(m.blackKingBlockers), flip(m.pawnThreatened),
          flip(m.pinned),          flip(m.secondThreats)};
}

struct Observation {
  EvalTerms terms;
  EvalSets sets;
};

Observation observe(EngineContext& c, const std::string& fen, bool coldPawnHash) {
  setupFromFen(fen.c_str());
  if (coldPawnHash) forgetPosition(c);
  const EvalTerms t = termsOf(c, c.hasPopcnt);
  return {t, setsOf(*c.state)};
}

TEST(EvalSymmetry, ColourMirrorGivesTheSameScoreAndSets) {
  EngineContext& c = context();
  int compared = 0, staticCompared = 0;
  for (const bool cold : {true, false}) {
    for (const std::string& fen : positions()) {
      const std::string mirror = mirrorFen(fen);
      const Observation a = observe(c, fen, cold);
      const Observation b = observe(c, mirror, cold);
      ASSERT_EQ(a.terms.total, -b.terms.total) << fen << " against " << mirror;
      ASSERT_EQ(a.terms.kingDangerWhite, b.terms.kingDangerBlack) << fen;
      ASSERT_EQ(a.terms.drawFactorWhite, b.terms.drawFactorBlack) << fen;
      ASSERT_TRUE(a.sets == mirrored(b.sets)) << fen;
      ++compared;
      // The final score differs only by the floors of the shifts, where nothing else scales it.
      if (!a.terms.outOfTable && a.terms.scaleWhite == 32 && a.terms.scaleBlack == 32 && a.terms.drawFactorWhite == 0 &&
          a.terms.drawFactorBlack == 0) {
        ASSERT_LE(std::abs(a.terms.staticEval - b.terms.staticEval), 2) << fen;
        ++staticCompared;
      }
    }
  }
  std::printf("%d mirrored pairs compared, %d of them by staticEval\n", compared, staticCompared);
  EXPECT_GE(compared, 100);
}

TEST(EvalTwins, PopcountAndPortableCountAgree) {
  EngineContext& c = context();
  if (!platform::hasPopcnt()) GTEST_SKIP() << "this processor has no population-count instruction";
  for (const std::string& fen : positions()) {
    setupFromFen(fen.c_str());
    forgetPosition(c);
    evaluatePosition<true>();
    const EvalSets withPopcnt = setsOf(*c.state);
    const int value = c.state->staticEval;
    const PawnEntry entry = c.pawnHash[c.state->pawnKey & PawnHashMask];
    forgetPosition(c);
    evaluatePosition<false>();
    ASSERT_EQ(value, c.state->staticEval) << fen;
    ASSERT_TRUE(withPopcnt == setsOf(*c.state)) << fen;
    ASSERT_EQ(0, std::memcmp(&entry, &c.pawnHash[c.state->pawnKey & PawnHashMask], sizeof entry)) << fen;
  }
}

TEST(EvalSets, AgreeWithTheBoardRoutine) {
  EngineContext& c = context();
  for (const std::string& fen : positions()) {
    setupFromFen(fen.c_str());
    forgetPosition(c);
    evaluate(c);
    const EvalSets e = setsOf(*c.state);
    fillBoardSets();
    const PlyState& st = *c.state;
    ASSERT_EQ(e.attackedByWhite, st.attackedByWhite) << fen;
    ASSERT_EQ(e.attackedByBlack, st.attackedByBlack) << fen;
    ASSERT_EQ(e.whitePawnAttacks, st.whitePawnAttacks) << fen;
    ASSERT_EQ(e.blackPawnAttacks, st.blackPawnAttacks) << fen;
    ASSERT_EQ(e.blackKingBlockers, st.blackKingBlockers) << fen;
    ASSERT_EQ(e.whiteKingBlockers, st.whiteKingBlockers) << fen;
    ASSERT_EQ(e.pinned, st.pinned) << fen;
    ASSERT_EQ(e.secondThreats, st.secondThreats) << fen;
  }
}

const PawnEntry& pawnEntryOf(EngineContext& c, const char* fen) {
  setupFromFen(fen);
  forgetPosition(c);
  evaluate(c);
  return c.pawnHash[c.state->pawnKey & PawnHashMask];
}

TEST(PawnHash, KingDangerAndDrawFactorsWithoutPawns) {
  EngineContext& c = context();
  // Three missing shelter pawns (22 + 43 + 39) and three open files (3 x 22), wherever the kings stand.
  for (const char* fen : {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", "k7/8/8/8/8/8/8/6QK w - - 0 1",
                          "8/8/3k4/8/8/4K3/8/8 b - - 0 1"}) {
    const PawnEntry& e = pawnEntryOf(c, fen);
    EXPECT_EQ(e.whiteKingDanger, 170) << fen;
    EXPECT_EQ(e.blackKingDanger, 170) << fen;
    EXPECT_EQ(e.whiteDrawFactor, 35) << fen;
    EXPECT_EQ(e.blackDrawFactor, 35) << fen;
    EXPECT_EQ(e.score, 0) << fen;
  }
  const PawnEntry& single = pawnEntryOf(c, "4k3/8/8/8/8/8/4P3/4K3 w - - 0 1");
  EXPECT_EQ(single.whiteDrawFactor, 28);
  EXPECT_EQ(single.blackDrawFactor, 35);
}

// A pawn entry built on the remembered structure of its pawns is the one built from nothing: the
// kings' part is found again for the kings where they now stand. Each pair has the same pawns
// (passers among them) and other kings.
TEST(PawnHash, RememberedStructureGivesTheSameEntry) {
  EngineContext& c = context();
  const struct {
    const char* first;
    const char* second;
  } cases[] = {
      {"8/1k6/8/3P4/8/8/5p2/K7 w - - 0 1", "8/8/8/3P2k1/8/K7/5p2/8 b - - 0 1"},
      {"4k3/p4ppp/8/1P6/8/8/5PPP/6K1 w - - 0 1", "6k1/p4ppp/8/1P6/8/8/5PPP/2K5 w - - 0 1"},
      {"r5k1/5ppp/8/pP6/P7/8/5PPP/4R1K1 b - - 0 1", "r7/5ppp/6k1/pP6/P7/3K4/5PPP/4R3 b - - 0 1"},
  };
  for (const auto& k : cases) {
    setupFromFen(k.second);
    forgetPosition(c);
    evaluate(c);
    const PawnEntry fresh = c.pawnHash[c.state->pawnKey & PawnHashMask];

    setupFromFen(k.first);
    forgetPosition(c);
    evaluate(c);
    setupFromFen(k.second);
    forgetEvaluation(c);
    forgetPawnEntry(c, false);
    evaluate(c);
    ASSERT_EQ(0, std::memcmp(&fresh, &c.pawnHash[c.state->pawnKey & PawnHashMask], sizeof fresh)) << k.second;
  }
}

// Pawn scores worked by hand; the kings stand far away and no pawn is passed.
TEST(PawnStructure, PhalanxPairs) {
  EngineContext& c = context();
  const struct {
    const char* fen;
    PackedScore score;
  } cases[] = {
      // d5 and e5 side by side: (20, 13) each; both spans (1, 1) cancel.
      {"7k/3pp3/8/3PP3/8/8/8/K7 w - - 0 1", makeScore(40, 26)},
      // One rank lower the pair is (9, 4).
      {"7k/3pp3/8/8/3PP3/8/8/K7 w - - 0 1", makeScore(18, 8)},
      // On the third rank there is no phalanx term.
      {"7k/3pp3/8/8/8/3PP3/8/K7 w - - 0 1", makeScore(0, 0)},
      // A black pawn on d6: only e5 keeps its pair, d5 is a weak rammed pawn (-4, -5), and
      // e7 is backward behind its neighbour (-4, -1).
      {"7k/4p3/3p4/3PP3/8/8/8/K7 w - - 0 1", makeScore(20, 9)},
  };
  for (const auto& k : cases) {
    const PawnEntry& e = pawnEntryOf(c, k.fen);
    EXPECT_EQ(mgValue(e.score), mgValue(k.score)) << k.fen;
    EXPECT_EQ(egValue(e.score), egValue(k.score)) << k.fen;
  }
}

// White's piece terms worked by hand from the mobility tables.
TEST(PieceTerms, OutpostsRookFilesAndSeventhRank) {
  EngineContext& c = context();
  const PackedScore* knight = c.mobilityKnight;
  const PackedScore* rook = c.mobilityRook;
  const struct {
    const char* fen;
    PackedScore white;
  } cases[] = {
      // Knight on d5, defended by c4, black pawn b6 among its squares: outpost (47, 13).
      {"7k/8/1p6/3N4/2P5/8/8/7K w - - 0 1", knight[8] + makeScore(0, 5) + makeScore(47, 13)},
      // No black pawn in reach: (34, 7).
      {"7k/8/p7/3N4/2P5/8/8/7K w - - 0 1", knight[8] + makeScore(34, 7)},
      // Undefended outpost: (11, 7).
      {"7k/8/p7/3N4/8/8/8/7K w - - 0 1", knight[8] + makeScore(11, 7)},
      // A black pawn on e7 could chase it: no outpost; f6 is guarded, e7 is a target.
      {"7k/4p3/8/3N4/2P5/8/8/7K w - - 0 1", knight[7] + makeScore(0, 5)},
      // Open file stopped by a bishop that a pawn defends: (19, 8) + (-1, -1).
      {"7k/1p6/b7/8/8/8/8/R6K w - - 0 1", rook[10] + makeScore(19, 8) + makeScore(-1, -1)},
      // Doubled: the front rook sees the one behind it and doubles its e to (-2, -2).
      {"7k/1p6/b7/8/8/8/R7/R6K w - - 0 1",
       rook[7] + rook[11] + makeScore(19, 8) + makeScore(19, 8) + makeScore(-2, -2)},
      // Two rooks on the seventh, the black king on the eighth: (-11, 8) + (-7, 31) each, and
      // open files that reach the last rank, (19, 8) + (-1, 2) each.
      {"6k1/R1R5/8/8/8/8/8/6K1 w - - 0 1",
       rook[9] + rook[14] + 2 * (makeScore(19, 8) + makeScore(-1, 2) + makeScore(-11, 8) + makeScore(-7, 31))},
  };
  for (const auto& k : cases) {
    setupFromFen(k.fen);
    const EvalTerms t = termsOf(c, c.hasPopcnt);
    EXPECT_EQ(mgValue(t.pieces[White]), mgValue(k.white)) << k.fen;
    EXPECT_EQ(egValue(t.pieces[White]), egValue(k.white)) << k.fen;
  }
}

TEST(KingSafety, OneAttackerAndTheQueenlessHalving) {
  EngineContext& c = context();
  // A lone rook giving check: weight 22, count 1, no queen, so (danger + (22 >> 3)) / 2.
  setupFromFen("R5k1/5ppp/8/8/8/8/5PPP/6K1 b - - 0 1");
  EvalTerms t = termsOf(c, c.hasPopcnt);
  EXPECT_EQ(t.kingAttack[White], makeScore((t.kingDangerBlack + 2) / 2, 0));
  // A lone queen: weight 45, not halved.
  setupFromFen("Q5k1/5ppp/8/8/8/8/5PPP/6K1 b - - 0 1");
  t = termsOf(c, c.hasPopcnt);
  EXPECT_EQ(t.kingAttack[White], makeScore(t.kingDangerBlack + 5, 0));
}

int staticEvalWith(EngineContext& c, const char* fen, int rule50) {
  setupFromFen(fen);
  c.state->rule50 = u8(rule50);
  forgetPosition(c);
  evaluate(c);
  return c.state->staticEval;
}

TEST(EvalDriver, RuleFiftyHalvesFromFifty) {
  EngineContext& c = context();
  bool negativeOdd = false;
  int checked = 0;
  for (const std::string& fen : positions()) {
    // Only where nothing but the halving acts on the interpolated score.
    setupFromFen(fen.c_str());
    const EvalTerms t = termsOf(c, c.hasPopcnt);
    if (t.outOfTable || t.scaleWhite != 32 || t.scaleBlack != 32 || t.drawFactorWhite || t.drawFactorBlack ||
        c.state->sideToMove != White)
      continue;
    const int v = staticEvalWith(c, fen.c_str(), 0);
    ASSERT_EQ(staticEvalWith(c, fen.c_str(), 49), v) << fen;
    ASSERT_EQ(staticEvalWith(c, fen.c_str(), 50), v / 2) << fen;  // toward zero: -7 becomes -3
    negativeOdd |= v < 0 && v % 2 != 0;
    ++checked;
  }
  EXPECT_GT(checked, 10);
  EXPECT_TRUE(negativeOdd) << "no position with a negative odd score was checked";
}

TEST(EvalDriver, OutOfTableSideToMove) {
  EngineContext& c = context();
  // Three white queens: out of the table, so no halving.
  const char* threeQueens = "3qk3/8/8/8/8/8/8/QQQ1K3 w - - 0 1";
  const int v = staticEvalWith(c, threeQueens, 0);
  EXPECT_GT(v, 1000);
  EXPECT_EQ(staticEvalWith(c, threeQueens, 60), v);
  EXPECT_EQ(staticEvalWith(c, "3qk3/8/8/8/8/8/8/QQQ1K3 b - - 0 1", 0), -v);
}

TEST(EvalDriver, CacheAndMoveGain) {
  EngineContext& c = context();
  auto* before = new i16[PieceCodeCount * 4096];
  const auto snapshot = [&] { std::memcpy(before, c.moveGain, sizeof c.moveGain); };
  const auto unchanged = [&] { return std::memcmp(before, c.moveGain, sizeof c.moveGain) == 0; };

  // Position with a quiet move (Nf3-g5) and a capture (Bb5xc6).
  setupFromFen("r1bqkbnr/1ppp1ppp/p1n5/1B2p3/4P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 0 4");
  snapshot();
  forgetPosition(c);
  evaluate(c);
  EXPECT_TRUE(unchanged()) << "the root record updated a gain";
  const int rootEval = c.state->staticEval;

  const Move quiet = makeMoveValue(21, 38), capture = makeMoveValue(33, 42);
  makeMove<White>(quiet);
  i16& cell = c.moveGain[WhiteKnight][quiet & 0xfff];
  cell = 0;
  evaluate(c);
  const int observed = i16(-(rootEval + c.state->staticEval));
  EXPECT_EQ(cell, 0 > observed ? -1 : observed);
  // A second call on the same record does nothing.
  cell = 1234;
  const int first = c.state->staticEval;
  evaluate(c);
  EXPECT_EQ(cell, 1234);
  EXPECT_EQ(c.state->staticEval, first);
  // The gain falls by one when it exceeds the observed value.
  forgetPosition(c);
  evaluate(c);
  EXPECT_EQ(cell, observed < 1234 ? 1233 : observed);
  unmakeMove<White>(quiet);

  snapshot();
  makeMove<White>(capture);
  evaluate(c);
  unmakeMove<White>(capture);
  makeNullMove<White>();
  evaluate(c);
  --c.state;
  --c.historyIndex;
  EXPECT_TRUE(unchanged()) << "a capture or a null move updated a gain";
  delete[] before;
}

// The record forgets its evaluation, the evaluation cache keeps it.
void forgetRecordOnly(EngineContext& c) { c.state->evalKey = ~c.state->key; }
bool cached(const EngineContext& c) { return c.evalCache[c.state->key & EvalCacheMask].key == c.state->key; }

TEST(EvalCache, RefillsTheRecordAsAFreshEvaluation) {
  EngineContext& c = context();
  for (const std::string& fen : positions()) {
    setupFromFen(fen.c_str());
    forgetPosition(c);
    evaluate(c);
    const EvalSets fresh = setsOf(*c.state);
    const int value = c.state->staticEval;
    forgetRecordOnly(c);
    ASSERT_TRUE(cached(c)) << fen;
    PlyState& st = *c.state;
    for (Bitboard* set : {&st.attackedByWhite, &st.attackedByBlack, &st.whitePawnAttacks, &st.blackPawnAttacks,
                          &st.passedPawns, &st.blackKingBlockers, &st.whiteKingBlockers, &st.pawnThreatened,
                          &st.pinned, &st.secondThreats})
      *set = 0xa5a5a5a5a5a5a5a5ull;
    evaluate(c);
    ASSERT_EQ(value, c.state->staticEval) << fen;
    ASSERT_TRUE(fresh == setsOf(*c.state)) << fen;
  }
}

TEST(EvalCache, HalvedScoresStayOut) {
  EngineContext& c = context();
  const char* fen = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 0 3";
  const int halved = staticEvalWith(c, fen, 50);
  EXPECT_FALSE(cached(c));
  const int whole = staticEvalWith(c, fen, 0);
  ASSERT_NE(halved, whole);
  c.state->rule50 = 50;
  forgetRecordOnly(c);
  evaluate(c);
  EXPECT_EQ(c.state->staticEval, halved);
  c.state->rule50 = 0;
  forgetRecordOnly(c);
  evaluate(c);
  EXPECT_EQ(c.state->staticEval, whole);
}

TEST(EvalCache, AHitStillUpdatesTheMoveGain) {
  EngineContext& c = context();
  setupFromFen("r1bqkbnr/1ppp1ppp/p1n5/1B2p3/4P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 0 4");
  forgetPosition(c);
  evaluate(c);
  const int rootEval = c.state->staticEval;
  const Move quiet = makeMoveValue(21, 38);
  makeMove<White>(quiet);
  forgetPosition(c);
  evaluate(c);
  const int observed = i16(-(rootEval + c.state->staticEval));
  i16& cell = c.moveGain[WhiteKnight][quiet & 0xfff];
  cell = 1234;
  forgetRecordOnly(c);
  ASSERT_TRUE(cached(c));
  evaluate(c);
  EXPECT_EQ(cell, observed < 1234 ? 1233 : observed);
  unmakeMove<White>(quiet);
}

}  // namespace
