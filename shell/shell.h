// The engine shell: start-up and shutdown, the UCI loop and its commands, time management,
// reports, the bench and the helper threads. The records every thread uses are in
// core/engine_context.h, what the folders below call in the shell in core/shell_calls.h.
#pragma once

#include "core/engine_context.h"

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
// The histories of the main thread, and with them the transposition and game tables: what a new
// game (and the Clear Hash button) empties.
void clearHistories(EngineContext& c);
void clearSearchTables(EngineContext& c);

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

// Move notation and the position command (position_command.cpp).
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
// Whether the search must stop after e milliseconds, given the six instability flags.
bool timeIsUp(const int* flags, i64 e, bool inSearch);
// A line waits on standard input (main thread only).
bool mainThreadInputPending();
// The ponderhit command: the running ponder search becomes a timed one.
void ponderhitCommand();

// Search reports (report.cpp).
void pvWalk();
// Writes the score kind ("cp " or "mate ") into kind and returns the value that follows it.
int formatScore(int score, char* kind);
// A score below the mate range as reports print it.
constexpr int centipawnsOf(int score) { return 2 * score / 3; }

// Win, draw and loss odds of the side to move, per mille (they add up to 1000), for an internal
// score and the men on the board counted in pawns (wdl.cpp). Mates and tablebase results are
// certain; other scores go through a model fitted to the engine's own games (tools/wdl).
struct WdlOdds {
  int win, draw, loss;
};
WdlOdds wdlOdds(int score, int material);

// Helper threads (helper_threads.cpp).
platform::ThreadHandle createHelper(u32 processId, int index);
unsigned helperMain(void* parameter);
