// The go forms that interfaces, tournament managers and client libraries send: every go is
// answered by exactly one bestmove. The engine program is driven over pipes; nothing here
// measures time (a generous bound only catches an answer that never comes).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#ifdef __linux__
#include <sched.h>
#endif

#include "tests/engine_driver.h"

namespace {

using Lines = std::vector<std::string>;

const char* const MateInTwo = "position fen 2rr3k/pp3pp1/1nnqbN1p/3pN3/2pP4/2P3Q1/PPB4P/R4RK1 w - - 0 1";
const char* const MateInOne = "position fen 7k/5Q2/5K2/8/8/8/8/8 w - - 0 1";
const char* const Stalemate = "position fen 7k/5Q2/6K1/8/8/8/8/8 b - - 0 1";
const char* const Checkmate = "position fen 6Qk/5K2/8/8/8/8/8/8 b - - 0 1";
const char* const BlackToMove = "position startpos moves e2e4";

struct Transcript {
  const char* name;
  Lines before;          // position and options
  std::string go;
  const char* release;   // the line the answer waits for ("stop", "ponderhit"), or nullptr
  const char* bestmove;  // how the bestmove line starts
  const char* lastInfo = nullptr;  // text the last info line before it holds
  int threads = 1;
  bool fullStrength = false;  // the bestmove needs a deeper search than the weakest level makes
};

// Each go gets one bestmove, whatever its limits: by itself, or after stop or ponderhit for
// the forms that wait for them. Further stop, ponderhit and isready lines print nothing more.
TEST(Clients, EveryGoIsAnsweredOnce) {
  const Transcript cases[] = {
      {"depth", {"position startpos"}, "go depth 3", nullptr, "bestmove "},
      {"depth after the clocks", {"position startpos"}, "go wtime 1000 btime 1000 depth 40", nullptr, "bestmove "},
      {"clocks after the depth", {"position startpos"}, "go depth 40 wtime 1000 btime 1000 winc 10 binc 10", nullptr,
       "bestmove "},
      {"depth after movetime", {"position startpos"}, "go movetime 300 depth 40", nullptr, "bestmove "},
      {"movetime 0", {"position startpos"}, "go movetime 0", nullptr, "bestmove "},
      {"depth 0 searches one ply", {"position startpos"}, "go depth 0", nullptr, "bestmove ", " depth 1 "},
      // Fresh tables: the 63 iterations stay small.
      {"depth beyond the deepest iteration", {"ucinewgame", MateInOne}, "go depth 70", nullptr, "bestmove f7g7", " depth 63 "},
      {"nodes", {"position startpos"}, "go nodes 5000", nullptr, "bestmove "},
      {"nodes with a small clock", {"position startpos"}, "go nodes 2000 wtime 100000 btime 100000", nullptr,
       "bestmove "},
      {"mate", {MateInTwo}, "go mate 2", nullptr, "bestmove g3g6", " score mate 2 ", 1, true},
      {"only the clock of the side to move", {BlackToMove}, "go btime 2000 binc 10", nullptr, "bestmove "},
      {"no clock of the side to move", {"position startpos"}, "go btime 60000 binc 1000", nullptr, "bestmove "},
      {"own clock 0 with an increment", {"position startpos"}, "go wtime 0 btime 0 winc 1000 binc 1000", nullptr,
       "bestmove "},
      {"negative clock", {"position startpos"}, "go wtime -50 btime 100", nullptr, "bestmove "},
      {"movestogo 1", {"position startpos"}, "go wtime 200 btime 200 movestogo 1", nullptr, "bestmove "},
      {"searchmoves", {"position startpos"}, "go searchmoves h2h3 depth 3", nullptr, "bestmove h2h3"},
      {"a keyword ends searchmoves", {"position startpos"}, "go searchmoves a2a3 wtime 500 btime 500", nullptr,
       "bestmove a2a3"},
      {"blanks and tabs", {"position startpos"}, "  go \t depth  2\t", nullptr, "bestmove "},
      {"bare go", {"position startpos"}, "go", "stop", "bestmove "},
      {"infinite", {"position startpos"}, "go infinite", "stop", "bestmove "},
      {"infinite with a depth", {MateInOne}, "go infinite depth 3", "stop", "bestmove f7g7"},
      {"a go it cannot use", {"position startpos"}, "go depth x", "stop", "bestmove "},
      {"ponder, then ponderhit", {"position startpos"}, "go ponder wtime 1000 btime 1000", "ponderhit", "bestmove "},
      {"ponder to a depth, then ponderhit", {"position startpos"}, "go ponder depth 4", "ponderhit", "bestmove "},
      {"ponder to a depth, then stop", {"position startpos"}, "go ponder depth 4", "stop", "bestmove "},
      {"mated", {Checkmate}, "go wtime 1000 btime 1000", nullptr, "bestmove (none)", "info depth 0 score mate 0"},
      {"stalemate", {Stalemate}, "go depth 5", nullptr, "bestmove (none)", "info depth 0 score cp 0"},
      {"stalemate, infinite", {Stalemate}, "go infinite", "stop", "bestmove (none)", "info depth 0 score cp 0"},
      {"two threads, nodes", {"position startpos"}, "go nodes 20000", nullptr, "bestmove ", nullptr, 2},
      {"two threads, infinite", {"position startpos"}, "go infinite", "stop", "bestmove ", nullptr, 2},
  };
  // The same rules hold at the weakest strength level, whose search ends early by itself.
  for (bool level : {false, true}) {
    SCOPED_TRACE(level ? "UCI_Elo 1400" : "full strength");
    Engine e({.expectBanner = true});
    if (level) {
      e.send("setoption name UCI_LimitStrength value true");
      e.send("setoption name UCI_Elo value 1400");
    }
    int threads = 0;
    for (const Transcript& k : cases) {
      SCOPED_TRACE(k.name);
      // A new count restarts the engine: the position lines come after it.
      if (k.threads != threads) e.send("setoption name Threads value " + std::to_string(threads = k.threads));
      for (const std::string& line : k.before) e.send(line);
      e.send(k.go);
      // A level ends a bare go by itself, as a depth does: only infinite and ponder hold the answer.
      const bool held = k.go.find("infinite") != std::string::npos || k.go.find("ponder") != std::string::npos;
      const char* release = level && !held ? nullptr : k.release;
      Lines lines;
      if (release) {
        lines = e.linesBeforeReady();
        EXPECT_EQ(countStarting(lines, "bestmove"), 0) << "answered before " << release;
        e.send(release);
      }
      Lines answer = e.readUntil("bestmove");
      lines.insert(lines.end(), answer.begin(), answer.end());
      ASSERT_TRUE(startsWith(lines.back(), level && k.fullStrength ? "bestmove " : k.bestmove)) << lines.back();
      if (k.lastInfo && !level) {
        EXPECT_NE(lastScoreLine(lines).find(k.lastInfo), std::string::npos) << lastScoreLine(lines);
      }
      // Nothing is owed any more.
      e.send("stop");
      e.send("ponderhit");
      EXPECT_EQ(e.linesBeforeReady(), Lines()) << "after " << lines.back();
    }
  }
}

// A ponder search that reaches its depth keeps its answer for ponderhit or stop; one bestmove
// comes then, not one while pondering and a second one at ponderhit.
TEST(Clients, PonderSearchThatEndsKeepsItsAnswer) {
  Engine e({.expectBanner = true});
  e.send("setoption name Threads value 1");
  for (const char* release : {"ponderhit", "stop"}) {
    SCOPED_TRACE(release);
    e.send("position startpos");
    e.send("go ponder depth 2");
    // Past the last iteration's first report the search ends within a few nodes.
    Lines lines = e.readUntil("info depth");
    while (!(isScoreLine(lines.back()) && field(lines.back(), "depth") == "2") && lines.back() != "<none>") {
      Lines more = e.readUntil("info depth");
      lines.insert(lines.end(), more.begin(), more.end());
    }
    Lines waiting = e.linesBeforeReady();
    lines.insert(lines.end(), waiting.begin(), waiting.end());
    EXPECT_EQ(countStarting(lines, "bestmove"), 0);
    e.send(release);
    EXPECT_TRUE(startsWith(e.readUntil("bestmove").back(), "bestmove "));
    e.send("ponderhit");
    e.send("stop");
    EXPECT_EQ(countStarting(e.linesBeforeReady(), "bestmove"), 0);
  }
}

// Commands and option lines padded with blanks and tabs are understood.
TEST(Clients, CommandsWithStrayBlanks) {
  Engine e({.expectBanner = true});
  for (const char* line : {"isready ", "  isready", "\tisready\t", "isready  \t "}) {
    e.send(line);
    EXPECT_EQ(e.readLine(), "readyok") << line;
  }
  e.send(" uci ");
  Lines reply = e.readUntil("uciok");
  EXPECT_EQ(reply.front(), "id name " + std::string(sizeof(void*) == 8 ? "Vorn 4 x64" : "Vorn 4 w32"));
  EXPECT_EQ(countStarting(reply, "option name Move Overhead type spin min 0 max 5000 default 20"), 1);

  e.send(" setoption  name\tThreads  value 1 ");
  e.send("setoption name  Move   Overhead value\t30");
  e.send("setoption\tname MultiPV value 3  ");
  e.send("\tposition  startpos\tmoves  e2e4   e7e5 ");
  e.send(" go\tdepth 3 ");
  Lines lines = e.readUntil("bestmove");
  // Three lines at each depth, from the position after 1.e4 e5 (White's moves).
  EXPECT_GE(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return field(l, "multipv") == "3"; }), 1);
  for (const std::string& l : lines)
    if (isScoreLine(l)) {
      const std::string pv = l.substr(l.find(" pv ") + 4);
      EXPECT_TRUE(pv[1] == '1' || pv[1] == '2') << l;
    }
  e.send("  quit  ");
  EXPECT_EQ(e.exitStatus(), 0);
}

// A timed search has one principal variation, and the next analysis has the option's count
// again.
TEST(Clients, TimedSearchLeavesMultiPV) {
  Engine e({.expectBanner = true});
  e.send("setoption name Threads value 1");
  e.send("setoption name MultiPV value 3");
  e.send("position startpos");
  e.send("go wtime 2000 btime 2000");
  auto lineCount = [](const Lines& lines, const char* k) {
    return std::count_if(lines.begin(), lines.end(), [k](const std::string& l) { return field(l, "multipv") == k; });
  };
  Lines timed = e.readUntil("bestmove");
  // Every score line names its line, the only one here.
  EXPECT_GE(countScoreLines(timed), 1);
  EXPECT_EQ(lineCount(timed, "1"), countScoreLines(timed));
  e.send("go depth 3");
  Lines analysis = e.readUntil("bestmove");
  EXPECT_GE(lineCount(analysis, "3"), 1);
}

#ifdef __linux__
// A manager that pins the engine to one processor gets one thread by default and as maximum.
TEST(Clients, ThreadsFollowTheAffinity) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  int first = 0;
  while (!CPU_ISSET(first, &saved)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);  // the child inherits the mask
  {
    Engine e({.expectBanner = true});
    e.send("uci");
    Lines reply = e.readUntil("uciok");
    EXPECT_EQ(countStarting(reply, "option name Threads type spin min 1 max 1 default 1"), 1);
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
}
#endif

}  // namespace
