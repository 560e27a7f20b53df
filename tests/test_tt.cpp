// Transposition and game tables: bound stores, replacement by depth and age, probes, clearing.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/test_context.h"

namespace {

// Keys that share one bucket differ in their low halves only.
constexpr Key bucketKey(u32 bucket, u32 check) { return Key(bucket * TTBucketSize) << 32 | check; }

class Tables : public ::testing::Test {
 protected:
  void SetUp() override {
    EngineContext& c = makeSearchTestContext();
    c.state = c.stack;
    ttClear();
    gameClear();
  }
  // Makes `key` the current position's key, which the stores work on.
  static void at(Key key) { ctx().state->key = key; }
};

TEST_F(Tables, BucketComesFromTheUpperHalfOfTheKey) {
  EngineContext& c = ctx();
  // The 1 MB table: the last bucket starts at 65532, and no key reaches past it.
  EXPECT_EQ(ttBucket(c, ~Key(0)), c.ttBase + 65532);
  EXPECT_EQ(ttBucket(c, Key(0x12345) << 32 | 0xffffffff), c.ttBase + (0x12345 & 65532));
  EXPECT_EQ(gameBucket(c, ~Key(0)), c.gameTable + 1048572);
}

TEST_F(Tables, ProbeMatchesTheCheckWordAndRefreshesTheAge) {
  const Key key = bucketKey(7, 0xabcdef);
  at(key);
  ttStoreLower(0x123, 50, 6);
  EXPECT_EQ(ttProbe(key ^ 1), nullptr);
  EXPECT_EQ(ttProbe(key + (Key(TTBucketSize) << 32)), nullptr);  // same check, other bucket
  const u16 later = u16(ctx().tableAge + 8);
  ctx().tableAge = later;
  TTEntry* e = ttProbe(key);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->age, later);
  EXPECT_EQ(e->move, 0x123);
  EXPECT_EQ(e->lowerValue, 50);
  EXPECT_EQ(e->lowerDepth, 6);
  EXPECT_EQ(e->upperDepth, 0);
}

TEST_F(Tables, UpperBoundBelowALowerBound) {
  const Key key = bucketKey(3, 77);
  at(key);
  // Below a deeper lower bound: nothing changes.
  ttStoreLower(0x200, 40, 10);
  ttStoreUpper(20, 8);
  TTEntry e = *ttProbe(key);
  EXPECT_EQ(e.lowerValue, 40);
  EXPECT_EQ(e.lowerDepth, 10);
  EXPECT_EQ(e.upperDepth, 0);
  // Below a shallower lower bound: the lower bound comes down to the same value.
  ttStoreUpper(20, 12);
  e = *ttProbe(key);
  EXPECT_EQ(e.upperValue, 20);
  EXPECT_EQ(e.upperDepth, 12);
  EXPECT_EQ(e.lowerValue, 20);
  EXPECT_EQ(e.lowerDepth, 10);
  EXPECT_EQ(e.move, 0x200);
}

TEST_F(Tables, BoundsReplaceOnlyWhenDeeperOrTighter) {
  const Key key = bucketKey(5, 1234);
  at(key);
  ttStoreUpper(30, 6);
  ttStoreUpper(40, 6);  // looser at the same depth
  EXPECT_EQ(ttProbe(key)->upperValue, 30);
  ttStoreUpper(25, 6);  // tighter
  EXPECT_EQ(ttProbe(key)->upperValue, 25);
  ttStoreUpper(60, 4);  // shallower
  EXPECT_EQ(ttProbe(key)->upperValue, 25);

  ttStoreLower(0x301, 10, 6);
  ttStoreLower(0x302, 5, 6);  // looser: the stored move stays
  EXPECT_EQ(ttProbe(key)->move, 0x301);
  EXPECT_EQ(ttProbe(key)->lowerValue, 10);
  ttStoreLower(0, 12, 6);  // tighter without a move keeps the move
  EXPECT_EQ(ttProbe(key)->move, 0x301);
  EXPECT_EQ(ttProbe(key)->lowerValue, 12);
  // A lower bound above an upper bound as deep records its move but not its value.
  ttStoreLower(0x303, 40, 6);
  TTEntry e = *ttProbe(key);
  EXPECT_EQ(e.move, 0x303);
  EXPECT_EQ(e.lowerValue, 12);
  EXPECT_EQ(e.lowerDepth, 6);
  // Above a shallower upper bound it moves the upper bound up.
  ttStoreLower(0x304, 40, 9);
  e = *ttProbe(key);
  EXPECT_EQ(e.lowerValue, 40);
  EXPECT_EQ(e.lowerDepth, 9);
  EXPECT_EQ(e.upperValue, 40);
  EXPECT_EQ(e.upperDepth, 6);
}

TEST_F(Tables, AShallowLowerBoundFillsAMissingMove) {
  const Key key = bucketKey(9, 99);
  at(key);
  ttStoreUpper(0, 8);
  ttStoreLower(0x111, -5, 2);
  ttStoreLower(0x222, -9, 1);  // shallower, entry has a move already
  EXPECT_EQ(ttProbe(key)->move, 0x111);
  const Key other = bucketKey(9, 98);
  at(other);
  ttStoreLower(0, 7, 5);
  ttStoreLower(0x333, 3, 4);  // shallower, but the entry has no move yet
  EXPECT_EQ(ttProbe(other)->move, 0x333);
  EXPECT_EQ(ttProbe(other)->lowerValue, 7);
}

TEST_F(Tables, ReplacementPicksSmallestDepthPlusEightTimesAge) {
  EngineContext& c = ctx();
  // Ages count from the clear's fresh age: 1 is the first age after it, 0 one from before it.
  struct Case {
    const char* name;
    u16 ages[4];
    u8 lowerDepths[4];
    u8 upperDepths[4];
    int victim;
  } cases[] = {
      {"shallowest", {1, 1, 1, 1}, {9, 3, 7, 5}, {0, 0, 0, 0}, 1},
      {"upper depth counts", {1, 1, 1, 1}, {2, 2, 2, 2}, {9, 1, 9, 9}, 1},
      {"first on ties", {2, 2, 2, 2}, {4, 4, 4, 4}, {0, 0, 0, 0}, 0},
      {"older loses although deeper", {3, 1, 3, 3}, {1, 12, 1, 1}, {0, 0, 0, 0}, 1},
      {"depth beats one age step", {2, 1, 2, 2}, {1, 10, 2, 2}, {0, 0, 0, 0}, 0},
      {"from before the clear counts as empty", {1, 1, 0, 1}, {0, 0, 9, 0}, {0, 0, 9, 0}, 2},
  };
  for (const Case& t : cases) {
    ttClear();
    const u16 fresh = c.ttFreshAge;
    TTEntry* bucket = ttBucket(c, bucketKey(11, 0));
    for (int i = 0; i < 4; ++i) {
      bucket[i].check = 100 + i;
      bucket[i].age = u16(fresh - 1 + t.ages[i]);
      bucket[i].lowerDepth = t.lowerDepths[i];
      bucket[i].upperDepth = t.upperDepths[i];
    }
    c.tableAge = u16(fresh + 4);
    at(bucketKey(11, 500));
    ttStoreUpper(-7, 3);
    for (int i = 0; i < 4; ++i) {
      if (i == t.victim) {
        EXPECT_EQ(bucket[i].check, 500u) << t.name;
        EXPECT_EQ(bucket[i].age, fresh + 4) << t.name;
        EXPECT_EQ(bucket[i].upperValue, -7) << t.name;
        EXPECT_EQ(bucket[i].lowerDepth, 0) << t.name;
        EXPECT_EQ(bucket[i].move, 0) << t.name;
      } else {
        EXPECT_EQ(bucket[i].check, u32(100 + i)) << t.name;
      }
    }
  }
}

// A clear leaves the first part's entries where they are, older than any age to come. They must
// answer as zeroed entries would, to a key whose check word is zero as well; when the ages run
// out the clear zeroes them, and a wrap of the ages empties them.
TEST_F(Tables, ClearedEntriesReadAsEmpty) {
  EngineContext& c = ctx();
  const Key key = bucketKey(9, 0x5555), zeroCheck = bucketKey(9, 0);
  TTEntry* const bucket = ttBucket(c, key);
  at(key);
  ttStoreLower(0x111, 30, 7);   // slot 0
  at(zeroCheck);
  ttStoreUpper(-5, 4);          // slot 1: its check word is zero already
  ttClear();
  EXPECT_EQ(ttProbe(key), nullptr);
  const TTEntry* e = ttProbe(zeroCheck);  // the first slot, as in a zeroed bucket
  ASSERT_EQ(e, &c.ttProbed[0]);
  EXPECT_EQ(e->upperDepth, 0);
  EXPECT_EQ(e->lowerDepth, 0);
  EXPECT_EQ(bucket[0].move, 0);
  at(key);
  ttStoreLower(0x222, 10, 3);   // slot 0 was refreshed by the probe: slot 1 is the first empty one
  EXPECT_EQ(bucket[1].check, 0x5555u);
  EXPECT_EQ(ttProbe(key)->move, 0x222);

  // Ages that wrap: what is from before the clear is emptied, the rest keeps its place.
  const u16 fresh = c.ttFreshAge;
  bucket[2].check = 0x777;
  bucket[2].age = u16(fresh - 1);
  c.tableAge = u16(fresh + AgeSpan - 1);
  advanceTableAge(c);
  EXPECT_EQ(c.tableAge, fresh + 1);
  EXPECT_EQ(bucket[1].check, 0x5555u);
  EXPECT_EQ(bucket[1].age, fresh);
  EXPECT_EQ(bucket[2].check, 0u);
  EXPECT_EQ(bucket[2].age, fresh);

  c.tableAge = u16(LastFreshAge);
  ttClear();
  EXPECT_EQ(c.ttFreshAge, 1);
  EXPECT_EQ(c.tableAge, 1);
  for (int i = 0; i < TTBucketSize; ++i) EXPECT_EQ(bucket[i].check | bucket[i].age, 0u) << "slot " << i;
}

TEST_F(Tables, GameTableKeepsTheDeeperResultAndSumsEffort) {
  EngineContext& c = ctx();
  const Key key = bucketKey(123, 4567);
  at(key);
  c.state->rule50 = 7;
  gameStore(0x1a1, 35, 10, 20, 6, 100);
  GameTableEntry e = *gameProbe(key);
  EXPECT_EQ(e.move, 0x1a1);
  EXPECT_EQ(e.value, 35);
  EXPECT_EQ(e.depth, 10);
  EXPECT_EQ(e.singularValue, 20);
  EXPECT_EQ(e.singularDepth, 6);
  EXPECT_EQ(e.effort, 100);
  EXPECT_EQ(e.rule50, 7);

  c.state->rule50 = 9;
  gameStore(0x1a2, -5, 8, 0, 0, 30);  // shallower: only effort and age change
  e = *gameProbe(key);
  EXPECT_EQ(e.move, 0x1a1);
  EXPECT_EQ(e.value, 35);
  EXPECT_EQ(e.effort, 130);
  EXPECT_EQ(e.rule50, 7);

  gameStore(0x1a3, 12, 10, 0, 0, 1);  // as deep, no singular data: the old singular data stays
  e = *gameProbe(key);
  EXPECT_EQ(e.move, 0x1a3);
  EXPECT_EQ(e.value, 12);
  EXPECT_EQ(e.rule50, 9);
  EXPECT_EQ(e.singularValue, 20);
  EXPECT_EQ(e.singularDepth, 6);
  EXPECT_EQ(e.effort, 131);

  // A new position in a full bucket takes the slot of smallest depth + 8 x age.
  GameTableEntry* bucket = gameBucket(c, key);
  for (int i = 1; i < 4; ++i) {
    bucket[i].check = 9000 + i;
    bucket[i].depth = u8(20 - i);
    bucket[i].age = 1;
  }
  bucket[0].age = 3;  // depth 10 + 24 against 19 + 8, 18 + 8, 17 + 8
  at(bucketKey(123, 4568));
  gameStore(0x1a4, 1, 2, 0, 0, 5);
  EXPECT_EQ(bucket[3].check, 4568u);
  EXPECT_EQ(bucket[0].check, 4567u);

  gameClear();
  EXPECT_EQ(gameProbe(key), nullptr);
  EXPECT_EQ(gameProbe(bucketKey(123, 4568)), nullptr);
}

// Mates and tablebase results count plies from the root: a node stores them counted from itself
// and a node at another ply (in the same search or a later one) reads its own distance. In
// between, the tables hold the distance from the storing node.
TEST_F(Tables, DistanceScoresAreStoredFromTheNodeAndReadFromTheReader) {
  EngineContext& c = ctx();
  const int tbWin = 28000 - 3 - 3 * 128;  // a probed KQvK win at ply 3
  const struct {
    const char* name;
    int value, storePly, readPly, expected;
  } cases[] = {
      {"mate 3 plies below the node, read 4 plies deeper", MateValue - 5, 2, 6, MateValue - 9},
      {"the same read at the root", MateValue - 5, 2, 0, MateValue - 3},
      {"mated at the node, read nearer the root", 4 - MateValue, 4, 1, 1 - MateValue},
      {"tablebase win, read deeper", tbWin, 3, 7, tbWin - 4},
      {"tablebase loss, read nearer the root", -tbWin, 3, 0, -tbWin - 3},
      {"an evaluation stays", 150, 2, 9, 150},
      {"so does the largest evaluation", -DistanceScoreBound, 5, 0, -DistanceScoreBound},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    ttClear();
    gameClear();
    const Key key = bucketKey(77, 4242);
    c.state = c.stack + t.storePly;
    at(key);
    ttStoreLower(0x1a1, t.value, 6);
    ttStoreUpper(t.value, 6);
    gameStore(0x1a1, t.value, 8, t.value, 4, 1);
    c.state = c.stack + t.readPly;
    at(key);
    const TTEntry e = *ttProbe(key);
    EXPECT_EQ(e.lowerValue, t.expected);
    EXPECT_EQ(e.upperValue, t.expected);
    const GameTableEntry g = *gameProbe(key);
    EXPECT_EQ(g.value, t.expected);
    EXPECT_EQ(g.singularValue, t.expected);
  }
  c.state = c.stack;
}

// A key whose check word is zero matches an empty entry and refreshes its age; the clear after
// it must still leave the whole table zero, or a later search starts from other tables.
TEST_F(Tables, GameClearLeavesNothingAfterAProbeWithAZeroCheckWord) {
  EngineContext& c = ctx();
  c.tableAge = u16(c.tableAge + 4);
  ASSERT_NE(gameProbe(bucketKey(4321, 0)), nullptr);
  gameClear();
  const GameTableEntry* bucket = gameBucket(c, bucketKey(4321, 0));
  for (int i = 0; i < TTBucketSize; ++i) EXPECT_EQ(bucket[i].age, 0) << "slot " << i;
}

// A table larger than its first part grows between iterations; every entry must still be found
// where the larger part puts it, once (no copy left behind), and a clear brings the table back
// to its first part, empty.
TEST_F(Tables, GrowingTheUsedPartKeepsEveryEntry) {
  EngineContext& c = ctx();
  TTEntry* const savedBase = c.ttBase;
  const u64 savedEntries = c.ttEntries, savedMask = c.ttMask;
  constexpr u64 Entries = 4 * TTFirstUsedEntries;
  std::unique_ptr<TTEntry[]> table(new TTEntry[Entries]());
  c.ttBase = table.get();
  c.ttEntries = Entries;
  c.ttMask = ttFirstMask(Entries);
  ASSERT_EQ(ttUsedEntries(c), TTFirstUsedEntries);

  // Keys spread over every quarter of the whole table, and beyond its index bits.
  std::vector<Key> keys;
  for (u64 x = 0x9e3779b97f4a7c15; keys.size() < 300; x = x * 6364136223846793005 + 1442695040888963407)
    keys.push_back(x | 1);
  auto storeAll = [&] {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      at(keys[i]);
      ttStoreLower(Move(0x100 + i), int(i), 5);
    }
  };
  auto expectAll = [&](const char* when) {
    SCOPED_TRACE(when);
    int found = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const TTEntry* e = ttProbe(keys[i]);
      found += e && e->move == Move(0x100 + i) && e->lowerValue == int(i);
    }
    EXPECT_EQ(found, int(keys.size()));
    u64 stored = 0;  // entries from before the last clear read as empty
    for (u64 i = 0; i < Entries; ++i) stored += table[i].check != 0 && table[i].age >= c.ttFreshAge;
    EXPECT_EQ(stored, keys.size());
  };
  storeAll();
  expectAll("first part");
  ttGrow(TTFirstUsedEntries);  // room enough already
  EXPECT_EQ(ttUsedEntries(c), TTFirstUsedEntries);
  ttGrow(TTFirstUsedEntries + 1);
  EXPECT_EQ(ttUsedEntries(c), 2 * TTFirstUsedEntries);
  expectAll("half");
  ttGrow(~u64(0));  // never beyond the whole table
  EXPECT_EQ(ttUsedEntries(c), Entries);
  expectAll("whole");

  ttClear();
  EXPECT_EQ(ttUsedEntries(c), TTFirstUsedEntries);
  for (const Key k : keys) EXPECT_EQ(ttProbe(k), nullptr);
  // The first part empties by age; beyond it the table is zeroed.
  u64 nonZero = 0;
  for (u64 i = TTFirstUsedEntries; i < Entries; ++i) nonZero += table[i].check != 0 || table[i].age != 0;
  EXPECT_EQ(nonZero, 0u);
  // The whole table at once, straight from the first part.
  storeAll();
  ttGrow(Entries);
  expectAll("first part to whole");

  // A growth told to stop leaves the table as it was, every entry in its place: while it takes
  // the new part's pages, and halfway through moving the entries.
  const int pagePolls = int((Entries - TTFirstUsedEntries) / TTGrowStretch);
  static int polls, stopAt;
  for (const int stop : {1, pagePolls + 2}) {
    SCOPED_TRACE(stop);
    ttClear();
    storeAll();
    polls = 0;
    stopAt = stop;
    EXPECT_TRUE(ttGrow(Entries, [] { return ++polls == stopAt; }));
    EXPECT_EQ(polls, stop);
    EXPECT_EQ(ttUsedEntries(c), TTFirstUsedEntries);
    expectAll("growth abandoned");
    EXPECT_TRUE(ttGrow(Entries, [] { return false; }));
    EXPECT_EQ(ttUsedEntries(c), Entries);
    expectAll("growth finished");
  }

  c.ttBase = savedBase;
  c.ttEntries = savedEntries;
  c.ttMask = savedMask;
}

}  // namespace
