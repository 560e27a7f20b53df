// Transposition and game tables: probes, the two bound stores, replacement by depth and age.
#include "search/search.h"

#include <atomic>
#include <cstring>

// Entries are shared by all threads without locks. Every field is read and written as a
// relaxed atomic of its own width, which costs no more than a plain access; a reader can still
// see fields of two different stores. A torn entry can only cost search quality: a reader
// trusts an entry only when its check word matches, and every stored move is tested for
// legality before it is made.

namespace {

template <class T, class V> void put(T& field, V value) {
  std::atomic_ref<T>(field).store(T(value), std::memory_order_relaxed);
}

// The oldest and shallowest entry of a bucket goes first; the first one wins ties. An entry
// from before the last clear counts as empty, as it would be after zeroing.
TTEntry* ttVictim(const EngineContext& c, TTEntry* bucket) {
  TTEntry* victim = bucket;
  int lowest = 1 << 30;
  for (int i = 0; i < TTBucketSize; ++i) {
    TTEntry& e = bucket[i];
    const int lower = loadRelaxed(e.lowerDepth), upper = loadRelaxed(e.upperDepth), age = loadRelaxed(e.age);
    int score = (lower > upper ? lower : upper) + 8 * age;
    if (age < c.ttFreshAge) score = 0;
    if (score < lowest) {
      lowest = score;
      victim = &e;
    }
  }
  return victim;
}

GameTableEntry* gameVictim(GameTableEntry* bucket) {
  GameTableEntry* victim = bucket;
  int lowest = 1 << 30;
  for (int i = 0; i < TTBucketSize; ++i) {
    int score = loadRelaxed(bucket[i].depth) + 8 * loadRelaxed(bucket[i].age);
    if (score < lowest) {
      lowest = score;
      victim = &bucket[i];
    }
  }
  return victim;
}

void emptyEntry(TTEntry& e) {
  put(e.check, 0), put(e.age, 0), put(e.move, 0), put(e.lowerValue, 0);
  put(e.upperValue, 0), put(e.keyTop, 0), put(e.lowerDepth, 0), put(e.upperDepth, 0);
}

// A key whose check word is zero matches an empty entry, and so an entry from before the last
// clear, which is emptied first: the table answers as if it had been zeroed.
TTEntry* ttFindZeroCheck(const EngineContext& c, TTEntry* bucket) {
  for (int i = 0; i < TTBucketSize; ++i) {
    TTEntry& e = bucket[i];
    if (loadRelaxed(e.age) < c.ttFreshAge) {
      emptyEntry(e);
      return &e;
    }
    if (loadRelaxed(e.check) == 0) return &e;
  }
  return nullptr;
}

TTEntry* ttFind(const EngineContext& c, TTEntry* bucket, u32 check) {
  if (check == 0) return ttFindZeroCheck(c, bucket);
  for (int i = 0; i < TTBucketSize; ++i)
    if (loadRelaxed(bucket[i].check) == check && loadRelaxed(bucket[i].age) >= c.ttFreshAge) return &bucket[i];
  return nullptr;
}

}  // namespace

// The table starts again from its first part. Only the used part holds anything: what lies
// beyond the first part goes back to the system. The first part is emptied by age instead of
// zeroed: its entries are older than any age from now on, so they read as empty and go as they
// are replaced. Zeroing its 16 MB took a millisecond at each new game, more than 1% of a run of
// short searches such as the bench.
// Only when the ages run out is it zeroed, and they start again from 1.
void ttClear() {
  EngineContext& c = ctx();
  const u64 used = ttUsedEntries(c);
  c.ttMask = ttFirstMask(c.ttEntries);
  const u64 first = ttUsedEntries(c);
  std::size_t from = first * sizeof(TTEntry);
  if (c.tableAge < LastFreshAge) {
    c.ttFreshAge = c.tableAge = u16(c.tableAge + 1);
  } else {
    c.ttFreshAge = c.tableAge = 1;
    from = 0;
  }
  const std::size_t usedBytes = used * sizeof(TTEntry);
  if (c.ttBase == c.ttMemory.view)
    platform::clearTable(c.ttMemory, usedBytes, first * sizeof(TTEntry), from);
  else if (usedBytes > from)  // a table of a tool's or a test's own
    std::memset(reinterpret_cast<char*>(c.ttBase) + from, 0, usedBytes - from);
}

// A search over a few gigabytes of fresh table would wait for the system to supply a page at
// nearly every store. The used part starts small and doubles when the search wants more room;
// every entry moves to its bucket in the larger part (its key's bits above the 16 that its
// place gives are kept in the entry), so nothing stored is lost. Called between iterations,
// when no helper searches; the part beyond reads as zero until then.
// Growing gigabytes takes seconds, so `mustStop` is asked after each stretch of entries: a stop
// or the end of the move's time does not wait for the rest. When it says so, the entries moved
// so far go back.
bool ttGrow(u64 wanted, bool (*mustStop)()) {
  EngineContext& c = ctx();
  const u64 used = ttUsedEntries(c);
  u64 grown = used;
  while (grown < wanted && grown < c.ttEntries) grown *= 2;
  if (!c.ttBase || grown == used) return false;
  static_assert(TTFirstUsedEntries >= 65536, "the place of an entry must give its key's low 16 bits");
  static_assert(TTFirstUsedEntries % TTGrowStretch == 0, "stretches end at the used part's end");
  const u64 mask = grown - TTBucketSize;
  // The new part's pages first: taking them from the system is most of the cost, and a stop
  // while they come leaves nothing to undo.
  constexpr u64 EntriesPerPage = 4096 / sizeof(TTEntry);
  for (u64 from = used; from < grown; from += TTGrowStretch) {
    for (u64 i = from; i < from + TTGrowStretch; i += EntriesPerPage) put(c.ttBase[i].check, 0);
    if (mustStop && mustStop()) return true;
  }
  for (u64 from = 0; from < used; from += TTGrowStretch) {
    for (u64 i = from; i < from + TTGrowStretch; ++i) {
      TTEntry& e = c.ttBase[i];
      if (e.check == 0 && e.move == 0) continue;
      if (e.age < c.ttFreshAge) {  // from before the last clear: empty
        e = TTEntry{};
        continue;
      }
      const u64 to = (((i & 0xffff) | u64(e.keyTop) << 16) & mask) | (i & (TTBucketSize - 1));
      if (to == i) continue;
      c.ttBase[to] = e;  // a bucket of the new part: only this slot's entries come to its slot
      e = TTEntry{};
    }
    const u64 moved = from + TTGrowStretch;
    if (moved == used || !mustStop || !mustStop()) continue;
    // An entry went from slot i to a slot of the same place in a later copy of the used part.
    for (u64 copy = used; copy < grown; copy += used)
      for (u64 i = 0; i < moved; ++i) {
        TTEntry& e = c.ttBase[copy + i];
        if (e.check == 0 && e.move == 0) continue;
        c.ttBase[i] = e;
        e = TTEntry{};
      }
    return true;
  }
  c.ttMask = mask;
  return true;
}

void gameClear() {
  EngineContext& c = ctx();
  // Only the regions written since the last clear hold anything.
  constexpr std::size_t RegionBytes = sizeof(GameTableEntry) << GameRegionBits;
  for (int i = 0; i < GameRegionCount; ++i)
    if (c.gameRegionUsed[i].load(std::memory_order_relaxed)) {
      std::memset(static_cast<void*>(c.gameTable + (std::size_t(i) << GameRegionBits)), 0, RegionBytes);
      c.gameRegionUsed[i].store(0, std::memory_order_relaxed);
    }
}

TTEntry* ttProbe(Key key) {
  EngineContext& c = ctx();
  TTEntry* e = ttFind(c, ttBucket(c, key), u32(key));
  if (!e) return nullptr;
  put(e->age, c.tableAge);
  TTEntry& copy = c.ttProbed[plyOf(c)];
  copy.check = u32(key);
  copy.age = c.tableAge;
  copy.move = loadRelaxed(e->move);
  const int ply = plyOf(c);
  copy.lowerValue = i16(valueFromTable(loadRelaxed(e->lowerValue), ply));
  copy.upperValue = i16(valueFromTable(loadRelaxed(e->upperValue), ply));
  copy.keyTop = 0;
  copy.lowerDepth = loadRelaxed(e->lowerDepth);
  copy.upperDepth = loadRelaxed(e->upperDepth);
  return &copy;
}

GameTableEntry* gameProbe(Key key) {
  EngineContext& c = ctx();
  // A region that no store reached since the clear holds zeros only (a wrap of the ages writes
  // ages alone): only a key with a zero check word could match in it.
  std::atomic<u8>& regionUsed = c.gameRegionUsed[((key >> 32) & GameTableMask) >> GameRegionBits];
  if (u32(key) != 0 && !regionUsed.load(std::memory_order_relaxed)) return nullptr;
  // Such a key matches an empty entry and refreshes its age: the next clear must reach it.
  if (u32(key) == 0) regionUsed.store(1, std::memory_order_relaxed);
  GameTableEntry* bucket = gameBucket(c, key);
  for (int i = 0; i < TTBucketSize; ++i) {
    GameTableEntry& e = bucket[i];
    if (loadRelaxed(e.check) != u32(key)) continue;
    put(e.age, c.tableAge);
    GameTableEntry& copy = c.gameProbed[plyOf(c)];
    copy.check = u32(key);
    copy.age = c.tableAge;
    copy.move = loadRelaxed(e.move);
    const int ply = plyOf(c);
    copy.value = i16(valueFromTable(loadRelaxed(e.value), ply));
    copy.singularValue = i16(valueFromTable(loadRelaxed(e.singularValue), ply));
    copy.depth = loadRelaxed(e.depth);
    copy.singularDepth = loadRelaxed(e.singularDepth);
    copy.effort = loadRelaxed(e.effort);
    copy.rule50 = loadRelaxed(e.rule50);
    return &copy;
  }
  return nullptr;
}

void ttStoreUpper(int value, int depth) {
  EngineContext& c = ctx();
  value = valueToTable(value, plyOf(c));
  Key key = c.state->key;
  TTEntry* bucket = ttBucket(c, key);
  if (TTEntry* e = ttFind(c, bucket, u32(key))) {
    put(e->age, c.tableAge);
    const int upperDepth = loadRelaxed(e->upperDepth);
    if (depth > upperDepth || (depth == upperDepth && value < loadRelaxed(e->upperValue))) {
      // An upper bound below the stored lower bound: the deeper result wins.
      if (loadRelaxed(e->lowerValue) > value) {
        if (loadRelaxed(e->lowerDepth) >= depth) return;
        put(e->lowerValue, value);
      }
      put(e->upperValue, value);
      put(e->upperDepth, depth);
    }
    return;
  }
  TTEntry* e = ttVictim(c, bucket);
  put(e->age, c.tableAge);
  put(e->check, u32(key));
  put(e->upperValue, value);
  put(e->upperDepth, depth);
  put(e->move, 0);
  put(e->lowerValue, 0);
  put(e->keyTop, u16(key >> 48));
  put(e->lowerDepth, 0);
}

void ttStoreLower(Move move, int value, int depth) {
  EngineContext& c = ctx();
  value = valueToTable(value, plyOf(c));
  Key key = c.state->key;
  TTEntry* bucket = ttBucket(c, key);
  if (TTEntry* e = ttFind(c, bucket, u32(key))) {
    put(e->age, c.tableAge);
    const int lowerDepth = loadRelaxed(e->lowerDepth);
    if (depth > lowerDepth || (depth == lowerDepth && value > loadRelaxed(e->lowerValue))) {
      if (move != 0) put(e->move, move);
      if (loadRelaxed(e->upperValue) < value) {
        if (loadRelaxed(e->upperDepth) >= depth) return;
        put(e->upperValue, value);
      }
      put(e->lowerValue, value);
      put(e->lowerDepth, depth);
    } else if (loadRelaxed(e->move) == 0) {
      put(e->move, move);
    }
    return;
  }
  TTEntry* e = ttVictim(c, bucket);
  put(e->age, c.tableAge);
  put(e->check, u32(key));
  put(e->move, move);
  put(e->lowerValue, value);
  put(e->lowerDepth, depth);
  put(e->upperValue, 0);
  put(e->keyTop, u16(key >> 48));
  put(e->upperDepth, 0);
}

void gameStore(Move move, int value, int depth, int singularValue, int singularDepth, int effort) {
  EngineContext& c = ctx();
  value = valueToTable(value, plyOf(c));
  singularValue = valueToTable(singularValue, plyOf(c));
  Key key = c.state->key;
  c.gameRegionUsed[((key >> 32) & GameTableMask) >> GameRegionBits].store(1, std::memory_order_relaxed);
  GameTableEntry* bucket = gameBucket(c, key);
  for (int i = 0; i < TTBucketSize; ++i) {
    GameTableEntry& e = bucket[i];
    if (loadRelaxed(e.check) != u32(key)) continue;
    // Not an atomic add: a lost share of effort under a race only shortens an instant move.
    // The sum saturates: a long analysis must not wrap it negative.
    const i64 sum = i64(loadRelaxed(e.effort)) + effort;
    put(e.effort, sum > 0x7fffffff ? 0x7fffffff : sum);
    put(e.age, c.tableAge);
    if (loadRelaxed(e.depth) <= depth) {
      put(e.value, value);
      put(e.depth, depth);
      put(e.move, move);
      put(e.rule50, c.state->rule50);
      if (singularDepth != 0) {
        put(e.singularValue, singularValue);
        put(e.singularDepth, singularDepth);
      }
    }
    return;
  }
  GameTableEntry& e = *gameVictim(bucket);
  put(e.check, u32(key));
  put(e.age, c.tableAge);
  put(e.move, move);
  put(e.value, value);
  put(e.singularValue, singularValue);
  put(e.depth, depth);
  put(e.singularDepth, singularDepth);
  put(e.effort, effort);
  put(e.rule50, c.state->rule50);
}
