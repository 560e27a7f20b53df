// vorn-epd [--movetime MS | --tc B[+I]] [--threads N] [--concurrency K] [--engine PATH] [--chess960]
// FILE.epd...:
// runs the engine program over UCI on every position of the files and checks its move against
// the record's best moves (bm) and moves to avoid (am), both in SAN. The SAN is read against the
// legal moves of the position as the engine's own move generator lists them. With --tc each
// position is searched as the first move of a game on that clock (seconds, both sides). K engine
// processes search positions at once; the report keeps the files' order. The last line is
// "solved N of M".
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "board/position.h"
#include "platform/child_process.h"
#include "shell/shell.h"

namespace {

struct Options {
  int movetimeMs = 1000;
  long long clockMs = 0, incrementMs = 0;  // a clock instead of the fixed time when clockMs > 0
  int threads = 1;
  int concurrency = 1;
  bool chess960 = false;  // UCI_Chess960 on: castling moves are the king taking its own rook
  std::string engine;
  std::vector<std::string> files;
};

struct Record {
  std::string fen;  // the four EPD fields
  std::string id;
  std::vector<std::string> bestMoves, avoidMoves;  // SAN as written
};

// A record made ready for the engines, and what its search gave.
struct Task {
  std::string name, fen, wanted;
  std::vector<std::string> best, avoid;  // UCI text
  bool readable = true;
  bool done = false, answered = false;
  std::string played, info;
};

std::string trim(const std::string& s) {
  std::size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

std::vector<std::string> words(const std::string& s) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    std::size_t j = i;
    while (j < s.size() && s[j] != ' ' && s[j] != '\t') ++j;
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

// "FEN4 op arg...; op arg...;" into its fields. False for a line that is no record.
bool parseRecord(const std::string& line, Record& r) {
  std::vector<std::string> w = words(line.substr(0, line.find(';')));
  if (w.size() < 4) return false;
  r.fen = w[0] + " " + w[1] + " " + w[2] + " " + w[3];
  // The opcodes follow the fourth field; find where it ends in the line.
  std::size_t pos = 0;
  for (int field = 0; field < 4; ++field) {
    pos = line.find_first_not_of(" \t", pos);
    pos = line.find_first_of(" \t", pos);
    if (pos == std::string::npos) return true;
  }
  std::string rest = line.substr(pos);
  std::size_t start = 0;
  while (start < rest.size()) {
    std::size_t end = rest.find(';', start);
    std::string op = trim(rest.substr(start, end == std::string::npos ? std::string::npos : end - start));
    start = end == std::string::npos ? rest.size() : end + 1;
    std::vector<std::string> ow = words(op);
    if (ow.empty()) continue;
    if (ow[0] == "bm") r.bestMoves.assign(ow.begin() + 1, ow.end());
    if (ow[0] == "am") r.avoidMoves.assign(ow.begin() + 1, ow.end());
    if (ow[0] == "id" && ow.size() > 1) {
      std::string id = op.substr(op.find(ow[1]));
      if (id.size() >= 2 && id.front() == '"' && id.back() == '"') id = id.substr(1, id.size() - 2);
      r.id = id;
    }
  }
  return true;
}

int typeOfLetter(char ch) {
  switch (ch) {
    case 'N': return 2;
    case 'B': return 3;
    case 'R': return 5;
    case 'Q': return 6;
    case 'K': return 7;
    default: return 0;
  }
}

// Piece type of a code: 1 pawn, 2 knight, 3 bishop (either square colour), 5 rook, 6 queen, 7 king.
int typeOfCode(int code) {
  if (isPawnCode(code)) return 1;
  if (isBishopCode(code)) return 3;
  return code / 2;
}

int promotionType(Move m) {
  switch (moveKind(m)) {
    case KindPromoKnight: return 2;
    case KindPromoLightBishop:
    case KindPromoDarkBishop: return 3;
    case KindPromoRook: return 5;
    case KindPromoQueen: return 6;
    default: return 0;
  }
}

// The legal move of the current position that the SAN names; 0 when none or more than one.
Move sanToMove(std::string san) {
  EngineContext& c = ctx();
  while (!san.empty() && std::strchr("+#!?", san.back())) san.pop_back();
  ScoredMove list[MaxMoves];
  ScoredMove* end = generateLegalMoves(list);
  const bool white = c.state->sideToMove == White;
  if (san == "O-O" || san == "O-O-O" || san == "0-0" || san == "0-0-0") {
    // The king lands on the g- or c-file in every start position.
    Square to = (white ? 0 : 56) + (san.size() == 3 ? 6 : 2);
    for (ScoredMove* p = list; p != end; ++p)
      if (moveKind(scoredMoveOf(*p)) == KindCastling && moveTo(scoredMoveOf(*p)) == to) return scoredMoveOf(*p);
    return 0;
  }
  int piece = 1;
  std::size_t i = 0;
  if (!san.empty() && typeOfLetter(san[0])) piece = typeOfLetter(san[i++]);
  int promotion = 0;
  std::size_t eq = san.find('=');
  if (eq != std::string::npos && eq + 1 < san.size()) {
    promotion = typeOfLetter(san[eq + 1]);
    san = san.substr(0, eq);
  } else if (piece == 1 && san.size() >= 3 && typeOfLetter(san.back())) {
    promotion = typeOfLetter(san.back());  // e8Q
    san.pop_back();
  }
  std::string body;
  for (; i < san.size(); ++i)
    if (san[i] != 'x' && san[i] != '-' && san[i] != ':') body += san[i];
  if (body.size() < 2) return 0;
  const std::string dest = body.substr(body.size() - 2);
  const std::string hint = body.substr(0, body.size() - 2);
  if (dest[0] < 'a' || dest[0] > 'h' || dest[1] < '1' || dest[1] > '8') return 0;
  const Square to = makeSquare(dest[0] - 'a', dest[1] - '1');
  Move found = 0;
  int count = 0;
  for (ScoredMove* p = list; p != end; ++p) {
    const Move m = scoredMoveOf(*p);
    if (moveTo(m) != to || typeOfCode(c.board[moveFrom(m)]) != piece || promotionType(m) != promotion) continue;
    if (moveKind(m) == KindCastling) continue;
    bool fits = true;
    for (char h : hint) {
      if (h >= 'a' && h <= 'h' && fileOf(moveFrom(m)) != h - 'a') fits = false;
      if (h >= '1' && h <= '8' && rankOf(moveFrom(m)) != h - '1') fits = false;
    }
    if (fits) {
      found = m;
      ++count;
    }
  }
  return count == 1 ? found : 0;
}

std::string uciText(Move m) {
  char text[6];
  moveToText(m, text);
  return text;
}

class Engine {
 public:
  explicit Engine(const Options& o) : options_(o) {}
  ~Engine() { stop(); }

  bool start() {
    if (!platform::startChild(child_, options_.engine.c_str())) return false;
    send("uci");
    if (!waitFor("uciok", 30000)) return false;
    send("setoption name Threads value " + std::to_string(options_.threads));
    if (options_.chess960) send("setoption name UCI_Chess960 value true");
    return ready();
  }
  void stop() {
    if (child_.pid < 0) return;
    send("quit");
    platform::waitChild(child_, 5000);
    child_ = platform::ChildProcess();
  }
  bool ready() {
    send("isready");
    return waitFor("readyok", 30000);
  }
  void send(const std::string& line) { platform::sendToChild(child_, line + "\n"); }

  // The bestmove of one search, with the last info line seen before it.
  bool search(const std::string& fen, std::string& best, std::string& lastInfo) {
    send("ucinewgame");
    send("position fen " + fen + " 0 1");
    if (!ready()) return false;
    int limit = options_.movetimeMs * 3 + 10000;
    if (options_.clockMs > 0) {
      const std::string clock = std::to_string(options_.clockMs), inc = std::to_string(options_.incrementMs);
      send("go wtime " + clock + " btime " + clock + " winc " + inc + " binc " + inc);
      limit = int(options_.clockMs + 10000);
    } else {
      send("go movetime " + std::to_string(options_.movetimeMs));
    }
    std::string line;
    while (platform::readChildLine(child_, line, limit) == platform::ChildRead::Line) {
      if (line.rfind("info", 0) == 0 && line.find(" pv ") != std::string::npos) lastInfo = line;
      if (line.rfind("bestmove", 0) == 0) {
        std::vector<std::string> w = words(line);
        best = w.size() > 1 ? w[1] : "";
        return true;
      }
    }
    return false;
  }

 private:
  bool waitFor(const std::string& word, int timeoutMs) {
    std::string line;
    while (platform::readChildLine(child_, line, timeoutMs) == platform::ChildRead::Line)
      if (line == word) return true;
    return false;
  }

  const Options& options_;
  platform::ChildProcess child_;
};

// "depth D score ..." of an info line, for the report.
std::string summary(const std::string& info) {
  std::vector<std::string> w = words(info);
  std::string out;
  for (std::size_t i = 0; i + 1 < w.size(); ++i) {
    if (w[i] == "depth") out += "depth " + w[i + 1];
    if (w[i] == "score" && i + 2 < w.size()) out += (out.empty() ? "" : " ") + w[i + 1] + " " + w[i + 2];
  }
  return out;
}

int usage() {
  std::fprintf(stderr,
               "usage: vorn-epd [--movetime MS | --tc B[+I]] [--threads N] [--concurrency K] [--engine PATH] "
               "[--chess960] FILE.epd...\n");
  return 2;
}

// "B" or "B+I" in seconds, into milliseconds.
bool readClock(const std::string& text, Options& o) {
  char* end = nullptr;
  const double base = std::strtod(text.c_str(), &end);
  double inc = 0;
  if (*end == '+') inc = std::strtod(end + 1, &end);
  if (*end || base <= 0 || inc < 0) return false;
  o.clockMs = (long long)(base * 1000 + 0.5);
  o.incrementMs = (long long)(inc * 1000 + 0.5);
  return o.clockMs > 0;
}

// Each engine takes the next unsearched task until none is left.
void searchTasks(Engine& engine, std::vector<Task>& tasks, std::atomic<std::size_t>& next, std::mutex& lock,
                 std::condition_variable& finished, std::atomic<bool>& failed) {
  for (std::size_t i = next++; i < tasks.size() && !failed; i = next++) {
    Task& t = tasks[i];
    std::string played, info;
    bool answered = !t.readable || engine.search(t.fen, played, info);
    if (!answered) {
      engine.stop();
      if (!engine.start()) failed = true;
    }
    std::lock_guard<std::mutex> hold(lock);
    t.answered = answered;
    t.played = played;
    t.info = info;
    t.done = true;
    finished.notify_all();
  }
  std::lock_guard<std::mutex> hold(lock);
  finished.notify_all();
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if ((a == "--movetime" || a == "--threads" || a == "--engine" || a == "--concurrency" || a == "--tc") &&
        i + 1 < argc) {
      std::string v = argv[++i];
      if (a == "--movetime") o.movetimeMs = std::atoi(v.c_str());
      if (a == "--threads") o.threads = std::atoi(v.c_str());
      if (a == "--concurrency") o.concurrency = std::atoi(v.c_str());
      if (a == "--engine") o.engine = v;
      if (a == "--tc" && !readClock(v, o)) return usage();
    } else if (a == "--chess960") {
      o.chess960 = true;
    } else if (a.rfind("--", 0) == 0) {
      return usage();
    } else {
      o.files.push_back(a);
    }
  }
  if (o.files.empty() || o.movetimeMs <= 0 || o.threads <= 0 || o.concurrency <= 0) return usage();
  if (o.engine.empty()) {
    // The engine program is built next to this tool.
    std::error_code error;
    std::filesystem::path self = std::filesystem::canonical("/proc/self/exe", error);
    const std::string name = std::string(sizeof(void*) == 8 ? "vorn_x64" : "vorn_w32") + platform::ProgramSuffix;
    o.engine = ((error ? std::filesystem::path(argv[0]) : self).parent_path() / name).string();
  }

  // The records are read against this thread's board; the engines only compare move texts.
  createStandaloneContext().chess960 = o.chess960;
  std::vector<Task> tasks;
  for (const std::string& file : o.files) {
    std::ifstream in(file);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", file.c_str());
      return 1;
    }
    std::string line;
    while (std::getline(in, line)) {
      Record r;
      if (trim(line).empty() || trim(line)[0] == '#' || !parseRecord(line, r)) continue;
      Task t;
      t.name = r.id.empty() ? file + ":" + std::to_string(tasks.size() + 1) : r.id;
      t.fen = r.fen;
      setupFromFen(r.fen.c_str());
      for (const std::string& san : r.bestMoves) {
        const Move m = sanToMove(san);
        t.readable &= m != 0;
        t.best.push_back(uciText(m));
      }
      for (const std::string& san : r.avoidMoves) {
        const Move m = sanToMove(san);
        t.readable &= m != 0;
        t.avoid.push_back(uciText(m));
      }
      t.readable &= !(t.best.empty() && t.avoid.empty());
      for (const std::string& san : r.bestMoves) t.wanted += (t.wanted.empty() ? "bm " : " ") + san;
      for (const std::string& san : r.avoidMoves) t.wanted += (t.wanted.empty() ? "am " : " am ") + san;
      tasks.push_back(t);
    }
  }

  std::vector<std::unique_ptr<Engine>> engines;
  for (int i = 0; i < o.concurrency && i < int(std::max<std::size_t>(tasks.size(), 1)); ++i) {
    engines.push_back(std::make_unique<Engine>(o));
    if (!engines.back()->start()) {
      std::fprintf(stderr, "cannot start %s\n", o.engine.c_str());
      return 1;
    }
  }
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex lock;
  std::condition_variable finished;
  std::vector<std::thread> workers;
  for (auto& engine : engines)
    workers.emplace_back(searchTasks, std::ref(*engine), std::ref(tasks), std::ref(next), std::ref(lock),
                         std::ref(finished), std::ref(failed));

  int solved = 0;
  for (Task& t : tasks) {
    {
      std::unique_lock<std::mutex> hold(lock);
      finished.wait(hold, [&] { return t.done || failed; });
      if (!t.done) break;
    }
    if (!t.readable) {
      std::printf("%-10s error: a bm or am move is not a legal move here\n", t.name.c_str());
      continue;
    }
    if (!t.answered) {
      std::printf("%-10s no bestmove (engine restarted)\n", t.name.c_str());
      continue;
    }
    bool ok = true;
    if (!t.best.empty()) {
      bool any = false;
      for (const std::string& m : t.best) any |= m == t.played;
      ok &= any;
    }
    for (const std::string& m : t.avoid) ok &= m != t.played;
    solved += ok;
    std::printf("%-10s %-8s played %-6s %-14s %s\n", t.name.c_str(), ok ? "solved" : "missed", t.played.c_str(),
                t.wanted.c_str(), summary(t.info).c_str());
    std::fflush(stdout);
  }
  for (std::thread& w : workers) w.join();
  if (failed) {
    std::fprintf(stderr, "cannot restart %s\n", o.engine.c_str());
    return 1;
  }
  std::printf("solved %d of %d\n", solved, int(tasks.size()));
  return 0;
}
