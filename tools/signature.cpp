// vorn-signature [ENGINE [DEPTH]]: the search signature of the engine program (by default the
// engine program of this build, beside this tool). The last line printed is the total node count.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/signature.h"

int main(int argc, char** argv) {
  std::string engine;
  if (argc > 1) {
    engine = argv[1];
  } else {
    engine = argv[0];
    std::size_t slash = engine.find_last_of("/\\");
    engine = (slash == std::string::npos ? std::string(".") : engine.substr(0, slash)) +
             (Is64Bit ? "/vorn_x64" : "/vorn_w32") + platform::ProgramSuffix;
  }
  int depth = argc > 2 ? std::atoi(argv[2]) : signature::Depth;
  if (depth < 1) {
    std::fprintf(stderr, "usage: vorn-signature [ENGINE [DEPTH]]\n");
    return 2;
  }
  signature::Result result = signature::run(engine.c_str(), depth);
  if (!result.ok) {
    std::fprintf(stderr, "signature: %s\n", result.error.c_str());
    return 1;
  }
  std::printf("%llu\n", static_cast<unsigned long long>(result.nodes));
  return 0;
}
