// The per-thread engine context: every folder's per-thread records gathered in one block.
#pragma once

#include <atomic>

#include "core/board_state.h"
#include "core/eval_state.h"
#include "core/search_state.h"
#include "core/shared_block.h"
#include "core/shell_calls.h"
#include "platform/platform.h"

constexpr int InputLineSize = 65536;
constexpr int MaxLevelLines = 4;  // root lines a strength level searches and chooses among

// The two builds of one source differ only in these. The build system marks the 32-bit one.
#if defined(VORN_W32) && VORN_W32
constexpr bool Is32BitBuild = true;
#else
constexpr bool Is32BitBuild = false;
#endif
static_assert(Is32BitBuild == (sizeof(void*) == 4), "vorn_w32 is the 32-bit build, vorn_x64 the 64-bit one");
constexpr bool Is64Bit = !Is32BitBuild;
inline constexpr const char* EngineName = Is64Bit ? "Vorn 4 x64" : "Vorn 4 w32";
constexpr int HashMaxMb = Is64Bit ? 65536 : 1024;
constexpr int HashDefaultShownMb = Is64Bit ? 128 : 32;

// The search-instability flags read by the time check, in their order in `instability`.
enum InstabilityFlag : int {
  ScoreDropped = 0,
  BestMoveChanged = 1,
  SingularLevel = 2,
  NoReSearch = 3,
  FirstMoveFailedLow = 4,
  AspirationFailedHigh = 5,
  InstabilityFlagCount = 6,
};

// Threads, shared memory, search control and reports.
struct ShellContext {
  // Threads and process.
  int isMainThread;
  int isHelperThread;
  int threadIndex;
  int threadCount;
  int requestedThreads;
  int processorCount;
  u32 processId;
  int hasPopcnt;
  platform::ThreadHandle threadHandles[MaxThreads];
  platform::ThreadHandle lastThreadHandle;
  void* jobHandle;
  int stdinIsConsole;
  platform::JumpBuffer restartPoint;

  // Shared memory.
  SharedBlock* shared;
  platform::Mapping sharedMapping;
  TTEntry* ttBase;
  u64 ttEntries;
  u64 ttMask;
  platform::TableMemory ttMemory;  // the main thread's: the process's table
  int ttRemap;
  MaterialEntry* materialTable;
  const Bitboard* sliderTable;
  GameTableEntry* gameTable;
  std::atomic<u8>* gameRegionUsed;

  // Search control.
  int searching;
  int stopRequested;
  int noTimeLimit;
  int multiPV;         // lines the running search keeps: the option, or 1 for a timed search
  int multiPVOption;
  int ponderOption;
  int chess960;  // UCI_Chess960: castling is read and written as the king taking its own rook
  int showWdl;  // UCI_ShowWDL: score lines carry win, draw and loss odds
  // Strength levels: the options, the seed of the game's choices (drawn at each ucinewgame), and
  // the running search's budget (0 at full strength), margin and root lines beyond the reported.
  int limitStrength;
  int levelElo;
  u64 levelSeed;
  u64 levelNodes;
  int levelMargin;
  int levelExtraLines;
  // The root lines of the level's last completed iteration, which its move is chosen from.
  ScoredMove levelLines[MaxLevelLines];
  int levelLineCount;
  int levelDepth;
  int maxDepth;
  int softTimeMs;
  int hardTimeMs;
  int fixedMoveTime;
  int timedGo;    // the go had clocks or a move time (what ponderhit turns a ponder search into)
  u64 nodeLimit;  // go nodes: the shared node total that ends the search, 0 for none
  int mateLimit;  // go mate: moves within which a proven mate ends the search, 0 for none
  // An infinite or ponder search keeps its answer until stop or ponderhit; a go whose
  // bestmove line has not been printed yet owes it (the line is kept as text, so a later
  // position command cannot change it).
  int holdBestmove;
  int bestmoveOwed;
  char bestmoveLine[96];
  u64 startTick;
  int elapsedMs;
  u64 nodesPerMs;
  int instability[6];  // indexed by InstabilityFlag
  int savedInstability[6];
  int searchMovesGiven;
  int searchMoveCount;
  Move searchMoves[256];
  u32 bestMove;
  // A root move whose zero-window search beat the best and whose full re-search runs: the move
  // played if the search stops now, its fail-high score and the depth to report (0 = none).
  u32 failHighMove;
  int failHighScore;
  int failHighDepth;
  ScoredMove rootMoves[MaxMoves];
  ScoredMove multiPVMoves[256];
  Move pvLine[64];
  int pvMaxLength;
  int pvPosition;  // next free place of pvLine during a PV walk
  int ownLastMove;
  int prevScore;
  int rootScore;
  int lastScore;
  int iterationScore;
  int lastDepth;
  int instantMoves;
  u64 nodesAdded;
  u64 pollMark;
  u16 tableAge;
  u16 ttFreshAge;  // entries of an older age are from before the last clear: they read as empty
  platform::JumpBuffer searchAbort;

  // Text buffers.
  char inputLine[InputLineSize];
  char moveText[1024];
  char scoreText[64];
};

struct EngineContext : ShellContext, BoardContext, EvalContext, SearchContext {};

// The template every new context starts from: zero except for these defaults.
void initContextDefaults(EngineContext& c);

// The calling thread's context. Fetch it once per routine: thread-local access is not free.
#ifdef _WIN32
// The compiler emulates thread_local there (a library lookup at every use), which slows the
// whole search: the system's own thread slot is much quicker.
inline EngineContext& ctx() { return *static_cast<EngineContext*>(platform::threadPointer()); }
#else
extern constinit thread_local EngineContext* threadContext;
inline EngineContext& ctx() { return *threadContext; }
#endif

// Allocates and installs a fresh context for the calling thread (zeroed pages come lazily,
// so a context costs little until it is used).
EngineContext& createThreadContext();
// Frees the calling thread's context (a helper on its way out).
void releaseThreadContext();

// Process-wide values shared by all threads.
extern std::atomic<int> helpersQuit;
extern std::atomic<u32> helperWakes;  // counts the wake-ups of idle helpers
// Counts the main thread's clears of its move-ordering tables (a new game, Clear Hash): a helper
// that has seen fewer clears its own before it searches again.
extern std::atomic<u32> moveTableClears;
extern SharedBlock* sharedView;
extern TTEntry* ttView;
extern u64 ttViewEntries;  // size of the table at ttView, in entries

// A table larger than its first part starts with that part (ttMask covers the part in use).
constexpr u64 ttFirstMask(u64 entries) {
  return (entries < TTFirstUsedEntries ? entries : TTFirstUsedEntries) - TTBucketSize;
}
inline u64 ttUsedEntries(const EngineContext& c) { return c.ttMask + TTBucketSize; }
extern char* threadParameter;
extern u8 tbInitialised;
extern int tbProbeDepth;
extern int tbProbeLimit;
// Milliseconds kept back from every clock budget for the delays of the interface and the system.
extern int moveOverheadMs;
constexpr int MoveOverheadDefaultMs = 20;
constexpr int MoveOverheadMaxMs = 5000;
// UCI_Elo: the range the levels are calibrated for.
constexpr int LevelEloMin = 1400;
constexpr int LevelEloMax = 2400;  // the full engine: at 10+0.1 it measured about 2430 on the calibration scale
constexpr int LevelEloDefault = 1900;
extern u8 benchMode;
extern u64 reportedNodes;  // the node count of the last info line (main thread)
extern char tbPath[InputLineSize];
