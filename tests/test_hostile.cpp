// Hostile input: lines no sane interface sends. After each the engine must answer isready at
// once and then still play a legal move from the start position.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/engine_driver.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using Lines = std::vector<std::string>;

// Files of the engine may not exceed this: the shared block fits.
constexpr std::uint64_t FileSizeLimit = std::uint64_t(48) << 20;
// The line feed is not counted. "go depth 1" is 10 characters, so padding it with MaxLine + 1 - 10
// spaces gives 65536, the shortest length that the cases below expect to be dropped.
constexpr std::size_t MaxLine = 65535;

// The 16 pawn moves and 4 knight moves that are legal at the start. checkCase sets up the start
// position before it looks a move up here, so the set holds whatever position a case left behind.
const std::set<std::string> StartPositionMoves = {
    "a2a3", "a2a4", "b2b3", "b2b4", "c2c3", "c2c4", "d2d3", "d2d4", "e2e3", "e2e4",
    "f2f3", "f2f4", "g2g3", "g2g4", "h2h3", "h2h4", "b1a3", "b1c3", "g1f3", "g1h3"};

// Whether the engine survives is what is tested here: a dead one is not a failure of the
// driver but of the case.
EngineOptions hostileEngine() {
  // Designated initialisers must follow the order in which EngineOptions declares its fields, so a
  // new option goes in at its declared place.
  return {.fileSizeLimit = FileSizeLimit, .expectBanner = true, .checked = false};
}

// Quits, and says whether the engine ended cleanly and took its shared block along.
bool quitCleanly(Engine& engine) { return engine.quit() == 0 && !fs::exists(engine.block("Shared")); }

// An aggregate filled by position: the tables write {name, input, reply} and may add searches and
// hashFallsBack, which are false when left out. A field inserted in the middle would shift the
// values of every row.
struct Case {
  std::string name;
  // It must bring its own line feeds. checkCase sends isready straight after it, and an unfinished
  // line would swallow that command.
  std::string input;  // sent as it is
  // Empty means that the input must print nothing at all, not that its output is ignored; only
  // searches or hashFallsBack turns the comparison off.
  Lines reply;        // what comes before readyok, unless the input searches
  bool searches = false;  // may start a search that only stop ends
  // The largest table: on a machine with less memory, one line says it did not fit and names
  // the size used, which the table then has; where it fits, nothing is said.
  bool hashFallsBack = false;
};

// The lines that come before readyok, or every line when `search` is set (a search prints as it
// goes): the reply is then not compared, and a stop ends whatever still runs.
void checkCase(Engine& engine, const Case& test) {
  // Adds the name of the case to every failure reported until this function returns, since the
  // assertions below are shared by all tables.
  SCOPED_TRACE(test.name);
  engine.sendRaw(test.input);
  // Marks the end of the case's output: what is read before its readyok was caused by the input.
  engine.send("isready");
  std::string last;
  // Two rounds are needed. The first readyok shows that the engine answers while a search may
  // still run. The second, asked for after stop, lets the output of the stopped search be read
  // away; a bestmove left over from it would be taken for the answer to the depth 3 search below.
  if (test.searches) {
    engine.readUntil("readyok", last);
    ASSERT_EQ(last, "readyok");
    engine.sendRaw("stop\nisready\n");
    engine.readUntil("readyok", last);
    ASSERT_EQ(last, "readyok");
  } else if (test.hashFallsBack) {
    // The first line decides the case: readyok means that the table fitted, anything else must be
    // the message that names a smaller size.
    std::string line = engine.readLine();
    std::smatch used;
    if (line == "readyok") {
      // The requests that come here, 2147483648 and 10^12, are both above the largest table, so
      // they end at the same size: 65536 megabytes with 8-byte pointers, 1024 otherwise.
      EXPECT_EQ(engine.hashMegabytes(), sizeof(void*) == 8 ? 65536u : 1024u);
    } else {
      // The match results hold iterators into line, not copies. line must therefore stay unchanged
      // until used[1], the size in the message, has been read; that is why the next readLine is
      // compared directly and not stored in line.
      ASSERT_TRUE(std::regex_match(line, used, HashFallsBack)) << line;
      EXPECT_EQ(engine.hashMegabytes(), std::stoull(used[1]));
      ASSERT_EQ(engine.readLine(), "readyok");
    }
  } else {
    Lines lines;
    // Reads exactly as many lines as are expected. With one line too few, readyok itself lands in
    // lines and the comparison fails; with one too many, the extra line stands where readyok is
    // asserted.
    for (std::size_t i = 0; i < test.reply.size(); i++) lines.push_back(engine.readLine());
    EXPECT_EQ(lines, test.reply);
    ASSERT_EQ(engine.readLine(), "readyok");
  }

  // Runs after every kind of case. The position is set anew because the case may have left a mate,
  // a stalemate or another game, and a depth limit lets the search end without stop.
  engine.sendRaw("position startpos\ngo depth 3\n");
  engine.readUntil("bestmove ", last);
  // Checked before last is taken apart, so that an engine that died is reported as such and not as
  // a wrong move.
  ASSERT_TRUE(engine.alive()) << "no bestmove";
  // "bestmove " is 9 characters. In "bestmove e2e4 ponder e7e5" the next space is at 13, which
  // gives 4 characters, e2e4. Without a second space find returns npos, the length becomes huge
  // and substr stops at the end of the line.
  std::string move = last.substr(9, last.find(' ', 9) - 9);
  EXPECT_EQ(StartPositionMoves.count(move), 1u) << last;
}

// One engine for the whole table; one that died is replaced, so a fault does not hide the rest.
void runCases(const std::vector<Case>& cases) {
  // The cases share this process, so options and tables set by one are still in force for the
  // next, and the order of a table is part of the test. Held by pointer so that it can be
  // replaced.
  auto engine = std::make_unique<Engine>(hostileEngine());
  ASSERT_TRUE(engine->started());
  for (const Case& test : cases) {
    checkCase(*engine, test);
    // A failed ASSERT in checkCase only leaves checkCase, so control gets here even then, and the
    // loop goes on with the next case.
    if (!engine->alive()) {
      ADD_FAILURE() << "the engine died at: " << test.name;
      // The new engine starts with default options: cases after a crash no longer see what the
      // earlier ones had set.
      engine = std::make_unique<Engine>(hostileEngine());
    }
  }
  // Quitting is part of the test too: after all the hostile input the exit code must be 0 and the
  // shared block gone.
  EXPECT_TRUE(quitCleanly(*engine));
}

// Whole copies only, so the result may be shorter than length but never longer: "e2e4 " with 65512
// gives 13102 copies, 65510 characters. The text must not be empty, or the loop would not end.
std::string repeated(const std::string& text, std::size_t length) {
  std::string s;
  while (s.size() + text.size() <= length) s += text;
  return s;
}

// Replies are compared as whole lines, so each reason in the tables must match the engine's
// wording to the letter.
std::string refused(const char* reason) { return std::string("info string position refused: ") + reason; }

// One reason covers several faults: a wrong number of files or ranks, an unknown letter, an empty
// field and one that is too long. The rank "08" is refused with it as well, although its digits
// add up to 8.
const char* const NotEightByEight = "board field does not describe 8x8 squares";

TEST(Hostile, LineFormats) {
  // One round of the four knight moves takes 20 characters and leads back to the same position, so
  // 3275 rounds, 13100 moves, fit and every one of them stays legal.
  const std::string moves = "position startpos moves " + repeated("g1f3 g8f6 f3g1 f6g8 ", MaxLine - 24);
  // The s suffix keeps the bytes after a NUL; built from a plain literal, the string would end at
  // the first one. The padded "go depth 1" tells dropping from cutting: a line cut to the limit
  // would still search and print before readyok.
  std::vector<Case> cases = {
      {"65535 characters of game moves, searched", moves + "\ngo depth 4\n", {}, true},
      {"65535 characters of searchmoves", "go depth 2 searchmoves " + repeated("e2e4 ", MaxLine - 23) + "\n", {}, true},
      {"65535 characters of one-letter tokens", "go" + repeated(" x", MaxLine - 2) + "\n", {}, true},
      {"65536 characters are dropped whole", "go depth 1" + std::string(MaxLine + 1 - 10, ' ') + "\n", {}},
      {"a million characters are dropped whole", "go infinite" + std::string(1 << 20, 'x') + "\n", {}},
      {"a NUL byte ends the command", "isready\0isready\n"s, {"readyok"}},
      {"a line that starts with NUL", "\0isready\n"s, {}},
      {"NUL inside the move list", "position startpos moves e2e4\0 e7e5\ngo depth 1\n"s, {}, true},
      {"NUL bytes only", std::string(100, '\0') + "\n", {}},
      {"CR CR LF", "isready\r\r\n", {}},
      {"CR inside a command", "is\rready\n", {}},
      {"CR without LF joins lines", "isready\risready\r\n", {}},
      {"lines of CR LF and LF", "\r\n\n\r\n\r\r\n", {}},
      {"CR at the end of each move", "position startpos moves e2e4\r e7e5\r\n", {"info string malformed move e2e4\r"}},
      {"bytes above 127", "\xff\xfe\x80isready\n\xc3\xa9\n", {}},
      {"the words alone", "position\ngo\nsetoption\nsetoption name\nsetoption name value\n", {}, true},
  };
  runCases(cases);
}

TEST(Hostile, FenVariants) {
  // Adds a search for positions that are accepted or have no legal move. The refused ones are sent
  // without it, so their single line is the whole reply.
  auto fen = [](const std::string& text) { return "position fen " + text + "\ngo depth 3\n"; };
  // Limits count per side: "nine pawns" has eight white and one black and passes, while nine white
  // ones are refused. Kings side by side count as check, since the king to move attacks the other.
  // Stalemate and checkmate are compared line by line although they send go, because their answer
  // is fixed.
  std::vector<Case> cases = {
      {"empty", "position fen \n", {refused(NotEightByEight)}},
      {"only spaces", "position fen      \n", {refused(NotEightByEight)}},
      {"fen without its space is the start position", "position fen\n", {}},
      {"9 files in a rank", "position fen rnbqkbnrr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\n",
       {refused(NotEightByEight)}},
      {"9 squares by digits", "position fen rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\n",
       {refused(NotEightByEight)}},
      {"7 files in a rank", "position fen rnbqkbn/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\n",
       {refused(NotEightByEight)}},
      {"7 ranks", "position fen rnbqkbnr/pppppppp/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\n", {refused(NotEightByEight)}},
      {"9 ranks", "position fen rnbqkbnr/pppppppp/8/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\n",
       {refused(NotEightByEight)}},
      {"unknown letter", "position fen rnbqkbnr/pppppppp/8/8/3X4/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\n",
       {refused(NotEightByEight)}},
      {"a square of 0", "position fen rnbqkbnr/pppppppp/8/8/08/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\n",
       {refused(NotEightByEight)}},
      {"a board field of 200 characters", "position fen " + std::string(200, '1') + " w - - 0 1\n",
       {refused(NotEightByEight)}},
      {"no kings", "position fen 8/8/8/8/8/8/8/8 w - - 0 1\n", {refused("a side without exactly one king")}},
      {"no black king", "position fen 8/8/8/8/8/8/8/4K3 w - - 0 1\n", {refused("a side without exactly one king")}},
      {"two white kings", "position fen 4k3/8/8/8/8/8/8/3KK3 w - - 0 1\n", {refused("a side without exactly one king")}},
      {"pawn on rank 8", "position fen P3k3/8/8/8/8/8/8/4K3 w - - 0 1\n", {refused("pawn on the first or last rank")}},
      {"pawn on rank 1", "position fen 4k3/8/8/8/8/8/8/p3K3 b - - 0 1\n", {refused("pawn on the first or last rank")}},
      {"nine pawns", "position fen 4k3/8/8/8/8/p7/PPPPPPPP/4K3 w - - 0 1\n", {}},
      {"nine white pawns", "position fen 4k3/8/8/8/8/P7/PPPPPPPP/4K3 w - - 0 1\n", {refused("more than 8 pawns on a side")}},
      {"seventeen men", "position fen 4k3/8/8/8/8/NN6/PPPPPPPP/RNBQKBNR w - - 0 1\n", {refused("more than 16 men on a side")}},
      {"side not to move in check", "position fen 4k3/8/8/8/8/8/8/r3K3 b - - 0 1\n",
       {refused("the side not to move is in check")}},
      {"kings side by side", "position fen 8/8/8/3kK3/8/8/8/8 w - - 0 1\n", {refused("the side not to move is in check")}},
      {"castling rights without rooks", fen("r3k3/8/8/8/8/8/8/4K3 w KQkq - 0 1"), {}, true},
      {"castling rights with the king away", fen("r3k2r/8/8/8/8/8/8/R2K3R w KQkq - 0 1"), {}, true},
      {"castling field of garbage", fen("r3k2r/8/8/8/8/8/8/R3K2R w xyzKQkq - 0 1"), {}, true},
      {"en passant square without a pawn", fen("4k3/8/8/8/8/8/8/4K3 w - e6 0 1"), {}, true},
      {"en passant square on the wrong rank", fen("4k3/8/8/3pP3/8/8/8/4K3 w - d3 0 1"), {}, true},
      {"en passant square off the board", fen("4k3/8/8/3pP3/8/8/8/4K3 w - z9 0 1"), {}, true},
      {"side to move of garbage", fen("4k3/8/8/8/8/8/8/4K3 x - - 0 1"), {}, true},
      {"board field alone", fen("4k3/8/8/8/8/8/8/4K3"), {}, true},
      {"huge and negative counters", fen("4k3/8/8/8/8/8/8/4K3 w - - 99999999999999999999 -5"), {}, true},
      {"stalemate", fen("7k/5Q2/6K1/8/8/8/8/8 b - - 0 1"), {"info depth 0 score cp 0", "bestmove (none)"}},
      {"checkmate", fen("6Qk/5K2/8/8/8/8/8/8 b - - 0 1"), {"info depth 0 score mate 0", "bestmove (none)"}},
  };
  runCases(cases);
}

TEST(Hostile, MoveTexts) {
  const std::string start = "position startpos moves ";
  // "Malformed" is a text that cannot be a move; "illegal" has the right form but is not playable
  // in the position. So e2e4q is illegal, while a7a8k is malformed, k being no promotion letter.
  // The list ends at the first bad move: after d3d4 is refused, d5d4 gets no line of its own.
  std::vector<Case> cases = {
      {"illegal move", start + "e2e5\n", {"info string illegal move e2e5"}},
      {"move of the wrong side", start + "e7e5\n", {"info string illegal move e7e5"}},
      {"moves after an illegal one are dropped", start + "e2e4 e2e4 e7e5\n", {"info string illegal move e2e4"}},
      {"castling without the right", "position fen 4k3/8/8/8/8/8/8/4K2R w - - 0 1 moves e1g1\n",
       {"info string illegal move e1g1"}},
      {"promotion without its letter", "position fen 4k3/P7/8/8/8/8/8/4K3 w - - 0 1 moves a7a8\n",
       {"info string illegal move a7a8"}},
      {"promotion letter on a plain move", start + "e2e4q\n", {"info string illegal move e2e4q"}},
      {"promotion to a king", "position fen 4k3/P7/8/8/8/8/8/4K3 w - - 0 1 moves a7a8k\n",
       {"info string malformed move a7a8k"}},
      {"upper-case move", start + "E2E4\n", {"info string malformed move E2E4"}},
      {"square off the board", start + "e9e4\n", {"info string malformed move e9e4"}},
      {"file off the board", start + "i2i4\n", {"info string malformed move i2i4"}},
      {"null move", start + "0000\n", {"info string malformed move 0000"}},
      {"six characters", start + "e2e4qq\n", {"info string malformed move e2e4qq"}},
      {"a long token is named shortly", start + std::string(1000, 'e') + "\n",
       {"info string malformed move eeeeeeeeeeeeeeee"}},
      {"truncated to three characters", start + "e2e\n", {"info string malformed move e2e"}},
      {"truncated after a good move", start + "e2e4 e7\n", {"info string malformed move e7"}},
      {"moves without a list", "position startpos moves\n", {}},
      {"moves with spaces only", "position startpos moves     \n", {}},
      {"a move after mate", start + "f2f3 e7e5 g2g4 d8h4 a2a3\n", {"info string illegal move a2a3"}},
      {"en passant that is not one", start + "e2e4 d7d5 e4d5 e7e5 d5e6 f8e7 e6f7 e8f7 a2a3 b7b5 c2c4 b5c3\n",
       {"info string illegal move b5c3"}},
      {"king takes a king", "position fen 8/8/8/3k4/8/3K4/8/8 w - - 0 1 moves d3d4 d5d4\n",
       {"info string illegal move d3d4"}},
  };
  runCases(cases);
}

// Every go line searches; one that only stop ends is stopped by the check.
TEST(Hostile, GoNumbers) {
  // Some numbers are chosen to look harmless when cut to 32 bits: 4294967299 is 2^32 + 3 and would
  // become depth 3, and 4294967296000 is 1000 times 2^32 and would become a clock of 0. The output
  // is not compared; what counts is readyok, then a legal move.
  std::vector<Case> cases = {
      {"no limit at all", "go\n", {}, true},
      {"depth missing", "go depth\n", {}, true},
      {"depth negative", "go depth -5\n", {}, true},
      {"depth zero", "go depth 0\n", {}, true},
      {"depth beyond 32 bits", "go depth 4294967299\n", {}, true},
      {"depth beyond 64 bits", "go depth 99999999999999999999999\n", {}, true},
      {"depth below -64 bits", "go depth -99999999999999999999999\n", {}, true},
      {"depth not a number", "go depth x\n", {}, true},
      {"movetime missing", "go movetime\n", {}, true},
      {"movetime negative", "go movetime -100\n", {}, true},
      {"movetime zero", "go movetime 0\n", {}, true},
      {"movetime beyond 64 bits", "go movetime 99999999999999999999999\n", {}, true},
      {"clocks missing", "go wtime btime winc binc\n", {}, true},
      {"clocks zero", "go wtime 0 btime 0 winc 0 binc 0\n", {}, true},
      {"clocks negative", "go wtime -1000 btime -1000 winc -50 binc -50\n", {}, true},
      {"clocks beyond 32 bits", "go wtime 4294967296000 btime 4294967296000 winc 4294967296 binc 1\n", {}, true},
      {"clocks beyond 64 bits", "go wtime 99999999999999999999999 btime 99999999999999999999999\n", {}, true},
      {"clocks below -64 bits", "go wtime -99999999999999999999999 btime -99999999999999999999999\n", {}, true},
      {"only one clock", "go wtime 1000\n", {}, true},
      {"increments only", "go winc 1000 binc 1000\n", {}, true},
      {"movestogo zero", "go wtime 1000 btime 1000 movestogo 0\n", {}, true},
      {"movestogo negative", "go wtime 1000 btime 1000 movestogo -3\n", {}, true},
      {"movestogo beyond 64 bits", "go wtime 1000 btime 1000 movestogo 99999999999999999999999\n", {}, true},
      {"movestogo missing", "go wtime 1000 btime 1000 movestogo\n", {}, true},
      {"nodes and mate huge", "go nodes 99999999999999999999999 mate 99999999999999999999999\n", {}, true},
      {"nodes and mate negative", "go nodes -5 mate -5\n", {}, true},
      {"ponder alone", "go ponder\n", {}, true},
      {"ponder without a limit, then ponderhit", "go ponder wtime 100 btime 100\nponderhit\n", {}, true},
      {"searchmoves empty", "go searchmoves\n", {}, true},
      {"searchmoves of illegal moves only", "go depth 2 searchmoves e2e5 a7a5\n", {}, true},
      {"searchmoves truncated", "go depth 2 searchmoves e2\n", {}, true},
      {"unknown words", "go nodes 1000 mate 3 foo\n", {}, true},
      {"go run into a word", "gox depth 1\n", {}, true},
  };
  runCases(cases);
}

// Every option with missing, negative, huge and non-numeric values; after each one the next
// search (of the check) runs with what it left.
TEST(Hostile, SetoptionValues) {
  // An empty value still leaves "value " with its trailing space, which differs from the "name
  // without value" case further down, where the word itself is absent.
  auto option = [](const char* name, const std::string& value) {
    return "setoption name " + std::string(name) + " value " + value + "\n";
  };
  std::vector<Case> cases;
  for (const char* name : {"Hash", "Threads", "MultiPV", "Ponder", "TBProbeDepth", "TBProbeLimit"})
    for (const char* value : {"", "-5", "0", "abc", "1e9", "+3", "2147483648", "-99999999999999999999999"}) {
      // The empty reply demands silence: whether a value is taken, clamped or ignored, nothing may
      // be printed. Only the Hash case marked below may add a line.
      Case test{std::string(name) + " " + value, option(name, value), {}};
      // Hash -> the clamped, largest power of two, which does not fit.
      test.hashFallsBack = std::string(name) == "Hash" && value == std::string("2147483648");
      cases.push_back(test);
    }
  // Some rows depend on the one before: "Threads 1000 on a search" sends no option itself and
  // searches with the threads just set, and "Threads 1" then lowers them for the rows that follow.
  const Case named[] = {
      {"MultiPV 0", option("MultiPV", "0"), {}},
      {"MultiPV -5", option("MultiPV", "-5"), {}},
      {"MultiPV 1000", option("MultiPV", "1000"), {}},
      {"MultiPV 1000 on a search", option("MultiPV", "1000") + "go depth 4\n", {}, true},
      {"MultiPV while searching", "go infinite\n" + option("MultiPV", "7"), {}, true},
      {"MultiPV 1", option("MultiPV", "1"), {}},
      {"Threads 0", option("Threads", "0"), {}},
      {"Threads 1000", option("Threads", "1000"), {}},
      {"Threads 1000 on a search", "go depth 5\n", {}, true},
      {"Threads 1", option("Threads", "1"), {}},
      {"Hash 0", option("Hash", "0"), {}},
      {"Hash 10^12", option("Hash", "1000000000000"), {}, false, true},
      {"Hash while searching", "go infinite\n" + option("Hash", "2"), {}, true},
      {"Threads while searching", "go infinite\n" + option("Threads", "3"), {}, true},
      {"TBProbeLimit 100", option("TBProbeLimit", "100"), {}},
      {"TBProbeDepth -100", option("TBProbeDepth", "-100"), {}},
      {"Ponder t", option("Ponder", "true"), {}},
      {"unknown option", option("Foo", "1"), {}},
      {"name without value", "setoption name Hash\n", {}},
      {"value without name", "setoption value 5\n", {}},
      {"a name of 60000 characters", option(std::string(60000, 'H').c_str(), "4"), {}},
  };
  // Appended last, so these rows start from the settings that the last values of the loops left.
  cases.insert(cases.end(), std::begin(named), std::end(named));
  runCases(cases);
}

// Each path case has its own engine; with the repository's tables set, the probe options meet
// real probes.
TEST(Hostile, TablebasePaths) {
  // Literals that stand side by side are joined by the compiler, so VORN_SOURCE_DIR has to be
  // defined as a quoted string.
  const std::string tables = VORN_SOURCE_DIR "/tests/data/syzygy";
  const std::string found0 = "info string Found 0 tablebases.";
  const std::string tbpath = "setoption name TBPath value ";
  // A position the repository's tables cover, searched with the options the case left.
  const std::string probed = "position fen 8/8/8/4k3/8/8/2QQ4/4K3 w - - 0 1\ngo depth 6\n";
  struct PathCase {
    const char* name;
    std::string path;
    // Passed to checkCase as input, so it needs its line feeds; empty means that nothing more is
    // sent and no further output is allowed.
    std::string then;  // more hostile lines after the path
    bool foundNone;    // the reply is "Found 0"; else the tables are found
  } cases[] = {
      {"a folder that does not exist", "/nonexistent/vorn/syzygy", "", true},
      {"a regular file", VORN_SOURCE_DIR "/tests/data/perft-core.epd", "", true},
      {"a path of 60000 characters", std::string(60000, 'a'), "", true},
      {"many empty separators", std::string(3000, ';') + tables, probed, false},
      {"TBProbeLimit 100", tables, "setoption name TBProbeLimit value 100\n" + probed, false},
      {"TBProbeLimit -5 and TBProbeDepth -5", tables,
       "setoption name TBProbeLimit value -5\nsetoption name TBProbeDepth value -5\n" + probed, false},
      {"TBProbeDepth 1000", tables, "setoption name TBProbeDepth value 1000\n" + probed, false},
      {"TBProbeDepth 0", tables, "setoption name TBProbeDepth value 0\n" + probed, false},
  };
  for (const PathCase& test : cases) {
    SCOPED_TRACE(test.name);
    Engine engine(hostileEngine());
    // Leaves the whole test, not just this case: the remaining paths are not tried if an engine
    // does not start.
    ASSERT_TRUE(engine.started());
    engine.send(tbpath + test.path);
    std::string reply = engine.readLine();
    // In the other branch, rfind from position 0 can match only at the start, which makes it a
    // prefix test; the number of tables is left open as long as it is not 0.
    if (test.foundNone)
      EXPECT_EQ(reply, found0);
    else
      EXPECT_TRUE(reply.rfind("info string Found ", 0) == 0 && reply != found0) << reply;
    // A second path is taken when it is new; then the probe options meet what it set up.
    engine.send(tbpath + tables);
    // Setting the same path again prints nothing, so waiting for a line would fail. The comparison
    // is by text: the path with 3000 separators in front names the same folder but counts as new,
    // and is reported again.
    if (test.path != tables) {
      reply = engine.readLine();
      EXPECT_TRUE(reply.rfind("info string Found ", 0) == 0 && reply != found0) << reply;
    }
    // The last field is searches: the non-empty texts all end in a search whose lines vary, so
    // only the empty ones are held to silence.
    checkCase(engine, {"then", test.then, {}, !test.then.empty()});
    // Reached even when checkCase gave up on an ASSERT, so the exit code and the shared block are
    // checked for each engine that started.
    EXPECT_TRUE(quitCleanly(engine));
  }
}

}  // namespace
