// Endgame rules: when the score favours a side whose material carries its endgame flag.
#pragma once

#include "eval/eval_frame.h"

// May lower frame.scale and may add to the current record's staticEval.
template <bool HasPopcnt> void scaleWhiteEndgame(EvalFrame& f);
template <bool HasPopcnt> void scaleBlackEndgame(EvalFrame& f);
