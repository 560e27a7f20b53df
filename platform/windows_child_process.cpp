// Windows child processes with pipes: CreatePipe, CreateProcess, PeekNamedPipe and waits.
#ifdef _WIN32
#include "platform/child_process.h"

#include <cstdint>

#include "platform/windows_api.h"

namespace platform {

namespace {

// The record keeps its pipe ends in int fields. Kernel handles carry only 32 significant bits
// (the system guarantees it so that 32- and 64-bit processes can share them), so they survive
// the trip through an int and back by sign extension.
int handleToInt(HANDLE handle) { return int(reinterpret_cast<std::intptr_t>(handle)); }
HANDLE intToHandle(int value) { return reinterpret_cast<HANDLE>(std::intptr_t(value)); }

void closeEnd(int& end) {
  if (end >= 0) CloseHandle(intToHandle(end));
  end = -1;
}

// A child's process handle, kept from its start to its wait so that its id cannot be reused
// under us. A test or tool drives only a few children at a time.
constexpr int MaxChildren = 64;
struct ChildSlot {
  DWORD id;
  HANDLE process;
};
ChildSlot children[MaxChildren];

HANDLE processOf(const ChildProcess& child) {
  if (child.pid < 0) return nullptr;
  for (const ChildSlot& slot : children)
    if (slot.process && slot.id == DWORD(child.pid)) return slot.process;
  return nullptr;
}

void forgetProcess(ChildProcess& child) {
  for (ChildSlot& slot : children)
    if (slot.process && slot.id == DWORD(child.pid)) {
      CloseHandle(slot.process);
      slot = ChildSlot{};
    }
  child.pid = -1;
}

// A pipe whose one end the child inherits; the end we keep is not inherited.
bool makePipe(HANDLE& readEnd, HANDLE& writeEnd, bool childReads) {
  SECURITY_ATTRIBUTES inherit = {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return false;
  SetHandleInformation(childReads ? writeEnd : readEnd, HANDLE_FLAG_INHERIT, 0);
  return true;
}

}  // namespace

// fileSizeLimit: the system has no cap on file sizes; the nearest is a cap on the memory a
// process commits, which is where a large shared block would come from here.
bool startChild(ChildProcess& child, const char* path, std::uint64_t fileSizeLimit, const char* argument) {
  int freeSlot = -1;
  for (int i = 0; i < MaxChildren && freeSlot < 0; i++)
    if (!children[i].process) freeSlot = i;
  if (freeSlot < 0) return false;

  HANDLE childIn = nullptr, toChild = nullptr, fromChild = nullptr, childOut = nullptr;
  if (!makePipe(childIn, toChild, true)) return false;
  if (!makePipe(fromChild, childOut, false)) {
    CloseHandle(childIn);
    CloseHandle(toChild);
    return false;
  }
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = childIn;
  startup.hStdOutput = childOut;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  // Our arguments hold no quotes or backslashes before a quote: plain quoting serves.
  std::string commandLine = std::string("\"") + path + "\"";
  if (argument) commandLine += std::string(" \"") + argument + "\"";
  PROCESS_INFORMATION started = {};
  BOOL ok = CreateProcessA(path, commandLine.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                           nullptr, nullptr, &startup, &started);
  CloseHandle(childIn);
  CloseHandle(childOut);
  if (!ok) {
    CloseHandle(toChild);
    CloseHandle(fromChild);
    return false;
  }
  if (fileSizeLimit != 0) {
    // Closing our handle leaves the job in place while the child is in it.
    if (HANDLE job = CreateJobObjectA(nullptr, nullptr)) {
      JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
      limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_PROCESS_MEMORY;
      limits.ProcessMemoryLimit = SIZE_T(fileSizeLimit);
      SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
      AssignProcessToJobObject(job, started.hProcess);
      CloseHandle(job);
    }
  }
  ResumeThread(started.hThread);
  CloseHandle(started.hThread);
  children[freeSlot] = {started.dwProcessId, started.hProcess};
  child.pid = int(started.dwProcessId);
  child.input = handleToInt(toChild);
  child.output = handleToInt(fromChild);
  child.unread.clear();
  return true;
}

bool sendToChild(ChildProcess& child, const std::string& text) {
  if (child.input < 0) return false;
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    DWORD written = 0;
    if (!WriteFile(intToHandle(child.input), p, DWORD(left), &written, nullptr) || written == 0)
      return false;
    p += written;
    left -= written;
  }
  return true;
}

void closeChildInput(ChildProcess& child) { closeEnd(child.input); }

void closeChildOutput(ChildProcess& child) {
  closeEnd(child.output);
  child.unread.clear();
}

ChildRead readChildLine(ChildProcess& child, std::string& line, int timeoutMs) {
  const ULONGLONG deadline = GetTickCount64() + ULONGLONG(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    if (takeReadLine(child, line)) return ChildRead::Line;
    if (child.output < 0) return ChildRead::End;
    HANDLE output = intToHandle(child.output);
    DWORD waiting = 0;
    bool closed = !PeekNamedPipe(output, nullptr, 0, nullptr, &waiting, nullptr);
    // No limit: a plain read waits until something comes, where polling would wake up (and,
    // under an emulation layer, ask its server) a thousand times a second.
    if (!closed && waiting == 0 && timeoutMs < 0) waiting = 65536;
    if (!closed && waiting == 0) {
      if (GetTickCount64() >= deadline) return ChildRead::Timeout;
      Sleep(1);
      continue;
    }
    char buffer[65536];
    DWORD got = 0;
    if (!closed) {
      DWORD wanted = waiting < sizeof buffer ? waiting : DWORD(sizeof buffer);
      closed = !ReadFile(output, buffer, wanted, &got, nullptr);
    }
    if (closed) {
      closeEnd(child.output);
      return lastPieceOf(child, line);
    }
    child.unread.append(buffer, got);
  }
}

// No signals here: the child is ended with the status a death by that signal shows on POSIX.
bool limitChildMemory(ChildProcess& child, std::uint64_t bytes) {
  HANDLE process = processOf(child);
  HANDLE job = process ? CreateJobObjectA(nullptr, nullptr) : nullptr;
  if (!job) return false;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_PROCESS_MEMORY;
  limits.ProcessMemoryLimit = SIZE_T(bytes);
  // Closing our handle leaves the job in place while the child is in it.
  const bool limited = SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) &&
                       AssignProcessToJobObject(job, process);
  CloseHandle(job);
  return limited;
}

void signalChild(ChildProcess& child, int signal) {
  if (HANDLE process = processOf(child)) TerminateProcess(process, UINT(128 + signal));
}

int waitChild(ChildProcess& child, int timeoutMs) {
  HANDLE process = processOf(child);
  if (!process) return -1;
  DWORD waited = WaitForSingleObject(process, DWORD(timeoutMs < 0 ? 0 : timeoutMs));
  int status = -1;
  if (waited == WAIT_OBJECT_0) {
    DWORD code = 0;
    if (GetExitCodeProcess(process, &code)) status = int(code);
  } else {
    TerminateProcess(process, 1);
    WaitForSingleObject(process, INFINITE);
  }
  forgetProcess(child);
  closeEnd(child.input);
  closeEnd(child.output);
  return status;
}

StdinFeed::StdinFeed() {
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, nullptr, 0)) return;
  // -1 marks a feed that was never made, so a missing standard input is kept as no handle.
  HANDLE saved = GetStdHandle(STD_INPUT_HANDLE);
  savedStdin_ = saved == INVALID_HANDLE_VALUE ? 0 : handleToInt(saved);
  SetStdHandle(STD_INPUT_HANDLE, readEnd);
  writeEnd_ = handleToInt(writeEnd);
}

StdinFeed::~StdinFeed() {
  if (savedStdin_ == -1) return;
  closeWriteEnd();
  HANDLE readEnd = GetStdHandle(STD_INPUT_HANDLE);
  SetStdHandle(STD_INPUT_HANDLE, intToHandle(savedStdin_));
  CloseHandle(readEnd);
}

bool StdinFeed::write(const std::string& text) {
  if (writeEnd_ < 0) return false;
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    DWORD written = 0;
    if (!WriteFile(intToHandle(writeEnd_), p, DWORD(left), &written, nullptr)) return false;
    p += written;
    left -= written;
  }
  return true;
}

void StdinFeed::closeWriteEnd() { closeEnd(writeEnd_); }

}  // namespace platform
#endif  // _WIN32
