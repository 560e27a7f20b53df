// Search interface: transposition and game tables, move picking, searches and draw detection.
#pragma once

#include <atomic>

#include "core/engine_context.h"

// ---- Scores and limits ----

constexpr int TbWinValue = 26001;     // tablebase wins score at least this
constexpr int TbLossValue = -26000;   // tablebase losses score below this
constexpr int MaxSearchPly = 125;     // deeper than this a search returns the static evaluation
constexpr int DrawAheadPly = 126;     // drawAhead calls a line this deep a draw
constexpr int StalemateDepth = 127;   // a store at this depth is final: no later search overrides it

// Beyond this bound a score counts plies from the root: mates and tablebase wins and losses. The
// tables hold such a score counted from the node that stored it, so that a node at another ply,
// or in a later search, reads the distance its own way.
constexpr int DistanceScoreBound = 26000;
static_assert(TbWinValue > DistanceScoreBound && TbLossValue >= -DistanceScoreBound);

inline bool isDistanceScore(int v) { return v > DistanceScoreBound || v < -DistanceScoreBound; }

inline int valueToTable(int v, int ply) {
  if (v > DistanceScoreBound) return v + ply < MateValue ? v + ply : MateValue;
  if (v < -DistanceScoreBound) return v - ply > -MateValue ? v - ply : -MateValue;
  return v;
}
inline int valueFromTable(int v, int ply) {
  if (v > DistanceScoreBound) return v - ply;
  if (v < -DistanceScoreBound) return v + ply;
  return v;
}

// A field of a table entry that other threads may be writing meanwhile, read once.
template <class T> T loadRelaxed(const T& field) {
  return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
}

inline int plyOf(const EngineContext& c) { return int(c.state - c.stack); }

// Piece values of the quiescence search and the exchange test, by piece code.
inline constexpr int pieceValue[PieceCodeCount] = {
    0, 0, 90, 90, 325, 325, 325, 325, 325, 325, 510, 510, 975, 975, 30000, 30000};

// ---- Search flags: the word every search call carries ----

constexpr u32 MoveHintMask = 0xffff;         // suggested move, or the move an exclusion search leaves out
constexpr int ParentExtensionShift = 16;     // extension the move into this node received
constexpr u32 ParentExtensionMask = 0xfu << ParentExtensionShift;
constexpr u32 ProbeTT = 1u << 20;
constexpr u32 CheckDraws = 1u << 21;         // mate distance, ply limit, fifty moves, repetition
constexpr u32 NeedEval = 1u << 22;           // clear when the caller already evaluated this node
constexpr u32 ExpectFailLow = 1u << 23;
constexpr u32 KeepKillers = 1u << 24;
constexpr u32 NoMovelessCutoff = 1u << 25;
constexpr u32 QuiescenceChildFlags = ProbeTT | CheckDraws | NeedEval;  // 0x700000
constexpr u32 InternalSearchFlags = ProbeTT | ExpectFailLow | KeepKillers | NoMovelessCutoff;
static_assert(QuiescenceChildFlags == 0x700000 && InternalSearchFlags == 0x3900000);

constexpr int parentExtensionOf(u32 flags) { return int((flags & ParentExtensionMask) >> ParentExtensionShift); }

// ---- Per-thread search tables (picker.cpp) ----

// Puts history, counter moves and move gains into their new-game state.
void initSearchTables(EngineContext& c);

// ---- Transposition and game tables (transposition.cpp; ttMap lives with the shared memory) ----

void ttMap();
// Empties the table, which then uses its first part only.
void ttClear();
// Doubles the used part of the table until it holds `wanted` entries or is the whole table,
// unless `mustStop` (asked now and then, may be null) says to leave it as it was. True when
// entries were moved, whether the growth was finished or not: it took time.
bool ttGrow(u64 wanted, bool (*mustStop)() = nullptr);
void gameClear();
// Entry of the current bucket whose check equals the low half of the key, with its age
// refreshed; nullptr when none. Entries are shared without locks: callers validate moves.
// Probes and stores are made at the current node: values go in and come out counted from
// the root of the search (valueToTable, valueFromTable at the node's ply).
TTEntry* ttProbe(Key key);
GameTableEntry* gameProbe(Key key);
// Bounds on the score of the current position.
void ttStoreLower(Move move, int value, int depth);
void ttStoreUpper(int value, int depth);
void gameStore(Move move, int value, int depth, int singularValue, int singularDepth, int effort);

inline TTEntry* ttBucket(const EngineContext& c, Key key) { return c.ttBase + ((key >> 32) & c.ttMask); }
inline GameTableEntry* gameBucket(const EngineContext& c, Key key) {
  return c.gameTable + ((key >> 32) & GameTableMask);
}

// ---- Draw detection (draw.cpp) ----

// Fifty-move rule: a node at 100 reversible plies or more is a draw, mate or not.
inline bool fiftyMoveDraw(const EngineContext& c) { return c.state->rule50 >= 100; }
// The current key equals one 4, 6, 8, ... plies back within the reversible plies.
bool isRepetition(const EngineContext& c);
// The move with which the side to move would undo its own previous plain move (0 when there
// is none, or fewer than two reversible plies have passed). Move loops skip it while the
// window already expects at least a draw.
Move reversingMove(const EngineContext& c);
// True when the move is among the legal moves of the current position (scratch holds the
// list). For moves from outside: game text, table entries that may belong to another position.
bool isLegalMove(Move move, ScoredMove* scratch);
// Follows the game table's stored line from the current position and reports whether it
// runs into a draw.
template <Color Us> bool drawAhead();

// ---- Move ordering (picker.cpp) ----

// Picker stages. The search starts a node at StageStart, StageEvasionStart or StageTacticalStart.
enum PickerStage : u8 {
  StageStart = 0,
  StageHashMove = 1,
  StageGoodCaptures = 2,
  StageKillers = 3,
  StageQuiets = 4,
  StageBadCaptures = 5,
  StageEnd = 6,
  StageEvasionStart = 7,
  StageEvasionHashMove = 8,
  StageEvasions = 9,
  StageEvasionEnd = 10,
  StageTacticalStart = 11,
  StageTacticalHashMove = 12,
  StageTacticalCaptures = 13,
  StageQuietChecks = 14,
  StageTacticalEnd = 15,
};
constexpr u32 StageEndMask = (1u << StageEnd) | (1u << StageEvasionEnd) | (1u << StageTacticalEnd);
static_assert(StageEndMask == 0x8440);

// pickerFlags bits.
constexpr u8 PickBySelection = 1;     // take the highest remaining entry, not the next in line
constexpr u8 BadCapturesUnsorted = 2; // low depth: losing captures come in list order

constexpr Move FlaggedMoveBits = 0xe000;  // en passant and promotions; castling counts as quiet

// Next move of the current node, 0 when none is left.
template <Color Us> Move nextMove();
// Loads the list of the current stage (nextMove's helper).
template <Color Us> void nextStage();
// Descending selection sort of [first, last); the first of equal maxima goes first.
void sortMoves(ScoredMove* first, ScoredMove* last);
// Swaps the largest entry of a zero-terminated list (the first of equal ones) to its front.
void swapLargestToFront(ScoredMove* first);
// ORs the killer, counter-move or history score into the quiet entries of a zero-terminated list.
void scoreQuiets(ScoredMove* list);

// Sets up the current node for picking: stage, flags, hash move, an empty list and the
// counter moves of the last move (in-check slots when inCheck). The picker hands the hash
// move out as it is: the caller validates it, and skips it when it comes again later.
void initPicker(EngineContext& c, u8 stage, u8 flags, Move hashMove, bool inCheck);
// Counter moves for the node's last move into the node's counters. Without a last move
// (root, null move) the entry of square a1 is read, as for any other last move.
void loadCounters(EngineContext& c, bool inCheck);

// Quiet for the statistics: destination empty, no en passant or promotion.
inline bool isQuietMove(const EngineContext& c, Move m) {
  return c.board[moveTo(m)] == NoPiece && (m & FlaggedMoveBits) == 0;
}

// Statistics updates after a cutoff at remaining depth `depth` (half-plies). The moves are
// not made: the mover still stands on the origin square.
void historyGood(EngineContext& c, Move m, int depth);
void historyBad(EngineContext& c, Move m, int depth);
// Bad updates for the quiet entries handed out before the cutoff move of stage 4.
void historyBadBeforeCutoff(EngineContext& c, int depth);
void updateKillers(PlyState& st, Move m);
void updateCounterMove(EngineContext& c, Move m, bool inCheck);

// ---- Quiescence search (qsearch.cpp) ----

// The shared node total with the calling thread's own nodes added first: exact for one thread.
u64 nodesSearched(EngineContext& c);

template <Color Us> int qsearch(int alpha, int beta, int qdepth, u32 flags);
template <Color Us> int qsearchEvasions(int alpha, int beta, int qdepth, u32 flags);
template <Color Us> int qsearchPv(int alpha, int beta, int qdepth, u32 flags);
template <Color Us> int qsearchPvEvasions(int alpha, int beta, int qdepth, u32 flags);

// ---- Main searches (search.cpp, search_pv.cpp, root.cpp) ----

// Zero-window search of the current node: does its value reach beta?
template <Color Us> int search(int beta, int depth, u32 flags);
// Full-window search of a node on the principal variation; a fail low returns alpha itself.
template <Color Us> int searchPv(int alpha, int beta, int depth, u32 flags);
// Singular test of `move`: 0, 1 (the other moves stay below beta1) or 2 (below beta2 too).
template <Color Us> int singularTest(int ext, int parentExt, int beta1, int beta2, int depth, Move move);
// Zero-window searches of the current node without the move in the flags' move hint.
template <Color Us> int searchExcluded(int beta, int depth, u32 flags);
template <Color Us> int searchExcludedEvasions(int beta, int depth, u32 flags);

// ---- Strength levels (level.cpp) ----

// A level's search: deepening stops once `nodes` are searched (after LevelMinDepth half-plies),
// and the move played is drawn among the root lines within `margin` of the best.
struct LevelSettings {
  u64 nodes;
  int margin;
};
constexpr int LevelMinDepth = 2;     // half-plies every level completes: mates in one, hanging pieces
constexpr int LevelNodeCap = 4;      // a level's iteration stops at this many times its budget
LevelSettings levelSettings(int elo);
// A well-mixed 64-bit value of the seed.
u64 levelRandom(u64 seed);
// The index of the line to play among count lines sorted best first (scores in the high half).
int chooseLevelLine(const ScoredMove* lines, int count, int margin, u64 random);

// Runs the whole search of the root position and prints its reports.
template <Color Us> void rootDriver();
template <Color Us> int rootSearch(int alpha, int beta, int depth);
template <Color Us> int rootSearchMultiPV(int depth);
// The legal root moves, hash move first, zero-terminated, in rootMoves.
template <Color Us> void buildRootMoves();
