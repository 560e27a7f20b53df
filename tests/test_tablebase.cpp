// Tablebases: registry and messages, decoding against an oracle of known results, the probe
// scores, and files that are missing or damaged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tablebase/tablebase.h"
#include "tests/engine_driver.h"
#include "tests/test_context.h"

namespace {

namespace fs = std::filesystem;

const fs::path CoreTables = fs::path(VORN_SOURCE_DIR) / "tests" / "data" / "syzygy";
const fs::path SharedTables = fs::path(VORN_SOURCE_DIR) / ".." / "shared" / "syzygy";

struct OracleRow {
  std::string fen;
  int wdl;
  int dtz;
};

std::vector<OracleRow> readOracle(const fs::path& file) {
  std::vector<OracleRow> rows;
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    OracleRow row;
    std::string wdl, dtz;
    std::getline(fields, row.fen, '\t');
    std::getline(fields, wdl, '\t');
    std::getline(fields, dtz, '\t');
    row.wdl = std::stoi(wdl);
    row.dtz = std::stoi(dtz);
    rows.push_back(row);
  }
  return rows;
}

int countFiles(const fs::path& dir, const std::string& extension) {
  int n = 0;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().extension() == extension) n++;
  return n;
}

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
 public:
  explicit TempDir(const std::string& name = "vorn-tb") {
    static const unsigned run = std::random_device{}();
    static int serial = 0;
    path_ = fs::temp_directory_path() /
            (name + "-" + std::to_string(run) + "-" + std::to_string(serial++));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }
  std::string str() const { return path_.string(); }

 private:
  fs::path path_;
};

std::string readBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

struct ProbeResult {
  int wdl, wdlSuccess, dtz, dtzSuccess;
};

ProbeResult probeFen(const std::string& fen) {
  setupFromFen(fen.c_str());
  ProbeResult r{};
  r.wdl = probeWdl(r.wdlSuccess);
  r.dtz = probeDtz(r.dtzSuccess);
  return r;
}

// Every row of an oracle, both values exact; reports each row that differs.
void expectOracle(const std::vector<OracleRow>& rows) {
  int wrong = 0;
  for (const OracleRow& row : rows) {
    const ProbeResult r = probeFen(row.fen);
    const bool ok = r.wdlSuccess && r.dtzSuccess && r.wdl == row.wdl && r.dtz == row.dtz;
    if (!ok && ++wrong <= 20)
      ADD_FAILURE() << row.fen << ": expected wdl " << row.wdl << " dtz " << row.dtz << ", got wdl "
                    << (r.wdlSuccess ? std::to_string(r.wdl) : "fail") << " dtz "
                    << (r.dtzSuccess ? std::to_string(r.dtz) : "fail");
  }
  EXPECT_EQ(wrong, 0) << "of " << rows.size() << " rows";
}

// ---- Random legal positions of a material ----

// Side to move has at least one legal move; the other side is not in check; kings apart.
// With onDiagonals the men other than pawns start on the long diagonals, where the tables'
// symmetry cases live.
std::string randomFen(std::mt19937& rng, const std::string& material, int side, bool onDiagonals) {
  for (;;) {
    char board[64] = {};
    bool white = true;
    bool ok = true;
    int placed = 0;
    for (char letter : material) {
      if (letter == 'v') {
        white = false;
        continue;
      }
      int sq = -1;
      for (int tries = 0; tries < 100 && sq < 0; tries++) {
        int s = int(rng() % 64);
        if (onDiagonals && letter != 'P' && placed < 4 && rng() % 4 != 0) {
          const int i = int(rng() % 8);
          s = rng() % 2 ? i * 9 : 7 + i * 7;
        }
        if (board[s] || (letter == 'P' && (s < 8 || s >= 56))) continue;
        sq = s;
      }
      if (sq < 0) {
        ok = false;
        break;
      }
      board[sq] = white ? letter : char(letter - 'A' + 'a');
      placed++;
    }
    if (!ok) continue;
    std::string fen;
    for (int rank = 7; rank >= 0; rank--) {
      int empty = 0;
      for (int file = 0; file < 8; file++) {
        const char p = board[rank * 8 + file];
        if (!p) {
          empty++;
          continue;
        }
        if (empty) fen += char('0' + empty);
        empty = 0;
        fen += p;
      }
      if (empty) fen += char('0' + empty);
      if (rank) fen += '/';
    }
    const std::string other = fen + (side ? " w - - 0 1" : " b - - 0 1");
    fen += side ? " b - - 0 1" : " w - - 0 1";
    int kings[2] = {-1, -1};
    for (int s = 0; s < 64; s++) {
      if (board[s] == 'K') kings[0] = s;
      if (board[s] == 'k') kings[1] = s;
    }
    const int df = std::abs(kings[0] % 8 - kings[1] % 8), dr = std::abs(kings[0] / 8 - kings[1] / 8);
    if (std::max(df, dr) <= 1) continue;
    setupFromFen(other.c_str());
    if (inCheck()) continue;
    setupFromFen(fen.c_str());
    ScoredMove list[MaxMoves];
    if (generateLegalMoves(list) == list) continue;
    return fen;
  }
}

template <Color Us> int childWdl(Move m, int& success) {
  makeMove<Us>(m);
  const int v = -probeWdl(success);
  unmakeMove<Us>(m);
  return v;
}

class Tablebases : public ::testing::Test {
 protected:
  void SetUp() override {
    makeSearchTestContext();
    ctx().state = ctx().stack;
  }
  void TearDown() override {
    setupTablebases("");
    tbInitialised = 0;
  }
};

// ---- Registry ----

TEST_F(Tablebases, CountMessageAndRegistration) {
  testing::internal::CaptureStdout();
  initTablebases(CoreTables.string().c_str());
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "info string Found " + std::to_string(countFiles(CoreTables, ".rtbw")) + " tablebases.\n");
  EXPECT_EQ(tbInitialised, 1);
  EXPECT_EQ(tbLargest.load(), 4);

  // A table is found under its key and, for the other colours, under the mirrored key.
  const EngineContext& c = ctx();
  EXPECT_TRUE(tableRegistered(materialKey(c, "KQvK", false)));
  EXPECT_TRUE(tableRegistered(materialKey(c, "KvKQ", false)));
  EXPECT_EQ(materialKey(c, "KvKQ", false), materialKey(c, "KQvK", true));
  EXPECT_EQ(materialKey(c, "KRvKR", false), materialKey(c, "KRvKR", true));
  EXPECT_FALSE(tableRegistered(materialKey(c, "KQvKR", false)));
}

// Every material of 2 to 6 men (510 tables, kings included) registers once, colour-swapped
// names included, and the registry's hash holds all of their keys.
TEST_F(Tablebases, EveryMaterialUpToSixMenRegisters) {
  TempDir dir;
  const std::string letters = "QRBNP";
  std::vector<std::string> sides[5];  // letters besides the king, by count, in table order
  sides[0] = {""};
  for (int n = 1; n <= 4; n++)
    for (const std::string& shorter : sides[n - 1])
      for (std::size_t i = shorter.empty() ? 0 : letters.find(shorter.back()); i < letters.size(); i++)
        sides[n].push_back(shorter + letters[i]);
  int files = 0;
  for (int a = 1; a <= 4; a++)
    for (int b = 0; b <= a && a + b <= 4; b++)
      for (const std::string& first : sides[a])
        for (const std::string& second : sides[b]) {
          // With as many men on both sides, the side whose letters come first in QRBNP is
          // named first.
          auto rank = [&letters](const std::string& side) {
            std::string r;
            for (char ch : side) r += char('a' + letters.find(ch));
            return r;
          };
          if (a == b && rank(first) > rank(second)) continue;
          writeBytes(dir.path() / ("K" + first + "vK" + second + ".rtbw"), "");
          files++;
        }
  EXPECT_EQ(files, 510);
  EXPECT_EQ(setupTablebases(dir.str().c_str()), 510);
  EXPECT_EQ(tbLargest.load(), 6);
  EXPECT_TRUE(tableRegistered(materialKey(ctx(), "KPvKQRB", false)));
}

TEST_F(Tablebases, EmptyPathsSetNothingUp) {
  for (const char* path : {"", "<empty>", ";;"}) {
    tbInitialised = 0;
    testing::internal::CaptureStdout();
    initTablebases(path);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "info string Found 0 tablebases.\n") << path;
    EXPECT_EQ(tablebaseCount(), 0);
    EXPECT_EQ(tbLargest.load(), 0);
  }
  // The interface's default and an empty text leave the one set-up still to come.
  tbInitialised = 0;
  setupTablebases("<empty>");
  EXPECT_EQ(tbInitialised, 0);
  setupTablebases(";;");  // a path, though it names no folder
  EXPECT_EQ(tbInitialised, 1);
}

TEST_F(Tablebases, DirectoriesAreSearchedInOrder) {
  TempDir damaged, good, spaced("vorn tb with space");
  std::string bytes = readBytes(CoreTables / "KQvK.rtbw");
  bytes[0] ^= 0x55;
  writeBytes(damaged.path() / "KQvK.rtbw", bytes);
  fs::copy_file(CoreTables / "KQvK.rtbw", good.path() / "KQvK.rtbw");
  fs::copy_file(CoreTables / "KRvK.rtbw", good.path() / "KRvK.rtbw");
  fs::copy_file(CoreTables / "KPvK.rtbw", spaced.path() / "KPvK.rtbw");
  const std::string fen = "8/8/8/7Q/8/2K5/8/k7 w - - 0 1";

  // Damaged first: its file is the one taken, and it is reported once.
  EXPECT_EQ(setupTablebases((damaged.str() + ";" + good.str()).c_str()), 2);
  testing::internal::CaptureStdout();
  int success = 1;
  setupFromFen(fen.c_str());
  probeWdl(success);
  EXPECT_EQ(success, 0);
  probeWdl(success);
  EXPECT_EQ(success, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Corrupted table.\n");

  // Good first; a folder with a space in its name; empty pieces of the list, a folder that is
  // not there and a repeated one are skipped.
  std::string path = ";";
  path += (good.path() / "missing").string();
  path += ";";
  path += good.str();
  path += ";;";
  path += damaged.str();
  path += ";";
  path += good.str();
  path += ";";
  path += spaced.str();
  EXPECT_EQ(setupTablebases(path.c_str()), 3);
  setupFromFen(fen.c_str());
  EXPECT_EQ(probeWdl(success), 2);
  EXPECT_EQ(success, 1);
  setupFromFen("8/8/8/8/8/2K5/4P3/k7 w - - 0 1");
  EXPECT_EQ(probeWdl(success), 2);
  EXPECT_EQ(success, 1);
}

TEST_F(Tablebases, MissingAndUnmappableFiles) {
  TempDir dir;
  fs::copy_file(CoreTables / "KQvK.rtbw", dir.path() / "KQvK.rtbw");
  fs::copy_file(CoreTables / "KRvK.rtbw", dir.path() / "KRvK.rtbw");
  writeBytes(dir.path() / "KPvK.rtbw", "");
  ASSERT_EQ(setupTablebases(dir.str().c_str()), 3);
  fs::remove(dir.path() / "KRvK.rtbw");

  struct Case {
    const char* fen;
    int wdl;  // 9: the probe fails
    int dtz;
    const char* message;
  };
  const Case cases[] = {
      // Without its ".rtbz" a table still answers WDL; only the DTZ probe fails.
      {"8/8/8/7Q/8/2K5/8/k7 w - - 0 1", 2, 9, ""},
      {"8/8/8/7q/8/2K5/8/k7 b - - 0 1", 2, 9, ""},
      // Gone since registration: reported once with its own line, then left alone.
      {"8/8/8/7R/8/2K5/8/k7 w - - 0 1", 9, 9, "Could not find KRvK.rtbw\n"},
      {"8/8/8/7R/8/2K5/8/k7 w - - 0 1", 9, 9, ""},
      // A file of zero bytes cannot be mapped.
      {"8/8/8/8/8/2K5/4P3/k7 w - - 0 1", 9, 9, "Could not map KPvK.rtbw.\n"},
      // No file at all for this material.
      {"8/8/8/7Q/8/2K5/7N/k7 w - - 0 1", 9, 9, ""},
  };
  for (const Case& t : cases) {
    testing::internal::CaptureStdout();
    const ProbeResult r = probeFen(t.fen);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), t.message) << t.fen;
    EXPECT_EQ(r.wdlSuccess ? r.wdl : 9, t.wdl) << t.fen;
    EXPECT_EQ(r.dtzSuccess ? r.dtz : 9, t.dtz) << t.fen;
  }
}

// ---- Decoding against the oracle ----

TEST_F(Tablebases, CoreTablesMatchTheOracle) {
  ASSERT_GT(setupTablebases(CoreTables.string().c_str()), 0);
  const std::vector<OracleRow> rows = readOracle(CoreTables / "oracle-small.tsv");
  ASSERT_GT(rows.size(), 100u);
  expectOracle(rows);
}

TEST_F(Tablebases, SharedTablesMatchTheOracle) {
  if (!fs::exists(SharedTables / "oracle.tsv"))
    GTEST_SKIP() << "no shared tables at " << SharedTables << " (the core tables are tested above)";
  testing::internal::CaptureStdout();
  initTablebases(SharedTables.string().c_str());
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "info string Found " + std::to_string(countFiles(SharedTables, ".rtbw")) + " tablebases.\n");
  const std::vector<OracleRow> rows = readOracle(SharedTables / "oracle.tsv");
  ASSERT_GT(rows.size(), 1000u);
  expectOracle(rows);
}

// Threads that probe at once share the lazy mapping and the DTZ cache: each gets the oracle's
// values from tables none of them had mapped before.
TEST_F(Tablebases, ThreadsProbeTogether) {
  const bool shared = fs::exists(SharedTables / "oracle.tsv");
  const fs::path dir = shared ? SharedTables : CoreTables;
  ASSERT_GT(setupTablebases(dir.string().c_str()), 0);
  const std::vector<OracleRow> rows = readOracle(shared ? dir / "oracle.tsv" : dir / "oracle-small.tsv");
  constexpr int ThreadCount = 4;
  int wrong[ThreadCount] = {};
  std::vector<std::thread> threads;
  for (int t = 0; t < ThreadCount; t++)
    threads.emplace_back([&rows, &wrong, t] {
      makeTestContext();
      // Each thread walks the rows from its own starting point.
      for (std::size_t i = 0; i < rows.size(); i++) {
        const OracleRow& row = rows[(i + t * rows.size() / ThreadCount) % rows.size()];
        const ProbeResult r = probeFen(row.fen);
        wrong[t] += !(r.wdlSuccess && r.dtzSuccess && r.wdl == row.wdl && r.dtz == row.dtz);
      }
      releaseThreadContext();
    });
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < ThreadCount; t++) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

// The win/draw/loss of a position is the best of its moves': checks the tables far beyond the
// oracle's rows, on both sides to move, with men crowded on the long diagonals.
TEST_F(Tablebases, ValuesAgreeWithTheirMoves) {
  if (!fs::exists(SharedTables / "KRPvKR.rtbw"))
    GTEST_SKIP() << "no shared tables at " << SharedTables;
  ASSERT_GT(setupTablebases(SharedTables.string().c_str()), 0);
  std::mt19937 rng(20240607);
  const char* materials[] = {"KQvKR", "KBBvK", "KBNvK", "KQvKQ", "KRvKB", "KRBvKR", "KRRvKR",
                             "KPvKP", "KPPvK", "KRPvKR", "KRPvKP", "KBPvKB", "KvKRP"};
  int checked = 0;
  for (const char* material : materials) {
    for (int i = 0; i < 400; i++) {
      const std::string fen = randomFen(rng, material, i & 1, i % 3 == 0);
      setupFromFen(fen.c_str());
      int success = 0;
      const int v = probeWdl(success);
      EXPECT_TRUE(success) << fen;
      if (!success) continue;
      ScoredMove list[MaxMoves];
      const ScoredMove* end = generateLegalMoves(list);
      int best = -3;
      for (const ScoredMove* p = list; p < end; p++) {
        const Move m = scoredMoveOf(*p);
        int childSuccess = 0;
        const int w = ctx().state->sideToMove == White ? childWdl<White>(m, childSuccess)
                                                       : childWdl<Black>(m, childSuccess);
        if (!childSuccess) {  // a promotion into a table that is not in the folder
          best = 9;
          break;
        }
        best = std::max(best, w);
      }
      if (best == 9) continue;
      // Signs only: the fifty-move rule shifts a value between 2 and 1, not its sign.
      auto sign = [](int x) { return (x > 0) - (x < 0); };
      EXPECT_EQ(sign(v), sign(best)) << fen;
      checked++;
    }
  }
  EXPECT_GT(checked, 4000);
}

// ---- Probe scores ----

TEST_F(Tablebases, SearchScores) {
  ASSERT_GT(setupTablebases(CoreTables.string().c_str()), 0);
  EngineContext& c = ctx();
  constexpr int Fails = 9, NotChecked = 99999;
  struct Case {
    const char* fen;
    int ply;
    int rule50;
    int wdlScore;
    int dtzScore;
  };
  const int win3 = 28000 - 3 * 128;
  const Case cases[] = {
      {"8/8/8/7Q/8/2K5/8/k7 w - - 0 1", 0, 0, win3, NotChecked},
      {"8/8/8/7Q/8/2K5/8/k7 w - - 0 1", 5, 0, win3 - 5, NotChecked},
      {"8/8/8/7Q/8/2K5/8/k7 b - - 0 1", 5, 0, -(win3 - 5), NotChecked},
      {"8/8/8/7q/8/2K5/8/k7 b - - 0 1", 2, 0, win3 - 2, NotChecked},  // the colours swapped
      {"8/8/8/8/8/2K5/8/k6B w - - 0 1", 0, 0, 0, 0},                   // a draw
      {"8/8/8/7Q/8/2K5/7N/k7 w - - 0 1", 0, 0, Fails, Fails},          // no table
      {"4k3/8/8/8/8/8/8/R3K3 w Q - 0 1", 0, 0, Fails, Fails},          // castling rights
      {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", 0, 0, win3, NotChecked},
      {"8/8/8/7Q/8/2K5/8/k7 w - - 0 1", 122, 0, Fails, Fails},         // near the stack's end
      {"8/8/8/7Q/8/2K5/8/k7 w - - 0 1", 121, 0, win3 - 121, NotChecked},
      // Distance to zero: a loss in 10 plies, and the fifty-move counter's edge.
      {"8/8/7k/8/6Q1/8/7K/8 b - - 0 1", 0, 0, NotChecked, 10 - 28500 - 200},
      {"8/8/7k/8/6Q1/8/7K/8 b - - 0 1", 0, 1, NotChecked, 10 - 28500},
      {"8/8/7k/8/6Q1/8/7K/8 b - - 0 1", 0, 89, NotChecked, 10 - 28500},
      {"8/8/7k/8/6Q1/8/7K/8 b - - 0 1", 0, 90, NotChecked, -1},
      {"8/8/7k/8/6Q1/8/7K/8 b - - 0 1", 0, 91, NotChecked, 0},
      {"8/8/8/8/8/8/8/K1k5 w - - 0 1", 0, 0, 0, 0},                    // bare kings
  };
  for (const Case& t : cases) {
    ttClear();
    setupFromFen(t.fen);
    if (t.ply) {
      c.stack[t.ply] = c.stack[0];
      c.state = c.stack + t.ply;
    }
    c.state->rule50 = u8(t.rule50);
    int success = 0;
    if (t.wdlScore != NotChecked) {
      const int score = probeWdlScore(success);
      EXPECT_EQ(success ? score : Fails, t.wdlScore) << t.fen << " at ply " << t.ply;
      if (success) {
        // Stored as an exact score that no later search overrides.
        const TTEntry* e = ttProbe(c.state->key);
        ASSERT_NE(e, nullptr) << t.fen;
        EXPECT_EQ(e->lowerValue, t.wdlScore);
        EXPECT_EQ(e->upperValue, t.wdlScore);
        EXPECT_EQ(e->lowerDepth, StalemateDepth);
        EXPECT_EQ(e->upperDepth, StalemateDepth);
      }
    }
    if (t.dtzScore != NotChecked) {
      const int score = probeDtzScore(success);
      EXPECT_EQ(success ? score : Fails, t.dtzScore) << t.fen << " with rule50 " << t.rule50;
    }
    c.state = c.stack;
  }
}

TEST_F(Tablebases, EnPassantDecides) {
  ASSERT_GT(setupTablebases(CoreTables.string().c_str()), 0);
  struct Case {
    const char* fen;
    int wdl;
    int dtz;
  };
  // The only winning move is the capture en passant; without the right it is gone.
  const Case cases[] = {
      {"2K5/8/8/8/6Pp/8/8/7k b - g3 0 1", 2, 1},
      {"7K/8/8/6pP/8/8/8/2k5 w - g6 0 1", 2, 1},
  };
  for (const Case& t : cases) {
    const ProbeResult r = probeFen(t.fen);
    EXPECT_TRUE(r.wdlSuccess && r.dtzSuccess) << t.fen;
    EXPECT_EQ(r.wdl, t.wdl) << t.fen;
    EXPECT_EQ(r.dtz, t.dtz) << t.fen;
  }
  for (const char* fen : {"2K5/8/8/8/6Pp/8/8/7k b - - 0 1", "7K/8/8/6pP/8/8/8/2k5 w - - 0 1"}) {
    const ProbeResult r = probeFen(fen);
    EXPECT_TRUE(r.wdlSuccess && r.wdl < 2) << fen;
  }
}

// ---- Damaged files ----

// Cut short and overwritten files: every probe either fails or gives a value in range, and
// nothing is read outside the mapping (run under the address sanitizer to see it).
TEST_F(Tablebases, DamagedFilesAreNeverReadPastTheirEnd) {
  std::mt19937 rng(7);
  struct Target {
    const char* file;
    const char* material;
  };
  const Target targets[] = {{"KQvK.rtbw", "KQvK"},   {"KRvKR.rtbw", "KRvKR"}, {"KPvK.rtbw", "KPvK"},
                            {"KPvKP.rtbw", "KPvKP"}, {"KPvKP.rtbz", "KPvKP"}, {"KRvK.rtbz", "KRvK"},
                            {"KQQvK.rtbz", "KQQvK"}};
  TempDir damagedDir;
  int variants = 0, rejected = 0;
  for (const Target& target : targets) {
    std::vector<std::string> fens;
    for (int i = 0; i < 24; i++) fens.push_back(randomFen(rng, target.material, i & 1, i % 4 == 0));
    const std::string original = readBytes(CoreTables / target.file);
    std::vector<std::string> damaged;
    for (std::size_t len : {std::size_t(1), std::size_t(4), std::size_t(5), std::size_t(9), std::size_t(17),
                            std::size_t(40), std::size_t(64), std::size_t(100), original.size() / 3,
                            original.size() / 2, original.size() - 64, original.size() - 17,
                            // Ends on a page boundary: a read past the end would fault.
                            std::size_t(4096), std::size_t(8192), std::size_t(12288)})
      if (len < original.size()) damaged.push_back(original.substr(0, len));
    for (int i = 0; i < 40; i++) {
      std::string bytes = original;
      const std::size_t span = i < 25 ? std::min<std::size_t>(bytes.size(), 160) : bytes.size();
      const int flips = 1 + int(rng() % 6);
      for (int f = 0; f < flips; f++) bytes[4 + rng() % (span - 4)] = char(rng());
      damaged.push_back(bytes);
    }
    std::string wrongMagic = original;
    wrongMagic[3] ^= 1;
    damaged.push_back(wrongMagic);

    for (const std::string& bytes : damaged) {
      setupTablebases("");  // unmaps the last variant: Windows refuses to rewrite a mapped file
      writeBytes(damagedDir.path() / target.file, bytes);
      // The damaged folder first; the rest of the core tables resolve the captures.
      ASSERT_GT(setupTablebases((damagedDir.str() + ";" + CoreTables.string()).c_str()), 0);
      testing::internal::CaptureStdout();
      bool anyFailed = false;
      for (const std::string& fen : fens) {
        const ProbeResult r = probeFen(fen);
        if (r.wdlSuccess) {
          EXPECT_TRUE(r.wdl >= -2 && r.wdl <= 2) << fen;
        }
        if (r.dtzSuccess) {
          EXPECT_LE(std::abs(r.dtz), 1100) << fen;
        }
        anyFailed |= !r.wdlSuccess || !r.dtzSuccess;
      }
      const std::string said = testing::internal::GetCapturedStdout();
      if (said.find("Corrupted table.\n") != std::string::npos) rejected++;
      if (bytes.size() < 16 || bytes.compare(0, 4, original, 0, 4) != 0) {
        EXPECT_TRUE(anyFailed) << target.file << " cut to " << bytes.size() << " bytes";
        EXPECT_NE(said.find("Corrupted table.\n"), std::string::npos) << target.file;
      }
      variants++;
    }
    setupTablebases("");
    fs::remove(damagedDir.path() / target.file);
  }
  EXPECT_GT(rejected, variants / 3);
}

// ---- In the engine ----

constexpr int EngineTimeoutMs = 120000;

EngineOptions tablebaseEngine() { return {.timeoutMs = EngineTimeoutMs, .expectBanner = true}; }

std::vector<std::string> searchFen(Engine& engine, const std::string& fen, const std::string& go) {
  engine.send("position fen " + fen);
  engine.send(go);
  return engine.readUntil("bestmove");
}

long long mostTbHits(const std::vector<std::string>& lines) {
  long long most = -1;
  for (const std::string& line : lines) {
    const std::size_t at = line.find(" tbhits ");
    if (line.rfind("info ", 0) == 0 && at != std::string::npos) most = std::max(most, std::stoll(line.substr(at + 8)));
  }
  return most;
}

int countLines(const std::vector<std::string>& lines, const std::string& text) {
  return int(std::count(lines.begin(), lines.end(), text));
}

// A new path sent while a search runs is refused under the name it was sent with.
void pathRefusedDuringSearch(Engine& engine, const std::string& fen, const std::string& name) {
  engine.send("position fen " + fen);
  engine.send("go infinite");
  engine.send("setoption name " + name + " value /nonexistent/vorn");
  EXPECT_EQ(engine.readUntil("info string").back(), "info string " + name + " is not changed during a search");
  engine.send("stop");
  EXPECT_EQ(engine.readUntil("bestmove").back().rfind("bestmove ", 0), 0u);
}

// A path can be corrected and the tables removed again, without a restart.
TEST(TablebaseEngine, PathWithASpaceSetUpAgainWhenItChangesAndRemoved) {
  TempDir dir("vorn tb folder");
  for (const char* name : {"KQvK.rtbw", "KQvK.rtbz", "KRvK.rtbw", "KRvK.rtbz"})
    fs::copy_file(CoreTables / name, dir.path() / name);
  int coreCount = 0;
  for (const auto& entry : fs::directory_iterator(CoreTables)) coreCount += entry.path().extension() == ".rtbw";
  const std::string kqk = "8/8/8/7Q/8/2K5/8/k7 w - - 0 1";
  Engine engine(tablebaseEngine());
  ASSERT_TRUE(engine.started());
  engine.send("setoption name Threads value 1");
  engine.send("setoption name TBPath value <empty>");  // an interface's default: no set-up
  engine.send("setoption name TBPath value " + dir.str());
  EXPECT_EQ(engine.readUntil("info string Found").back(), "info string Found 0 tablebases.");
  EXPECT_EQ(engine.readLine(), "info string Found 2 tablebases.");
  engine.send("setoption name TBPath value " + dir.str());  // the same path: nothing to do
  engine.send("isready");
  EXPECT_EQ(engine.readLine(), "readyok");
  std::vector<std::string> lines = searchFen(engine, kqk, "go depth 12");
  EXPECT_GT(mostTbHits(lines), 0) << lines.back();
  EXPECT_EQ(lines.back().rfind("bestmove ", 0), 0u) << lines.back();

  // While a search runs the tables in use stay.
  pathRefusedDuringSearch(engine, kqk, "TBPath");

  const struct {
    std::string value;
    int found;
  } paths[] = {{"/nonexistent/vorn", 0}, {CoreTables.string(), coreCount}, {"", 0}, {CoreTables.string(), coreCount},
               {"<empty>", 0}};
  for (const auto& p : paths) {
    SCOPED_TRACE("TBPath " + p.value);
    engine.send("setoption name TBPath value " + p.value);
    EXPECT_EQ(engine.readLine(), "info string Found " + std::to_string(p.found) + " tablebases.");
    lines = searchFen(engine, kqk, "go depth 12");
    EXPECT_EQ(mostTbHits(lines) > 0, p.found > 0) << lines.back();
  }
}

// SyzygyPath, the name interfaces set by themselves, is TBPath under a second name: one value,
// one set of tables, kept over a restart.
TEST(TablebaseEngine, SyzygyPathIsTBPathUnderASecondName) {
  TempDir dir;
  for (const char* name : {"KQvK.rtbw", "KQvK.rtbz"}) fs::copy_file(CoreTables / name, dir.path() / name);
  const std::string kqk = "8/8/8/7Q/8/2K5/8/k7 w - - 0 1";
  Engine engine(tablebaseEngine());
  ASSERT_TRUE(engine.started());
  engine.send("setoption name Threads value 1");
  engine.send("setoption name SyzygyPath value " + dir.str());
  EXPECT_EQ(engine.readLine(), "info string Found 1 tablebases.");
  engine.send("setoption name TBPath value " + dir.str());  // the same value: nothing to do
  engine.sync();
  engine.send("setoption name Hash value 2");  // a restart keeps the tables
  engine.send("setoption name syzygypath value " + dir.str());
  engine.sync();
  EXPECT_GT(mostTbHits(searchFen(engine, kqk, "go depth 12")), 0);

  pathRefusedDuringSearch(engine, kqk, "SyzygyPath");

  engine.send("setoption name SyzygyPath value <empty>");
  EXPECT_EQ(engine.readLine(), "info string Found 0 tablebases.");
  EXPECT_EQ(mostTbHits(searchFen(engine, kqk, "go depth 12")), 0);
}

TEST(TablebaseEngine, DamagedTablesAreReportedAndTheSearchGoesOn) {
  TempDir dir;
  std::string bytes = readBytes(CoreTables / "KQvK.rtbw");
  bytes[0] ^= 0x20;
  writeBytes(dir.path() / "KQvK.rtbw", bytes);
  writeBytes(dir.path() / "KPvK.rtbw", "");
  bytes = readBytes(CoreTables / "KQQvK.rtbw");
  writeBytes(dir.path() / "KQQvK.rtbw", bytes.substr(0, bytes.size() / 2));
  fs::copy_file(CoreTables / "KRvK.rtbw", dir.path() / "KRvK.rtbw");
  Engine engine(tablebaseEngine());
  ASSERT_TRUE(engine.started());
  engine.send("setoption name Threads value 1");
  engine.send("setoption name TBPath value " + dir.str());
  EXPECT_EQ(engine.readUntil("info string Found").back(), "info string Found 4 tablebases.");

  struct Case {
    const char* fen;
    const char* message;  // "" for a table that works
  };
  const Case cases[] = {
      {"8/8/8/7Q/8/2K5/8/k7 w - - 0 1", "Corrupted table."},
      {"8/8/8/7Q/8/2K5/8/k7 w - - 0 1", ""},  // reported once, then left alone
      {"8/8/8/8/8/2K5/4P3/k7 w - - 0 1", "Could not map KPvK.rtbw."},
      {"8/8/8/3k4/8/8/1QQ5/K7 w - - 0 1", "Corrupted table."},  // no mate short enough to end the search early
      {"8/8/8/7R/8/2K5/8/k7 w - - 0 1", ""},
  };
  for (const Case& t : cases) {
    const std::vector<std::string> lines = searchFen(engine, t.fen, "go depth 10");
    EXPECT_EQ(lines.back().rfind("bestmove ", 0), 0u) << t.fen << ": " << lines.back();
    if (*t.message) {
      EXPECT_EQ(countLines(lines, t.message), 1) << t.fen;
    } else {
      EXPECT_EQ(countLines(lines, "Corrupted table."), 0) << t.fen;
    }
  }
  // The working table answers the search.
  EXPECT_GT(mostTbHits(searchFen(engine, "8/8/8/7R/8/2K5/8/k7 w - - 0 1", "go depth 12")), 0);
}

}  // namespace
