// Pawn structure, king shelter and storm: the terms cached in the pawn hash.
#pragma once

#include "core/engine_context.h"

// Zeroes the entry and fills it from the current position's pawns and kings.
template <bool HasPopcnt> void evaluatePawns(PawnEntry& entry);
// The next evaluation computes the pawn entry of the current position afresh; with `structure`
// also the entry of its pawns alone (tests).
void forgetPawnEntry(EngineContext& c, bool structure);
