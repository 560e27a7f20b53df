// What the folders below the shell call in it: the engine's output, and the search's polls of
// the clock and the input and its reports. Declarations only: shell/ implements them.
#pragma once

#include "core/types.h"

// Formatted output to standard output, written at once (standard output is unbuffered).
void out(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Prints the message and ends the process with status 1.
[[noreturn]] void fatal(const char* message);

// A completed iteration's score proves a mate within the go mate limit.
bool mateLimitReached(int score);

// Clock and input polls of the main thread; they may jump to searchAbort instead of returning.
void pollInSearch();
void pollBetweenIterations(i64 elapsed);
// The same poll for a pause of the search between iterations, without the jump: true when the
// search must end (a stop, the node limit or the hard time limit).
bool searchMustEnd();

// Search reports.
// A lower bound (a fail-high score) is marked as such.
void reportInfo(int depth, int score, bool lowerBound = false);
void reportMultiPV(int depth, int searchedIndex);
// The score line of a root without a legal move: checkmate or stalemate, both certain.
void reportNoLegalMove(bool mated);
// The root move about to be searched, with its place in the move list (from 1); only once the
// search has run a second, so quick searches print no more than their score lines.
void reportCurrentMove(int depth, Move move, int number);
// The bestmove line of the last search, with its ponder move ("bestmove (none)" without a
// legal move), handed to answerGo.
void reportBestmove();
