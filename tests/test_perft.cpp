// Perft counts against published tables, and incremental state checked along perft trees.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/move_test_helpers.h"

namespace {

// Counts above this are left to the slow run (--gtest_also_run_disabled_tests); unoptimised
// builds stop each row earlier.
#ifdef NDEBUG
constexpr u64 DefaultNodeLimit = 5'000'000;
#else
constexpr u64 DefaultNodeLimit = 500'000;
#endif

struct PerftRow {
  std::string fen;
  std::vector<u64> counts;  // counts[d - 1] = perft(d)
  int line;
};

// Lines of the form "<fen> ;D1 n ;D2 n ...".
std::vector<PerftRow> readEpd(const std::string& path) {
  std::vector<PerftRow> rows;
  std::ifstream in(path);
  std::string text;
  int line = 0;
  while (std::getline(in, text)) {
    ++line;
    const size_t cut = text.find(" ;");
    if (cut == std::string::npos) continue;
    PerftRow row{text.substr(0, cut), {}, line};
    std::istringstream rest(text.substr(cut));
    std::string field;
    while (std::getline(rest, field, ';')) {
      unsigned depth = 0;
      unsigned long long count = 0;
      if (std::sscanf(field.c_str(), " D%u %llu", &depth, &count) == 2) row.counts.push_back(count);
    }
    rows.push_back(row);
  }
  return rows;
}

bool fileExists(const std::string& path) { return std::ifstream(path).good(); }

// Root moves with their subtree counts, for the message of a failing row.
std::string divideText(int depth) {
  std::string text;
  for (Move m : legalMoves()) {
    const bool white = ctx().state->sideToMove == White;
    if (white) makeMove<White>(m); else makeMove<Black>(m);
    const u64 n = perft(depth - 1);
    if (white) unmakeMove<White>(m); else unmakeMove<Black>(m);
    text += moveToString(m) + " " + std::to_string(n) + "\n";
  }
  return text;
}

void checkRows(const std::vector<PerftRow>& rows, u64 limit) {
  makeTestContext();
  for (const PerftRow& row : rows) {
    for (size_t d = 1; d <= row.counts.size(); ++d) {
      if (row.counts[d - 1] > limit) break;
      setupFromFen(row.fen.c_str());
      const u64 got = perft(int(d));
      if (got != row.counts[d - 1]) {
        setupFromFen(row.fen.c_str());
        ADD_FAILURE() << "line " << row.line << ": " << row.fen << " depth " << d << ": expected "
                      << row.counts[d - 1] << ", got " << got << "\n" << divideText(int(d));
        break;
      }
    }
  }
}

const std::string CoreFile = std::string(VORN_SOURCE_DIR) + "/tests/data/perft-core.epd";
const std::string SharedFile = std::string(VORN_SOURCE_DIR) + "/../shared/perft/perft.epd";
const std::string DeepFile = std::string(VORN_SOURCE_DIR) + "/../shared/perft/perft-deep.epd";

TEST(Perft, CoreFixture) {
  const auto rows = readEpd(CoreFile);
  ASSERT_GE(rows.size(), 10u) << CoreFile;
  checkRows(rows, ~u64(0));
}

TEST(Perft, SharedFile) {
  if (!fileExists(SharedFile)) GTEST_SKIP() << SharedFile << " is missing: the shared folder is not beside the repository";
  const auto rows = readEpd(SharedFile);
  ASSERT_EQ(rows.size(), 264u);
  checkRows(rows, DefaultNodeLimit);
}

// Chess960 start positions and positions from games, castling rights in Shredder-FEN (the rooks'
// files). Every line to its last depth; converted to X-FEN, where only the reading of the rights
// differs, every line to depth 3 and every eighth to its last (the whole takes seconds).
const std::string Chess960File = std::string(VORN_SOURCE_DIR) + "/../shared/perft/chess960.epd";
constexpr int XFenFullDepthEvery = 8;

// The same castling rights in X-FEN: K Q k q for the outermost rook of a wing, the file letter
// for an inner one.
std::string toXFen(const std::string& fen) {
  std::istringstream in(fen);
  std::string board, side, rights, rest;
  in >> board >> side >> rights;
  std::getline(in, rest);
  char squares[8][8] = {};  // [rank][file], rank 0 = the eighth
  int rank = 0, file = 0;
  for (char ch : board) {
    if (ch == '/') { ++rank; file = 0; }
    else if (ch >= '1' && ch <= '8') file += ch - '0';
    else squares[rank][file++] = ch;
  }
  std::string out;
  for (char letter : rights) {
    if (letter == '-') { out += '-'; continue; }
    const bool white = letter < 'a';
    const char* back = squares[white ? 7 : 0];
    const char rook = white ? 'R' : 'r', king = white ? 'K' : 'k';
    const int rookFile = (letter | 0x20) - 'a';
    int kingFile = 0;
    while (back[kingFile] != king) ++kingFile;
    const bool isShort = rookFile > kingFile;
    bool outermost = true;
    for (int f = rookFile + (isShort ? 1 : -1); f >= 0 && f < 8; f += isShort ? 1 : -1)
      if (back[f] == rook) outermost = false;
    out += outermost ? (isShort ? king : (white ? 'Q' : 'q')) : letter;
  }
  return board + " " + side + " " + out + rest;
}

TEST(Perft, Chess960FileInBothCastlingForms) {
  if (!fileExists(Chess960File)) GTEST_SKIP() << Chess960File << " is missing: the shared folder is not beside the repository";
  auto rows = readEpd(Chess960File);
  ASSERT_EQ(rows.size(), 1360u);
  checkRows(rows, ~u64(0));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    rows[i].fen = toXFen(rows[i].fen);
    if (i % XFenFullDepthEvery != 0) rows[i].counts.resize(3);
  }
  checkRows(rows, ~u64(0));
}

// Every depth of both shared files: minutes, so only on request.
TEST(Perft, DISABLED_SharedFilesAllDepths) {
  if (!fileExists(SharedFile)) GTEST_SKIP() << SharedFile << " is missing";
  checkRows(readEpd(SharedFile), ~u64(0));
  if (fileExists(DeepFile)) checkRows(readEpd(DeepFile), ~u64(0));
}

// ---- Incremental state along perft trees ----

struct Snapshot {
  u8 board[64];
  Bitboard pieces[PieceCodeCount];
  int historyIndex;
  PlyState* state;
};

Snapshot snapshot(const EngineContext& c) {
  Snapshot s;
  std::memcpy(s.board, c.board, sizeof s.board);
  std::memcpy(s.pieces, c.pieces, sizeof s.pieces);
  s.historyIndex = c.historyIndex;
  s.state = c.state;
  return s;
}

bool sameAs(const Snapshot& s, const EngineContext& c) {
  return std::memcmp(s.board, c.board, sizeof s.board) == 0 &&
         std::memcmp(s.pieces, c.pieces, sizeof s.pieces) == 0 && s.historyIndex == c.historyIndex &&
         s.state == c.state;
}

// Walks the tree and stops at the first disagreement, describing it in `fault`.
template <Color Us> void walk(EngineContext& c, int depth, std::string& line, std::string& fault) {
  if (depth == 0 || !fault.empty()) return;
  ScoredMove* list = c.state->moves;
  ScoredMove* end = generateLegalMoves(list);
  for (ScoredMove* p = list; p < end && fault.empty(); ++p) {
    const Move m = scoredMoveOf(*p);
    const Snapshot before = snapshot(c);
    const std::string here = line + " " + moveToString(m);
    makeMove<Us>(m);
    const StateFromScratch r = computeStateFromScratch();
    const PlyState& st = *c.state;
    if (r.key != st.key) fault = here + ": key";
    else if (r.pawnKey != st.pawnKey) fault = here + ": pawn key";
    else if (r.materialIndex != st.materialIndex) fault = here + ": material signature";
    else if (r.psqScore != st.psqScore) fault = here + ": piece-square score";
    else if (!positionIsConsistent()) fault = here + ": position inconsistent";
    else if (c.historyIndex != before.historyIndex + 1) fault = here + ": history index";
    std::string deeper = here;
    walk<Color(Us ^ 1)>(c, depth - 1, deeper, fault);
    unmakeMove<Us>(m);
    if (fault.empty() && !sameAs(before, c)) fault = here + ": unmake did not restore the board";
  }
  // A null move and the step back leave the record as it was.
  if (fault.empty() && depth > 1) {
    PlyState saved;
    std::memcpy(&saved, c.state, sizeof saved);
    const Snapshot before = snapshot(c);
    makeNullMove<Us>();
    const StateFromScratch r = computeStateFromScratch();
    if (r.key != c.state->key || r.pawnKey != c.state->pawnKey) fault = line + " null: keys";
    c.state--;
    c.historyIndex--;
    if (std::memcmp(&saved, c.state, sizeof saved) != 0 || !sameAs(before, c)) fault = line + " null: not restored";
  }
}

TEST(Perft, IncrementalStateMatchesScratchAlongTrees) {
  struct Case { const char* fen; int depth; };
  const Case cases[] = {
      {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 3},  // castling, e.p.
      {"n1n5/PPPk4/8/8/8/8/4Kppp/5N1N w - - 0 1", 3},  // promotions beyond the table
      {"r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1", 3},
      {"8/8/8/8/k2Pp2Q/8/8/3K4 b - d3 0 1", 4},  // e.p. that would expose the king
      {"1b2k3/P7/8/8/8/8/6B1/4K3 w - - 0 1", 3},  // a second light bishop by promotion
      // Chess960: a king that castles onto its rook's square, a king that stays, rooks that
      // land where the king stood.
      {"1r3rk1/8/8/8/8/8/8/1R3RK1 w FBfb - 0 1", 3},
      {"rk4r1/8/8/8/8/8/8/RK4R1 w GAga - 0 1", 3},
      {"2r1kr2/8/8/8/8/8/8/2R1KR2 b FCfc - 0 1", 3},
  };
  EngineContext& c = makeTestContext();
  for (const Case& k : cases) {
    setupFromFen(k.fen);
    std::string line = k.fen, fault;
    if (c.state->sideToMove == White)
      walk<White>(c, k.depth, line, fault);
    else
      walk<Black>(c, k.depth, line, fault);
    EXPECT_EQ(fault, "");
  }
}

}  // namespace
