// POSIX limits on the own process: the file size limit (RLIMIT_FSIZE).
#ifndef _WIN32
#include "platform/process_limits.h"

#include <csignal>

#include <sys/resource.h>

namespace platform {

bool limitFileSize(std::uint64_t bytes) {
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit = {rlim_t(bytes), rlim_t(bytes)};
  return setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

}  // namespace platform
#endif  // _WIN32
