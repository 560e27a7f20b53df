// Terms computed on every evaluation: pieces, king safety, passed pawns, threats.
#pragma once

#include "core/engine_context.h"
#include "eval/eval_frame.h"

// Each stage returns its term from the named side's view; the driver adds White's and
// subtracts Black's. The stages run in this order, later ones reading the sets earlier ones fill.

// Pawn attacks, king zones, mobility areas, the first attack sets, blocked pawns.
template <bool HasPopcnt> PackedScore evaluateSetup(EngineContext& c, EvalFrame& f);
// Queens, rooks, bishops, knights of one side.
template <Color Us, bool HasPopcnt> PackedScore evaluatePieces(EngineContext& c, EvalFrame& f);
// The attack of side Us on the other king (needs the pawn entry).
template <Color Us, bool HasPopcnt> PackedScore evaluateKingAttack(EngineContext& c, EvalFrame& f);
// Adds both kings' attacks to the attack sets.
void addKingAttacks(EngineContext& c, const EvalFrame& f);
template <Color Us, bool HasPopcnt> PackedScore evaluatePassedPawns(EngineContext& c, EvalFrame& f);
// Hanging and threatened men of both sides, White's view; fills pawnThreatened and secondThreats.
template <bool HasPopcnt> PackedScore evaluateThreats(EngineContext& c, EvalFrame& f);
