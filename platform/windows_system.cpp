// Windows processes, processor queries, job object, time and threads.
#ifdef _WIN32
#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>

#include "platform/windows_api.h"

namespace platform {

std::uint32_t processId() { return std::uint32_t(GetCurrentProcessId()); }

int processorCount() {
  // The processors this process may run on: a manager that pins each game to a few cores
  // must not see the whole machine. The mask covers one processor group, at most 64.
  DWORD_PTR processMask = 0, systemMask = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask) && processMask) {
    int n = 0;
    for (DWORD_PTR m = processMask; m; m &= m - 1) n++;
    return n;
  }
  // All processor groups: on a machine of more than 64 logical processors the thread limit
  // of 64 still applies, but the count is the machine's.
  DWORD n = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  if (n == 0) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    n = info.dwNumberOfProcessors;
  }
  return n < 1 ? 1 : int(n);
}

namespace {

// Wine's server (version 8) crashes when a process closes the last handle of a kill-on-close
// job that it is in, and takes every program of the session down with it. Wine is known by
// the export its system library adds.
bool runningUnderWine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace

// The process puts itself into a job that kills it when the job's last handle closes, so
// closing the handle at quit takes every thread down at once. Failures are ignored: the
// engine then runs outside any job of its own.
void* createKillOnCloseJob() {
  if (runningUnderWine()) return nullptr;
  HANDLE job = CreateJobObjectA(nullptr, nullptr);
  if (!job) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  AssignProcessToJobObject(job, GetCurrentProcess());
  return job;
}

void closeHandle(void* handle) {
  if (handle) CloseHandle(handle);
}

// No signals to route: a vanished reader shows as a failed WriteFile, and named mappings
// disappear with the last handle, so nothing needs removing on the way out.
void setupProcessSignals() {
  // A crash must not wait for someone to close a dialog box.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
}

void exitProcess(int code) {
  if (exitHook) exitHook(code);
  std::fflush(stdout);
  std::_Exit(code);
}

std::uint64_t tickMs() { return GetTickCount64(); }

// The tick counter moves in steps of the system's timer (often 15.6 ms), so a plain Sleep can
// end before the counter shows the time as passed; sleeping on until it does keeps the two
// consistent for whoever measures a wait with tickMs.
void sleepMs(int ms) {
  if (ms <= 0) {
    Sleep(0);
    return;
  }
  const ULONGLONG start = GetTickCount64();
  ULONGLONG passed = 0;
  do {
    Sleep(DWORD(ULONGLONG(ms) - passed));
    passed = GetTickCount64() - start;
  } while (passed < ULONGLONG(ms));
}

int lastError() { return int(GetLastError()); }

namespace {
// Allocated at the first set, which comes before any read of the thread.
DWORD threadSlot = TLS_OUT_OF_INDEXES;
}  // namespace

void* threadPointer() { return threadSlot == TLS_OUT_OF_INDEXES ? nullptr : TlsGetValue(threadSlot); }

void setThreadPointer(void* value) {
  static const DWORD slot = TlsAlloc();  // made once, whichever thread comes first
  threadSlot = slot;
  TlsSetValue(slot, value);
}

namespace {

struct StartRecord {
  ThreadMain main;
  void* parameter;
};

// The engine's start routines use the C calling convention; the system calls this one.
DWORD WINAPI threadStart(LPVOID raw) {
  StartRecord start = *static_cast<StartRecord*>(raw);
  std::free(raw);
  return DWORD(start.main(start.parameter));
}

}  // namespace

ThreadHandle createThread(ThreadMain main, void* parameter) {
  auto* start = static_cast<StartRecord*>(std::malloc(sizeof(StartRecord)));
  if (!start) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  *start = {main, parameter};
  // The stack size is a reservation: 64 helpers must fit the 32-bit address space too.
  HANDLE thread = CreateThread(nullptr, HelperStackSize, threadStart, start,
                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!thread) {
    DWORD error = GetLastError();
    std::free(start);
    SetLastError(error);
    return nullptr;
  }
  return thread;
}

void waitThread(ThreadHandle handle) {
  if (handle) WaitForSingleObject(handle, INFINITE);
}

void closeThread(ThreadHandle handle) {
  if (handle) CloseHandle(handle);
}

namespace {
SRWLOCK wordLock = SRWLOCK_INIT;
CONDITION_VARIABLE wordChanged = CONDITION_VARIABLE_INIT;
}  // namespace

void waitWhileEqual(const std::atomic<std::uint32_t>& word, std::uint32_t value) {
  AcquireSRWLockExclusive(&wordLock);
  while (word.load(std::memory_order_acquire) == value) SleepConditionVariableSRW(&wordChanged, &wordLock, INFINITE, 0);
  ReleaseSRWLockExclusive(&wordLock);
}

void wakeAll(std::atomic<std::uint32_t>&) {
  // Through the lock: a sleeper between its check and its wait holds it and is seen.
  AcquireSRWLockExclusive(&wordLock);
  ReleaseSRWLockExclusive(&wordLock);
  WakeAllConditionVariable(&wordChanged);
}

}  // namespace platform
#endif  // _WIN32
