// Endgame rules: the king-and-pawn bitbase against the real table, the drawn and won special
// cases, colour symmetry of the two dispatches, and the rook-and-pawn classification and the
// opposite-bishop blockade measured against real tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "eval/endgame.h"
#include "eval/endgame_board.h"
#include "tablebase/tablebase.h"
#include "tests/test_context.h"

namespace {

namespace fs = std::filesystem;

const fs::path SharedTables = fs::path(VORN_SOURCE_DIR) / ".." / "shared" / "syzygy";
const fs::path CoreTables = fs::path(VORN_SOURCE_DIR) / "tests" / "data" / "syzygy";

EngineContext& context() { return makeSearchTestContext(); }

// The shared folder's tables when it is beside the repository, else the small ones kept with the
// tests; false when the file is in neither.
bool haveTable(const char* file) {
  static const fs::path dir = fs::exists(SharedTables) ? SharedTables : CoreTables;
  static const int registered = setupTablebases(dir.string().c_str());
  return registered > 0 && fs::exists(dir / file);
}

// FEN of men given as (letter, square) pairs.
struct Man {
  char letter;
  Square square;
};
std::string fenOf(const std::vector<Man>& men, bool blackToMove) {
  char board[64] = {};
  for (const Man& m : men) board[m.square] = m.letter;
  std::string fen;
  for (int rank = 7; rank >= 0; --rank) {
    int empty = 0;
    for (int file = 0; file < 8; ++file) {
      const char ch = board[makeSquare(file, rank)];
      if (!ch) {
        ++empty;
        continue;
      }
      if (empty) fen += char('0' + empty);
      empty = 0;
      fen += ch;
    }
    if (empty) fen += char('0' + empty);
    if (rank) fen += '/';
  }
  return fen + (blackToMove ? " b - - 0 1" : " w - - 0 1");
}

// Ranks mirrored, colours, side to move, castling rights and the e.p. square swapped.
std::string mirrorFen(const std::string& fen) {
  std::istringstream in(fen);
  std::string placement, side, castling = "-", ep = "-", rest;
  in >> placement >> side >> castling >> ep;
  std::getline(in, rest);
  std::vector<std::string> ranks(1);
  for (const char ch : placement) {
    if (ch == '/')
      ranks.emplace_back();
    else
      ranks.back() += char(std::isalpha(static_cast<unsigned char>(ch)) ? ch ^ 0x20 : ch);
  }
  std::string board;
  for (auto r = ranks.rbegin(); r != ranks.rend(); ++r) board += (board.empty() ? "" : "/") + *r;
  std::string rights;
  for (const char ch : std::string("KQkq"))
    if (castling.find(char(ch ^ 0x20)) != std::string::npos) rights += ch;
  if (ep != "-") ep[1] = char('1' + '8' - ep[1]);
  return board + (side == "w" ? " b " : " w ") + (rights.empty() ? "-" : rights) + " " + ep +
         (rest.empty() ? " 0 1" : rest);
}

int evaluateFen(EngineContext& c, const std::string& fen) {
  setupFromFen(fen.c_str());
  forgetEvaluation(c);
  evaluate(c);
  return c.state->staticEval;
}

// The evaluation's frame fields the endgame rules read, after a full evaluation filled the
// attack and passed-pawn sets.
EvalFrame evaluatedFrame(EngineContext& c) {
  PlyState& st = *c.state;
  forgetEvaluation(c);
  evaluate(c);
  EvalFrame f{};
  f.whiteKing = lowestSquare(c.pieces[WhiteKing]);
  f.blackKing = lowestSquare(c.pieces[BlackKing]);
  f.occupied = occupancy(c);
  f.pawnEntry = &c.pawnHash[st.pawnKey & PawnHashMask];
  thread_local MaterialEntry material;
  material = materialEntry(c.materialTable, st.materialIndex);
  f.material = &material;
  return f;
}

// The position as the rules of the stronger side see it.
EndgameBoard boardOf(EngineContext& c, const std::string& fen, Color strong) {
  setupFromFen(fen.c_str());
  const EvalFrame f = evaluatedFrame(c);
  return strong == White ? endgameBoard<White>(c, f) : endgameBoard<Black>(c, f);
}

// What one side's dispatch makes of the current position: the scale it leaves, starting from
// the material table's, and what it adds to staticEval (White's view).
struct Dispatch {
  int scale;
  int added;
};
Dispatch dispatch(EngineContext& c, Color strong, bool popcnt) {
  EvalFrame f = evaluatedFrame(c);
  PlyState& st = *c.state;
  f.scale = strong == White ? f.material->scaleWhite : f.material->scaleBlack;
  const i16 before = st.staticEval;
  if (strong == White)
    popcnt ? scaleWhiteEndgame<true>(f) : scaleWhiteEndgame<false>(f);
  else
    popcnt ? scaleBlackEndgame<true>(f) : scaleBlackEndgame<false>(f);
  const Dispatch d{f.scale, st.staticEval - before};
  st.staticEval = before;
  return d;
}

// A random placement of the given men (upper case White) with kings apart and the side not to
// move out of check; empty when the draw fails these.
std::string randomPlacement(EngineContext& c, const char* men, std::mt19937_64& rng, bool oppositeBishops = false) {
  std::vector<Man> placed;
  Bitboard used = 0;
  int colours = 0;
  for (const char* m = men; *m; ++m) {
    Square s;
    do s = Square(rng() % 64);
    while ((used & squareBit(s)) || ((*m == 'P' || *m == 'p') && (rankOf(s) == 0 || rankOf(s) == 7)));
    used |= squareBit(s);
    placed.push_back({*m, s});
    if (*m == 'B' || *m == 'b') colours += isDarkSquare(s) ? 1 : 2;
  }
  if (oppositeBishops && colours != 3) return {};
  const bool blackToMove = rng() & 1;
  const std::string fen = fenOf(placed, blackToMove);
  setupFromFen(fen.c_str());
  fillBoardSets();
  const Square wk = lowestSquare(c.pieces[WhiteKing]), bk = lowestSquare(c.pieces[BlackKing]);
  const Bitboard attackedKing =
      blackToMove ? c.state->attackedByBlack & squareBit(wk) : c.state->attackedByWhite & squareBit(bk);
  if ((c.kingAttacks[wk] & squareBit(bk)) || attackedKing) return {};
  return fen;
}

TEST(KpkBitbase, BuildsQuicklyAndAgreesWithTheTableEverywhere) {
  EngineContext& c = context();
  static KpkBitbase rebuilt;
  const auto start = std::chrono::steady_clock::now();
  buildKpkBitbase(c, rebuilt);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("KPK bitbase built in %.2f ms\n", ms);
  // The context reads the process's one bitbase, built the same way.
  ASSERT_EQ(std::memcmp(rebuilt, c.kpkBitbase, sizeof rebuilt), 0);

  if (!haveTable("KPvK.rtbw"))
    GTEST_SKIP() << "KPvK.rtbw found neither in " << SharedTables << " nor in " << CoreTables;
  int positions = 0, wins = 0;
  for (Square p = 8; p < 56; ++p) {
    for (Square wk = 0; wk < 64; ++wk) {
      for (Square bk = 0; bk < 64; ++bk) {
        if (wk == p || bk == p || wk == bk || (c.kingAttacks[wk] & squareBit(bk))) continue;
        for (const bool blackToMove : {false, true}) {
          // With White to move the pawn may not give check.
          if (!blackToMove && (c.pawnAttacks[White][p] & squareBit(bk))) continue;
          const std::string fen = fenOf({{'K', wk}, {'P', p}, {'k', bk}}, blackToMove);
          setupFromFen(fen.c_str());
          int success = 0;
          const int wdl = probeWdl(success);
          ASSERT_NE(success, 0) << fen;
          const bool tableWin = blackToMove ? wdl < 0 : wdl > 0;
          const bool bitbaseWin = c.kpkBitbase[blackToMove][p][wk] & squareBit(bk);
          ASSERT_EQ(tableWin, bitbaseWin) << fen;
          ++positions;
          wins += tableWin;
        }
      }
    }
  }
  std::printf("%d legal KPK positions, %d won for White, all agree\n", positions, wins);
}

// Fortresses and the guard through the whole evaluation, in both colours.
TEST(EndgameRules, DrawnAndWonSpecialCases) {
  EngineContext& c = context();
  struct Case {
    const char* fen;
    bool drawn;  // staticEval exactly 0
  } cases[] = {
      {"4k3/8/4P3/4K3/8/8/8/8 w - - 0 1", true},     // king in front, opposition: bitbase draw
      {"k7/8/8/8/8/P7/P7/2B1K3 w - - 0 1", true},    // a-pawns, dark bishop, king in the corner
      {"k7/8/8/8/8/P7/P7/1B2K3 w - - 0 1", false},   // the bishop that covers a8
      {"7k/7p/7P/8/8/8/8/K5R1 b - - 0 1", true},     // stalemated king with a blocked pawn
      {"7k/7p/7P/8/8/8/8/K5R1 w - - 0 1", false},    // the same with White to move
      {"8/8/8/8/1pP5/1K6/1R6/k7 b - c3 0 1", false},  // the only move is the e.p. capture
      {"8/8/8/8/1pP5/1K6/1R6/k7 b - - 0 1", true},   // without the e.p. right: stalemate
  };
  for (const Case& k : cases) {
    for (const bool mirrored : {false, true}) {
      const std::string fen = mirrored ? mirrorFen(k.fen) : k.fen;
      const int v = evaluateFen(c, fen);
      if (k.drawn)
        EXPECT_EQ(v, 0) << fen;
      else
        EXPECT_NE(v, 0) << fen;
    }
  }
}

// A won king and pawn against the bare king gains 300 before the draw factor and the scale
// apply; with another defending man it gains nothing.
TEST(EndgameRules, WonKingAndPawnAddsThreeHundredBeforeScaling) {
  EngineContext& c = context();
  struct Case {
    const char* fen;
    int bonus;
  } cases[] = {
      {"4k3/8/4K3/4P3/8/8/8/8 w - - 0 1", 300},   // king on the sixth in front of its pawn
      {"k7/8/1PK5/8/8/8/8/8 b - - 0 1", 300},      // Kb8 b7 Ka7 Kc7
      {"4k3/7p/4K3/4P3/8/8/8/8 w - - 0 1", 0},     // the same win with a black pawn on the board
  };
  for (const Case& k : cases) {
    for (const bool mirrored : {false, true}) {
      const std::string text = mirrored ? mirrorFen(k.fen) : k.fen;
      const Color strong = mirrored ? Black : White;
      const EndgameBoard b = boardOf(c, text, strong);
      ASSERT_TRUE(kpkWin(c, b)) << text;  // the premise; the bitbase itself is checked above
      EvalTerms t;
      c.hasPopcnt ? evaluateWithTerms<true>(t) : evaluateWithTerms<false>(t);
      // Interpolation, the bonus for the side with the pawn, its draw factor, then its scale.
      const PackedScore s = t.total;
      int v = ((egValue(s) * (128 - t.phase) + mgValue(s) * t.phase) >> 7) + t.materialValue;
      ASSERT_EQ(v > 0, strong == White) << text;
      if (strong == White) {
        v += k.bonus;
        v -= (std::min(v, 100) * t.drawFactorWhite) >> 6;
        v = (v * t.scaleWhite) >> 5;
      } else {
        v -= k.bonus;
        v += (std::min(-v, 100) * t.drawFactorBlack) >> 6;
        v = (v * t.scaleBlack) >> 5;
      }
      if (c.state->sideToMove == Black) v = -v;
      EXPECT_EQ(t.staticEval, v) << text;
    }
  }
}

// The two dispatches give the same scale and the mirrored bonus for a position and its colour
// mirror, and the two bit-count twins agree: over the oracle's positions (with their e.p.
// squares) and random placements of every material the rules select on.
TEST(EndgameRules, DispatchesAreMirrorsAndTwinsAgree) {
  EngineContext& c = context();
  std::vector<std::string> fens;
  std::ifstream in(fs::exists(SharedTables) ? SharedTables / "oracle.tsv" : CoreTables / "oracle-small.tsv");
  for (std::string line; std::getline(in, line);)
    if (line.find('/') != std::string::npos) fens.push_back(line.substr(0, line.find('\t')));
  std::mt19937_64 rng(99);
  for (const char* men : {"KPk", "KPkp", "KBPk", "KBPPk", "KPPPk", "KBPPkp", "KRBkr", "KQkp", "KQkrp", "KRPkr",
                          "KRPkrp", "KRPPkr", "KRPPkrp", "KRPPPkrpp", "KRPkb", "KRkp", "KRkpp", "KBPkb", "KBPkn",
                          "KBPPkb", "KNPk", "KNPkp", "KBPkbp", "KBPPkbp"}) {
    for (int n = 0; n < 400;) {
      const std::string fen = randomPlacement(c, men, rng);
      if (fen.empty()) continue;
      fens.push_back(fen);
      ++n;
    }
  }
  int compared = 0, lowered = 0;
  for (const std::string& fen : fens) {
    for (const Color strong : {White, Black}) {
      setupFromFen(fen.c_str());
      if (c.state->materialIndex & MaterialOutOfTable) continue;
      const MaterialEntry e = materialEntry(c.materialTable, c.state->materialIndex);
      if (!(e.flags & (strong == White ? EndgameWhite : EndgameBlack))) continue;
      const Dispatch a = dispatch(c, strong, true);
      const Dispatch portable = dispatch(c, strong, false);
      setupFromFen(mirrorFen(fen).c_str());
      const Dispatch b = dispatch(c, Color(strong ^ 1), c.hasPopcnt);
      ASSERT_EQ(a.scale, portable.scale) << fen;
      ASSERT_EQ(a.scale, b.scale) << fen;
      ASSERT_EQ(a.added, -b.added) << fen;
      ++compared;
      lowered += a.scale < (strong == White ? e.scaleWhite : e.scaleBlack);
    }
  }
  std::printf("%d dispatches compared with their mirrors, %d of them lowered the scale\n", compared, lowered);
  EXPECT_GT(lowered, 0);
}

// Random legal positions of the given men with a legal move, with their table value for White.
struct Sample {
  std::string fen;
  int whiteWdl;
};
std::vector<Sample> randomPositions(EngineContext& c, const char* men, int count, unsigned seed,
                                    bool oppositeBishops = false) {
  std::mt19937_64 rng(seed);
  std::vector<Sample> out;
  while (int(out.size()) < count) {
    const std::string fen = randomPlacement(c, men, rng, oppositeBishops);
    if (fen.empty()) continue;
    ScoredMove list[MaxMoves];
    if (generateLegalMoves(list) == list) continue;  // mate or stalemate
    int success = 0;
    const int wdl = probeWdl(success);
    if (!success) continue;
    out.push_back({fen, c.state->sideToMove == Black ? -wdl : wdl});
  }
  return out;
}

// Rook and pawn against rook, both colour orientations, against the real table: how often a
// recognised win is won and how often a drawish value is drawn.
TEST(RookPawnAgainstRook, AgreesWithTheTable) {
  EngineContext& c = context();
  if (!haveTable("KRPvKR.rtbw")) GTEST_SKIP() << "KRPvKR.rtbw not found in " << SharedTables;
  const std::vector<Sample> samples = randomPositions(c, "KRPkr", 20000, 20240611);
  int won = 0, wonRight = 0, drawish = 0, drawishDrawn = 0, drawishWon = 0, tableDraws = 0, tableWins = 0;
  int frontDraws = 0, frontDrawsScaled = 0;  // draws with the defending king on the pawn's path
  for (const Sample& s : samples) {
    const EndgameBoard b = boardOf(c, s.fen, White);
    const int result = rookPawnAgainstRook(c, b);
    ASSERT_EQ(result, rookPawnAgainstRook(c, boardOf(c, mirrorFen(s.fen), Black))) << s.fen;
    tableDraws += s.whiteWdl == 0;
    tableWins += s.whiteWdl > 0;
    if (s.whiteWdl == 0 && (c.fileUp[lowBit(b.pawns[Strong])] & squareBit(b.king[Weak]))) {
      ++frontDraws;
      frontDrawsScaled += result < 32;
    }
    if (result == 128) {
      ++won;
      wonRight += s.whiteWdl > 0;
    } else if (result < 32) {
      ++drawish;
      drawishDrawn += s.whiteWdl == 0;
      drawishWon += s.whiteWdl > 0;
    }
  }
  const double n = double(samples.size());
  std::printf("%zu KRPvKR positions: %.1f%% won, %.1f%% drawn by the table\n", samples.size(),
              100.0 * tableWins / n, 100.0 * tableDraws / n);
  std::printf("scale 128 on %d: %.2f%% won (%.1f%% of the table's wins)\n", won, 100.0 * wonRight / won,
              100.0 * wonRight / tableWins);
  std::printf("drawish scale on %d: %.2f%% drawn, %d won (%.1f%% of the table's draws)\n", drawish,
              100.0 * drawishDrawn / drawish, drawishWon, 100.0 * drawishDrawn / tableDraws);
  std::printf("drawish scale on %.1f%% of the %d draws with the defending king in front of the pawn\n",
              100.0 * frontDrawsScaled / frontDraws, frontDraws);
  EXPECT_GE(wonRight, 0.99 * won);
  EXPECT_GE(drawishDrawn, 0.97 * drawish);
  EXPECT_LE(drawishWon, 0.002 * drawish);
  EXPECT_GT(won, int(0.01 * n));
  EXPECT_GT(drawish, int(0.05 * n));
}

// The blockade recognises the textbook fortresses, refuses look-alikes that lose, and never
// draws a position the table wins.
TEST(OppositeBishopBlockade, HoldsWhereTheTableDrawsAndOnFortresses) {
  EngineContext& c = context();
  const auto blockade = [&c](const std::string& fen, bool mirrored) {
    return mirrored ? oppositeBishopBlockade(c, boardOf(c, mirrorFen(fen), Black))
                    : oppositeBishopBlockade(c, boardOf(c, fen, White));
  };
  struct Case {
    const char* fen;
    bool holds;
  } cases[] = {
      // King on a light square in front of the e-pawn, the light bishop over f7.
      {"8/8/4k3/4P2b/5P2/2B3K1/8/8 w - - 0 1", true},
      // The same with the bishops' colours swapped: Bc4+ drives the king off the e-file.
      {"8/6b1/4k3/4P3/5P2/3B2K1/8/8 w - - 0 1", false},
      // a-pawns locked, the king on a dark square in front of the c-pawn.
      {"8/4b3/8/p1k5/P1P5/4K3/4B3/8 w - - 0 1", true},
      // b-pawn blocked, but the g-pawn five files from the king: too far for the bishop alone.
      {"7b/8/1k6/1P4P1/5K2/3B4/8/8 w - - 0 1", false},
      // The d-pawn takes the bishop.
      {"8/8/3kb3/3P4/2P1K3/8/8/6B1 w - - 0 1", false},
  };
  for (const Case& k : cases)
    for (const bool mirrored : {false, true}) EXPECT_EQ(blockade(k.fen, mirrored), k.holds) << k.fen;

  if (!haveTable("KBPvKB.rtbw")) GTEST_SKIP() << "KBPvKB.rtbw not found in " << SharedTables;
  int holds = 0, holdsWon = 0;
  for (const Sample& s : randomPositions(c, "KBPkb", 20000, 7, true)) {
    if (!blockade(s.fen, false)) continue;
    ++holds;
    holdsWon += s.whiteWdl > 0;
  }
  std::printf("blockade on %d of 20000 KBPvKB positions with opposite bishops, %d of them won\n", holds, holdsWon);
  EXPECT_GT(holds, 2000);
  EXPECT_LE(holdsWon, holds / 1000);
}

}  // namespace
