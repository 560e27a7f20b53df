// POSIX named shared memory, the table's memory, private pages, read-only file mappings, and
// the exit paths that remove the names.
#ifndef _WIN32
#include "platform/platform.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

// Under the leak checker, memory taken from the system must be shown to it: it looks for
// pointers in the heap, stacks and globals only.
#if defined(__SANITIZE_ADDRESS__)
#define VORN_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define VORN_LEAK_CHECKER 1
#endif
#endif
#ifdef VORN_LEAK_CHECKER
#include <sanitizer/lsan_interface.h>
#endif

namespace platform {

namespace {

// Names of the blocks this process created and has not removed yet. Named shared memory
// outlives the process on POSIX, so every way out removes them; a signal handler reads this
// list, hence the fixed arrays and the sig_atomic_t flags.
constexpr int MaxLiveNames = 8;
constexpr std::size_t NameSize = sizeof(Mapping::name) + 1;  // with the leading '/'
char liveNames[MaxLiveNames][NameSize];
volatile std::sig_atomic_t liveUsed[MaxLiveNames];
// The views of the live blocks, for the handler of a touch that finds no room.
std::atomic<std::uintptr_t> liveStart[MaxLiveNames], liveEnd[MaxLiveNames];

void removeLiveNames();

void addLiveName(const char* shmName) {
  // A program that ends by returning from main (a test, a tool) removes its blocks too.
  static bool atExitSet = false;
  if (!atExitSet) atExitSet = std::atexit(removeLiveNames) == 0;
  for (int i = 0; i < MaxLiveNames; i++)
    if (!liveUsed[i]) {
      std::memcpy(liveNames[i], shmName, NameSize);
      liveUsed[i] = 1;
      return;
    }
}

void setLiveView(const char* shmName, const void* view, std::size_t size) {
  for (int i = 0; i < MaxLiveNames; i++)
    if (liveUsed[i] && std::strcmp(liveNames[i], shmName) == 0) {
      liveEnd[i].store(0);
      liveStart[i].store(std::uintptr_t(view));
      liveEnd[i].store(std::uintptr_t(view) + size);
    }
}

void dropLiveName(const char* shmName) {
  for (int i = 0; i < MaxLiveNames; i++)
    if (liveUsed[i] && std::strcmp(liveNames[i], shmName) == 0) {
      liveUsed[i] = 0;
      liveEnd[i].store(0);
    }
}

bool inLiveView(const void* address) {
  const std::uintptr_t a = std::uintptr_t(address);
  for (int i = 0; i < MaxLiveNames; i++)
    if (liveUsed[i] && a >= liveStart[i].load() && a < liveEnd[i].load()) return true;
  return false;
}

void removeLiveNames() {
  for (int i = 0; i < MaxLiveNames; i++)
    if (liveUsed[i]) {
      shm_unlink(liveNames[i]);
      liveUsed[i] = 0;
    }
}

void writeAll(int fd, const char* text, std::size_t length) {
  while (length > 0) {
    const ssize_t n = write(fd, text, length);
    if (n <= 0) return;
    text += n;
    length -= std::size_t(n);
  }
}

void fatalSignal(int signal, siginfo_t* info, void*) {
  // A block's pages are taken from the system's shared memory as they are first touched; a
  // touch that finds it full raises SIGBUS on an address inside the block. That is no crash of
  // the engine: say so and end as a failed start-up does. Only async-signal-safe calls here.
  if (signal == SIGBUS && info && inLiveView(info->si_addr)) {
    static const char message[] =
        "Shared memory is full: no room for the engine's tables (free some, or give a smaller Hash)\n";
    writeAll(STDOUT_FILENO, message, sizeof message - 1);
    writeAll(STDERR_FILENO, message, sizeof message - 1);
    removeLiveNames();
    _exit(1);
  }
  removeLiveNames();
  // The handler was reset to the default on entry: the signal ends the process as usual.
  raise(signal);
}

bool makeShmName(const char* name, char (&shmName)[NameSize]) {
  std::size_t length = std::strlen(name);
  if (length + 1 >= sizeof(Mapping::name)) return false;
  shmName[0] = '/';
  std::memcpy(shmName + 1, name, length + 1);
  return true;
}

}  // namespace

void setupProcessSignals() {
  std::signal(SIGPIPE, SIG_IGN);
  // Ends by a signal, a crash included, would otherwise leave the blocks behind until reboot.
  const int endingSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
  for (int signal : endingSignals) {
    struct sigaction old;
    // A signal the parent told us to ignore stays ignored, and a handler that is already
    // there (a sanitizer's) stays in charge.
    if (sigaction(signal, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
    struct sigaction action = {};
    action.sa_sigaction = fatalSignal;
    action.sa_flags = SA_RESETHAND | SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  }
}

#ifdef VORN_PROFILE_GENERATE
// The profiling build's counters are written at exit, which _exit skips.
extern "C" int __llvm_profile_write_file(void);
#endif

void exitProcess(int code) {
  if (exitHook) exitHook(code);
#ifdef VORN_PROFILE_GENERATE
  __llvm_profile_write_file();
#endif
  removeLiveNames();
  std::fflush(stdout);
  _exit(code);
}

bool createSharedMapping(const char* name, std::size_t size, Mapping& mapping) {
  char shmName[NameSize];
  if (!makeShmName(name, shmName) || size == 0) {
    errno = EINVAL;
    return false;
  }
  // Owner-only and exclusive: never open a block someone else made. A block of our name can
  // only be a leftover of a dead process that had our id; it is replaced once.
  int fd = shm_open(shmName, O_RDWR | O_CREAT | O_EXCL, 0600);
  if (fd < 0 && errno == EEXIST) {
    shm_unlink(shmName);
    fd = shm_open(shmName, O_RDWR | O_CREAT | O_EXCL, 0600);
  }
  if (fd < 0) return false;
  addLiveName(shmName);

  void* view = MAP_FAILED;
  int error = 0;
  // Room is checked, not reserved: reserving (posix_fallocate) would take and clear every page
  // now, which is most of the start-up time, where a search touches only what it uses. A block
  // larger than the free room fails here; a touch that later finds the room taken by others
  // ends the process with a message (fatalSignal).
  struct statvfs room;
  if (ftruncate(fd, off_t(size)) != 0)
    error = errno;
  else if (fstatvfs(fd, &room) == 0 && room.f_frsize && room.f_bavail < (size + room.f_frsize - 1) / room.f_frsize)
    error = ENOSPC;
  else {
    view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) error = errno;
  }
  close(fd);
  if (view == MAP_FAILED) {
    shm_unlink(shmName);
    dropLiveName(shmName);
    errno = error;
    return false;
  }
  setLiveView(shmName, view, size);
  mapping.view = view;
  mapping.size = size;
  std::memcpy(mapping.name, name, std::strlen(name) + 1);
  return true;
}

void closeSharedMapping(Mapping& mapping) {
  if (!mapping.view) return;
  munmap(mapping.view, mapping.size);
  char shmName[NameSize];
  if (makeShmName(mapping.name, shmName)) {
    shm_unlink(shmName);
    dropLiveName(shmName);
  }
  mapping = Mapping{};
}

void removeStaleSharedMappings(const char* prefix) {
  // Where the system keeps its named blocks as files; elsewhere there is nothing to scan.
  DIR* folder = opendir("/dev/shm");
  if (!folder) return;
  const std::size_t prefixLength = std::strlen(prefix);
  while (const dirent* entry = readdir(folder)) {
    const char* name = entry->d_name;
    if (std::strncmp(name, prefix, prefixLength) != 0) continue;
    const char* digits = name + prefixLength;
    char* end = nullptr;
    errno = 0;
    const long pid = std::strtol(digits, &end, 10);
    if (end == digits || *end != '\0' || errno != 0 || pid <= 0 || pid == long(getpid())) continue;
    struct stat info;
    if (fstatat(dirfd(folder), name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
        info.st_uid != geteuid())
      continue;
    // Only a process that no longer exists: a live one (ours or not) keeps its block.
    if (kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;
    char shmName[NameSize];
    if (makeShmName(name, shmName)) shm_unlink(shmName);
  }
  closedir(folder);
}

const void* mapFileReadOnly(const char* path, std::size_t& size) {
  size = 0;
  int fd = open(path, O_RDONLY);
  if (fd < 0) return nullptr;
  struct stat info;
  void* view = MAP_FAILED;
  if (fstat(fd, &info) == 0 && info.st_size > 0)
    view = mmap(nullptr, std::size_t(info.st_size), PROT_READ, MAP_SHARED, fd, 0);
  close(fd);
  if (view == MAP_FAILED) return nullptr;
  size = std::size_t(info.st_size);
  return view;
}

void unmapFile(const void* view, std::size_t size) {
  if (view) munmap(const_cast<void*>(view), size);
}

namespace {

std::size_t largePageSize() {
  std::size_t size = 0;
  if (std::FILE* file = std::fopen("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size", "r")) {
    unsigned long long bytes = 0;
    if (std::fscanf(file, "%llu", &bytes) == 1) size = std::size_t(bytes);
    std::fclose(file);
  }
  // Not a power of two, or not there (no transparent huge pages): the common size.
  return size >= 4096 && (size & (size - 1)) == 0 ? size : std::size_t(2) << 20;
}

// Whether the system gives huge pages to memory that asks for them: "always" or "madvise".
bool hugePagesOnRequest() {
  char setting[128] = "";
  if (std::FILE* file = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r")) {
    if (!std::fgets(setting, sizeof setting, file)) setting[0] = 0;
    std::fclose(file);
  }
  return std::strstr(setting, "[always]") || std::strstr(setting, "[madvise]");
}

}  // namespace

bool allocateTable(std::size_t size, TableMemory& memory) {
  memory = TableMemory{};
  const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
  const std::size_t align = largePageSize();
  if (size == 0 || size > SIZE_MAX - align ||
      (pages > 0 && pageSize > 0 && double(size) > double(pages) * double(pageSize))) {
    errno = ENOMEM;
    return false;
  }
  // Room for the alignment, then the ends cut off: the table is one mapping of its own size.
  const std::size_t reserved = size + align;
  void* base = mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) return false;
  const std::uintptr_t start = std::uintptr_t(base), view = (start + align - 1) & ~std::uintptr_t(align - 1);
  if (view > start) munmap(base, view - start);
  if (view + size < start + reserved) munmap(reinterpret_cast<void*>(view + size), start + reserved - view - size);
  memory.view = reinterpret_cast<void*>(view);
  memory.size = size;
  memory.base = memory.view;
  memory.reserved = size;
#ifdef MADV_HUGEPAGE
  memory.largePages = madvise(memory.view, size, MADV_HUGEPAGE) == 0 && hugePagesOnRequest();
#endif
#ifdef MADV_DONTDUMP
  // Gigabytes of table tell nothing about a crash: a core dump leaves them out.
  madvise(memory.view, size, MADV_DONTDUMP);
#endif
  return true;
}

void freeTable(TableMemory& memory) {
  if (memory.base) munmap(memory.base, memory.reserved);
  memory = TableMemory{};
}

namespace {

bool allZero(const unsigned char* bytes, std::size_t length) {
  for (std::size_t i = 0; i < length; i += sizeof(std::uint64_t)) {
    std::uint64_t word;
    std::memcpy(&word, bytes + i, sizeof word);
    if (word) return false;
  }
  return true;
}

}  // namespace

void clearTable(TableMemory& memory, std::size_t used, std::size_t keep, std::size_t start) {
  // Kept pages in memory are cleared where they are: giving them back would have the next
  // search take and zero them again, a fault each, inside its time. A page only read so far
  // shows the system's zero page, which a write would turn into memory of its own: zero pages
  // are skipped. The others (never touched, or swapped out) are given back, which costs
  // nothing and makes them read as zero.
  used = std::min(used, memory.size);
  start = std::min(start, used);
  keep = std::clamp(keep, start, used);
  const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
  constexpr std::size_t Stretch = 4096;  // pages a call of mincore covers
  unsigned char inMemory[Stretch];
  auto* const bytes = static_cast<unsigned char*>(memory.view);
  auto clearResident = [&](std::size_t from, std::size_t to) {
    for (std::size_t at = from; at < to;) {
      std::size_t end = at;
      while (end < to && !allZero(bytes + end, std::min(page, to - end))) end += std::min(page, to - end);
      if (end > at) std::memset(bytes + at, 0, end - at);
      at = end < to ? end + std::min(page, to - end) : end;
    }
  };
  auto clear = [&](std::size_t from, std::size_t to, bool resident) {
    if (resident || madvise(bytes + from, to - from, MADV_DONTNEED) != 0) clearResident(from, to);
  };
  if (used > keep) clear(keep, used, false);
  for (std::size_t at = start; at < keep;) {
    const std::size_t length = std::min(Stretch * page, keep - at);
    const std::size_t pages = (length + page - 1) / page;
    if (mincore(bytes + at, length, inMemory) != 0) {
      clear(at, at + length, true);
    } else {
      for (std::size_t i = 0; i < pages;) {
        const bool resident = inMemory[i] & 1;
        std::size_t j = i + 1;
        while (j < pages && bool(inMemory[j] & 1) == resident) j++;
        clear(at + i * page, at + std::min(j * page, length), resident);
        i = j;
      }
    }
    at += length;
  }
}

void* allocatePages(std::size_t size) {
  void* address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (address == MAP_FAILED) return nullptr;
#ifdef VORN_LEAK_CHECKER
  __lsan_register_root_region(address, size);
#endif
  return address;
}

void freePages(void* address, std::size_t size) {
  if (!address) return;
#ifdef VORN_LEAK_CHECKER
  __lsan_unregister_root_region(address, size);
#endif
  munmap(address, size);
}

}  // namespace platform
#endif  // _WIN32
