// The line reader's buffer, shared by the consoles of every system: only the way bytes arrive
// and the way a waiting line is detected differ between them.
#pragma once

#include <cstring>

#include "platform/platform.h"

namespace platform {

// Our own buffer rather than the C library's, so that inputPending can tell whether a whole line
// is already here: the system's poll or peek only sees what the system still holds.
struct InputBuffer {
  static constexpr std::size_t Size = 1 << 16;
  char bytes[Size];
  std::size_t start = 0;
  std::size_t end = 0;
  bool ended = false;

  bool lineHere() const { return std::memchr(bytes + start, '\n', end - start) != nullptr; }
  bool full() const { return start == 0 && end == Size; }  // a line longer than the buffer

  // Moves the unread bytes to the front; returns the room behind them.
  std::size_t compact() {
    if (start == end) start = end = 0;
    if (start > 0) {
      std::memmove(bytes, bytes + start, end - start);
      end -= start;
      start = 0;
    }
    return Size - end;
  }

  // One line without its line feed and one trailing carriage return (see platform.h). `fill`
  // appends what arrives at `end`, blocking until something does; false at the end of input.
  template <class Fill> ReadResult readLine(char* buffer, std::size_t capacity, Fill fill) {
    std::size_t length = 0;
    bool tooLong = false;
    bool heldReturn = false;  // a '\r' is dropped only when the line feed follows it
    for (;;) {
      if (start == end && (ended || !fill())) return ReadResult::End;
      while (start < end) {
        char ch = bytes[start++];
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
};

}  // namespace platform
