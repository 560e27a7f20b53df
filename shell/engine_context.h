// The per-thread engine context: every folder's per-thread records gathered in one block.
#pragma once

#include <atomic>

#include "board/board_state.h"
#include "eval/eval_state.h"
#include "platform/platform.h"
#include "search/search_state.h"
#include "shell/shared_block.h"

constexpr int InputLineSize = 65536;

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
  Bitboard* sliderTableWritable;  // main thread only, during start-up
  GameTableEntry* gameTable;

  // Search control.
  int searching;
  int stopRequested;
  int noTimeLimit;
  int multiPV;
  int ponderOption;
  int maxDepth;
  int softTimeMs;
  int hardTimeMs;
  int fixedMoveTime;
  u64 startTick;
  int elapsedMs;
  u64 nodesPerMs;
  int instability[6];
  int savedInstability[6];
  int searchMovesGiven;
  int searchMoveCount;
  Move searchMoves[256];
  u32 bestMove;
  ScoredMove rootMoves[MaxMoves];
  ScoredMove multiPVMoves[256];
  Move pvLine[64];
  int pvMaxLength;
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
extern thread_local EngineContext* threadContext;
inline EngineContext& ctx() { return *threadContext; }

// Allocates and installs a fresh context for the calling thread.
EngineContext& createThreadContext();

// Process-wide values shared by all threads.
extern std::atomic<int> helpersQuit;
extern SharedBlock* sharedView;
extern TTEntry* ttView;
extern char* threadParameter;
extern u8 tbInitialised;
extern int tbProbeDepth;
extern int tbProbeLimit;
extern u8 analysisScaling;
extern u8 benchMode;
extern int lastWhiteTime;
extern int lastBlackTime;
extern char tbPath[InputLineSize];

// ---- Shell operations ----

// Formatted output to standard output, written at once (standard output is unbuffered).
void out(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Prints the message and ends the process with status 1.
[[noreturn]] void fatal(const char* message);

// Table initialisation that every thread runs on its own context at its start.
void initThreadTables(EngineContext& c);
void mapSharedBlock();
void resetEngine(bool full);

// UCI: reads one line into inputLine and handles it (may not return).
void handleLine();
void dispatchLine(char* line);

// Move notation and the position command.
void moveToText(Move move, char text[6]);
Move textToMove(const char* text);
void positionCommand(const char* line);

// Helpers.
platform::ThreadHandle createHelper(u32 processId, int index);
unsigned helperMain(void* parameter);
