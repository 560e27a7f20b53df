// Tablebase registry: the directories of the path, the tables found there, mapping on first
// use, the cache of distance-to-zero tables and the lock that guards both.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "tablebase/tablebase.h"
#include "tablebase/tb_format.h"

std::atomic<int> tbLargest{0};

namespace {

constexpr int TbMaxPiece = 254;  // tables without pawns
constexpr int TbMaxPawn = 256;   // tables with pawns
constexpr int HashBits = 10;
constexpr int HashMax = 8;       // slots a bucket
constexpr int DtzCacheSize = 64;

struct HashSlot {
  std::atomic<Key> key{0};
  TbTable* table = nullptr;
};

struct DtzSlot {
  Key key1 = 0;
  Key key2 = 0;
  TbTable* table = nullptr;  // nullptr: the material has no usable DTZ file
};

std::vector<std::string> directories;
TbTable* pieceTables[TbMaxPiece];
TbTable* pawnTables[TbMaxPawn];
int pieceTableCount = 0;
int pawnTableCount = 0;
HashSlot tbHash[1 << HashBits][HashMax];
DtzSlot dtzCache[DtzCacheSize];
// Tables found damaged once are not read again; written under the lock.
std::vector<const TbTable*> damagedTables;
bool indexTablesBuilt = false;
int largestRegistered = 0;  // published in tbLargest once the registry is complete

std::atomic<int> tbLockFlag{0};

constexpr char PieceLetters[] = "QRBNP";
constexpr int letterType(char letter) {
  switch (letter) {
    case 'P': return 1;
    case 'N': return 2;
    case 'B': return 3;
    case 'R': return 4;
    case 'Q': return 5;
    case 'K': return 6;
    default: return 0;
  }
}

// Key codes of the material key: 2t for the side named first, 2t + 1 for the other.
Key keyOfCounts(const EngineContext& c, const u8 counts[16], bool mirrored) {
  Key key = 0;
  for (int code = 0; code < 16; code++) {
    const int type = code & 7;
    if (type < TbPawn || type > TbKing) continue;
    const int side = (code >> 3) ^ int(mirrored);
    for (int i = 0; i < counts[code]; i++) key ^= c.pieceSquareKeys[2 * type + side][i];
  }
  return key;
}

bool fileExists(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

// A folder of the path joins the list once, and only when it is there: each table name is
// tried in every listed folder, so a missing or repeated one would cost a file look-up per name.
void addDirectory(const std::string& dir) {
  std::error_code error;
  if (!std::filesystem::is_directory(dir, error)) return;
  for (const std::string& known : directories)
    if (known == dir) return;
  directories.push_back(dir);
}

// The first directory that holds the file decides; empty when none does.
std::string openTableFile(const char* name, const char* extension) {
  for (const std::string& dir : directories) {
    std::string path = dir + "/" + name + extension;
    if (fileExists(path)) return path;
  }
  return std::string();
}

// Maps the whole file read-only. Returns nullptr with found = false when no directory holds
// it; a file that is there but cannot be mapped (empty, or no address space left) is reported
// and treated as absent.
const u8* mapTableFile(const char* name, const char* extension, std::size_t& size, bool& found) {
  size = 0;
  const std::string path = openTableFile(name, extension);
  found = !path.empty();
  if (!found) return nullptr;
  const void* view = platform::mapFileReadOnly(path.c_str(), size);
  if (!view) {
    out("Could not map %s%s.\n", name, extension);
    size = 0;
  }
  return static_cast<const u8*>(view);
}

void insertSlot(Key key, TbTable* table) {
  HashSlot* bucket = tbHash[key >> (64 - HashBits)];
  for (int i = 0; i < HashMax; i++) {
    if (!bucket[i].table) {
      bucket[i].table = table;
      bucket[i].key.store(key, std::memory_order_relaxed);
      return;
    }
  }
  fatal("HSHMAX too low!");
}

HashSlot* lookupSlot(Key key) {
  HashSlot* bucket = tbHash[key >> (64 - HashBits)];
  for (int i = 0; i < HashMax; i++)
    if (bucket[i].key.load(std::memory_order_relaxed) == key) return &bucket[i];
  return nullptr;
}

// Clears the slots of both keys of a table, so no probe finds it again.
void forgetTable(const TbTable& t) {
  for (Key k : {t.key, t.mirroredKey})
    if (HashSlot* slot = lookupSlot(k)) slot->key.store(0, std::memory_order_relaxed);
}

// Material fields of a table from its name ("KQPvKR"): the side before the 'v' is the first.
bool describeTable(const EngineContext& c, const char* name, TbTable& t) {
  std::memset(t.pieceCounts, 0, sizeof t.pieceCounts);
  int side = 0, men = 0;
  for (const char* p = name; *p; p++) {
    if (*p == 'v') {
      if (side) return false;
      side = 1;
      continue;
    }
    const int type = letterType(*p);
    if (!type) return false;
    t.pieceCounts[type | side * TbColorBit]++;
    men++;
  }
  if (!side || men > TbMaxMen) return false;
  std::snprintf(t.name, sizeof t.name, "%s", name);
  t.key = keyOfCounts(c, t.pieceCounts, false);
  t.mirroredKey = keyOfCounts(c, t.pieceCounts, true);
  t.pieceCount = u8(men);
  t.symmetric = t.key == t.mirroredKey;
  const int whitePawns = t.pieceCounts[TbPawn], blackPawns = t.pieceCounts[TbPawn | TbColorBit];
  t.hasPawns = whitePawns + blackPawns > 0;
  if (t.hasPawns) {
    // The side with pawns leads; with pawns on both sides, the one with fewer.
    const bool blackLeads = blackPawns > 0 && (whitePawns == 0 || blackPawns < whitePawns);
    t.pawns[0] = u8(blackLeads ? blackPawns : whitePawns);
    t.pawns[1] = u8(blackLeads ? whitePawns : blackPawns);
    t.leadCode = u8(TbPawn | (blackLeads ? TbColorBit : 0));
  } else {
    int unique = 0, smallest = 16;
    for (int code = 0; code < 16; code++) {
      if (t.pieceCounts[code] == 1) unique++;
      if (t.pieceCounts[code] > 1 && t.pieceCounts[code] < smallest) smallest = t.pieceCounts[code];
    }
    t.encType = u8(unique >= 3 ? 0 : unique == 2 ? 2 : 1 + smallest);
  }
  return true;
}

void registerTable(const EngineContext& c, const char* name) {
  if (openTableFile(name, ".rtbw").empty()) return;
  TbTable* t = new (std::nothrow) TbTable;
  if (!t) fatal("Not enough memory for the tablebase registry.");
  // Every name tried is well formed; encodings other than 0 and 2 need a material without two
  // unique men, which chess (one king a side) does not have.
  if (!describeTable(c, name, *t) || (!t->hasPawns && t->encType != 0 && t->encType != 2)) {
    delete t;
    return;
  }
  if (t->hasPawns) {
    if (pawnTableCount == TbMaxPawn) fatal("TBMAX_PAWN limit too low!");
    pawnTables[pawnTableCount++] = t;
  } else {
    if (pieceTableCount == TbMaxPiece) fatal("TBMAX_PIECE limit too low!");
    pieceTables[pieceTableCount++] = t;
  }
  if (t->pieceCount > largestRegistered) largestRegistered = t->pieceCount;
  insertSlot(t->key, t);
  if (!t->symmetric) insertSlot(t->mirroredKey, t);
}

void unmapTable(TbTable& t) {
  if (t.map) platform::unmapFile(t.map, t.mapSize);
  t.map = nullptr;
  t.mapSize = 0;
}

void freeDtzTable(TbTable* t) {
  if (!t) return;
  unmapTable(*t);
  delete t;
}

void freeEverything() {
  for (int i = 0; i < pieceTableCount; i++) {
    unmapTable(*pieceTables[i]);
    delete pieceTables[i];
  }
  for (int i = 0; i < pawnTableCount; i++) {
    unmapTable(*pawnTables[i]);
    delete pawnTables[i];
  }
  for (DtzSlot& slot : dtzCache) {
    freeDtzTable(slot.table);
    slot = DtzSlot{};
  }
  damagedTables.clear();
  directories.clear();
}

bool isDamaged(const TbTable& t) {
  for (const TbTable* d : damagedTables)
    if (d == &t) return true;
  return false;
}

// Maps and decodes a WDL table; false leaves it absent. Runs under the lock.
bool loadWdlTable(TbTable& t) {
  bool found;
  t.map = mapTableFile(t.name, ".rtbw", t.mapSize, found);
  if (!found) {
    out("Could not find %s.rtbw\n", t.name);
    return false;
  }
  if (!t.map) return false;
  if (!setupWdlTable(t)) {
    out("Corrupted table.\n");
    unmapTable(t);
    return false;
  }
  return true;
}

// A new DTZ table for the registered material of key; nullptr when its file is missing or
// damaged. Runs under the lock.
TbTable* loadDtzTable(const TbTable& wdl) {
  TbTable* t = new (std::nothrow) TbTable;
  if (!t) return nullptr;
  describeTable(ctx(), wdl.name, *t);
  bool found;
  t->map = mapTableFile(t->name, ".rtbz", t->mapSize, found);
  if (!t->map) {
    delete t;
    return nullptr;
  }
  if (!setupDtzTable(*t)) {
    out("Corrupted table.\n");
    freeDtzTable(t);
    return nullptr;
  }
  return t;
}

}  // namespace

void lockTablebases() {
  int expected = 0;
  while (!tbLockFlag.compare_exchange_weak(expected, 1, std::memory_order_acquire)) {
    expected = 0;
    platform::pause();
  }
}

void unlockTablebases() { tbLockFlag.exchange(0, std::memory_order_release); }

int setupTablebases(const char* path) {
  EngineContext& c = ctx();
  tbLargest.store(0, std::memory_order_release);
  if (!indexTablesBuilt) {
    initIndexTables();
    indexTablesBuilt = true;
  }
  freeEverything();
  for (auto& bucket : tbHash)
    for (HashSlot& slot : bucket) {
      slot.key.store(0, std::memory_order_relaxed);
      slot.table = nullptr;
    }
  pieceTableCount = pawnTableCount = 0;
  largestRegistered = 0;

  // Interfaces send the option's default text; neither it nor an empty path names a folder.
  const bool noPath = !path || !*path || std::strcmp(path, "<empty>") == 0;
  if (!noPath) {
    for (const char* p = path; *p;) {
      const char* end = std::strchr(p, ';');
      if (!end) end = p + std::strlen(p);
      if (end > p) addDirectory(std::string(p, std::size_t(end - p)));
      p = *end ? end + 1 : end;
    }
  }

  if (!directories.empty()) {
    char name[16];
    const char* const L = PieceLetters;
    for (int i = 0; i < 5; i++) {
      std::snprintf(name, sizeof name, "K%cvK", L[i]);
      registerTable(c, name);
    }
    for (int i = 0; i < 5; i++)
      for (int j = i; j < 5; j++) {
        std::snprintf(name, sizeof name, "K%cvK%c", L[i], L[j]);
        registerTable(c, name);
      }
    for (int i = 0; i < 5; i++)
      for (int j = i; j < 5; j++) {
        std::snprintf(name, sizeof name, "K%c%cvK", L[i], L[j]);
        registerTable(c, name);
      }
    for (int i = 0; i < 5; i++)
      for (int j = i; j < 5; j++)
        for (int k = 0; k < 5; k++) {
          std::snprintf(name, sizeof name, "K%c%cvK%c", L[i], L[j], L[k]);
          registerTable(c, name);
        }
    for (int i = 0; i < 5; i++)
      for (int j = i; j < 5; j++)
        for (int k = j; k < 5; k++) {
          std::snprintf(name, sizeof name, "K%c%c%cvK", L[i], L[j], L[k]);
          registerTable(c, name);
        }
    // Two men a side: the first side's pair never sorts after the second side's.
    for (int i = 0; i < 5; i++)
      for (int j = i; j < 5; j++)
        for (int k = i; k < 5; k++)
          for (int l = (i == k) ? j : k; l < 5; l++) {
            std::snprintf(name, sizeof name, "K%c%cvK%c%c", L[i], L[j], L[k], L[l]);
            registerTable(c, name);
          }
    for (int i = 0; i < 5; i++)
      for (int j = i; j < 5; j++)
        for (int k = j; k < 5; k++)
          for (int l = 0; l < 5; l++) {
            std::snprintf(name, sizeof name, "K%c%c%cvK%c", L[i], L[j], L[k], L[l]);
            registerTable(c, name);
          }
    for (int i = 0; i < 5; i++)
      for (int j = i; j < 5; j++)
        for (int k = j; k < 5; k++)
          for (int l = k; l < 5; l++) {
            std::snprintf(name, sizeof name, "K%c%c%c%cvK", L[i], L[j], L[k], L[l]);
            registerTable(c, name);
          }
  }

  tbInitialised = noPath ? 0 : 1;
  // Searches start probing once the largest size is published, after the registry is complete.
  tbLargest.store(largestRegistered, std::memory_order_release);
  return pieceTableCount + pawnTableCount;
}

void initTablebases(const char* path) {
  out("info string Found %d tablebases.\n", setupTablebases(path));
}

int tablebaseCount() { return pieceTableCount + pawnTableCount; }

Key materialKey(const EngineContext& c, const char* name, bool mirrored) {
  TbTable t;
  if (!describeTable(c, name, t)) return 0;
  return mirrored ? t.mirroredKey : t.key;
}

bool tableRegistered(Key key) { return lookupSlot(key) != nullptr; }

TbTable* wdlTableFor(Key key) {
  HashSlot* slot = lookupSlot(key);
  if (!slot) return nullptr;
  TbTable* t = slot->table;
  if (t->ready.load(std::memory_order_acquire)) return t;
  lockTablebases();
  bool usable = t->ready.load(std::memory_order_relaxed) != 0;
  if (!usable && !isDamaged(*t)) {
    usable = loadWdlTable(*t);
    if (usable)
      t->ready.store(1, std::memory_order_release);
    else
      damagedTables.push_back(t), forgetTable(*t);
  }
  unlockTablebases();
  return usable ? t : nullptr;
}

void reportDamagedTable(TbTable& t) {
  lockTablebases();
  if (!isDamaged(t)) {
    out("Corrupted table.\n");
    damagedTables.push_back(&t);
    forgetTable(t);
  }
  unlockTablebases();
}

TbTable* dtzTableLocked(Key key) {
  int i = 0;
  while (i < DtzCacheSize && dtzCache[i].key1 != key && dtzCache[i].key2 != key) i++;
  if (i == DtzCacheSize) {
    // A miss: only registered materials are loaded; the oldest table makes room.
    HashSlot* slot = lookupSlot(key);
    if (!slot) return nullptr;
    i = DtzCacheSize - 1;
    freeDtzTable(dtzCache[i].table);
    dtzCache[i].table = loadDtzTable(*slot->table);
    dtzCache[i].key1 = slot->table->key;
    dtzCache[i].key2 = slot->table->mirroredKey;
  }
  const DtzSlot hit = dtzCache[i];
  for (; i > 0; i--) dtzCache[i] = dtzCache[i - 1];
  dtzCache[0] = hit;
  return hit.table;
}

void dropDtzTableLocked(Key key) {
  for (DtzSlot& slot : dtzCache)
    if ((slot.key1 == key || slot.key2 == key) && slot.table) {
      out("Corrupted table.\n");
      freeDtzTable(slot.table);
      slot.table = nullptr;
    }
}
