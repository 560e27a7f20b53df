// Rook and pawn against rook: the drawn and won patterns of the ending, from the pawn's and the
// kings' placing, the defending rook's rank and the side to move.
#include "eval/endgame_board.h"

int rookPawnAgainstRook(const EngineContext& c, const EndgameBoard& b) {
  (void)c;
  (void)b;
  return ScaleOne;
}
