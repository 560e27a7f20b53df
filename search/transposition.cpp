// Transposition and game tables: probes, the two bound stores, replacement by depth and age.
#include "search/search.h"

#include <cstring>

// Entries are shared by all threads without locks. A torn entry can only cost search
// quality: a reader trusts an entry only when its check word matches, and every stored
// move is tested for legality before it is made.

namespace {

// The oldest and shallowest entry of a bucket goes first; the first one wins ties.
TTEntry* ttVictim(TTEntry* bucket) {
  TTEntry* victim = bucket;
  int lowest = 1 << 30;
  for (int i = 0; i < TTBucketSize; ++i) {
    TTEntry& e = bucket[i];
    int score = (e.lowerDepth > e.upperDepth ? e.lowerDepth : e.upperDepth) + 8 * e.age;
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
    int score = bucket[i].depth + 8 * bucket[i].age;
    if (score < lowest) {
      lowest = score;
      victim = &bucket[i];
    }
  }
  return victim;
}

TTEntry* ttFind(TTEntry* bucket, u32 check) {
  for (int i = 0; i < TTBucketSize; ++i)
    if (bucket[i].check == check) return &bucket[i];
  return nullptr;
}

}  // namespace

void ttClear() {
  EngineContext& c = ctx();
  std::memset(static_cast<void*>(c.ttBase), 0, c.ttEntries * sizeof(TTEntry));
}

void gameClear() {
  EngineContext& c = ctx();
  std::memset(static_cast<void*>(c.gameTable), 0, GameTableEntries * sizeof(GameTableEntry));
}

TTEntry* ttProbe(Key key) {
  EngineContext& c = ctx();
  TTEntry* e = ttFind(ttBucket(c, key), u32(key));
  if (e) e->age = c.tableAge;
  return e;
}

GameTableEntry* gameProbe(Key key) {
  EngineContext& c = ctx();
  GameTableEntry* bucket = gameBucket(c, key);
  for (int i = 0; i < TTBucketSize; ++i)
    if (bucket[i].check == u32(key)) {
      bucket[i].age = c.tableAge;
      return &bucket[i];
    }
  return nullptr;
}

void ttStoreUpper(int value, int depth) {
  EngineContext& c = ctx();
  Key key = c.state->key;
  TTEntry* bucket = ttBucket(c, key);
  if (TTEntry* e = ttFind(bucket, u32(key))) {
    e->age = c.tableAge;
    if (depth > e->upperDepth || (depth == e->upperDepth && value < e->upperValue)) {
      // An upper bound below the stored lower bound: the deeper result wins.
      if (e->lowerValue > value) {
        if (e->lowerDepth >= depth) return;
        e->lowerValue = i16(value);
      }
      e->upperValue = i16(value);
      e->upperDepth = u8(depth);
    }
    return;
  }
  TTEntry* e = ttVictim(bucket);
  e->age = c.tableAge;
  e->check = u32(key);
  e->upperValue = i16(value);
  e->upperDepth = u8(depth);
  e->move = 0;
  e->lowerValue = 0;
  e->spare = 0;
  e->lowerDepth = 0;
}

void ttStoreLower(Move move, int value, int depth) {
  EngineContext& c = ctx();
  Key key = c.state->key;
  TTEntry* bucket = ttBucket(c, key);
  if (TTEntry* e = ttFind(bucket, u32(key))) {
    e->age = c.tableAge;
    if (depth > e->lowerDepth || (depth == e->lowerDepth && value > e->lowerValue)) {
      if (move != 0) e->move = move;
      if (e->upperValue < value) {
        if (e->upperDepth >= depth) return;
        e->upperValue = i16(value);
      }
      e->lowerValue = i16(value);
      e->lowerDepth = u8(depth);
    } else if (e->move == 0) {
      e->move = move;
    }
    return;
  }
  TTEntry* e = ttVictim(bucket);
  e->age = c.tableAge;
  e->check = u32(key);
  e->move = move;
  e->lowerValue = i16(value);
  e->lowerDepth = u8(depth);
  e->upperValue = 0;
  e->spare = 0;
  e->upperDepth = 0;
}

void gameStore(Move move, int value, int depth, int singularValue, int singularDepth, int effort) {
  EngineContext& c = ctx();
  Key key = c.state->key;
  GameTableEntry* bucket = gameBucket(c, key);
  for (int i = 0; i < TTBucketSize; ++i) {
    GameTableEntry& e = bucket[i];
    if (e.check != u32(key)) continue;
    e.effort += effort;
    e.age = c.tableAge;
    if (e.depth <= depth) {
      e.value = i16(value);
      e.depth = u8(depth);
      e.move = move;
      e.rule50 = c.state->rule50;
      if (singularDepth != 0) {
        e.singularValue = i16(singularValue);
        e.singularDepth = u8(singularDepth);
      }
    }
    return;
  }
  GameTableEntry& e = *gameVictim(bucket);
  e.check = u32(key);
  e.age = c.tableAge;
  e.move = move;
  e.value = i16(value);
  e.singularValue = i16(singularValue);
  e.depth = u8(depth);
  e.singularDepth = u8(singularDepth);
  e.effort = effort;
  e.rule50 = c.state->rule50;
}
