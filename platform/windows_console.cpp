// Windows standard input and output: console mode, a buffered line reader over ReadFile, the
// pipe peek that tells whether a line waits, and unbuffered writes.
#ifdef _WIN32
#include "platform/input_buffer.h"

#include <cstring>

#include "platform/windows_api.h"

namespace platform {

namespace {

InputBuffer input;

// The standard handle is fetched at each use, so that a test can put a pipe in its place.
HANDLE standardInput() { return GetStdHandle(STD_INPUT_HANDLE); }

bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

// Reads up to `wanted` bytes (blocking until some arrive). False at the end of input.
bool fillInput(std::size_t wanted) {
  const std::size_t room = input.compact();
  if (wanted > room) wanted = room;
  DWORD got = 0;
  // A read of nothing is the end too, as for the C runtime: the end of a file, the console's
  // end-of-file key, and a closed pipe as some systems report it.
  if (ReadFile(standardInput(), input.bytes + input.end, DWORD(wanted), &got, nullptr) && got > 0) {
    input.end += got;
    return true;
  }
  input.ended = true;  // end of input, a closed pipe, or an input that cannot be read any more
  return false;
}

}  // namespace

bool stdinIsConsole() { return isConsole(standardInput()); }

void setupConsole() {
  HANDLE input = standardInput();
  DWORD mode = 0;
  if (!input || input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode)) return;
  // Window and mouse events would sit in the input buffer between the lines we read.
  SetConsoleMode(input, mode & ~DWORD(ENABLE_WINDOW_INPUT | ENABLE_MOUSE_INPUT));
  FlushConsoleInputBuffer(input);
}

ReadResult readLine(char* buffer, std::size_t capacity) {
  return input.readLine(buffer, capacity, [] { return fillInput(InputBuffer::Size); });
}

// A console is not polled: its lines are read between searches only. A pipe is asked how many
// bytes wait; those are read at once (that cannot block), and the answer is whether a whole
// line is here now. When the peek fails (the writer has gone, or the input is no pipe), the
// next read cannot be decided without reading, so the input counts as waiting.
bool inputPending() {
  if (input.ended || input.lineHere()) return true;
  HANDLE handle = standardInput();
  if (isConsole(handle)) return false;
  DWORD waiting = 0;
  if (!PeekNamedPipe(handle, nullptr, 0, nullptr, &waiting, nullptr)) return true;
  if (waiting == 0) return false;
  if (input.full()) return true;
  fillInput(waiting);
  return input.ended || input.lineHere();
}

void writeOut(const char* text, std::size_t length) {
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  while (length > 0) {
    DWORD chunk = length > 0x40000000u ? 0x40000000u : DWORD(length);
    DWORD written = 0;
    // The interface has gone: nobody is left to answer.
    if (!WriteFile(output, text, chunk, &written, nullptr) || written == 0) exitProcess(0);
    text += written;
    length -= written;
  }
}

}  // namespace platform
#endif  // _WIN32
