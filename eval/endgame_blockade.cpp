// Bishops of opposite colours: the blockade of the passed pawns by the defending king and bishop.
#include "eval/endgame_board.h"

bool oppositeBishopBlockade(const EngineContext& c, const EndgameBoard& b) {
  (void)c;
  (void)b;
  return false;
}
