// A board context outside the engine: the tools' and the tests' way in.
#include <cstdio>
#include <cstdlib>

#include "board/position.h"

EngineContext& createStandaloneContext() {
  EngineContext& c = createThreadContext();
  initBoardTables(c);
  static const Bitboard* const table = [&c] {
    auto* t = static_cast<Bitboard*>(std::calloc(SliderTableEntries, sizeof(Bitboard)));
    if (!t) {
      std::fprintf(stderr, "out of memory\n");
      std::exit(1);
    }
    buildSliderTable(c, t);
    return t;
  }();
  c.sliderTable = table;
  setSliderPointers(c, table);
  return c;
}
