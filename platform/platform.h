// The only door to the operating system: processes, threads, time, shared memory, console input.
#pragma once

#include <atomic>
#include <csetjmp>
#include <cstddef>
#include <cstdint>

namespace platform {

// Non-local jumps. Frames that a jump crosses hold only trivially destructible objects.
using JumpBuffer = std::jmp_buf;
#define VORN_SETJMP(buffer) setjmp(buffer)
[[noreturn]] inline void longJump(JumpBuffer& buffer, int value) { std::longjmp(buffer, value); }

// Process and processor.
std::uint32_t processId();
// The processors this process may run on (its affinity), at least 1.
int processorCount();
bool hasPopcnt();  // cpuid leaf 1, ECX bit 23
void* createKillOnCloseJob();  // no-op where the system has no job objects; nullptr then
void closeHandle(void* handle);
// Ignores SIGPIPE (a vanished reader shows as a failed write) and makes the signals that end
// a process (termination, interrupt, hang-up, crashes) remove the names of live shared
// mappings before the process dies of the signal as usual.
void setupProcessSignals();
// Ends at once with the given status: removes the names of live shared mappings, flushes
// stdout and runs no static destructors (helpers may still be running).
[[noreturn]] void exitProcess(int code);
// A program that runs the engine inside itself (a fuzzing harness) takes over the end of the
// process here: exitProcess calls the hook first, and the hook must not return (it jumps back
// into the harness). The engine program never sets it.
using ExitHook = void (*)(int code);
inline ExitHook exitHook = nullptr;

// Time.
std::uint64_t tickMs();  // monotonic milliseconds
void sleepMs(int ms);

// Threads.
using ThreadHandle = void*;
using ThreadMain = unsigned (*)(void* parameter);
constexpr std::size_t HelperStackSize = 8u << 20;
ThreadHandle createThread(ThreadMain main, void* parameter);  // nullptr on failure
#ifdef _WIN32
// One pointer of the calling thread's own (its engine context): the compiler's thread_local
// is slow there. nullptr until set.
void* threadPointer();
void setThreadPointer(void* value);
#endif
int lastError();  // the system's error code of the last failed call of this thread
void waitThread(ThreadHandle handle);   // waits without limit, nullptr does nothing
void closeThread(ThreadHandle handle);  // nullptr does nothing
// Sleeps while the word holds the value, without using the processor (a futex on Linux, a
// condition variable on Windows); may return early. wakeAll, after the word was changed,
// wakes every sleeper of it: a change between a sleeper's check and its sleep is not lost.
void waitWhileEqual(const std::atomic<std::uint32_t>& word, std::uint32_t value);
void wakeAll(std::atomic<std::uint32_t>& word);

// Named shared memory, owner-only, replacing a leftover of the same name. A new block reads as
// zero and costs nothing until touched. A block that does not fit in the free room fails here
// (false, lastError set). On POSIX the pages are taken when first touched: a touch that finds
// the system's shared memory filled by others meanwhile ends the process with status 1 and a
// message, never with a crash. (Windows commits the room when the block is created.)
struct Mapping {
  void* view = nullptr;
  std::size_t size = 0;
  char name[64] = {};
  void* handle = nullptr;  // the mapping object, where the system has one (Windows)
};
bool createSharedMapping(const char* name, std::size_t size, Mapping& mapping);
void closeSharedMapping(Mapping& mapping);  // unmaps and removes the name
// Zeroes a range of a block: where most pages are in memory they are cleared in place, and
// where the system can, the other stretches are given back to it rather than touched. Other
// memory is cleared.
void zeroShared(void* address, std::size_t size);
// Removes the names "<prefix><process id>" of this user's blocks whose process is gone. A process
// killed outright cannot remove its own names, and each leftover holds its memory until reboot.
// Nothing to do where mappings end with their process (Windows).
void removeStaleSharedMappings(const char* prefix);

// Read-only file mapping (tablebases).
const void* mapFileReadOnly(const char* path, std::size_t& size);
void unmapFile(const void* view, std::size_t size);

// The transposition table's memory: private to the process, aligned to the large-page size (2 MB
// where the system does not say), and on large pages where the system gives them. On Linux
// the pages are transparent huge pages taken as they are first touched, so resident memory
// grows with what is written; on Windows large pages are locked in memory from the start and
// need the right to lock pages, without which the table has ordinary pages.
struct TableMemory {
  void* view = nullptr;
  std::size_t size = 0;
  bool largePages = false;
  void* base = nullptr;  // what was taken from the system, and its length
  std::size_t reserved = 0;
};
// False when the system cannot give the room (lastError set), or the size exceeds the
// machine's physical memory (a table in swap is no table). Reads as zero.
bool allocateTable(std::size_t size, TableMemory& memory);
void freeTable(TableMemory& memory);  // nothing happens to an empty one
// Zeroes the table's bytes from `start` (a multiple of the page size) to `used` (the rest must
// read as zero already), touching only pages that hold something: pages never written cost
// nothing. Pages of the first `keep` bytes stay in memory for the next search; the others go
// back to the system where it can take them.
void clearTable(TableMemory& memory, std::size_t used, std::size_t keep, std::size_t start = 0);

// Private zero-filled memory straight from the system (nullptr on failure): its pages cost
// nothing until touched and go back to the system when freed, where the C library would keep
// a freed block and hand it out again fully touched.
void* allocatePages(std::size_t size);
void freePages(void* address, std::size_t size);  // nullptr does nothing

// Standard input and output.
bool stdinIsConsole();
void setupConsole();  // console input mode; nothing on POSIX terminals
enum class ReadResult { Line, TooLong, End };
// One line without its line feed and one trailing carriage return; a line longer than
// capacity - 1 characters is consumed whole and reported as TooLong. A last line without a
// line feed counts as the end of input. Main thread only.
ReadResult readLine(char* buffer, std::size_t capacity);
// A whole line (or the end of input) is waiting, so readLine will not block. Uses poll(2),
// which serves pipes and terminals alike. Main thread only.
bool inputPending();
void writeOut(const char* text, std::size_t length);  // a vanished reader ends the process, status 0

// Cache hints. A prefetch is for a read a little later, after other work: into every cache
// level, since a line fetched as non-temporal may skip the second level and be gone from the
// first by the time it is read.
inline void prefetch(const void* address) { __builtin_prefetch(address, 0, 3); }
inline void pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace platform
