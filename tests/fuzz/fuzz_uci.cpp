// Fuzz target: the UCI input path. Each input is a transcript of lines handed to the engine's
// own line reader and dispatcher, restarts (Hash, Threads) included. Every go searches a few
// hundred nodes, and a stop line follows every transcript.
#include <cstdint>
#include <string>

#include "tests/fuzz/fuzz_engine.h"

namespace {

EngineContext* engine = nullptr;

// Every go line gets a node limit after its own words, so a transcript of many searches stays
// quick: the limit is seen within a few nodes, quiescence included. The input's own words are
// still all read.
std::string withNodeLimits(const std::string& transcript) {
  std::string out;
  out.reserve(transcript.size() + 64);
  for (std::size_t start = 0; start <= transcript.size();) {
    std::size_t end = transcript.find('\n', start);
    if (end == std::string::npos) end = transcript.size();
    std::size_t last = end;
    if (last > start && transcript[last - 1] == '\r') --last;
    std::size_t word = start;
    while (word < last && (transcript[word] == ' ' || transcript[word] == '\t')) ++word;
    out.append(transcript, start, last - start);
    const bool go = word + 2 <= last && transcript.compare(word, 2, "go") == 0 &&
                    (word + 2 == last || transcript[word + 2] == ' ' || transcript[word + 2] == '\t');
    if (go) out += " nodes 256";
    out.append(transcript, last, end - last);
    if (end < transcript.size()) out += '\n';
    start = end + 1;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!engine) engine = &fuzz::startEngine();
  EngineContext& c = *engine;
  fuzz::freshEngine(c);

  // The whole transcript waits in the pipe before the first line is read, and its last line
  // always ends, so the reader never waits for more. A search reads the lines after its go at
  // its first poll, and ends at its node limit; a held one (infinite, ponder) at the next stop
  // or ponderhit, the stop line at the end at the latest. Searches stay short, and a finding
  // replays the same way on any machine.
  std::string transcript(reinterpret_cast<const char*>(data), size);
  // No bench: its 64 fixed searches would take most of the fuzzer's time, and nothing of the
  // input reaches them but the options (the bench tests drive it through the program).
  for (std::size_t at = transcript.find("bench"); at != std::string::npos; at = transcript.find("bench", at))
    transcript[at + 4] = 'x';
  transcript = withNodeLimits(transcript);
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
