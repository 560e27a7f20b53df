// Fuzz target: the FEN reader and the move list of the position command. Each input is the text
// after "position fen " up to the end of its first line. Whatever position the command leaves
// must be sound: consistent records, the side not to move not in check, move text that reads
// back as the same move, make and unmake that restore the position, a search of one iteration
// that names a legal move, and tablebase probes where the core tables cover the material.
#include <cstdint>
#include <cstring>
#include <string>

#include "tests/fuzz/fuzz_engine.h"

namespace {

EngineContext* engine = nullptr;

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz-fen: %s\n", what);
  std::abort();
}

template <Color Us> void checkMoves(EngineContext& c, ScoredMove* list) {
  const Key key = c.state->key;
  for (ScoredMove* m = list; *m; ++m) {
    const Move move = scoredMoveOf(*m);
    char text[6];
    moveToText(move, text);
    require(textToMove(text) == move, "move text does not read back as the same move");
    makeMove<Us>(move);
    require(positionIsConsistent(), "inconsistent position after a legal move");
    unmakeMove<Us>(move);
    require(c.state->key == key && positionIsConsistent(), "unmake did not restore the position");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!engine) {
    engine = &fuzz::startEngine();
    setupTablebases(VORN_SOURCE_DIR "/tests/data/syzygy");
  }
  EngineContext& c = *engine;
  resetEngine(true);

  // The line as the reader hands it over: up to the first line feed, at most 65535 characters.
  std::string line = "position fen ";
  const char* text = reinterpret_cast<const char*>(data);
  std::size_t length = 0;
  while (length < size && text[length] != '\n') length++;
  line.append(text, length);
  if (line.size() >= std::size_t(InputLineSize)) line.resize(InputLineSize - 1);
  std::memcpy(c.inputLine, line.c_str(), line.size() + 1);
  positionCommand(c.inputLine);

  require(c.state == c.stack, "the root is not at the bottom of the state stack");
  require(positionIsConsistent(), "inconsistent position after set-up");
  const Color us = Color(c.state->sideToMove);
  require(popCount(c.pieces[WhiteKing]) == 1 && popCount(c.pieces[BlackKing]) == 1, "not one king a side");
  fillBoardSets();
  const Bitboard theirKing = c.pieces[us == White ? BlackKing : WhiteKing];
  const Bitboard ourAttacks = us == White ? c.state->attackedByWhite : c.state->attackedByBlack;
  require((theirKing & ourAttacks) == 0, "the side not to move is in check");

  ScoredMove legal[MaxMoves];
  ScoredMove* end = generateLegalMoves(legal);
  if (us == White)
    checkMoves<White>(c, legal);
  else
    checkMoves<Black>(c, legal);

  if (c.state->castling == 0 && tablebaseProbeAllowed(popCount(occupancy(c)))) {
    int success = 0;
    probeWdl(success);
    probeDtz(success);
  }

  goCommand("go depth 1");
  gameClear();
  if (end != legal) {
    bool found = false;
    for (ScoredMove* m = legal; *m; ++m) found |= scoredMoveOf(*m) == Move(c.bestMove & 0xffff);
    require(found, "the search did not name a legal move");
  }
  return 0;
}
