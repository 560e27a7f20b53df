// Position-key tables, drawn from one fixed generator so that every thread computes the same keys.
#include "board/position.h"

namespace {

constexpr u64 KeyMultiplier = 6364136223846793005ull;
constexpr u64 KeyIncrement = 1442695040888963407ull;

// One key is four generator steps of 16 bits each, the first step giving the top bits.
Key drawKey(EngineContext& c) {
  Key key = 0;
  for (int part = 0; part < 4; ++part) {
    c.keyGenerator = c.keyGenerator * KeyMultiplier + KeyIncrement;
    key = key << 16 | ((c.keyGenerator >> 32) & 0xffff);
  }
  return key;
}

}  // namespace

void initKeyTables(EngineContext& c) {
  c.keyGenerator = 1;
  c.sideKey = drawKey(c);
  for (Key& k : c.epFileKeys) k = drawKey(c);
  for (Key& k : c.castlingKeys) k = drawKey(c);
  // Code 0 (an empty square) draws nothing; code 1 never stands on the board but draws all the same.
  for (Key& k : c.pieceSquareKeys[NoPiece]) k = 0;
  for (int code = 1; code < PieceCodeCount; ++code)
    for (Key& k : c.pieceSquareKeys[code]) k = drawKey(c);
}
