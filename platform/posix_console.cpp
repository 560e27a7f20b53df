// POSIX standard input and output: a buffered line reader over read(2) and unbuffered writes.
#ifndef _WIN32
#include "platform/platform.h"

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <unistd.h>

namespace platform {

namespace {

// Our own buffer rather than stdio's, so that inputPending can tell whether a whole line is
// already here: poll(2) only sees what the kernel still holds.
constexpr std::size_t InputBufferSize = 1 << 16;
char inputBuffer[InputBufferSize];
std::size_t inputStart = 0;
std::size_t inputEnd = 0;
bool inputEnded = false;

// Reads what is available (blocking until something is). False at the end of input.
bool fillInput() {
  if (inputStart == inputEnd) inputStart = inputEnd = 0;
  if (inputStart > 0) {
    std::memmove(inputBuffer, inputBuffer + inputStart, inputEnd - inputStart);
    inputEnd -= inputStart;
    inputStart = 0;
  }
  for (;;) {
    ssize_t n = read(0, inputBuffer + inputEnd, InputBufferSize - inputEnd);
    if (n > 0) {
      inputEnd += std::size_t(n);
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    inputEnded = true;  // end of input, or an input that cannot be read any more
    return false;
  }
}

bool lineBuffered() {
  return std::memchr(inputBuffer + inputStart, '\n', inputEnd - inputStart) != nullptr;
}

}  // namespace

bool stdinIsConsole() { return isatty(0) == 1; }

void setupConsole() {}

ReadResult readLine(char* buffer, std::size_t capacity) {
  std::size_t length = 0;
  bool tooLong = false;
  bool heldReturn = false;  // a '\r' is dropped only when the line feed follows it
  for (;;) {
    if (inputStart == inputEnd && (inputEnded || !fillInput())) return ReadResult::End;
    while (inputStart < inputEnd) {
      char ch = inputBuffer[inputStart++];
      if (ch == '\n') {
        if (tooLong) return ReadResult::TooLong;
        buffer[length] = 0;
        return ReadResult::Line;
      }
      if (tooLong) continue;
      if (heldReturn) {
        heldReturn = false;
        if (length + 1 >= capacity) {
          tooLong = true;
          continue;
        }
        buffer[length++] = '\r';
      }
      if (ch == '\r') {
        heldReturn = true;
        continue;
      }
      if (length + 1 >= capacity) {
        tooLong = true;
        continue;
      }
      buffer[length++] = ch;
    }
  }
}

bool inputPending() {
  if (inputEnded || lineBuffered()) return true;
  pollfd request = {0, POLLIN, 0};
  if (poll(&request, 1, 0) <= 0) return false;
  // Readable, at its end or broken: one read does not block now.
  if (inputStart == 0 && inputEnd == InputBufferSize) return true;  // a line longer than the buffer
  fillInput();
  return inputEnded || lineBuffered();
}

void writeOut(const char* text, std::size_t length) {
  while (length > 0) {
    ssize_t n = write(1, text, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) exitProcess(0);  // the interface has gone: nobody is left to answer
    text += n;
    length -= std::size_t(n);
  }
}

}  // namespace platform
#endif  // _WIN32
