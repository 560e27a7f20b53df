// The go command end to end: the engine program is driven over pipes, as an interface would.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "tests/engine_driver.h"
#include "tests/move_test_helpers.h"

namespace {

// One thread: the exact output of a search is one thread's. With helpers the order in which the
// shared table fills changes, and with it the depth at which a mate is found; helpers would also
// make the 63 iterations of a ponder search slow on a busy machine.
EngineOptions oneThread() { return {.threads = 1}; }

// ---- An independent check of a claimed mate, in this process ----

// Can the side to move mate within `moves` moves, whatever the defence? The attacker tries
// checks only, which keeps the tree small: a mate found so exists. The mates checked here are
// runs of checks.
template <Color Us> bool matesWithin(int moves);

// The side to move is mated now, or every move of it lets the attacker mate within `moves`.
template <Color Us> bool lostWithin(int moves) {
  constexpr Color Them = Color(Us ^ 1);
  ScoredMove list[MaxMoves];
  ScoredMove* end = generateLegalMoves(list);
  if (end == list) return inCheck();
  if (moves == 0) return false;
  for (ScoredMove* p = list; p != end; ++p) {
    const Move m = scoredMoveOf(*p);
    makeMove<Us>(m);
    const bool lost = matesWithin<Them>(moves);
    unmakeMove<Us>(m);
    if (!lost) return false;
  }
  return true;
}

template <Color Us> bool matesWithin(int moves) {
  constexpr Color Them = Color(Us ^ 1);
  ScoredMove list[MaxMoves];
  ScoredMove* end = generateLegalMoves(list);
  for (ScoredMove* p = list; p != end; ++p) {
    const Move m = scoredMoveOf(*p);
    makeMove<Us>(m);
    const bool mates = inCheck() && lostWithin<Them>(moves - 1);
    unmakeMove<Us>(m);
    if (mates) return true;
  }
  return false;
}

// The position of a `position fen ... moves ...` line, set up in this process.
void setUpLine(const std::string& fen, const std::vector<std::string>& moves) {
  setUp(fen.c_str());
  EngineContext& c = ctx();
  for (const std::string& text : moves) {
    const Move m = moveFromText(text);
    if (c.state->sideToMove == White)
      makeMove<White>(m);
    else
      makeMove<Black>(m);
  }
}

// `score mate N` of a report: N moves to mate, negative when the side to move is mated; 0 for
// any other line.
int mateOf(const std::string& line) {
  const std::size_t at = line.find(" score mate ");
  return at == std::string::npos ? 0 : std::stoi(line.substr(at + 12));
}

// Every mate the lines claim exists from the position.
void expectMatesExist(const std::vector<std::string>& lines, const std::string& fen,
                      const std::vector<std::string>& moves) {
  for (const std::string& line : lines) {
    const int n = mateOf(line);
    if (n == 0) continue;
    setUpLine(fen, moves);
    const bool white = ctx().state->sideToMove == White;
    const bool real = n > 0 ? (white ? matesWithin<White>(n) : matesWithin<Black>(n))
                            : (white ? lostWithin<White>(-n) : lostWithin<Black>(-n));
    EXPECT_TRUE(real) << fen << " " << moves.size() << " plies on\n" << line;
  }
}

TEST(GoCommand, DepthOneReportsAndMoves) {
  Engine e(oneThread());
  e.linesBeforeReady();  // the banner
  e.send("position startpos");
  e.send("go depth 1");
  std::vector<std::string> lines = e.readUntil("bestmove");
  ASSERT_GE(lines.size(), 2u);
  // Every field in its usual place; interfaces read them by name, some scripts by position.
  const std::regex scoreLine(
      "info depth 1 seldepth [0-9]+ multipv 1 score cp -?[0-9]+ nodes [0-9]+ nps [0-9]+ hashfull [0-9]+ "
      "tbhits 0 time [0-9]+ pv [a-h][1-8][a-h][1-8]");
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    EXPECT_TRUE(std::regex_match(lines[i], scoreLine)) << lines[i];
    EXPECT_GE(std::stoi(field(lines[i], "seldepth")), 1) << lines[i];
  }
  // The move named last in the reports is the move played.
  const std::string last = lastScoreLine(lines);
  const std::string pv = last.substr(last.find(" pv ") + 4);
  EXPECT_EQ(lines.back().substr(0, 13), "bestmove " + pv.substr(0, 4));
}

TEST(GoCommand, SingleLegalMoveAnswersAtDepthSix) {
  Engine e(oneThread());
  e.linesBeforeReady();
  // The king must take the queen: it is the only legal move.
  e.send("position fen 7k/8/8/8/8/8/6q1/7K w - - 0 1");
  e.send("go wtime 60000 btime 60000 winc 1000 binc 1000");
  std::vector<std::string> lines = e.readUntil("bestmove");
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(field(lastScoreLine(lines), "depth"), "6") << lastScoreLine(lines);
  EXPECT_TRUE(startsWith(lines.back(), "bestmove h1g2")) << lines.back();
}

TEST(GoCommand, InfiniteWaitsForStopAndAStopWithNothingOwedIsSilent) {
  Engine e(oneThread());
  e.linesBeforeReady();
  e.send("position startpos moves e2e4 e7e5");
  e.send("go infinite");
  // isready is answered while the search runs; no bestmove comes without stop.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(countStarting(e.linesBeforeReady(), "bestmove"), 0);
  e.send("stop");
  std::vector<std::string> lines = e.readUntil("bestmove");
  ASSERT_TRUE(startsWith(lines.back(), "bestmove ")) << lines.back();
  EXPECT_EQ(countStarting(e.linesBeforeReady(), ""), 0);

  // The answer was given: stop and ponderhit print nothing more, after a search that ended by
  // itself neither.
  e.send("stop");
  e.send("ponderhit");
  EXPECT_EQ(e.linesBeforeReady(), std::vector<std::string>());
  e.send("go depth 3");
  EXPECT_TRUE(startsWith(e.readUntil("bestmove").back(), "bestmove "));
  e.send("position startpos");
  e.send("stop");
  EXPECT_EQ(e.linesBeforeReady(), std::vector<std::string>());
}

TEST(GoCommand, PonderhitAfterFinishedPonderSearch) {
  Engine e(oneThread());
  e.linesBeforeReady();
  // A mate in one: the ponder search runs through every iteration quickly, then waits.
  e.send("position fen 7k/8/6K1/8/8/8/Q7/8 w - - 0 1");
  e.send("go ponder wtime 60000 btime 60000");
  std::vector<std::string> lines = e.readUntil("info depth");
  while (!(isScoreLine(lines.back()) && field(lines.back(), "depth") == "63") && lines.back() != "<none>")
    lines = e.readUntil("info depth");
  EXPECT_EQ(countStarting(e.linesBeforeReady(), "bestmove"), 0);
  e.send("ponderhit");
  EXPECT_EQ(e.readLine(), "bestmove a2a8");
}

TEST(GoCommand, NoLegalMoveAnswersWithTheScoreAndNoMove) {
  Engine e(oneThread());
  e.linesBeforeReady();
  const struct {
    const char* position;
    const char* info;
  } cases[] = {
      {"position fen 7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", "info depth 0 score cp 0"},   // stalemate
      {"position fen 6Qk/5K2/8/8/8/8/8/8 b - - 0 1", "info depth 0 score mate 0"},  // checkmate
  };
  for (const auto& k : cases) {
    e.send(k.position);
    for (const char* go : {"go depth 5", "go wtime 1000 btime 1000", "go nodes 100", "go"}) {
      e.send(go);
      EXPECT_EQ(e.linesBeforeReady(), (std::vector<std::string>{k.info, "bestmove (none)"})) << k.position << go;
    }
    // Infinite and ponder searches keep even this answer until stop or ponderhit.
    for (const char* end : {"stop", "ponderhit"}) {
      e.send("go ponder");
      EXPECT_EQ(e.linesBeforeReady(), (std::vector<std::string>{k.info})) << k.position << end;
      e.send(end);
      EXPECT_EQ(e.linesBeforeReady(), (std::vector<std::string>{"bestmove (none)"})) << k.position << end;
    }
  }
  // The engine is ready for the next search.
  e.send("position startpos");
  e.send("go depth 2");
  EXPECT_TRUE(startsWith(e.readUntil("bestmove").back(), "bestmove "));
}

TEST(GoCommand, SearchmovesWithoutALegalMoveSearchesThemAll) {
  Engine e(oneThread());
  e.linesBeforeReady();
  e.send("position startpos");
  e.send("go depth 2 searchmoves e2e5 a7a5");
  std::vector<std::string> lines = e.readUntil("bestmove");
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.front(), "info string no legal move among searchmoves, searching all moves");
  EXPECT_TRUE(startsWith(lines.back(), "bestmove ")) << lines.back();
  // A list with one legal move keeps the restriction.
  e.send("go depth 2 searchmoves e2e5 h2h3");
  EXPECT_TRUE(startsWith(e.readUntil("bestmove").back(), "bestmove h2h3"));
}

// Mates in 2 to 5 moves (checked with an independent engine): the report names the distance
// and the engine plays the mating move.
TEST(GoCommand, MateDistances) {
  struct Case {
    const char* fen;
    int mate;
    const char* move;
  };
  const Case cases[] = {
      {"2rr3k/pp3pp1/1nnqbN1p/3pN3/2pP4/2P3Q1/PPB4P/R4RK1 w - -", 2, "g3g6"},
      {"r1bq2rk/pp3pbp/2p1p1pQ/7P/3P4/2PB1N2/PP3PPR/2KR4 w - -", 2, "h6h7"},
      {"k4r2/1R4pb/1pQp1n1p/3P4/5p1P/3P2P1/r1q1R2K/8 w - -", 3, "b7b6"},
      {"r3q1kr/ppp5/3p2pQ/8/3PP1b1/5R2/PPP3P1/5RK1 w - -", 3, "f3f8"},
      {"r2rb1k1/pp1q1p1p/2n1p1p1/2bp4/5P2/PP1BPR1Q/1BPN2PP/R5K1 w - -", 4, "h3h7"},
      {"r3r2k/2R3pp/pp1q1p2/8/3P3R/7P/PP3PP1/3Q2K1 w - -", 4, "h4h7"},
      {"3q1rk1/p4pp1/2pb3p/3p4/6Pr/1PNQ4/P1PB1PP1/4RRK1 b - -", 5, "d6h2"},
      {"r6k/p1Q4p/2p1b1rq/4p3/B3P3/4P3/PPP3P1/4RRK1 b - -", 5, "g6g2"},
  };
  Engine e(oneThread());
  e.linesBeforeReady();
  for (const Case& k : cases) {
    e.send("ucinewgame");
    e.send(std::string("position fen ") + k.fen + " 0 1");
    e.send("go depth " + std::to_string(2 * k.mate + 6));
    std::vector<std::string> lines = e.readUntil("bestmove");
    ASSERT_GE(lines.size(), 2u);
    const std::string last = lastScoreLine(lines);
    EXPECT_NE(last.find(" score mate " + std::to_string(k.mate) + " "), std::string::npos) << k.fen << "\n" << last;
    EXPECT_TRUE(startsWith(lines.back(), (std::string("bestmove ") + k.move).c_str())) << k.fen << "\n" << lines.back();
  }
}

// A game analysed backwards, the tables kept: a mate found 6 plies down the line is read at ply
// 6 of the next search, counted from there. Read as stored it made a mate in 4 of the mate in 5.
const char* const MateInFive = "r6k/p1Q4p/2p1b1rq/4p3/B3P3/4P3/PPP3P1/4RRK1 b - - 0 1";
const std::vector<std::string> MateLine = {"g6g2", "g1g2", "a8g8", "g2f3", "h6h5", "f3f2"};

std::vector<std::string> analyseBackwards(Engine& e) {
  std::string moves;
  for (const std::string& m : MateLine) moves += " " + m;
  e.send("ucinewgame");
  e.send(std::string("position fen ") + MateInFive + " moves" + moves);
  e.send("go depth 14");
  std::vector<std::string> lines = e.readUntil("bestmove");
  e.send(std::string("position fen ") + MateInFive);
  e.send("go depth 16");
  std::vector<std::string> root = e.readUntil("bestmove");
  lines.push_back("<root>");
  lines.insert(lines.end(), root.begin(), root.end());
  return lines;
}

TEST(GoCommand, AMateFoundDeeperInTheLineReadsItsOwnDistanceAtTheRoot) {
  Engine e(oneThread());
  e.linesBeforeReady();
  const std::vector<std::string> lines = analyseBackwards(e);
  const auto root = std::find(lines.begin(), lines.end(), "<root>");
  ASSERT_NE(root, lines.end());
  ASSERT_GE(lines.end() - root, 3);
  EXPECT_EQ(mateOf(root[-2]), 2) << root[-2];
  EXPECT_EQ(mateOf(lines.end()[-2]), 5) << lines.end()[-2];
  EXPECT_TRUE(startsWith(lines.back(), "bestmove g6g2")) << lines.back();
  for (auto p = root + 1; p != lines.end(); ++p) {
    if (mateOf(*p) != 0) {
      EXPECT_EQ(mateOf(*p), 5) << *p;
    }
  }
  // The check below finds the mate in 5 and no run of checks that mates in 4.
  setUpLine(MateInFive, {});
  EXPECT_TRUE(matesWithin<Black>(5));
  EXPECT_FALSE(matesWithin<Black>(4));
}

// With helpers the schedule decides which thread stores what first, so only what holds in every
// schedule is asserted: every mate printed in either search exists.
TEST(GoCommand, WithHelpersEveryPrintedMateExists) {
  Engine e({.threads = 15});
  e.linesBeforeReady();
  for (int run = 0; run < 3; ++run) {
    const std::vector<std::string> lines = analyseBackwards(e);
    const auto root = std::find(lines.begin(), lines.end(), "<root>");
    ASSERT_NE(root, lines.end());
    expectMatesExist(std::vector<std::string>(lines.begin(), root), MateInFive, MateLine);
    expectMatesExist(std::vector<std::string>(root + 1, lines.end()), MateInFive, {});
  }
}

// A search that has run a second names each root move as it starts it, numbered from 1 in every
// iteration; quicker searches print only their score lines (DepthOneReportsAndMoves).
TEST(GoCommand, ALongSearchNamesEachRootMove) {
  Engine e(oneThread());
  e.linesBeforeReady();
  e.send("position startpos");
  e.send("go infinite");
  std::vector<std::string> lines;
  int named = 0;
  // No line may be read and dropped: the numbers that follow would show a gap.
  while (named < 30) {
    const std::string line = e.readLine();
    if (line == NoLine) break;
    lines.push_back(line);
    named += line.find(" currmove ") != std::string::npos;
  }
  e.send("stop");
  std::vector<std::string> rest = e.readUntil("bestmove");
  lines.insert(lines.end(), rest.begin(), rest.end());
  ASSERT_TRUE(startsWith(lines.back(), "bestmove ")) << lines.back();
  const std::regex currentMove("info depth ([0-9]+) currmove [a-h][1-8][a-h][1-8] currmovenumber ([0-9]+)");
  int depth = 0, number = 0, seen = 0;
  for (const std::string& line : lines) {
    std::smatch m;
    if (!std::regex_match(line, m, currentMove)) {
      EXPECT_TRUE(isScoreLine(line) || startsWith(line, "bestmove ")) << line;
      continue;
    }
    ++seen;
    const int d = std::stoi(m[1]), n = std::stoi(m[2]);
    EXPECT_TRUE(n >= 1 && n <= 20) << line;
    // Within an iteration the numbers follow each other; the first iteration named may be
    // under way already.
    if (depth != 0) {
      EXPECT_TRUE(d == depth ? n == number + 1 : d == depth + 1 && n == 1) << line;
    }
    depth = d;
    number = n;
  }
  EXPECT_GE(seen, 30);
}

}  // namespace
