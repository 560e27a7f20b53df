// Parallel search: the split-point bookkeeping in this process, and the engine program searching
// with several threads, stopped at random moments, with thread-count changes in between.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/shared_block.h"
#include "platform/child_process.h"
#include "search/split_point.h"
#include "shell/shell.h"
#include "tests/engine_driver.h"
#include "tests/test_context.h"

namespace {

namespace fs = std::filesystem;

constexpr int ReadTimeoutMs = 120000;  // generous: sanitizer builds on a small, busy machine
constexpr const char* StartFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
constexpr const char* MiddlegameFen = "r2q1rk1/1bppbppp/p4n2/n2Np3/Pp2P3/1B1P1N2/1PP2PPP/R1BQ1RK1 w - - 0 1";
constexpr i32 Untouched = -7;  // a depth no split point is ever filled with

std::set<std::string> legalMoveTexts(const std::string& fen) {
  makeTestContext();
  setupFromFen(fen.c_str());
  ScoredMove list[MaxMoves];
  std::set<std::string> texts;
  for (ScoredMove* p = list, *end = generateLegalMoves(list); p != end; ++p) {
    char text[6];
    moveToText(scoredMoveOf(*p), text);
    texts.insert(text);
  }
  return texts;
}

// ---- Bookkeeping in this process: the calling thread is the main thread over a block of its
// own; no helper thread exists unless a test starts one. ----

class Threads : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(own_.ready());
    ctx().noTimeLimit = 1;
  }

  // A search from a fresh state, so two runs can be compared node for node.
  static int searchFrom(const char* fen, int depth) {
    EngineContext& c = ctx();
    setupFromFen(fen);
    std::memset(static_cast<void*>(&c.stack[1]), 0, sizeof(PlyState) * (MaxPly - 1));
    initSearchTables(c);
    ttClear();
    gameClear();
    c.nodes = c.nodesAdded = c.pollMark = 0;
    markMainBusy(c);  // wakes a helper asleep in its idle step
    const int v = searchPv<White>(-MateValue, MateValue, depth, 0);
    c.shared->busyMask.fetch_and(~u64(1));
    return v;
  }

  // The calling thread's context as helper 1 over the fixture's block.
  static EngineContext& makeHelperContext(SharedBlock* block) {
    EngineContext& h = makeSearchTestContext();
    h.shared = block;
    h.isMainThread = 0;
    h.isHelperThread = 1;
    h.threadIndex = 1;
    return h;
  }

  void markRecords() {
    for (SplitPoint& sp : block_->splitPoints) sp.depth.store(Untouched);
  }
  int touchedRecords() const {
    int n = 0;
    for (const SplitPoint& sp : block_->splitPoints) n += sp.depth.load() != Untouched;
    return n;
  }
  void expectAllClosed() const {
    EXPECT_EQ(block_->activeMask.load(), 0u);
    for (const SplitPoint& sp : block_->splitPoints) {
      EXPECT_EQ(sp.reserved.load(), 0u);
      EXPECT_EQ(sp.active.load(), 0u);
    }
  }

  OwnSharedBlock own_;
  SharedBlock* const block_ = own_.block;
};

TEST_F(Threads, OneThreadNeverSplitsAndTheOwnerAloneClosesEveryRecord) {
  EngineContext& c = ctx();
  markRecords();
  searchFrom(MiddlegameFen, 16);
  EXPECT_EQ(touchedRecords(), 0) << "a split point was filled with one thread";
  EXPECT_EQ(block_->activeMask.load(), 0u);

  // With a thread count of two but no helper running, the owner searches every queued move.
  c.threadCount = 2;
  searchFrom(MiddlegameFen, 16);
  EXPECT_GT(touchedRecords(), 0) << "no split point was offered";
  expectAllClosed();
  EXPECT_EQ(block_->stopMask.load(), 0u);
  EXPECT_EQ(block_->cutoffMask.load(), 0u);
}

TEST_F(Threads, WithEveryRecordInUseANodeSearchesItsMovesItself) {
  EngineContext& c = ctx();
  const int serial = searchFrom(MiddlegameFen, 14);
  const u64 serialNodes = c.nodes;

  c.threadCount = 4;
  markRecords();
  block_->activeMask.store(~u64(0));
  const int full = searchFrom(MiddlegameFen, 14);
  EXPECT_EQ(full, serial);
  EXPECT_EQ(c.nodes, serialNodes) << "the node did not search exactly as one thread does";
  EXPECT_EQ(touchedRecords(), 0);

  // Once refused, the node does not ask again, even when a record frees up.
  block_->activeMask.store(~u64(0));
  setupFromFen(MiddlegameFen);
  NodeSplit split = nodeSplit(true, false, 12, 0);
  ASSERT_TRUE(split.allowed);
  EXPECT_FALSE(queueSplitMove(split, -1, 0, textToMove("a1a2"), 0, 10, 10, 4));
  EXPECT_FALSE(split.allowed);
  block_->activeMask.store(0);
  EXPECT_FALSE(queueSplitMove(split, -1, 0, textToMove("a1a2"), 0, 10, 10, 4));
  EXPECT_EQ(split.sp, nullptr);
}

TEST_F(Threads, RecordsAreTakenLowestFreeFirstAndAnEmptyOneReturnsAlpha) {
  EngineContext& c = ctx();
  c.threadCount = 2;
  setupFromFen(MiddlegameFen);
  block_->activeMask.store(0b101);  // records 0 and 2 run at shallower nodes

  NodeSplit a = nodeSplit(true, true, 8, 1);
  ASSERT_TRUE(queueSplitMove(a, -30, 40, textToMove("a1a2"), 0, 6, 6, 4));
  ASSERT_EQ(a.sp, &block_->splitPoints[1]);
  EXPECT_EQ(a.sp->reserved.load(), 1u);
  EXPECT_EQ(a.sp->alpha.load(), -30);
  EXPECT_EQ(a.sp->beta, 40);
  EXPECT_EQ(a.sp->singular.load(), 1);
  // Filled but not yet published: helpers cannot see it.
  EXPECT_EQ(block_->activeMask.load() & 0b10, 0u);

  // A second node while the first is still being filled takes the next free record.
  NodeSplit b = nodeSplit(true, false, 12, 0);
  ASSERT_TRUE(queueSplitMove(b, 9, 10, textToMove("h2h3"), 0, 10, 10, 4));
  EXPECT_EQ(b.sp, &block_->splitPoints[3]);
  dropSplitPoint(b);
  EXPECT_EQ(block_->splitPoints[3].reserved.load(), 0u);

  SplitPoint empty{};
  empty.alpha.store(17);
  empty.reserved.store(1);
  EXPECT_EQ(runSplitPoint<White>(empty), 17);
  EXPECT_EQ(empty.reserved.load(), 0u);
}

TEST_F(Threads, ClosingStopsOnlyTheHelpersStillOnAMove) {
  EngineContext& c = ctx();
  c.threadCount = 8;
  setupFromFen(MiddlegameFen);
  auto open = [&](int ply) {
    NodeSplit s = nodeSplit(true, false, 12, 0);
    for (const char* m : {"a1a2", "h2h3", "g2g3", "c2c3"}) EXPECT_TRUE(queueSplitMove(s, 9, 10, textToMove(m), 0, 10, 10, 4));
    s.sp->ply = ply;
    s.sp->active.store(1);
    block_->activeMask.fetch_or(u64(1) << (s.sp - block_->splitPoints));
    return s.sp;
  };
  auto claim = [](SplitPoint* sp, int k, int thread, u8 status) {
    sp->queue[k].thread = u8(thread);
    sp->queue[k].status = status;
  };
  SplitPoint* shallow = open(3);
  SplitPoint* deep = open(7);
  SplitPoint* deeper = open(9);
  claim(shallow, 1, 5, EntryClaimed);
  claim(deep, 0, 0, EntryClaimed);               // the owner's own move
  claim(deep, 1, 2, EntryClaimed);               // a helper still searching
  claim(deep, 2, 3, EntryClaimed | EntryDone);  // a helper that has finished
  claim(deeper, 3, 6, EntryClaimed);

  closeDeeperSplitPoints(7);
  EXPECT_EQ(block_->stopMask.load(), (u64(1) << 2) | (u64(1) << 6));
  EXPECT_EQ(block_->activeMask.load(), u64(1) << (shallow - block_->splitPoints));
  EXPECT_EQ(deep->active.load(), 0u);
  EXPECT_EQ(shallow->active.load(), 1u);

  // Closing an inactive record again changes nothing.
  block_->stopMask.store(0);
  lockSplitPoint(*deep);
  closeSplitPoint(*deep);
  unlockSplitPoint(*deep);
  EXPECT_EQ(block_->stopMask.load(), 0u);

  lockSplitPoint(*shallow);
  closeSplitPoint(*shallow);
  unlockSplitPoint(*shallow);
  EXPECT_EQ(block_->stopMask.load(), u64(1) << 5);
  expectAllClosed();
}

// A helper takes the node into the state record of the node's own ply: mate scores, the ply
// limits and the repetition test count from there.
TEST_F(Threads, AHelperRestoresTheNodeAtItsOwnPly) {
  EngineContext& c = ctx();
  setupFromFen(StartFen);
  for (const char* text : {"g1f3", "g8f6", "f3g1", "f6g8", "g1f3"}) {
    Move m = textToMove(text);
    if (c.state->sideToMove == White)
      makeMove<White>(m);
    else
      makeMove<Black>(m);
  }
  const int ply = plyOf(c);
  ASSERT_EQ(ply, 5);
  ASSERT_TRUE(isRepetition(c));
  c.stack[ply + 1].killers[0] = textToMove("e7e5");
  c.stack[ply + 16].killers[1] = textToMove("d7d5");
  c.tableAge = 321;
  c.ttFreshAge = 300;
  SplitPoint& sp = block_->splitPoints[0];
  sp.ply = ply;
  savePosition(sp);
  const Key key = c.state->key;
  u8 board[64];
  std::memcpy(board, c.board, sizeof board);

  // Near the top of the stack the killers stop below the ply limit.
  PlyState deepRecord = *c.state;
  c.stack[MaxPly - 8] = deepRecord;
  c.state = &c.stack[MaxPly - 8];
  c.stack[MaxPly - 3].killers[0] = textToMove("b8c6");
  SplitPoint& high = block_->splitPoints[1];
  high.ply = MaxPly - 8;
  savePosition(high);

  SharedBlock* block = block_;
  std::thread helper([&] {
    EngineContext& h = makeHelperContext(block);
    setupFromFen("4k3/8/8/8/8/8/8/4K3 w - - 0 1");
    h.state = h.stack + sp.ply;
    restorePosition(sp);
    EXPECT_EQ(plyOf(h), 5);
    EXPECT_EQ(h.state->key, key);
    EXPECT_EQ(std::memcmp(h.board, board, sizeof board), 0);
    EXPECT_EQ(h.state->pieceCount, 32);
    EXPECT_EQ(h.tableAge, 321);
    EXPECT_EQ(h.ttFreshAge, 300);
    EXPECT_TRUE(isRepetition(h)) << "the keys of the reversible plies were not restored";
    EXPECT_EQ(h.stack[6].killers[0], textToMove("e7e5"));
    EXPECT_EQ(h.stack[21].killers[1], textToMove("d7d5"));

    const Move marker = textToMove("a2a3");
    for (int p = 126; p < MaxPly; ++p) h.stack[p].killers[0] = marker;
    h.state = h.stack + high.ply;
    restorePosition(high);
    EXPECT_EQ(h.stack[MaxPly - 3].killers[0], textToMove("b8c6"));
    for (int p = 126; p < MaxPly; ++p) EXPECT_EQ(h.stack[p].killers[0], marker) << "ply " << p;
  });
  helper.join();
}

// A new game empties the helpers' move-ordering tables too: a helper follows the main thread's
// clear at its next step, before it searches a move, and keeps its tables until then.
TEST_F(Threads, AHelperClearsItsMoveTablesAfterTheMainThreadDoes) {
  SharedBlock* block = block_;
  std::atomic<int> phase{0};
  // With the quit flag set an idle step returns instead of sleeping; set before the helper starts,
  // or its first step may sleep with nobody left to wake it.
  helpersQuit.store(1);
  std::thread helper([&] {
    EngineContext& h = makeHelperContext(block);
    const auto mark = [&] {
      h.history[WhiteKnight][28] = 0x7777;
      h.counterMoves[WhiteKnight][28][0] = textToMove("e2e4");
      h.moveGain[BlackKing][0xfff] = 555;
    };
    const auto marked = [&] {
      return h.history[WhiteKnight][28] == 0x7777 && h.counterMoves[WhiteKnight][28][0] != 0 &&
             h.moveGain[BlackKing][0xfff] == 555;
    };
    helperPoll();
    mark();
    helperPoll();
    EXPECT_TRUE(marked()) << "cleared without a clear of the main thread";
    phase.store(1);
    while (phase.load() != 2) std::this_thread::yield();
    helperPoll();
    EXPECT_FALSE(marked()) << "another game's statistics were kept";
    EXPECT_EQ(h.history[WhiteKnight][28], 0x0101) << "one success in one try, as a new game has";
    EXPECT_EQ(h.moveGain[BlackKing][0xfff], 0);
  });
  while (phase.load() != 1) std::this_thread::yield();
  clearHistories(ctx());
  phase.store(2);
  helper.join();
  helpersQuit.store(0);
}

// A real helper thread joins the main thread's split points in this process.
TEST_F(Threads, AHelperThreadJoinsAndEveryRecordEndsClosed) {
  EngineContext& c = ctx();
  c.threadCount = 2;
  markRecords();
  SharedBlock* block = block_;
  TTEntry* tt = c.ttBase;
  const u64 ttEntries = c.ttEntries, ttMask = c.ttMask;
  std::thread helper([&] {
    EngineContext& h = makeHelperContext(block);
    std::free(h.ttBase);  // its own table gives way to the main thread's
    h.ttBase = tt;
    h.ttEntries = ttEntries;
    h.ttMask = ttMask;
    h.threadCount = 2;
    setupFromFen(StartFen);
    // As the engine's helpers: the flag that ends them is what their idle sleep looks at.
    while (!helpersQuit.load()) helperPoll();
  });
  const int v = searchFrom(MiddlegameFen, 18);
  waitForHelpers();
  helpersQuit.store(1);
  wakeIdleHelpers();
  helper.join();
  helpersQuit.store(0);
  EXPECT_GT(v, -MateValue);
  EXPECT_LT(v, MateValue);
  EXPECT_GT(touchedRecords(), 0);
  expectAllClosed();
  EXPECT_EQ(block_->busyMask.load(), 0u);
}

// ---- The engine program (the fixture's block is not used). ----

EngineOptions slowEngine() { return {.timeoutMs = ReadTimeoutMs}; }

// Many short searches from varied positions, most stopped at a random moment, a few left to
// end by themselves; the thread count changes between them. Every search must end with a
// legal move, and the engine must stay responsive throughout.
TEST_F(Threads, StressStopsAndThreadChanges) {
  const std::vector<std::string> fens = {
      StartFen,
      MiddlegameFen,
      "r1bq1rk1/pp1n1ppp/4p3/2bpP3/3n1P2/2N1B3/PPPQ2PP/2KR1B1R w - - 0 1",
      "2q1r1k1/1ppb4/r2p1Pp1/p4n1p/2P1n3/5NPP/PP3Q1K/2BRRB2 w - - 0 1",
      "3r4/1b2k3/1pq1pp2/p3n1pr/2P5/5PPN/PP1N1QP1/R2R2K1 b - - 0 1",
      "4k3/p1P3p1/2q1np1p/3N4/8/1Q3PP1/6KP/8 w - - 0 1",
      "8/8/4k3/8/2p5/8/B2P2K1/8 w - - 0 1",
      "4k3/8/8/8/8/8/4q3/R3K3 w Q - 0 1",              // in check, few replies
      "6k1/5ppp/8/8/8/8/r7/1R4K1 b - - 0 1",           // back-rank mates in the air
      "R6R/3Q4/1Q4Q1/4Q3/2Q4Q/Q4Q2/pp1Q4/kBNN1KB1 w - - 0 1",  // 218 moves
  };
  std::vector<std::set<std::string>> legal;
  for (const std::string& f : fens) legal.push_back(legalMoveTexts(f));

  Engine engine(slowEngine());
  ASSERT_TRUE(engine.started());
  engine.send("setoption name Hash value 16");
  std::mt19937 random(20261231);
  const int threadCounts[] = {4, 8, 2, 8, 4};
  int search = 0;
  for (int threads : threadCounts) {
    engine.send("setoption name Threads value " + std::to_string(threads));
    engine.linesBeforeReady();
    for (int i = 0; i < 5; ++i, ++search) {
      const size_t p = random() % fens.size();
      engine.send("position fen " + fens[p]);
      const bool byItself = i == 4;
      engine.send(byItself ? "go depth 9" : "go infinite");
      if (!byItself) {
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 300));
        engine.send("stop");
      }
      const std::string move = engine.bestmove();
      EXPECT_TRUE(legal[p].count(move)) << "search " << search << " with " << threads << " threads from " << fens[p]
                                        << ": bestmove " << move;
    }
  }
  engine.linesBeforeReady();
  EXPECT_EQ(engine.quit(), 0);
}

// Read from outside, the engine's shared block shows which split-point records were filled.
int filledRecords(const Engine& engine) {
  std::ifstream block(engine.block("Shared"), std::ios::binary);
  if (!block) return -1;
  int filled = 0;
  for (int j = 0; j < SplitPointCount; ++j) {
    const std::streamoff at = std::streamoff(offsetof(SharedBlock, splitPoints) + j * sizeof(SplitPoint) +
                                             offsetof(SplitPoint, depth));
    i32 depth = 0;
    block.seekg(at);
    block.read(reinterpret_cast<char*>(&depth), sizeof depth);
    if (!block) return -1;
    filled += depth != 0;
  }
  return filled;
}

TEST_F(Threads, OneThreadOffersNoSplitPointSeveralDo) {
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "the shared block is not visible as a file here";
  Engine engine(slowEngine());
  ASSERT_TRUE(engine.started());
  engine.send("setoption name Threads value 1");
  engine.send("position fen " + std::string(MiddlegameFen));
  engine.send("go depth 14");
  engine.bestmove();
  EXPECT_EQ(filledRecords(engine), 0);

  engine.send("setoption name Threads value 3");  // a restart: the block is made anew
  engine.send("position fen " + std::string(MiddlegameFen));
  engine.send("go depth 14");
  engine.bestmove();
  EXPECT_GT(filledRecords(engine), 0);
  EXPECT_EQ(engine.quit(), 0);
}

}  // namespace
