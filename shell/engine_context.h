// The per-thread engine context: every folder's per-thread records gathered in one block.
#pragma once

#include <atomic>

#include "board/board_state.h"
#include "eval/eval_state.h"
#include "platform/platform.h"
#include "search/search_state.h"
#include "shell/shared_block.h"

constexpr int InputLineSize = 65536;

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
  platform::Mapping ttMapping;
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
extern thread_local EngineContext* threadContext;
inline EngineContext& ctx() { return *threadContext; }
#endif

// Allocates and installs a fresh context for the calling thread (zeroed pages come lazily,
// so a context costs little until it is used).
EngineContext& createThreadContext();
// Frees the calling thread's context (a helper on its way out).
void releaseThreadContext();

// Process-wide values shared by all threads.
extern std::atomic<int> helpersQuit;
extern SharedBlock* sharedView;
extern TTEntry* ttView;
extern u64 ttViewEntries;  // size of the table at ttView, in entries
extern char* threadParameter;
extern u8 tbInitialised;
extern int tbProbeDepth;
extern int tbProbeLimit;
// Milliseconds kept back from every clock budget for the delays of the interface and the system.
extern int moveOverheadMs;
constexpr int MoveOverheadDefaultMs = 20;
constexpr int MoveOverheadMaxMs = 5000;
extern u8 benchMode;
extern u64 reportedNodes;  // the node count of the last info line (main thread)
extern char tbPath[InputLineSize];

// ---- Shell operations ----

// Formatted output to standard output, written at once (standard output is unbuffered).
void out(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Prints the message and ends the process with status 1.
[[noreturn]] void fatal(const char* message);

// Start-up of the main thread (startup.cpp), in the order main calls them.
// Processor features, process id, job object, processor and thread counts.
void readProcessInfo(EngineContext& c);
// Every table of the engine for the calling thread's context: its own tables, and the shared
// ones in block, which the thread that made the block builds (buildShared) before any other
// thread uses it. The engine, its helpers, the tools and the tests all come through here.
void setUpTables(EngineContext& c, SharedBlock& block, bool buildShared);
// The engine thread's table initialisation: the named shared block (the main thread creates
// it, a helper takes the main thread's view), then setUpTables.
void initThreadTables(EngineContext& c);
// For programs that run the engine's code without the engine (tools, tests): a new context for
// the calling thread with every table of the engine, over a block of the process's own that the
// first caller builds and every later one shares. Out of memory ends the program.
EngineContext& createStandaloneContext();
// Standard input's kind, console set-up and the banner.
void setupStandardStreams(EngineContext& c);
// Restart point, table mapping, reset, helpers, then UCI lines until the process ends.
[[noreturn]] void runEngine(EngineContext& c);
// What follows the restart point: after a restart every helper leaves and the requested thread
// count takes effect; then the table mapping (when ttRemap asks for it), the reset and the
// helpers. A harness that runs the engine inside itself arms restartPoint and calls this.
void resumeEngine(EngineContext& c, bool restarted);
// The quit command: ends the process with status 0, removing the shared-memory names.
[[noreturn]] void shutdownEngine();

void mapSharedBlock();
void resetEngine(bool full);

// UCI: reads one line into inputLine and handles it (may not return).
void handleLine();
void dispatchLine(char* line);
// The bench command (bench.cpp).
void benchCommand();
// The benchmark's fixed positions, FEN without the move counters; the search signature tool
// searches them too.
constexpr int BenchPositionCount = 64;
extern const char* const benchPositions[BenchPositionCount];
// The search signature: the bench positions searched to this depth with one thread and a table
// of this size (set explicitly: the default differs between the builds, and bucket placement
// depends on it), a new game before each.
constexpr int SignatureDepth = 8;
constexpr int SignatureHashMb = 16;
// The engine program's `bench` argument: the signature searches in this process, then the
// signature (the node counts of each search's last info line, summed), the nodes searched and
// the speed, and the end of the process.
[[noreturn]] void commandLineBench(EngineContext& c);
// The benchmark's totals lines into buffer (timeUs in thousandths of a millisecond); the file
// form ends its NPS line with one line feed instead of two. There is no NPS line when no time
// was measured. Returns the length, as snprintf does.
int formatBenchTotals(char* buffer, int size, i64 nodes, i64 timeUs, bool forFile);

// Move notation and the position command.
void moveToText(Move move, char text[6]);
Move textToMove(const char* text);
void positionCommand(const char* line);

// The go command and time management (go.cpp).
// Steps of go up to the budget: limits, clock memory, soft and hard time. Tokens it cannot use
// are named in one info string line; every go line searches.
void readGoLimits(const char* line);
void goCommand(const char* line);
// Prints the bestmove line of the last go unless it is held for stop or ponderhit, or was
// printed already.
void answerGo();
// A completed iteration's score proves a mate within the go mate limit.
bool mateLimitReached(int score);
// Whether the search must stop after e milliseconds, given the six instability flags.
bool timeIsUp(const int* flags, i64 e, bool inSearch);
// A line waits on standard input (main thread only).
bool inputPending();
// Clock and input polls of the main thread; they may jump to searchAbort instead of returning.
void pollInSearch();
void pollBetweenIterations(i64 elapsed);
// The ponderhit command: the running ponder search becomes a timed one.
void ponderhitCommand();

// Search reports (report.cpp).
// A lower bound (a fail-high score) is marked as such.
void reportInfo(int depth, int score, bool lowerBound = false);
void reportMultiPV(int depth, int searchedIndex);
// The bestmove line of the last search, with its ponder move ("bestmove (none)" without a
// legal move), handed to answerGo.
void reportBestmove();
void pvWalk();
// Writes the score kind ("cp " or "mate ") into kind and returns the value that follows it.
int formatScore(int score, char* kind);

// Helpers.
platform::ThreadHandle createHelper(u32 processId, int index);
unsigned helperMain(void* parameter);
