// vorn-epd [--movetime MS] [--threads N] [--engine PATH] FILE.epd...: runs the engine program
// over UCI on every position of the files and checks its move against the record's best moves
// (bm) and moves to avoid (am), both in SAN. The SAN is read against the legal moves of the
// position as the engine's own move generator lists them. The last line is "solved N of M".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "board/position.h"
#include "platform/child_process.h"

namespace {

struct Options {
  int movetimeMs = 1000;
  int threads = 1;
  std::string engine;
  std::vector<std::string> files;
};

struct Record {
  std::string fen;  // the four EPD fields
  std::string id;
  std::vector<std::string> bestMoves, avoidMoves;  // SAN as written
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
    Square from = white ? 4 : 60;
    Square to = san.size() == 3 ? from + 2 : from - 2;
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

  // The bestmove of a fixed-time search, with the last info line seen before it.
  bool search(const std::string& fen, std::string& best, std::string& lastInfo) {
    send("ucinewgame");
    send("position fen " + fen + " 0 1");
    if (!ready()) return false;
    send("go movetime " + std::to_string(options_.movetimeMs));
    std::string line;
    const int limit = options_.movetimeMs * 3 + 10000;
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
  std::fprintf(stderr, "usage: vorn-epd [--movetime MS] [--threads N] [--engine PATH] FILE.epd...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if ((a == "--movetime" || a == "--threads" || a == "--engine") && i + 1 < argc) {
      std::string v = argv[++i];
      if (a == "--movetime") o.movetimeMs = std::atoi(v.c_str());
      if (a == "--threads") o.threads = std::atoi(v.c_str());
      if (a == "--engine") o.engine = v;
    } else if (a.rfind("--", 0) == 0) {
      return usage();
    } else {
      o.files.push_back(a);
    }
  }
  if (o.files.empty() || o.movetimeMs <= 0 || o.threads <= 0) return usage();
  if (o.engine.empty()) {
    // The engine program is built next to this tool.
    std::error_code error;
    std::filesystem::path self = std::filesystem::canonical("/proc/self/exe", error);
    const std::string name = std::string(sizeof(void*) == 8 ? "vorn_x64" : "vorn_w32") + platform::ProgramSuffix;
    o.engine = ((error ? std::filesystem::path(argv[0]) : self).parent_path() / name).string();
  }

  createStandaloneContext();
  Engine engine(o);
  if (!engine.start()) {
    std::fprintf(stderr, "cannot start %s\n", o.engine.c_str());
    return 1;
  }

  int solved = 0, total = 0;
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
      ++total;
      std::string name = r.id.empty() ? file + ":" + std::to_string(total) : r.id;
      setupFromFen(r.fen.c_str());
      std::vector<Move> best, avoid;
      bool readable = true;
      for (const std::string& s : r.bestMoves) readable &= (best.emplace_back(sanToMove(s)) != 0);
      for (const std::string& s : r.avoidMoves) readable &= (avoid.emplace_back(sanToMove(s)) != 0);
      if (!readable || (best.empty() && avoid.empty())) {
        std::printf("%-10s error: a bm or am move is not a legal move here\n", name.c_str());
        continue;
      }
      std::string played, info;
      if (!engine.search(r.fen, played, info)) {
        std::printf("%-10s no bestmove (engine restarted)\n", name.c_str());
        engine.stop();
        if (!engine.start()) return 1;
        continue;
      }
      bool ok = true;
      if (!best.empty()) {
        bool any = false;
        for (Move m : best) any |= uciText(m) == played;
        ok &= any;
      }
      for (Move m : avoid) ok &= uciText(m) != played;
      solved += ok;
      std::string wanted;
      for (const std::string& s : r.bestMoves) wanted += (wanted.empty() ? "bm " : " ") + s;
      for (const std::string& s : r.avoidMoves) wanted += (wanted.empty() ? "am " : " am ") + s;
      std::printf("%-10s %-8s played %-6s %-14s %s\n", name.c_str(), ok ? "solved" : "missed", played.c_str(),
                  wanted.c_str(), summary(info).c_str());
      std::fflush(stdout);
    }
  }
  std::printf("solved %d of %d\n", solved, total);
  return 0;
}
