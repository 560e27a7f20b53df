// The platform layer: the line reader and input poll, named shared memory, threads.
#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/child_process.h"
#include "platform/platform.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

TEST(Platform, LineReaderAndInputPoll) {
  platform::StdinFeed feed;
  ASSERT_TRUE(feed.ready());
  // A capacity of 8 holds lines of up to 7 characters.
  constexpr std::size_t Capacity = 8;
  enum Action { Pending, NotPending, Read };
  struct Step {
    const char* input;  // written before the action
    Action action;
    platform::ReadResult result;  // Read only
    const char* line;             // Read only, for a Line
  } steps[] = {
      {"", NotPending, {}, nullptr},
      {"isr", NotPending, {}, nullptr},  // half a line does not count
      {"eady\nnext", Pending, {}, nullptr},
      {"", Read, platform::ReadResult::Line, "isready"},
      {"", NotPending, {}, nullptr},
      {"\n", Read, platform::ReadResult::Line, "next"},
      {"\n", Read, platform::ReadResult::Line, ""},
      {"a\r\n", Read, platform::ReadResult::Line, "a"},
      {"b\r\r\n", Read, platform::ReadResult::Line, "b\r"},  // only one return is dropped
      {"c\rd\n", Read, platform::ReadResult::Line, "c\rd"},
      {"1234567\r\n", Read, platform::ReadResult::Line, "1234567"},
      {"12345678\n", Read, platform::ReadResult::TooLong, nullptr},
      {"123456\r\r\n", Read, platform::ReadResult::Line, "123456\r"},
      {"1234567\r\r\n", Read, platform::ReadResult::TooLong, nullptr},
      {"a much longer line than that\nok\n", Read, platform::ReadResult::TooLong, nullptr},
      {"", Pending, {}, nullptr},
      {"", Read, platform::ReadResult::Line, "ok"},
      {"last line without a line feed", NotPending, {}, nullptr},
  };
  char buffer[Capacity];
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string("after \"") + step.input + "\"");
    ASSERT_TRUE(feed.write(step.input));
    if (step.action == Read) {
      std::memset(buffer, '#', sizeof buffer);
      ASSERT_EQ(platform::readLine(buffer, Capacity), step.result);
      if (step.result == platform::ReadResult::Line) {
        EXPECT_STREQ(buffer, step.line);
      }
    } else {
      EXPECT_EQ(platform::inputPending(), step.action == Pending);
    }
  }
  // The end of input is waiting too, and a last line without its line feed is not a line.
  feed.closeWriteEnd();
  EXPECT_TRUE(platform::inputPending());
  EXPECT_EQ(platform::readLine(buffer, Capacity), platform::ReadResult::End);
  EXPECT_EQ(platform::readLine(buffer, Capacity), platform::ReadResult::End);
}

TEST(Platform, SharedMappingReplacesALeftoverAndIsOwnerOnly) {
  std::string name = "Vorn_Test_" + std::to_string(platform::processId());
  fs::path file = fs::path("/dev/shm") / name;
  // A leftover of a dead process with this id, with old contents.
  {
    std::ofstream leftover(file, std::ios::binary);
    leftover << std::string(100, 'z');
  }
  ASSERT_TRUE(fs::exists(file));

  constexpr std::size_t Size = 3 << 20;
  platform::Mapping mapping;
  ASSERT_TRUE(platform::createSharedMapping(name.c_str(), Size, mapping));
  EXPECT_EQ(mapping.size, Size);
  EXPECT_STREQ(mapping.name, name.c_str());
  EXPECT_EQ(fs::file_size(file), Size);
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  const auto* bytes = static_cast<const unsigned char*>(mapping.view);
  std::size_t nonZero = 0;
  for (std::size_t i = 0; i < Size; i++) nonZero += bytes[i] != 0;
  EXPECT_EQ(nonZero, 0u);
  static_cast<unsigned char*>(mapping.view)[Size - 1] = 7;  // writable to the last byte

  // The name is ours now: a second block of that name is another leftover to replace.
  platform::closeSharedMapping(mapping);
  EXPECT_EQ(mapping.view, nullptr);
  EXPECT_FALSE(fs::exists(file));
}

TEST(Platform, StaleBlocksOfDeadProcessesAreRemovedAndLiveOnesKept) {
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm on this system";
  const std::string prefix = "Vorn_Stale" + std::to_string(platform::processId()) + "_";
  // An id no process has now (none is listed under /proc), one that is alive (init), ours,
  // and a name that only starts like a block's.
  int deadPid = 4000000;
  while (fs::exists("/proc/" + std::to_string(deadPid))) --deadPid;
  const std::string dead = prefix + std::to_string(deadPid), live = prefix + "1",
                    own = prefix + std::to_string(platform::processId()), other = prefix + "12x";
  for (const std::string& name : {dead, live, own, other}) std::ofstream(fs::path("/dev/shm") / name) << "z";

  platform::removeStaleSharedMappings(prefix.c_str());
  EXPECT_FALSE(fs::exists(fs::path("/dev/shm") / dead));
  for (const std::string& name : {live, own, other}) {
    EXPECT_TRUE(fs::exists(fs::path("/dev/shm") / name)) << name;
    fs::remove(fs::path("/dev/shm") / name);
  }
}

TEST(Platform, SharedMappingOfAnImpossibleSizeFailsCleanly) {
  std::string name = "Vorn_Test_big_" + std::to_string(platform::processId());
  platform::Mapping mapping;
  if (sizeof(std::size_t) < 8) GTEST_SKIP() << "every size of a 32-bit build may fit the memory file system";
  // Far beyond any memory file system: the reservation fails at once.
  const std::size_t size = std::size_t(1) << (sizeof(std::size_t) * 8 - 4);
  EXPECT_FALSE(platform::createSharedMapping(name.c_str(), size, mapping));
  EXPECT_NE(platform::lastError(), 0);
  EXPECT_EQ(mapping.view, nullptr);
  EXPECT_FALSE(fs::exists(fs::path("/dev/shm") / name));
}

#ifndef _WIN32
// A block just larger than the free room of the memory file system fails at once, before any
// page is taken.
TEST(Platform, SharedMappingBeyondTheFreeRoomFails) {
  if (sizeof(std::size_t) < 8) GTEST_SKIP() << "the free room may exceed a 32-bit size";
  const fs::space_info room = fs::space("/dev/shm");
  std::string name = "Vorn_Test_room_" + std::to_string(platform::processId());
  platform::Mapping mapping;
  EXPECT_FALSE(platform::createSharedMapping(name.c_str(), std::size_t(room.available) + (64u << 20), mapping));
  EXPECT_EQ(platform::lastError(), ENOSPC);
  EXPECT_FALSE(fs::exists(fs::path("/dev/shm") / name));
}

// A page first touched when the system has no room left for it: the process ends with status
// 1 and says why, and the block's name goes. (The block's file shrinks under its view, which
// leaves the page with nothing behind it, as a full memory file system does.)
TEST(PlatformDeathTest, TouchWithoutRoomEndsWithAMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string name = "Vorn_Test_full_" + std::to_string(platform::processId());
  EXPECT_EXIT(
      {
        platform::setupProcessSignals();
        platform::Mapping mapping;
        if (!platform::createSharedMapping(name.c_str(), 1 << 20, mapping)) std::_Exit(2);
        if (truncate(("/dev/shm/" + name).c_str(), 0) != 0) std::_Exit(3);
        static_cast<volatile char*>(mapping.view)[12345] = 1;
        std::_Exit(4);
      },
      ::testing::ExitedWithCode(1), "Shared memory is full");
  EXPECT_FALSE(fs::exists(fs::path("/dev/shm") / name));
}
#endif

#ifdef __linux__
// The resident kilobytes of the mapping that holds the address.
std::size_t residentKb(const void* address) {
  std::ifstream smaps("/proc/self/smaps");
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    unsigned long long start = 0, end = 0;
    char dash = 0;
    std::istringstream words(line);
    if (words >> std::hex >> start >> dash >> end && dash == '-')
      inside = std::uintptr_t(address) >= start && std::uintptr_t(address) < end;
    else if (inside && line.rfind("Rss:", 0) == 0)
      return std::stoul(line.substr(4));
  }
  return 0;
}
#endif

// The table's memory: aligned to the large-page size, zero, and zero again after a clear,
// with a write at either end and one in every 64 KB; nothing that was not written is taken
// by the clear, and what lies beyond the part to keep is given back. A clear from a start
// leaves what lies before it. A size beyond the machine's memory fails cleanly.
TEST(Platform, TableMemoryIsAlignedZeroAndClears) {
  constexpr std::size_t Size = std::size_t(32) << 20, Step = 1 << 16;
  platform::TableMemory table;
  ASSERT_TRUE(platform::allocateTable(Size, table));
  ASSERT_NE(table.view, nullptr);
  EXPECT_EQ(table.size, Size);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(table.view) % (std::size_t(2) << 20), 0u);
  auto* bytes = static_cast<unsigned char*>(table.view);
  auto nonZero = [&] {
    std::size_t n = 0;
    for (std::size_t i = 0; i < Size; i += Step) n += bytes[i] != 0;
    return n + (bytes[Size - 1] != 0);
  };
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round);
    EXPECT_EQ(nonZero(), 0u);
    // The first half written: the second half stays as it was, never touched.
    for (std::size_t i = 0; i < Size / 2; i += Step) bytes[i] = 0xA5;
    bytes[Size - 1] = 0x5A;
    const std::size_t keep = round == 0 ? Size : Size / 8;
    platform::clearTable(table, Size, keep);
#ifdef __linux__
    EXPECT_LE(residentKb(table.view), (std::min(keep, Size / 2) + (std::size_t(4) << 20)) >> 10);
#endif
  }
  EXPECT_EQ(nonZero(), 0u);
  for (std::size_t i = 0; i < Size; i += Step) bytes[i] = 0xA5;
  platform::clearTable(table, Size, Size / 8, Size / 4);
  EXPECT_EQ(nonZero(), Size / 4 / Step);
  EXPECT_EQ(bytes[Size / 4 - Step], 0xA5);
  platform::freeTable(table);
  EXPECT_EQ(table.view, nullptr);
  platform::freeTable(table);  // an empty one: nothing happens

  if (sizeof(std::size_t) < 8) GTEST_SKIP() << "a 32-bit size cannot exceed the machine's memory";
  EXPECT_FALSE(platform::allocateTable(std::size_t(1) << (sizeof(std::size_t) * 8 - 4), table));
  EXPECT_NE(platform::lastError(), 0);
  EXPECT_EQ(table.view, nullptr);
}

std::atomic<int> threadRuns{0};

unsigned countingThread(void* parameter) {
  platform::sleepMs(20);
  threadRuns.fetch_add(*static_cast<int*>(parameter));
  return 0;
}

TEST(Platform, ThreadsRunAndAreWaitedFor) {
  int step = 5;
  platform::ThreadHandle handles[3];
  for (auto& handle : handles) {
    handle = platform::createThread(countingThread, &step);
    ASSERT_NE(handle, nullptr);
  }
  for (auto handle : handles) {
    platform::waitThread(handle);
    platform::closeThread(handle);
  }
  EXPECT_EQ(threadRuns.load(), 15);
  platform::waitThread(nullptr);  // empty slots are allowed
  platform::closeThread(nullptr);
}

TEST(Platform, TickCounterIsMonotonicAndSleepWaits) {
  std::uint64_t before = platform::tickMs();
  platform::sleepMs(30);
  EXPECT_GE(platform::tickMs() - before, 30u);
}

}  // namespace
