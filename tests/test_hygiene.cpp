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
  int threads = 0, hash = 0;
  auto restart = [&](int i) {
    if (i % 2 == 0) {
      threads = 2 + (i / 2) % 2;
      engine.send("setoption name Threads value " + std::to_string(threads));
    } else {
      hash = 1 << ((i / 2) % 2);
      engine.send("setoption name Hash value " + std::to_string(hash));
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
  EXPECT_EQ(blocksOf(engine.pid()), (std::set<std::string>{"Vorn_Shared_" + id}));
  EXPECT_EQ(engine.hashMegabytes(), std::uintmax_t(hash));
  // The engine still plays.
  engine.send("position startpos moves e2e4");
  engine.send("go depth 4");
  EXPECT_EQ(engine.bestmoveLine().rfind("bestmove ", 0), 0u);
  engine.send("quit");
  EXPECT_EQ(engine.exitStatus(), 0);
  EXPECT_TRUE(blocksOf(engine.pid()).empty());
}

// A killed engine cannot remove its block. The next process with its id (here a script that
// becomes the engine and keeps its id) must create a fresh, owner-only block in its place, not
// take the old one over.
TEST(Hygiene, BlockOfAKilledEngineIsReplacedByTheNextWithItsId) {
  Engine killed;
  ASSERT_TRUE(killed.started());
  EXPECT_EQ(killed.readLine(), EngineBanner);
  killed.send("go depth 8");  // counts its nodes in the block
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
  // The block of the engine about to be killed, under the new id and readable by everyone. It
  // is linked while both processes live: an engine starting meanwhile elsewhere removes the
  // names of dead processes only.
  fs::create_hard_link(killed.block("Shared"), next.block("Shared"));
  fs::permissions(next.block("Shared"), fs::perms::all);
  killed.signal(SIGKILL);
  EXPECT_EQ(killed.exitStatus(), 128 + SIGKILL);
  auto contents = [](std::istream& in) {
    in.clear();
    in.seekg(0);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  std::ifstream stale(next.block("Shared"), std::ios::binary);  // keeps the old block
  const std::string before = contents(stale);
  ASSERT_NE(before.find_first_not_of('\0'), std::string::npos);

  next.send("");  // the script becomes the engine
  EXPECT_EQ(next.readLine(), EngineBanner);
  next.sync();
  fs::remove(gate);
  ASSERT_TRUE(fs::exists(next.block("Shared")));
  EXPECT_EQ(fs::status(next.block("Shared")).permissions() & fs::perms::all, OwnerOnly);
  EXPECT_FALSE(fs::exists(next.block("Hash")));

  next.send("go depth 3");
  EXPECT_EQ(next.bestmoveLine().rfind("bestmove ", 0), 0u);
  // The new engine counted its search in a block of its own: the old one is as it was.
  EXPECT_EQ(contents(stale), before);
  next.send("quit");
  EXPECT_EQ(next.exitStatus(), 0);
  EXPECT_TRUE(blocksOf(next.pid()).empty());
}

}  // namespace
