// Fuzz target: the UCI input path. Each input is a transcript of lines handed to the engine's
// own line reader and dispatcher, restarts (Hash, Threads) included. A stop line follows every
// transcript, so each search ends at its first look at the input.
#include <cstdint>
#include <string>

#include "tests/fuzz/fuzz_engine.h"

namespace {

EngineContext* engine = nullptr;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!engine) engine = &fuzz::startEngine();
  EngineContext& c = *engine;
  fuzz::freshEngine(c);

  // The whole transcript waits in the pipe before the first line is read, and its last line
  // always ends, so the reader never waits for more. A stop line follows: a search reads the
  // lines after its go at its first poll (after its first iteration, or 16384 nodes into it) up
  // to the first stop, so the last search of a transcript ends there. Searches stay short, and a
  // finding replays the same way on any machine.
  std::string transcript(reinterpret_cast<const char*>(data), size);
  // No bench: its 64 fixed searches would take most of the fuzzer's time, and nothing of the
  // input reaches them but the options (the bench tests drive it through the program).
  for (std::size_t at = transcript.find("bench"); at != std::string::npos; at = transcript.find("bench", at))
    transcript[at + 4] = 'x';
  transcript += "\nstop\n";
  if (!fuzz::harness.input->write(transcript)) std::abort();

  fuzz::harness.ended = false;
  if (VORN_SETJMP(fuzz::harness.exitJump) == 0) {
    // Hash and Threads come back here, as they do to the engine's own restart point. The
    // engine stays at one thread: helpers start and stop with every input that asks for them
    // (Threads 64 takes 90 ms under the sanitizers), and no search here goes deep enough to split.
    if (VORN_SETJMP(c.restartPoint) != 0) {
      c.requestedThreads = 1;
      resumeEngine(c, true);
    }
    while (platform::inputPending()) handleLine();
  }
  fuzz::drainInput(c);
  return 0;
}
