// Chess960 over pipes, as an interface plays it: the option, castling written as the king taking
// its own rook, the castling rules, and standard play untouched with the option off.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/engine_driver.h"

namespace {

using Lines = std::vector<std::string>;

const std::string On = "setoption name UCI_Chess960 value true";
const std::string Off = "setoption name UCI_Chess960 value false";
const std::string Italian = "position startpos moves e2e4 e7e5 g1f3 b8c6 f1c4 g8f6 ";
// Kings on b1 and b8 beside their a-rooks, the short rooks on g1 and g8.
const std::string SideBySide = "position fen rk4r1/8/8/8/8/8/8/RK4R1 w GAga - 0 1 moves ";
// Castling long mates: the rook lands on d1 (2rkr3/2p1p3/8/8/8/8/8/RK6 w A).
const std::string MateByCastling = "position fen 2rkr3/2p1p3/8/8/8/8/8/RK6 w A - 0 1";

std::string illegal(const std::string& move) { return "info string illegal move " + move; }
const std::string OnHint = " (with UCI_Chess960 on, castling is the king taking its own rook)";
const std::string OffHint = " (with UCI_Chess960 off, castling is the king's move to the g- or c-file)";

struct Case {
  const char* name;
  Lines lines;  // sent in order; a later move that needs the castled men shows the castling made
  Lines reply;  // the lines before readyok
};

TEST(Chess960, CastlingTranscripts) {
  const Case cases[] = {
      {"short, standard squares", {On, Italian + "e1h1 f8c5 f1e1 e8h8 d2d3 f8e8"}, {}},
      {"short, written the standard way", {On, Italian + "e1g1"}, {illegal("e1g1") + OnHint}},
      {"short with the option off", {Off, Italian + "e1g1 f8c5 f1e1"}, {}},
      {"the Chess960 way with the option off", {Off, Italian + "e1h1"}, {illegal("e1h1") + OffHint}},
      // Each king steps onto the rook beside it and lands on c1 or c8; white's rook, castled to
      // d1, takes black's on d8.
      {"long, king and rook side by side", {On, SideBySide + "b1a1 b8a8 d1d8"}, {}},
      // With the option off only a king from the e-file castles by its own move.
      {"Chess960 squares with the option off", {Off, SideBySide + "b1a1 b8a8 d1d8"}, {}},
      {"short from g1: the king stays", {On, "position fen 1r4kr/8/8/8/8/8/8/1R4KR w HBhb - 0 1 moves g1h1 g8h8 f1f7 f8f7"}, {}},
      {"out of check", {On, "position fen 4k3/8/8/8/8/8/8/r3K2R w K - 0 1 moves e1h1"}, {illegal("e1h1")}},
      {"through an attacked square", {On, "position fen 4kr2/8/8/8/8/8/8/4K2R w K - 0 1 moves e1h1"}, {illegal("e1h1")}},
      {"onto an attacked square", {On, "position fen 4k1r1/8/8/8/8/8/8/4K2R w K - 0 1 moves e1h1"}, {illegal("e1h1")}},
      // The king stays on c1, but the rook that leaves b1 opens the rank to the queen on a1.
      {"the rook hid the king's square", {On, "position fen 2k5/8/8/8/8/8/8/qRK5 w B - 0 1 moves c1b1"}, {illegal("c1b1")}},
      {"a man between king and rook", {On, "position fen rk4r1/8/8/8/8/8/8/R1K1B1R1 w GAga - 0 1 moves c1g1"}, {illegal("c1g1")}},
      // A rook taken on its square takes the right along, though another rook comes there.
      {"the rook captured", {On, "position fen k7/8/8/7R/8/8/6b1/4K2R b K - 0 1 moves g2h1 h5h1 a8b8 e1h1"},
       {illegal("e1h1")}},
      {"the king moved", {On, SideBySide + "b1c1 b8c8 c1b1 c8b8 b1a1"}, {illegal("b1a1")}},
  };
  Engine e({.expectBanner = true, .threads = 1});
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    for (const std::string& line : k.lines) e.send(line);
    EXPECT_EQ(e.linesBeforeReady(), k.reply);
  }
}

// What the searches print: bestmove, ponder and PV moves, and the moves searchmoves reads.
TEST(Chess960, SearchesWriteCastlingInTheModesNotation) {
  struct Search {
    const char* name;
    Lines lines;
    std::string go;
    std::string bestmove;  // how the bestmove line starts
    std::string pv;        // text the last score line holds
    std::string score = " score ";
  } cases[] = {
      {"a castling that mates", {On, MateByCastling}, "go depth 3", "bestmove b1a1", " pv b1a1", " score mate 1 "},
      {"searchmoves of a castling", {On, Italian}, "go depth 3 searchmoves e1h1", "bestmove e1h1", " pv e1h1"},
      {"standard squares, option off", {Off, Italian}, "go depth 3 searchmoves e1g1", "bestmove e1g1", " pv e1g1"},
      {"Chess960 squares, option off", {Off, MateByCastling}, "go depth 3", "bestmove b1a1", " pv b1a1", " score mate 1 "},
      // Black's castling is the reply white expects to its move.
      {"a ponder move that castles", {On, "position fen rk6/8/8/8/8/8/2P1P2P/2RKR3 w a - 0 1"},
       "go depth 4 searchmoves h2h3", "bestmove h2h3 ponder b8a8", " pv h2h3 b8a8"},
  };
  Engine e({.expectBanner = true, .threads = 1});
  for (const Search& k : cases) {
    SCOPED_TRACE(k.name);
    for (const std::string& line : k.lines) e.send(line);
    e.send(k.go);
    const Lines lines = e.readUntil("bestmove");
    ASSERT_TRUE(startsWith(lines.back(), k.bestmove)) << lines.back();
    const std::string last = lastScoreLine(lines);
    EXPECT_NE(last.find(k.pv), std::string::npos) << last;
    EXPECT_NE(last.find(k.score), std::string::npos) << last;
  }
}

// The option is set between searches only, and a restart keeps it.
TEST(Chess960, OptionKeptAcrossRestartsAndNotChangedBySearches) {
  Engine e({.expectBanner = true, .threads = 1});
  e.send("uci");
  const Lines options = e.readUntil("uciok");
  // Listed after the options that were there before it.
  const auto overhead = std::find(options.begin(), options.end(), "option name Move Overhead type spin min 0 max 5000 default 20");
  ASSERT_NE(overhead, options.end());
  ASSERT_NE(overhead + 1, options.end());
  EXPECT_EQ(overhead[1], "option name UCI_Chess960 type check default false");

  e.send(On);
  e.send("setoption name Threads value 2");  // restarts the engine
  e.send(SideBySide + "b1a1");
  EXPECT_EQ(e.linesBeforeReady(), Lines());
  e.send("setoption name Hash value 1");
  e.send(SideBySide + "b1a1");
  EXPECT_EQ(e.linesBeforeReady(), Lines());

  e.send("setoption name Threads value 1");
  e.send(Italian);
  e.send("go infinite searchmoves e1h1");
  e.send(Off);
  // The search may report around the answer.
  const Lines during = e.linesBeforeReady();
  EXPECT_EQ(std::count(during.begin(), during.end(), "info string UCI_Chess960 is not changed during a search"), 1);
  e.send("stop");
  EXPECT_EQ(e.bestmove(), "e1h1");
  e.send(Off);
  e.send(Italian + "e1g1");
  EXPECT_EQ(e.linesBeforeReady(), Lines());
}

}  // namespace
