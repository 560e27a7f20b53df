// Endgame dispatch of both sides.
#include "eval/endgame.h"

// The material-specific endgame rules are not written yet: the scale stays as the table gives it.
template <bool HasPopcnt> void scaleWhiteEndgame(EvalFrame&) {}
template <bool HasPopcnt> void scaleBlackEndgame(EvalFrame&) {}

template void scaleWhiteEndgame<true>(EvalFrame&);
template void scaleWhiteEndgame<false>(EvalFrame&);
template void scaleBlackEndgame<true>(EvalFrame&);
template void scaleBlackEndgame<false>(EvalFrame&);
