// Pawn structure, king shelter and storm: the terms cached in the pawn hash.
#pragma once

#include "core/eval_state.h"

// Zeroes the entry and fills it from the current position's pawns and kings.
template <bool HasPopcnt> void evaluatePawns(PawnEntry& entry);
