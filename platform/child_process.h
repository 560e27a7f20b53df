// Pipes for tests and tools: a child program driven over its standard input and output, and a
// pipe put in place of this process's own standard input.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// What the system's program files end in.
#ifdef _WIN32
inline constexpr char ProgramSuffix[] = ".exe";
#else
inline constexpr char ProgramSuffix[] = "";
#endif

struct ChildProcess {
  int pid = -1;
  int input = -1;    // writes reach the child's standard input
  int output = -1;   // the child's standard output
  std::string unread;  // read from the child, not yet handed out as lines
};

// Starts the program, with one argument when one is given (no shell is involved). A non-zero
// fileSizeLimit caps the size of any file the child makes (RLIMIT_FSIZE, with SIGXFSZ
// ignored), so a test can make large blocks fail.
bool startChild(ChildProcess& child, const char* path, std::uint64_t fileSizeLimit = 0,
                const char* argument = nullptr);
// Writes all of the text; false when the child no longer reads.
bool sendToChild(ChildProcess& child, const std::string& text);
void closeChildInput(ChildProcess& child);
// Stops reading: the child's next write fails.
void closeChildOutput(ChildProcess& child);

enum class ChildRead { Line, End, Timeout };
// The next line without its line feed. End: the child closed its output. A negative timeout
// waits without limit (and without waking up meanwhile).
ChildRead readChildLine(ChildProcess& child, std::string& line, int timeoutMs);

// What both systems' readers share: the next whole line already read, and the last piece
// (which counts as a line without its line feed) once the child's output has ended.
inline bool takeReadLine(ChildProcess& child, std::string& line) {
  const std::size_t end = child.unread.find('\n');
  if (end == std::string::npos) return false;
  line = child.unread.substr(0, end);
  child.unread.erase(0, end + 1);
  return true;
}
inline ChildRead lastPieceOf(ChildProcess& child, std::string& line) {
  if (child.unread.empty()) return ChildRead::End;
  line.swap(child.unread);
  child.unread.clear();
  return ChildRead::Line;
}

// Caps the address space of a running child (RLIMIT_AS; on Windows the memory it commits), so
// that a large allocation it makes from now on fails. False when the system refuses.
bool limitChildMemory(ChildProcess& child, std::uint64_t bytes);

// Sends the child a signal (SIGTERM asks it to end).
void signalChild(ChildProcess& child, int signal);

// Waits for the child to end: its exit status, 128 + the signal number when a signal ended
// it, or -1 when it did not end in time (it is killed then).
int waitChild(ChildProcess& child, int timeoutMs);

// While it lives, this process's standard input is a pipe whose other end `write` feeds; the
// destructor closes the pipe and puts the old standard input back.
class StdinFeed {
 public:
  StdinFeed();
  ~StdinFeed();
  StdinFeed(const StdinFeed&) = delete;
  StdinFeed& operator=(const StdinFeed&) = delete;
  bool ready() const { return writeEnd_ >= 0; }
  bool write(const std::string& text);
  void closeWriteEnd();  // the reader then sees the end of input

 private:
  int writeEnd_ = -1;
  int savedStdin_ = -1;
};

}  // namespace platform
