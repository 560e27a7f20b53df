// Transcript tests: the engine program is driven over pipes and its output compared line by line.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/engine_driver.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uintmax_t MegaByte = 1 << 20;
const std::string HashOption = sizeof(void*) == 8 ? "option name Hash type spin min 1 max 65536 default 128"
                                                  : "option name Hash type spin min 1 max 1024 default 32";

// The processors the engine may run on, as it asks the platform layer for them (an emulation
// layer may see a mask of its own, so the test asks the same layer).
int expectedMaxThreads() { return std::clamp(platform::processorCount(), 1, 64); }

std::vector<std::string> uciReply(int maxThreads, int threads) {
  return {
      "id name " + EngineBanner,
      "id author Tavrelin",
      HashOption,
      "option name Threads type spin min 1 max " + std::to_string(maxThreads) + " default " +
          std::to_string(threads),
      "option name MultiPV type spin min 1 max 64 default 1",
      "option name Ponder type check default false",
      "option name TBPath type string default <empty>",
      "option name TBProbeDepth type spin min 0 max 64 default 16",
      "option name TBProbeLimit type spin min 0 max 6 default 6",
      "option name Move Overhead type spin min 0 max 5000 default 20",
      "option name UCI_Chess960 type check default false",
      "option name UCI_ShowWDL type check default false",
      "option name UCI_LimitStrength type check default false",
      "option name UCI_Elo type spin min 1400 max 2400 default 1900",
      "option name SyzygyPath type string default <empty>",
      "option name Clear Hash type button",
      "uciok",
  };
}

std::vector<std::string> readLines(Engine& engine, std::size_t count) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < count; i++) lines.push_back(engine.readLine());
  return lines;
}

TEST(Uci, EngineBannerIdentificationAndReady) {
  Engine engine;
  ASSERT_TRUE(engine.started());
  EXPECT_EQ(engine.readLine(), EngineBanner);
  engine.send("uci");
  int maxThreads = expectedMaxThreads();
  const std::vector<std::string> reply = uciReply(maxThreads, maxThreads);
  EXPECT_EQ(readLines(engine, reply.size()), reply);
  engine.sync();
  engine.send("ucinewgame");
  engine.sync();
  engine.send("quit");
  EXPECT_TRUE(engine.remainingLines().empty());
  EXPECT_EQ(engine.exitStatus(), 0);
}

TEST(Uci, LinesThatAreNoCommandAreIgnored) {
  Engine engine;
  ASSERT_TRUE(engine.started());
  EXPECT_EQ(engine.readLine(), EngineBanner);
  // None of these prints anything; the isready that follows must be answered first.
  const char* lines[] = {
      "",          "foo",       "UCI",           "ucinewgamex", "uci x", "quitx",
      "stopx",     "isready\r\r", "setoption", "setoption foo", "stop",  "ponderhit",
  };
  for (const char* line : lines) {
    engine.send(line);
    engine.sync();
  }
  // One trailing carriage return is taken for part of the line end.
  engine.send("isready\r");
  EXPECT_EQ(engine.readLine(), "readyok");
  engine.closeInput();
  EXPECT_TRUE(engine.remainingLines().empty());
  EXPECT_EQ(engine.exitStatus(), 0);
}

TEST(Uci, QuitAndEndOfInputEndWithStatusZeroAndRemoveTheBlock) {
  enum Ending { CloseInput, Signal, StopReading };
  struct Case {
    const char* name;
    const char* lastInput;  // sent before the ending
    Ending ending;
    int status;
    int signal = 0;
  } cases[] = {
      {"quit", "quit\n", CloseInput, 0},
      {"end of input", "", CloseInput, 0},
      {"a last line without a line feed is not handled", "isready", CloseInput, 0},
      // Ended by a signal, the process still dies of it, but takes its blocks along.
      {"terminated", "", Signal, 128 + SIGTERM, SIGTERM},
      {"crashed", "", Signal, 128 + SIGSEGV, SIGSEGV},
      // The interface has gone: the reply cannot be written.
      {"no reader", "uci\n", StopReading, 0},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Engine engine;
    ASSERT_TRUE(engine.started());
    EXPECT_EQ(engine.readLine(), EngineBanner);
    engine.send("setoption name Threads value 3");  // helpers are idle when the process ends
    engine.sync();
    // The table is memory of the process alone: it has no name to leave behind.
    EXPECT_EQ(engine.hashMegabytes(), 16u);
    EXPECT_FALSE(fs::exists(engine.block("Hash")));
    EXPECT_TRUE(fs::exists(engine.block("Shared")));
    if (test.ending == StopReading) engine.stopReading();
    engine.sendRaw(test.lastInput);
    if (test.ending == CloseInput) {
      engine.closeInput();
      EXPECT_TRUE(engine.remainingLines().empty());
    } else if (test.ending == Signal) {
      engine.signal(test.signal);
      EXPECT_TRUE(engine.remainingLines().empty());
    }
    EXPECT_EQ(engine.exitStatus(), test.status);
    EXPECT_FALSE(fs::exists(engine.block("Shared")));
  }
}

TEST(Uci, ThreadsLeavesExactlyNMinusOneHelpers) {
  Engine engine;
  ASSERT_TRUE(engine.started());
  EXPECT_EQ(engine.readLine(), EngineBanner);
  for (int threads : {1, 3, 2, 5, 1}) {
    SCOPED_TRACE("Threads " + std::to_string(threads));
    engine.send("setoption name Threads value " + std::to_string(threads));
    engine.sync();
    EXPECT_EQ(engine.threadCountSettledAt(std::size_t(threads)), std::size_t(threads));
    engine.send("uci");
    const std::vector<std::string> reply = uciReply(expectedMaxThreads(), threads);
    EXPECT_EQ(readLines(engine, reply.size()), reply);
  }

  // The count in use again: no restart, the same helpers stay.
  engine.send("setoption name Threads value 3");
  engine.sync();
  ASSERT_EQ(engine.threadCountSettledAt(3), 3u);
  std::set<std::string> before = engine.threadIds();
  engine.send("setoption name Threads value 3");
  engine.sync();
  EXPECT_EQ(engine.threadIds(), before);
  // A new count restarts: new helpers.
  engine.send("setoption name Threads value 2");
  engine.sync();
  ASSERT_EQ(engine.threadCountSettledAt(2), 2u);
  std::set<std::string> after = engine.threadIds();
  std::vector<std::string> kept;
  std::set_intersection(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(kept));
#if defined(__SANITIZE_THREAD__)
  // Besides the main thread, only ThreadSanitizer's own background thread may stay.
  EXPECT_LE(kept.size(), 2u);
  EXPECT_NE(std::find(kept.begin(), kept.end(), std::to_string(engine.pid())), kept.end());
#else
  EXPECT_EQ(kept, std::vector<std::string>{std::to_string(engine.pid())});  // only the main thread
#endif
}

// The first move of every pv and the bestmove of a short search, up to readyok.
std::vector<std::string> searchedMoves(Engine& engine) {
  engine.send("go depth 1");
  engine.send("isready");
  std::vector<std::string> moves;
  for (std::string line = engine.readLine(); line != "readyok" && line != "<none>"; line = engine.readLine()) {
    std::istringstream tokens(line);
    std::string token, move;
    while (tokens >> token)
      if ((token == "pv" || token == "bestmove") && tokens >> move) moves.push_back(move);
  }
  return moves;
}

TEST(Uci, RestartReturnsToTheStartPosition) {
  struct Case {
    const char* option;
    bool restarts;
  } cases[] = {
      {"setoption name Threads value 2", true},
      {"setoption name Hash value 1", true},
      {"setoption name Threads value 1", false},  // the count in use
      {"setoption name Hash value 16", false},    // the built-in size
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.option);
    Engine engine;
    ASSERT_TRUE(engine.started());
    EXPECT_EQ(engine.readLine(), EngineBanner);
    engine.send("setoption name Threads value 1");
    engine.send("position startpos moves e2e4");
    engine.send(test.option);
    std::vector<std::string> moves = searchedMoves(engine);
    ASSERT_FALSE(moves.empty());
    // White moves start on ranks 1 and 2 in the start position; after 1.e4 Black's on 7 and 8.
    for (const std::string& move : moves) {
      ASSERT_EQ(move.size() >= 4, true) << move;
      bool whiteMove = move[1] == '1' || move[1] == '2';
      EXPECT_EQ(whiteMove, test.restarts) << move;
    }
  }
}

TEST(Uci, HashSizesAreRoundedDownToPowersOfTwo) {
  Engine engine;
  ASSERT_TRUE(engine.started());
  EXPECT_EQ(engine.readLine(), EngineBanner);
  // The banner comes before the table is mapped: only readyok says start-up is over.
  engine.sync();
  EXPECT_EQ(engine.hashMegabytes(), 16u);  // built in until the interface sets Hash
  struct Case {
    int value;
    std::uintmax_t megabytes;
  } cases[] = {{100, 64}, {0, 1}, {1, 1}, {3, 2}, {-5, 1}, {65, 64}, {128, 128}};
  for (const Case& test : cases) {
    SCOPED_TRACE("Hash " + std::to_string(test.value));
    engine.send("setoption name Hash value " + std::to_string(test.value));
    engine.sync();
    EXPECT_EQ(engine.hashMegabytes(), test.megabytes);
  }
}

TEST(Uci, HashOfTheSizeInUseDoesNotRestart) {
  Engine engine;
  ASSERT_TRUE(engine.started());
  EXPECT_EQ(engine.readLine(), EngineBanner);
  engine.send("setoption name Threads value 2");
  engine.send("setoption name Hash value 4");
  engine.sync();
  ASSERT_EQ(engine.threadCountSettledAt(2), 2u);
  std::set<std::string> helpers = engine.threadIds();
  for (const char* line : {"setoption name Hash value 4", "setoption name Hash value 7"}) {
    engine.send(line);
    engine.sync();
    EXPECT_EQ(engine.threadIds(), helpers) << line;
    EXPECT_EQ(engine.hashMegabytes(), 4u) << line;
  }
  engine.send("setoption name Hash value 8");
  engine.sync();
  EXPECT_EQ(engine.hashMegabytes(), 8u);
  EXPECT_EQ(engine.threadCountSettledAt(2), 2u);
  EXPECT_NE(engine.threadIds(), helpers);
}

// Hash and Threads would restart the engine under its search: a search keeps both, and says so.
TEST(Uci, HashAndThreadsSentDuringASearchAreRefusedAndSaidSo) {
  Engine engine;
  ASSERT_TRUE(engine.started());
  EXPECT_EQ(engine.readLine(), EngineBanner);
  engine.send("setoption name Threads value 1");
  engine.send("setoption name Hash value 4");
  engine.send("position startpos");
  engine.send("go infinite");
  engine.send("setoption name Hash value 8");
  engine.send("setoption name Threads value 2");
  EXPECT_EQ(engine.readUntil("info string").back(), "info string Hash is not changed during a search");
  EXPECT_EQ(engine.readUntil("info string").back(), "info string Threads is not changed during a search");
  engine.send("stop");
  EXPECT_EQ(engine.bestmoveLine().rfind("bestmove ", 0), 0u);
  engine.sync();
  EXPECT_EQ(engine.hashMegabytes(), 4u);
  EXPECT_EQ(engine.threadCountSettledAt(1), 1u);
}

TEST(Uci, HashThatDoesNotFitFallsBackByHalves) {
  Engine engine;
  ASSERT_TRUE(engine.started());
  EXPECT_EQ(engine.readLine(), EngineBanner);
  engine.send("setoption name Threads value 1");
  engine.sync();
  // The address space may grow by 512 MB more, and the old table of 16 MB is given back
  // first: the largest table does not fit, 512 MB or a little less do.
  constexpr std::uint64_t Room = 512 * MegaByte;
  ASSERT_TRUE(engine.limitGrowth(Room));
  engine.send("setoption name Hash value 100000");
  // The value is taken down to the build's maximum first.
  const std::string line = engine.readLine();
  std::smatch used;
  ASSERT_TRUE(std::regex_match(line, used, HashFallsBack)) << line;
  engine.sync();
  EXPECT_EQ(engine.hashMegabytes(), std::stoull(used[1]));
  EXPECT_LE(std::stoull(used[1]), 512u);
  EXPECT_GE(std::stoull(used[1]), 256u);
  engine.send("setoption name Hash value 8");
  engine.sync();
  EXPECT_EQ(engine.hashMegabytes(), 8u);
  engine.send("go depth 6");
  EXPECT_EQ(engine.bestmoveLine().rfind("bestmove ", 0), 0u);
}

TEST(Uci, SharedBlockThatCannotBeCreatedEndsWithStatusOne) {
  Engine engine({.fileSizeLimit = 1 * MegaByte});
  ASSERT_TRUE(engine.started());
  std::vector<std::string> lines = engine.remainingLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("Cannot create the shared memory block Vorn_Shared_" +
                               std::to_string(engine.pid()) + " of ",
                           0),
            0u)
      << lines[0];
  EXPECT_EQ(engine.exitStatus(), 1);
  EXPECT_FALSE(fs::exists(engine.block("Shared")));
}

TEST(Uci, LongLinesAreHandledUpToTheLimitAndDiscardedWholeBeyondIt) {
  Engine engine;
  ASSERT_TRUE(engine.started());
  EXPECT_EQ(engine.readLine(), EngineBanner);
  engine.send("setoption name Hash value 1");
  engine.sync();
  // Padding after the value keeps the command valid, so the length alone decides.
  auto padded = [](const std::string& command, std::size_t length) {
    return command + std::string(length - command.size(), ' ');
  };
  struct Case {
    std::string line;
    std::uintmax_t megabytes;  // table size afterwards
  } cases[] = {
      {padded("setoption name Hash value 2", 65535), 2},
      {padded("setoption name Hash value 4", 65535) + "\r", 4},
      {padded("setoption name Hash value 8", 65536), 4},
      {padded("setoption name Hash value 8", 200000), 4},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.line.size());
    engine.send(test.line);
    engine.sync();
    EXPECT_EQ(engine.hashMegabytes(), test.megabytes);
  }
  // A split line would hand its tail over as a command of its own.
  engine.send(std::string(65535, 'x') + "isready");
  engine.send("quit");
  EXPECT_TRUE(engine.remainingLines().empty());
  EXPECT_EQ(engine.exitStatus(), 0);
}

TEST(Uci, SetoptionMatchesWholeNamesAndNeedsAValue) {
  Engine engine;
  ASSERT_TRUE(engine.started());
  EXPECT_EQ(engine.readLine(), EngineBanner);
  engine.send("setoption name Threads value 2");
  engine.send("setoption name Hash value 2");  // not 1: a value read as 0 would give 1 MB
  engine.sync();
  ASSERT_EQ(engine.threadCountSettledAt(2), 2u);
  struct Case {
    const char* line;
    std::uintmax_t megabytes;  // table size afterwards
    bool restarts;
    const char* reply = nullptr;  // the line printed before readyok, if any
  } cases[] = {
      {"setoption name Hash", 2, false},
      {"setoption name Hash value", 2, false},
      {"setoption name Hash value   ", 2, false},
      {"setoption name Hashes value 4", 2, false},
      {"setoption name Has value 4", 2, false},
      // The path is the whole value; a new one is taken again.
      {"setoption name TBPath value /nonexistent/Hash 4", 2, false, "info string Found 0 tablebases."},
      {"setoption name TBPath value /nonexistent/Hash 4", 2, false},
      {"setoption name TBPath value /nonexistent/Hashes Threads 4", 2, false, "info string Found 0 tablebases."},
      {"setoption name MultiPV value 3 Hash 4", 2, false},
      {"setoption Hash value 4", 2, false},
      {"setoption value 4 name Hash", 2, false},
      {"setoption name hash value 4", 4, true},
      {"setoption   name   HASH   value   8", 8, true},
      {"setoption name Hash value 16MB", 16, true},
      {"setoptionx name Hash value 2", 2, true},
      {"setoption name threads value 2", 2, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.line);
    std::set<std::string> before = engine.threadIds();
    engine.send(test.line);
    if (test.reply) {
      EXPECT_EQ(engine.readLine(), test.reply);
    }
    engine.sync();
    EXPECT_EQ(engine.hashMegabytes(), test.megabytes);
    EXPECT_EQ(engine.threadCountSettledAt(2), 2u);
    EXPECT_EQ(engine.threadIds() != before, test.restarts);
  }
}

// UCI_ShowWDL: every score line carries the odds after the score, adding up to 1000; a value
// that is neither true nor false is refused and changes nothing; a restart keeps the setting.
TEST(Uci, ShowWdlPutsOddsOnEveryScoreLine) {
  Engine engine({.threads = 1});
  ASSERT_TRUE(engine.started());
  engine.linesBeforeReady();
  const std::regex withOdds("info depth [0-9]+ seldepth [0-9]+ multipv [0-9]+ score (cp -?[0-9]+|mate -?[0-9]+) "
                            "wdl ([0-9]+) ([0-9]+) ([0-9]+) nodes .*");
  // Lines with odds, or 0 when a score line has none.
  auto oddsLines = [&](const std::string& position, const std::string& go) {
    engine.send(position);
    engine.send(go);
    int with = 0, without = 0;
    for (const std::string& line : engine.readUntil("bestmove")) {
      if (!isScoreLine(line)) continue;
      std::smatch m;
      if (!std::regex_match(line, m, withOdds)) {
        ++without;
        continue;
      }
      ++with;
      EXPECT_EQ(std::stoi(m[2]) + std::stoi(m[3]) + std::stoi(m[4]), 1000) << line;
    }
    EXPECT_TRUE(with == 0 || without == 0) << with << " with odds, " << without << " without";
    return with;
  };
  const std::string start = "position startpos moves e2e4";
  const std::string refused = "info string UCI_ShowWDL takes true or false, not maybe";
  EXPECT_EQ(oddsLines(start, "go depth 3"), 0);
  engine.send("setoption name UCI_ShowWDL value maybe");
  EXPECT_EQ(engine.readLine(), refused);
  EXPECT_EQ(oddsLines(start, "go depth 3"), 0);
  engine.send("setoption name UCI_ShowWDL value true");
  EXPECT_GT(oddsLines(start, "go depth 3"), 0);
  engine.send("setoption name UCI_ShowWDL value maybe");
  EXPECT_EQ(engine.readLine(), refused);
  EXPECT_GT(oddsLines(start, "go depth 3"), 0);
  engine.send("setoption name MultiPV value 2");
  EXPECT_GT(oddsLines(start, "go depth 3"), 0);
  engine.send("setoption name MultiPV value 1");
  // A restart keeps it.
  engine.send("setoption name Hash value 2");
  EXPECT_GT(oddsLines(start, "go depth 3"), 0);
  engine.send("setoption name Threads value 2");
  EXPECT_GT(oddsLines(start, "go depth 3"), 0);
  engine.send("setoption name Threads value 1");
  // A proven mate is certain, for the winner and the loser.
  engine.send("position fen 7k/8/6K1/8/8/8/Q7/8 w - - 0 1");
  engine.send("go depth 4");
  EXPECT_NE(lastScoreLine(engine.readUntil("bestmove")).find(" score mate 1 wdl 1000 0 0 "), std::string::npos);
  engine.send("position fen 7k/8/6K1/8/8/8/Q7/8 w - - 0 1 moves a2b2");
  engine.send("go depth 4");
  EXPECT_NE(lastScoreLine(engine.readUntil("bestmove")).find(" score mate -1 wdl 0 0 1000 "), std::string::npos);
  // So are a checkmate and a stalemate on the board.
  engine.send("position fen 6Qk/5K2/8/8/8/8/8/8 b - - 0 1");
  engine.send("go depth 3");
  EXPECT_EQ(engine.readUntil("bestmove").front(), "info depth 0 score mate 0 wdl 0 0 1000");
  engine.send("position fen 7k/5Q2/6K1/8/8/8/8/8 b - - 0 1");
  engine.send("go depth 3");
  EXPECT_EQ(engine.readUntil("bestmove").front(), "info depth 0 score cp 0 wdl 0 1000 0");
  engine.send("setoption name UCI_ShowWDL value False");
  EXPECT_EQ(oddsLines(start, "go depth 3"), 0);
}

}  // namespace
