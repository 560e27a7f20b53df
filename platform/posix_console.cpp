// POSIX standard input and output: a buffered line reader over read(2) and unbuffered writes.
#ifndef _WIN32
#include "platform/input_buffer.h"

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <unistd.h>

namespace platform {

namespace {

InputBuffer input;

// Reads what is available (blocking until something is). False at the end of input.
bool fillInput() {
  const std::size_t room = input.compact();
  for (;;) {
    ssize_t n = read(0, input.bytes + input.end, room);
    if (n > 0) {
      input.end += std::size_t(n);
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    input.ended = true;  // end of input, or an input that cannot be read any more
    return false;
  }
}

}  // namespace

bool stdinIsConsole() { return isatty(0) == 1; }

void setupConsole() {}

ReadResult readLine(char* buffer, std::size_t capacity) {
  return input.readLine(buffer, capacity, fillInput);
}

bool inputPending() {
  if (input.ended || input.lineHere()) return true;
  pollfd request = {0, POLLIN, 0};
  if (poll(&request, 1, 0) <= 0) return false;
  // Readable, at its end or broken: one read does not block now.
  if (input.full()) return true;
  fillInput();
  return input.ended || input.lineHere();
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
