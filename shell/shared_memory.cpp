// The named shared-memory block every thread works in, and the transposition table's memory.
#include <cstdio>

#include "search/search.h"
#include "shell/shell.h"

namespace {

constexpr u64 MegaByte = 1 << 20;
constexpr u64 MinTTEntries = MegaByte / sizeof(TTEntry);

}  // namespace

void mapSharedBlock() {
  EngineContext& c = ctx();
  if (c.isMainThread) {
    // Engines that were killed outright (a GUI's timeout, a crashed tool) left their blocks;
    // their memory comes back only when someone removes the names. Earlier versions kept the
    // table in a block of its own, "Vorn_Hash_<pid>".
    static bool swept = false;
    if (!swept) {
      platform::removeStaleSharedMappings("Vorn_Shared_");
      platform::removeStaleSharedMappings("Vorn_Hash_");
      swept = true;
    }
    platform::closeSharedMapping(c.sharedMapping);
    char name[64];
    std::snprintf(name, sizeof name, "Vorn_Shared_%d", int(c.processId));
    if (!platform::createSharedMapping(name, sizeof(SharedBlock), c.sharedMapping)) {
      // Every thread's tables live in this block: there is no way on without it.
      char message[160];
      std::snprintf(message, sizeof message,
                    "Cannot create the shared memory block %s of %zu bytes (error %d)", name,
                    sizeof(SharedBlock), platform::lastError());
      fatal(message);
    }
    // A new block reads as zero, so it needs no clearing (and its pages stay untouched).
    sharedView = static_cast<SharedBlock*>(c.sharedMapping.view);
  }
  c.shared = sharedView;
}

void ttMap() {
  EngineContext& c = ctx();
  if (c.isMainThread) {
    platform::freeTable(c.ttMemory);
    // A size the machine cannot hold falls back by halves, so the engine keeps running.
    u64 entries = c.ttEntries;
    while (!platform::allocateTable(std::size_t(entries * sizeof(TTEntry)), c.ttMemory)) {
      if (entries <= MinTTEntries) {
        char message[160];
        std::snprintf(message, sizeof message, "Not enough memory for a transposition table of 1 MB (error %d)",
                      platform::lastError());
        fatal(message);
      }
      entries /= 2;
    }
    if (entries != c.ttEntries) {
      out("info string Hash of %d MB does not fit, using %d MB\n",
          int(c.ttEntries * sizeof(TTEntry) / MegaByte), int(entries * sizeof(TTEntry) / MegaByte));
      c.ttEntries = entries;
    }
    // New memory reads as zero: the table starts empty.
    ttView = static_cast<TTEntry*>(c.ttMemory.view);
    ttViewEntries = entries;
  } else {
    c.ttEntries = ttViewEntries;
  }
  c.ttBase = ttView;
  c.ttMask = ttFirstMask(c.ttEntries);
}
