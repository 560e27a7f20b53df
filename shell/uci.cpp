// UCI: line reading, the command dispatcher, the options, and formatted output.
#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "search/search.h"
#include "shell/shell.h"
#include "tablebase/tablebase.h"

namespace {

constexpr u64 MegaByte = 1 << 20;
constexpr int MaxMultiPV = 64;

bool startsWith(const char* line, const char* word) {
  return std::strncmp(line, word, std::strlen(word)) == 0;
}

// Interfaces separate words by spaces, and now and then by tabs or runs of them.
bool isBlank(char ch) { return ch == ' ' || ch == '\t'; }

const char* skipSpaces(const char* p) {
  while (isBlank(*p)) p++;
  return p;
}

const char* tokenEnd(const char* p) {
  while (*p && !isBlank(*p)) p++;
  return p;
}

bool tokenIs(const char* token, const char* end, const char* word) {
  std::size_t length = std::size_t(end - token);
  return length == std::strlen(word) && std::strncmp(token, word, length) == 0;
}

// Option names are not case-sensitive in UCI; a name of several words matches with any run of
// blanks between them.
bool sameNameNoCase(const char* name, const char* end, const char* word) {
  while (name < end && *word) {
    if (isBlank(*name)) {
      if (*word != ' ') return false;
      name = skipSpaces(name);
      word++;
      continue;
    }
    if (std::tolower(static_cast<unsigned char>(*name)) != std::tolower(static_cast<unsigned char>(*word)))
      return false;
    name++;
    word++;
  }
  return name == end && !*word;
}

// A command word alone on its line, blanks around it allowed.
bool commandIs(const char* line, const char* word) {
  const char* end = tokenEnd(line);
  return tokenIs(line, end, word) && !*skipSpaces(end);
}

// The end of the text without its trailing blanks.
char* trimEnd(char* text) {
  char* end = text + std::strlen(text);
  while (end > text && isBlank(end[-1])) end--;
  *end = 0;
  return text;
}

// The leading decimal integer of the text (0 when there is none), saturated to int.
int readInteger(const char* text) {
  const char* p = text;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') p++;
  long long value = 0;
  for (; *p >= '0' && *p <= '9'; p++)
    if (value <= INT_MAX) value = value * 10 + (*p - '0');
  if (value > INT_MAX) value = negative ? -(long long)INT_MIN : INT_MAX;
  return int(negative ? -value : value);
}

int clampInt(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

[[noreturn]] void restartEngine(EngineContext& c) { platform::longJump(c.restartPoint, 1); }

void printIdentification(const EngineContext& c) {
  int maxThreads = c.processorCount < MaxThreads ? c.processorCount : MaxThreads;
  out("id name %s\n", EngineName);
  out("id author Tavrelin\n");
  out("option name Hash type spin min 1 max %d default %d\n", HashMaxMb, HashDefaultShownMb);
  out("option name Threads type spin min 1 max %d default %d\n", maxThreads, c.threadCount);
  out("option name MultiPV type spin min 1 max 64 default 1\n");
  out("option name Ponder type check default false\n");
  out("option name TBPath type string default <empty>\n");
  out("option name TBProbeDepth type spin min 0 max 64 default 16\n");
  out("option name TBProbeLimit type spin min 0 max 6 default 6\n");
  out("option name Move Overhead type spin min 0 max %d default %d\n", MoveOverheadMaxMs, MoveOverheadDefaultMs);
  out("option name UCI_Chess960 type check default false\n");
  out("option name UCI_ShowWDL type check default false\n");
  out("option name UCI_LimitStrength type check default false\n");
  out("option name UCI_Elo type spin min %d max %d default %d\n", LevelEloMin, LevelEloMax, LevelEloDefault);
  out("option name SyzygyPath type string default <empty>\n");
  out("option name Clear Hash type button\n");
  out("uciok\n");
}

// Both would restart the engine under its search: the interface is told the line was refused.
bool refusedDuringSearch(const EngineContext& c, const char* name) {
  if (c.searching) out("info string %s is not changed during a search\n", name);
  return c.searching;
}

void setHash(EngineContext& c, const char* value) {
  if (refusedDuringSearch(c, "Hash")) return;
  int requested = clampInt(readInteger(value), 1, HashMaxMb);
  u64 megabytes = 1;
  while (megabytes * 2 <= u64(requested)) megabytes *= 2;
  u64 entries = megabytes * MegaByte / sizeof(TTEntry);
  if (entries == c.ttEntries) return;
  c.ttEntries = entries;
  c.ttRemap = 1;
  restartEngine(c);
}

void setThreads(EngineContext& c, const char* value) {
  if (refusedDuringSearch(c, "Threads")) return;
  int requested = readInteger(value);
  if (requested == c.threadCount) return;
  c.requestedThreads = clampInt(requested, 1, MaxThreads);
  c.ttRemap = 0;
  restartEngine(c);
}

// A new path sets the tables up again, so a mistyped one can be put right; "<empty>" or an
// empty value removes them. Tables in use stay while a search runs (its threads probe them).
// SyzygyPath, the name interfaces set by themselves, is the same option under a second name.
void setTablebasePath(const EngineContext& c, const char* value, const char* name) {
  if (tbInitialised && std::strcmp(value, tbPath) == 0) return;
  if (tbInitialised && c.searching) {
    out("info string %s is not changed during a search\n", name);
    return;
  }
  std::strncpy(tbPath, value, InputLineSize - 1);
  tbPath[InputLineSize - 1] = 0;
  // Reports "info string Found %d tablebases."; sets tbInitialised unless the path is empty.
  initTablebases(tbPath);
}

// A check option takes true or false; anything else is refused (-1) and changes nothing.
int readCheck(const char* name, const char* value) {
  const char* end = value + std::strlen(value);
  if (sameNameNoCase(value, end, "true")) return 1;
  if (sameNameNoCase(value, end, "false")) return 0;
  out("info string %s takes true or false, not %s\n", name, value);
  return -1;
}

void setCheck(int& option, const char* name, const char* value) {
  const int on = readCheck(name, value);
  if (on >= 0) option = on;
}

// The notation of castling may not change under a search that will print its moves.
void setChess960(EngineContext& c, const char* value) {
  const int on = readCheck("UCI_Chess960", value);
  if (on < 0 || on == c.chess960) return;
  if (c.searching) {
    out("info string UCI_Chess960 is not changed during a search\n");
    return;
  }
  c.chess960 = on;
}

// The tables a new game empties, and nothing else: the position stays.
void clearHash(EngineContext& c) {
  if (c.searching) {
    out("info string Clear Hash is not done during a search\n");
    return;
  }
  clearSearchTables(c);
}

void setLevelElo(EngineContext& c, const char* value) {
  const int requested = readInteger(value);
  c.levelElo = clampInt(requested, LevelEloMin, LevelEloMax);
  if (c.levelElo != requested) out("info string UCI_Elo %d is used\n", c.levelElo);
}

// setoption name <name> value <value>: the name is every token between "name" and "value",
// matched whole; the value is the rest of the line, spaces included. A line without a value
// changes nothing.
void setOption(const char* line) {
  EngineContext& c = ctx();
  const char* p = skipSpaces(tokenEnd(line));
  const char* end = tokenEnd(p);
  if (!tokenIs(p, end, "name")) return;
  const char* name = skipSpaces(end);
  const char* nameEnd = name;
  const char* value = nullptr;
  for (const char* t = name; *t; t = skipSpaces(end)) {
    end = tokenEnd(t);
    if (tokenIs(t, end, "value")) {
      value = skipSpaces(end);
      break;
    }
    nameEnd = end;
  }
  // A button has no value; one that comes with a value is pressed all the same.
  if (sameNameNoCase(name, nameEnd, "Clear Hash")) {
    clearHash(c);
    return;
  }
  if (!value) return;
  // An empty path is a path too: it removes the tables.
  for (const char* pathName : {"TBPath", "SyzygyPath"})
    if (sameNameNoCase(name, nameEnd, pathName)) {
      setTablebasePath(c, value, pathName);
      return;
    }
  if (!*value) return;

  if (sameNameNoCase(name, nameEnd, "Hash"))
    setHash(c, value);
  else if (sameNameNoCase(name, nameEnd, "Threads"))
    setThreads(c, value);
  else if (sameNameNoCase(name, nameEnd, "TBProbeDepth"))
    tbProbeDepth = readInteger(value);
  else if (sameNameNoCase(name, nameEnd, "TBProbeLimit"))
    tbProbeLimit = readInteger(value);
  else if (sameNameNoCase(name, nameEnd, "MultiPV")) {
    // Kept within the lines a report can hold.
    c.multiPV = c.multiPVOption = clampInt(readInteger(value), 0, MaxMultiPV);
    c.stopRequested = 1;  // a running search stops; the next go clears the flag
  } else if (sameNameNoCase(name, nameEnd, "Ponder"))
    c.ponderOption = value[0] == 't';
  else if (sameNameNoCase(name, nameEnd, "Move Overhead"))
    moveOverheadMs = clampInt(readInteger(value), 0, MoveOverheadMaxMs);
  else if (sameNameNoCase(name, nameEnd, "UCI_Chess960"))
    setChess960(c, value);
  else if (sameNameNoCase(name, nameEnd, "UCI_ShowWDL"))
    setCheck(c.showWdl, "UCI_ShowWDL", value);
  else if (sameNameNoCase(name, nameEnd, "UCI_LimitStrength"))
    setCheck(c.limitStrength, "UCI_LimitStrength", value);
  else if (sameNameNoCase(name, nameEnd, "UCI_Elo"))
    setLevelElo(c, value);
}

}  // namespace

void out(const char* format, ...) {
  char buffer[4096];
  va_list args;
  va_start(args, format);
  int length = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (length < 0) return;
  if (std::size_t(length) < sizeof buffer) {
    platform::writeOut(buffer, std::size_t(length));
    return;
  }
  auto* large = static_cast<char*>(std::malloc(std::size_t(length) + 1));
  if (!large) return;
  va_start(args, format);
  std::vsnprintf(large, std::size_t(length) + 1, format, args);
  va_end(args);
  platform::writeOut(large, std::size_t(length));
  std::free(large);
}

void fatal(const char* message) {
  out("%s\n", message);
  platform::exitProcess(1);
}

void handleLine() {
  EngineContext& c = ctx();
  switch (platform::readLine(c.inputLine, InputLineSize)) {
    case platform::ReadResult::End:
      platform::exitProcess(0);
    case platform::ReadResult::TooLong:
      return;  // dropped whole: its tail must not pass for a command of its own
    case platform::ReadResult::Line:
      dispatchLine(c.inputLine);
      return;
  }
}

void dispatchLine(char* line) {
  EngineContext& c = ctx();
  // Interfaces pad lines with stray blanks: a command may have them before and after it.
  line = const_cast<char*>(skipSpaces(line));
  if (commandIs(line, "uci")) {
    printIdentification(c);
    if (!c.searching) resetEngine(true);
  } else if (commandIs(line, "ucinewgame")) {
    c.stopRequested = 0;
    // Each game draws its own seed, so a level does not play the same game twice.
    c.levelSeed = levelRandom(c.levelSeed ^ platform::tickMs() ^ u64(c.processId) << 32);
    if (!c.searching) resetEngine(true);
  } else if (commandIs(line, "isready")) {
    out("readyok\n");
  } else if (startsWith(line, "position")) {
    if (!c.searching) positionCommand(line);
  } else if (startsWith(line, "go")) {
    if (!c.searching) goCommand(line);
    gameClear();
  } else if (startsWith(line, "setoption")) {
    setOption(trimEnd(line));
  } else if (commandIs(line, "stop")) {
    // A running search ends and answers; one that ended already gives its held answer.
    c.stopRequested = 1;
    c.holdBestmove = 0;
    if (!c.searching) answerGo();
  } else if (commandIs(line, "ponderhit")) {
    ponderhitCommand();
  } else if (commandIs(line, "quit")) {
    shutdownEngine();
  } else if (commandIs(line, "bench")) {
    if (!c.searching) benchCommand();
  }
}
