// Strength levels and the Clear Hash button, through the engine program over pipes. The level
// searches end by their node budget, not by the clock: nothing here depends on timing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "tests/engine_driver.h"

namespace {

using Lines = std::vector<std::string>;

Engine& level(Engine& e, int elo) {
  e.send("setoption name UCI_LimitStrength value true");
  e.send("setoption name UCI_Elo value " + std::to_string(elo));
  return e;
}

Lines search(Engine& e, const std::string& position, const std::string& go) {
  e.send(position);
  e.send(go);
  return e.readUntil("bestmove");
}

// The last report of the first line: a line without a number is the first.
const std::string& lastInfo(const Lines& lines) {
  for (auto it = lines.rbegin(); it != lines.rend(); ++it)
    if (startsWith(*it, "info ") && it->find(" pv ") != std::string::npos &&
        (field(*it, "multipv") == "" || field(*it, "multipv") == "1"))
      return *it;
  static const std::string none = NoLine;
  return none;
}

std::string moveOf(const Lines& lines) {
  const std::string& last = lines.back();
  return last.substr(9, last.find(' ', 9) - 9);
}

// Every level takes what hangs for one move and mates in one, whatever the game's seed: a
// move that gives material away is never among those a level chooses from.
TEST(Levels, TakeHangingMaterialAndMateInOne) {
  const struct {
    const char* fen;
    std::set<std::string> moves;
  } cases[] = {
      {"4k3/8/8/3q4/8/8/3R4/4K3 w - - 0 1", {"d2d5"}},                           // a queen
      {"3rk3/8/8/8/3Q4/8/8/4K3 b - - 0 1", {"d8d4"}},                            // the same for black
      {"rn1qkbnr/ppp1pppp/8/3p4/4P1b1/5P2/PPPP2PP/RNBQKBNR w KQkq - 1 3", {"f3g4"}},  // a bishop, a pawn beside it
      {"rnbqkb1r/pppppppp/8/8/4n3/2N5/PPPP1PPP/R1BQKBNR w KQkq - 2 3", {"c3e4"}},  // a knight, in an opening
      {"6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1", {"a1a8"}},                        // back-rank mate
      {"r5k1/5ppp/8/8/8/8/5PPP/6K1 b - - 0 1", {"a8a1"}},
      {"k7/8/1K6/8/8/8/7Q/8 w - - 0 1", {"h2h8"}},
      {"r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4", {"h5f7"}},  // the scholar's mate
  };
  Engine e({.threads = 1});
  for (int elo : {1400, 2000}) {
    level(e, elo);
    for (int game = 0; game < 4; ++game) {
      e.send("ucinewgame");  // a new seed for the level's choices
      for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(elo) + " " + k.fen);
        const Lines lines = search(e, std::string("position fen ") + k.fen, "go wtime 60000 btime 60000");
        ASSERT_TRUE(startsWith(lines.back(), "bestmove ")) << lines.back();
        EXPECT_TRUE(k.moves.count(moveOf(lines))) << lines.back();
      }
    }
  }
}

// A level reports the lines the user asked for, and its last report is the move it plays.
TEST(Levels, ReportTheLinesAskedForAndEndWithTheMovePlayed) {
  Engine e({.threads = 1});
  level(e, 1400);
  for (int lines : {1, 3, 6}) {
    e.send("setoption name MultiPV value " + std::to_string(lines));
    for (int game = 0; game < 6; ++game) {
      SCOPED_TRACE("MultiPV " + std::to_string(lines) + ", game " + std::to_string(game));
      e.send("ucinewgame");
      const Lines out = search(e, "position startpos moves e2e4 e7e5", "go depth 30");
      int most = 0;
      for (const std::string& l : out)
        if (isScoreLine(l)) most = std::max(most, std::stoi(field(l, "multipv")));
      EXPECT_EQ(most, lines);
      const std::string& last = lastInfo(out);
      EXPECT_EQ(last.substr(last.find(" pv ") + 4, 4), moveOf(out)) << last;
      // The budget ends the search long before the depth asked for.
      EXPECT_LT(std::stoi(field(last, "depth")), 10) << last;
    }
  }
  e.send("setoption name MultiPV value 1");
  // searchmoves limits the choice too.
  for (int game = 0; game < 4; ++game) {
    e.send("ucinewgame");
    const std::string move = moveOf(search(e, "position startpos", "go depth 30 searchmoves a2a3 h2h3 b1a3"));
    EXPECT_TRUE(move == "a2a3" || move == "h2h3" || move == "b1a3") << move;
  }
}

// Until the first new game the choices follow one fixed seed: two engines play alike.
TEST(Levels, TheSeedBeforeANewGameIsFixed) {
  std::vector<std::string> games[2];
  for (auto& moves : games) {
    Engine e({.threads = 1});
    level(e, 1400);
    std::string position = "position startpos moves";
    for (int ply = 0; ply < 12; ++ply) {
      const std::string move = moveOf(search(e, position, "go depth 30"));
      moves.push_back(move);
      position += " " + move;
    }
  }
  EXPECT_EQ(games[0], games[1]);
}

TEST(Levels, EloOutOfRangeIsClampedAndOptionsSurviveARestart) {
  Engine e({.expectBanner = true, .threads = 1});
  const struct {
    const char* value;
    const char* reply;  // nullptr: taken silently
  } cases[] = {
      {"3000", "info string UCI_Elo 2400 is used"}, {"1000", "info string UCI_Elo 1400 is used"},
      {"-5", "info string UCI_Elo 1400 is used"},   {"x", "info string UCI_Elo 1400 is used"},
      {"2400", nullptr},                            {"1400", nullptr},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.value);
    e.send(std::string("setoption name UCI_Elo value ") + k.value);
    if (k.reply) {
      EXPECT_EQ(e.readLine(), k.reply);
    }
    e.sync();
  }
  // A new table size restarts the engine; the level stays, and so does its Elo.
  e.send("setoption name UCI_LimitStrength value true");
  e.send("setoption name Hash value 2");
  const Lines weak = search(e, "position startpos", "go depth 12");
  EXPECT_LT(std::stoi(field(lastInfo(weak), "depth")), 4) << lastInfo(weak);
  e.send("setoption name UCI_LimitStrength value false");
  const Lines full = search(e, "position startpos", "go depth 12");
  EXPECT_EQ(field(lastInfo(full), "depth"), "12") << lastInfo(full);
}

std::uint64_t nodesOf(const Lines& lines) { return std::stoull(field(lastInfo(lines), "nodes")); }

// Clear Hash empties what a new game empties: the search after it is the search from fresh tables.
TEST(Levels, ClearHashEmptiesTheTablesSilentlyAndNotDuringASearch) {
  const std::string position = "position fen r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4";
  Engine e({.threads = 1});
  e.send("ucinewgame");
  const std::uint64_t fresh = nodesOf(search(e, position, "go depth 9"));
  EXPECT_NE(nodesOf(search(e, position, "go depth 9")), fresh);  // the tables shorten it
  for (const char* button : {"setoption name Clear Hash", "setoption name clear   hash value x"}) {
    SCOPED_TRACE(button);
    search(e, position, "go depth 9");
    e.send(button);
    e.sync();  // nothing printed
    EXPECT_EQ(nodesOf(search(e, position, "go depth 9")), fresh);
  }
  e.send(position);
  e.send("go infinite");
  e.send("setoption name Clear Hash");
  EXPECT_EQ(e.readUntil("info string").back(), "info string Clear Hash is not done during a search");
  e.send("stop");
  EXPECT_TRUE(startsWith(e.bestmoveLine(), "bestmove "));
}

}  // namespace
