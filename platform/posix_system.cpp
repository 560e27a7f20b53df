// POSIX processes, processor queries, time and threads.
#ifndef _WIN32
#include "platform/platform.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/futex.h>
#include <sys/syscall.h>
#endif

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

#ifdef __linux__
// The kernel compares the word with the value and sleeps in one step.
void waitWhileEqual(const std::atomic<std::uint32_t>& word, std::uint32_t value) {
  static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
  syscall(SYS_futex, &word, FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
}

void wakeAll(std::atomic<std::uint32_t>& word) {
  syscall(SYS_futex, &word, FUTEX_WAKE_PRIVATE, 0x7fffffff, nullptr, nullptr, 0);
}
#else
namespace {
pthread_mutex_t wordLock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t wordChanged = PTHREAD_COND_INITIALIZER;
}  // namespace

void waitWhileEqual(const std::atomic<std::uint32_t>& word, std::uint32_t value) {
  pthread_mutex_lock(&wordLock);
  while (word.load(std::memory_order_acquire) == value) pthread_cond_wait(&wordChanged, &wordLock);
  pthread_mutex_unlock(&wordLock);
}

void wakeAll(std::atomic<std::uint32_t>&) {
  // Through the lock: a sleeper between its check and its wait has the lock and is seen.
  pthread_mutex_lock(&wordLock);
  pthread_mutex_unlock(&wordLock);
  pthread_cond_broadcast(&wordChanged);
}
#endif

}  // namespace platform
#endif  // _WIN32
