// POSIX processes, processor queries, time and threads.
#ifndef _WIN32
#include "platform/platform.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

namespace platform {

std::uint32_t processId() { return std::uint32_t(getpid()); }

int processorCount() {
#ifdef __linux__
  // The processors this process may run on: a manager that pins each game to a few cores
  // must not see the whole machine.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
#endif
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n < 1 ? 1 : int(n);
}

// A POSIX process dies with its threads anyway; there is nothing to put it into.
void* createKillOnCloseJob() { return nullptr; }
void closeHandle(void*) {}

std::uint64_t tickMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return std::uint64_t(t.tv_sec) * 1000 + std::uint64_t(t.tv_nsec) / 1000000;
}

void sleepMs(int ms) {
  timespec t{ms / 1000, long(ms % 1000) * 1000000};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

int lastError() { return errno; }

namespace {

// The handle outlives the start record: closing a handle before its thread has read its
// start routine must not pull the record from under it.
struct ThreadRecord {
  pthread_t id;
  bool joined;
};

struct StartRecord {
  ThreadMain main;
  void* parameter;
};

void* threadStart(void* raw) {
  StartRecord start = *static_cast<StartRecord*>(raw);
  std::free(raw);
  start.main(start.parameter);
  return nullptr;
}

}  // namespace

ThreadHandle createThread(ThreadMain main, void* parameter) {
  auto* record = static_cast<ThreadRecord*>(std::malloc(sizeof(ThreadRecord)));
  auto* start = static_cast<StartRecord*>(std::malloc(sizeof(StartRecord)));
  if (!record || !start) {
    std::free(record);
    std::free(start);
    errno = ENOMEM;
    return nullptr;
  }
  *start = {main, parameter};
  record->joined = false;

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, HelperStackSize);
  int error = pthread_create(&record->id, &attributes, threadStart, start);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    std::free(record);
    std::free(start);
    errno = error;
    return nullptr;
  }
  return record;
}

void waitThread(ThreadHandle handle) {
  auto* record = static_cast<ThreadRecord*>(handle);
  if (!record || record->joined) return;
  pthread_join(record->id, nullptr);
  record->joined = true;
}

void closeThread(ThreadHandle handle) {
  auto* record = static_cast<ThreadRecord*>(handle);
  if (!record) return;
  if (!record->joined) pthread_detach(record->id);
  std::free(record);
}

}  // namespace platform
#endif  // _WIN32
