// Fuzz target: the UCI input path. Each input is a transcript of lines handed to the engine's
// own line reader and dispatcher, restarts (Hash, Threads) included; searches run until their
// limits or until the harness's stop lines end them.
#include <cstdint>
#include <string>

#include "tests/fuzz/fuzz_engine.h"

namespace {

EngineContext* engine = nullptr;
fuzz::Watchdog* watchdog = nullptr;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!engine) {
    engine = &fuzz::startEngine();
    static fuzz::Watchdog dog;
    watchdog = &dog;
  }
  EngineContext& c = *engine;
  fuzz::freshEngine(c);

  // The whole transcript waits in the pipe before the first line is read; its last line always
  // ends, so the reader never waits for more.
  std::string transcript(reinterpret_cast<const char*>(data), size);
  transcript += '\n';
  if (!fuzz::harness.input->write(transcript)) std::abort();

  fuzz::harness.ended = false;
  watchdog->begin();
  if (VORN_SETJMP(fuzz::harness.exitJump) == 0) {
    // Hash and Threads come back here, as they do to the engine's own restart point.
    if (VORN_SETJMP(c.restartPoint) != 0) resumeEngine(c, true);
    while (platform::inputPending()) handleLine();
  }
  watchdog->end();
  fuzz::drainInput(c);
  return 0;
}
