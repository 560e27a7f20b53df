// Resources of the engine process: restarts leave no thread, memory, descriptor or shared block
// behind, and the blocks a killed engine left are replaced by the next engine with its id.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/engine_driver.h"

namespace {

namespace fs = std::filesystem;

constexpr int Restarts = 100;
// Resident memory may move by this much without a leak: allocator caches, stacks kept for
// reuse. A helper's whole context is larger, so a context lost or touched whole shows.
constexpr long RssNoiseKb = 16 * 1024;
constexpr std::size_t MappingNoise = 16;  // stack and arena mappings the C library keeps for reuse

std::size_t entriesIn(const fs::path& dir) {
  std::error_code error;
  std::size_t n = 0;
  for (auto it = fs::directory_iterator(dir, error); !error && it != fs::directory_iterator(); it.increment(error)) n++;
  return n;
}

struct Usage {
  std::size_t threads = 0, descriptors = 0, mappings = 0;
  long rssKb = 0;
};

// With `threads` not 0, once the thread count has settled there.
Usage usageOf(const Engine& engine, std::size_t threads = 0) {
  Usage u;
  u.threads = threads ? engine.threadCountSettledAt(threads) : engine.threadIds().size();
  u.descriptors = entriesIn(engine.procDir() / "fd");
  std::ifstream maps(engine.procDir() / "maps");
  for (std::string line; std::getline(maps, line);) u.mappings++;
  std::ifstream status(engine.procDir() / "status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) u.rssKb = std::stol(line.substr(6));
  return u;
}

// Every name in /dev/shm that carries the process id.
std::set<std::string> blocksOf(int pid) {
  std::set<std::string> names;
  const std::string suffix = std::to_string(pid);
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/dev/shm", error)) {
    std::string name = entry.path().filename();
    std::size_t cut = name.rfind('_');
    if (cut != std::string::npos && name.substr(cut + 1) == suffix) names.insert(name);
  }
  return names;
}

constexpr fs::perms OwnerOnly = fs::perms::owner_read | fs::perms::owner_write;

TEST(Hygiene, HundredRestartsLeaveNoThreadMemoryOrBlockBehind) {
  Engine engine;
  ASSERT_TRUE(engine.started());
  EXPECT_EQ(engine.readLine(), EngineBanner);
  engine.sync();
  // With one thread a processor, each with its context: the memory of a fresh engine.
  const Usage atStart = usageOf(engine);
  // Threads 2 and 3 alternate with Hash 1 and 2, so that every line restarts.
  int threads = 0;
  auto restart = [&](int i) {
    if (i % 2 == 0) {
      threads = 2 + (i / 2) % 2;
      engine.send("setoption name Threads value " + std::to_string(threads));
    } else {
      engine.send("setoption name Hash value " + std::to_string(1 << ((i / 2) % 2)));
    }
    engine.sync();
  };
  // A few rounds first, so that the C library's caches of stacks and arenas are filled before
  // threads and mappings are counted.
  const int warmUp = 10;
  for (int i = 0; i < warmUp; i++) restart(i);
  const Usage before = usageOf(engine, std::size_t(threads));
  for (int i = warmUp; i < warmUp + Restarts; i++) restart(i);
  const Usage after = usageOf(engine, std::size_t(threads));

  EXPECT_EQ(after.threads, std::size_t(threads));
  EXPECT_EQ(after.descriptors, before.descriptors);
  EXPECT_LE(after.mappings, before.mappings + MappingNoise);
  EXPECT_LE(after.rssKb, atStart.rssKb + RssNoiseKb)
      << "at start-up " << atStart.rssKb << " kB, after " << warmUp << " restarts " << before.rssKb << " kB";
  const std::string id = std::to_string(engine.pid());
  EXPECT_EQ(blocksOf(engine.pid()), (std::set<std::string>{"Vorn_Hash_" + id, "Vorn_Shared_" + id}));
  // The engine still plays.
  engine.send("position startpos moves e2e4");
  engine.send("go depth 4");
  EXPECT_EQ(engine.bestmoveLine().rfind("bestmove ", 0), 0u);
  engine.send("quit");
  EXPECT_EQ(engine.exitStatus(), 0);
  EXPECT_TRUE(blocksOf(engine.pid()).empty());
}

// A killed engine cannot remove its blocks. The next process with its id (here a script that
// becomes the engine and keeps its id) must create fresh, owner-only, empty blocks in their
// place, not take the old ones over.
TEST(Hygiene, BlocksOfAKilledEngineAreReplacedByTheNextWithItsId) {
  Engine killed;
  ASSERT_TRUE(killed.started());
  EXPECT_EQ(killed.readLine(), EngineBanner);
  killed.send("go depth 8");  // fills the table
  EXPECT_EQ(killed.bestmoveLine().rfind("bestmove ", 0), 0u);
  killed.sync();

  const fs::path gate = fs::path(VORN_TOOLS_DIR) / ("vorn-gate-" + std::to_string(killed.pid()) + ".sh");
  {
    std::ofstream script(gate);
    script << "#!/bin/sh\nread line\nexec " << VORN_ENGINE_PATH << "\n";
  }
  fs::permissions(gate, fs::perms::owner_all);
  Engine next({.path = gate.string()});
  ASSERT_TRUE(next.started());
  // The blocks of the engine about to be killed, under the new id and readable by everyone.
  // They are linked while both processes live: an engine starting meanwhile elsewhere removes
  // the names of dead processes only.
  for (const char* kind : {"Hash", "Shared"}) {
    fs::create_hard_link(killed.block(kind), next.block(kind));
    fs::permissions(next.block(kind), fs::perms::all);
  }
  killed.signal(SIGKILL);
  EXPECT_EQ(killed.exitStatus(), 128 + SIGKILL);
  const auto staleHashSize = fs::file_size(next.block("Hash"));
  std::ifstream staleHash(next.block("Hash"), std::ios::binary);  // keeps the old contents

  next.send("");  // the script becomes the engine
  EXPECT_EQ(next.readLine(), EngineBanner);
  next.sync();
  fs::remove(gate);
  for (const char* kind : {"Hash", "Shared"}) {
    SCOPED_TRACE(kind);
    ASSERT_TRUE(fs::exists(next.block(kind)));
    EXPECT_EQ(fs::status(next.block(kind)).permissions() & fs::perms::all, OwnerOnly);
  }
  // A new table: empty, where the old one holds the entries of the search above.
  auto nonZeroBytes = [](std::istream& in) {
    std::vector<char> chunk(1 << 20);
    std::size_t n = 0;
    while (in.read(chunk.data(), std::streamsize(chunk.size())) || in.gcount() > 0)
      n += std::size_t(std::count_if(chunk.begin(), chunk.begin() + in.gcount(), [](char ch) { return ch != 0; }));
    return n;
  };
  std::ifstream hash(next.block("Hash"), std::ios::binary);
  EXPECT_EQ(fs::file_size(next.block("Hash")), staleHashSize);
  EXPECT_EQ(nonZeroBytes(hash), 0u);
  EXPECT_GT(nonZeroBytes(staleHash), 0u);

  next.send("go depth 3");
  EXPECT_EQ(next.bestmoveLine().rfind("bestmove ", 0), 0u);
  next.send("quit");
  EXPECT_EQ(next.exitStatus(), 0);
  EXPECT_TRUE(blocksOf(next.pid()).empty());
}

}  // namespace
