// Evaluation tables against known values: mobility, passed pawns, shelter and storm.
#include <gtest/gtest.h>

#include "tests/test_context.h"

namespace {

// Expected halves of a packed score as plain ints, so the tables below can be written as number
// pairs without going through makeScore.
struct Pair {
  int mg, eg;
};

// The context is fetched once, before the first test of the suite, and shared by all of them. The
// fixture only borrows it, so there is no teardown, and the tests read it through a const
// reference to keep one from changing the tables under another.
class EvalTables : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { context = &makeTestContext(); }
  static EngineContext* context;
};
// Null until SetUpTestSuite has run, so it must not be used in a static initialiser.
EngineContext* EvalTables::context = nullptr;

// Both halves use EXPECT, so one wrong cell does not hide the others. The index is the table's
// own, not the column of the expected row.
void expectPair(PackedScore s, Pair p, const char* table, int index) {
  EXPECT_EQ(mgValue(s), p.mg) << table << "[" << index << "] mg";
  EXPECT_EQ(egValue(s), p.eg) << table << "[" << index << "] eg";
}

TEST_F(EvalTables, MobilityRows) {
  const EngineContext& c = *context;
  struct Row {
    const char* name;
    const PackedScore* table;
    // Column k belongs to counts[k], not to a count of k: the knight's last pair {57, 20} is
    // compared with mobilityKnight[8].
    Pair counts01248[5];
  };
  const Row rows[] = {
      {"knight", c.mobilityKnight, {{0, 0}, {10, 2}, {18, 4}, {32, 10}, {57, 20}}},
      {"bishop", c.mobilityBishop, {{0, 0}, {9, 5}, {16, 9}, {29, 16}, {52, 26}}},
      {"rook", c.mobilityRook, {{0, 0}, {2, 5}, {5, 10}, {13, 18}, {29, 31}}},
      {"queen", c.mobilityQueen, {{0, 0}, {7, 1}, {12, 4}, {20, 11}, {34, 26}}},
  };
  // Must keep the order of the counts01248 columns; a changed count needs new expected pairs in
  // every row.
  const int counts[5] = {0, 1, 2, 4, 8};
  for (const Row& row : rows)
    for (int k = 0; k < 5; ++k) expectPair(row.table[counts[k]], row.counts01248[k], row.name, counts[k]);
  // The top of the range, where the logarithm and the truncation matter most.
  expectPair(c.mobilityQueen[27], {88, 107}, "queen", 27);
}

TEST_F(EvalTables, PassedPawnTablesByRank) {
  const EngineContext& c = *context;
  struct Row {
    const char* name;
    const PackedScore* table;
    // Column 0 is table index 3, hence the r - 3 below: passedBase[7] is compared with column 4,
    // {42, 20}.
    Pair ranks3to7[5];
  };
  const Row rows[] = {
      {"passedNoBlocker", c.passedNoBlocker, {{-2, -1}, {-2, -1}, {-3, -1}, {-4, -1}, {-5, -1}}},
      {"passedSafePath", c.passedSafePath, {{9, 14}, {16, 45}, {19, 92}, {20, 154}, {18, 232}}},
      {"passedOutside", c.passedOutside, {{7, 4}, {18, 7}, {34, 8}, {53, 7}, {76, 3}}},
      {"passedConnected", c.passedConnected, {{7, 10}, {18, 19}, {32, 28}, {50, 36}, {71, 44}}},
      {"passedFreeStop", c.passedFreeStop, {{8, 5}, {19, 11}, {32, 17}, {48, 24}, {67, 31}}},
      {"passedDefendedPath", c.passedDefendedPath, {{12, 5}, {25, 18}, {37, 39}, {50, 68}, {63, 106}}},
      {"passedDefended", c.passedDefended, {{-2, 4}, {0, 16}, {6, 35}, {16, 61}, {30, 94}}},
      {"passedBase", c.passedBase, {{3, 0}, {9, 3}, {18, 7}, {29, 13}, {42, 20}}},
      {"candidateBonus", c.candidateBonus, {{2, 2}, {6, 5}, {12, 8}, {19, 12}, {28, 16}}},
  };
  for (const Row& row : rows) {
    // Indices 0 to 2 must hold zero in both halves, so the packed value is compared whole.
    for (int r = 0; r < 3; ++r) EXPECT_EQ(row.table[r], 0) << row.name << "[" << r << "]";
    for (int r = 3; r < 8; ++r) expectPair(row.table[r], row.ranks3to7[r - 3], row.name, r);
  }

  // These entries are single i16 values rather than packed pairs, so they are compared directly.
  struct KingRow {
    const char* name;
    const i16* table;
    int ranks3to7[5];
  };
  const KingRow kingRows[] = {
      {"kingPassA", c.kingPassA, {55, 212, 471, 832, 1295}},
      {"kingPassB", c.kingPassB, {825, 2032, 3621, 5592, 7945}},
      {"kingPassC", c.kingPassC, {85, 208, 369, 568, 805}},
      {"kingPassD", c.kingPassD, {316, 798, 1446, 2260, 3240}},
  };
  for (const KingRow& row : kingRows) {
    for (int r = 0; r < 3; ++r) EXPECT_EQ(row.table[r], 0) << row.name << "[" << r << "]";
    for (int r = 3; r < 8; ++r) EXPECT_EQ(row.table[r], row.ranks3to7[r - 3]) << row.name << "[" << r << "]";
  }
}

TEST_F(EvalTables, ShelterAndStorm) {
  const EngineContext& c = *context;
  // The first column is not always equal to the last ones (43 against 41 in the middle row). Its
  // sum, 22 + 43 + 39 = 104, is also the shelter part of the 170 expected for a king without pawns
  // in the PawnHash test.
  const int shelter[3][8] = {
      {22, 0, 2, 11, 22, 22, 22, 22},
      {43, 0, 12, 30, 41, 41, 41, 41},
      {39, 0, 24, 31, 39, 39, 39, 39},
  };
  for (int k = 0; k < 3; ++k)
    for (int n = 0; n < 8; ++n) EXPECT_EQ(c.shelter[k][n], shelter[k][n]) << "shelter[" << k << "][" << n << "]";

  struct StormRow {
    const char* name;
    const i16* table;
    // Only table indices 0 to 3 are checked.
    int values[4];
  };
  const StormRow storms[] = {
      {"stormLever", c.stormLever, {1, 6, 17, 35}},
      {"stormNear", c.stormNear, {0, 2, 7, 14}},
      {"stormFar", c.stormFar, {0, 1, 3, 8}},
      {"stormOpen", c.stormOpen, {3, 8, 18, 32}},
      {"stormSupported", c.stormSupported, {4, 13, 31, 59}},
  };
  for (const StormRow& row : storms)
    for (int a = 0; a < 4; ++a) EXPECT_EQ(row.table[a], row.values[a]) << row.name << "[" << a << "]";
}

}  // namespace
