// POSIX child processes with pipes: fork, exec, poll and waitpid.
#ifndef _WIN32
#include "platform/child_process.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace platform {

namespace {

// Resetting to -1 makes a second call harmless, which waitChild relies on after an earlier
// closeChildInput or closeChildOutput.
void closeFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// The monotonic clock keeps deadlines right when the system time is changed.
long long nowMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

}  // namespace

bool startChild(ChildProcess& child, const char* path, std::uint64_t fileSizeLimit, const char* argument) {
  // A child that has gone must show as a failed write here, not end the caller.
  std::signal(SIGPIPE, SIG_IGN);
  int toChild[2], fromChild[2];
  // Close-on-exec keeps these ends out of other children, where a stray write end would delay the
  // end of input. The copies made by dup2 do not carry the flag, so the child keeps its 0 and 1.
  if (pipe2(toChild, O_CLOEXEC) != 0) return false;
  if (pipe2(fromChild, O_CLOEXEC) != 0) {
    close(toChild[0]);
    close(toChild[1]);
    return false;
  }
  pid_t pid = fork();
  if (pid == 0) {
    dup2(toChild[0], 0);
    dup2(fromChild[1], 1);
    rlimit noCore = {0, 0};  // a child that is made to crash leaves no core file behind
    setrlimit(RLIMIT_CORE, &noCore);
    if (fileSizeLimit != 0) {
      rlimit limit = {rlim_t(fileSizeLimit), rlim_t(fileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
      // An ignored signal stays ignored across exec, so an oversized write fails in the child
      // instead of killing it. For the same reason SIGPIPE is set back to its default below.
      std::signal(SIGXFSZ, SIG_IGN);
    }
    std::signal(SIGPIPE, SIG_DFL);
    execl(path, path, argument, static_cast<char*>(nullptr));
    // A failed exec shows up only here, as exit status 127 from waitChild; startChild has already
    // returned true. _exit leaves the stdio buffers copied from the parent unflushed.
    _exit(127);
  }
  // If the parent kept the child's ends, its own copy of the write end would stop it from ever
  // seeing the end of the output.
  close(toChild[0]);
  close(fromChild[1]);
  if (pid < 0) {
    close(toChild[1]);
    close(fromChild[0]);
    return false;
  }
  child.pid = pid;
  child.input = toChild[1];
  child.output = fromChild[0];
  child.unread.clear();
  return true;
}

bool sendToChild(ChildProcess& child, const std::string& text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = write(child.input, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= std::size_t(n);
  }
  return true;
}

void closeChildInput(ChildProcess& child) { closeFd(child.input); }

void closeChildOutput(ChildProcess& child) {
  closeFd(child.output);
  child.unread.clear();
}

ChildRead readChildLine(ChildProcess& child, std::string& line, int timeoutMs) {
  long long deadline = nowMs() + timeoutMs;
  for (;;) {
    // Lines already read come first, even after the output has closed or with a timeout of 0.
    if (takeReadLine(child, line)) return ChildRead::Line;
    if (child.output < 0) return ChildRead::End;
    long long left = timeoutMs < 0 ? -1 : deadline - nowMs();
    if (timeoutMs >= 0 && left <= 0) return ChildRead::Timeout;
    pollfd request = {child.output, POLLIN, 0};
    int ready = poll(&request, 1, int(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    char buffer[65536];
    ssize_t n = read(child.output, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      closeFd(child.output);
      // Text left without a line feed is returned as a line; the next call then finds nothing and
      // reports End.
      return lastPieceOf(child, line);
    }
    child.unread.append(buffer, std::size_t(n));
  }
}

bool limitChildMemory(ChildProcess& child, std::uint64_t bytes) {
  const rlimit limit = {rlim_t(bytes), rlim_t(bytes)};
  return child.pid > 0 && prlimit(child.pid, RLIMIT_AS, &limit, nullptr) == 0;
}

void signalChild(ChildProcess& child, int signal) {
  if (child.pid > 0) kill(child.pid, signal);
}

int waitChild(ChildProcess& child, int timeoutMs) {
  // The pid is cleared once the child is collected, so later calls cannot reach an unrelated
  // process that got the same number.
  if (child.pid < 0) return -1;
  long long deadline = nowMs() + timeoutMs;
  int status = 0;
  for (;;) {
    pid_t done = waitpid(child.pid, &status, WNOHANG);
    if (done == child.pid) break;
    if (done < 0 && errno != EINTR) return -1;
    // Checked after waitpid, so a timeout of 0 still collects a child that has already ended.
    if (nowMs() >= deadline) {
      kill(child.pid, SIGKILL);
      // Collects the killed child, so that no zombie remains.
      waitpid(child.pid, &status, 0);
      child.pid = -1;
      closeFd(child.input);
      closeFd(child.output);
      return -1;
    }
    usleep(5000);
  }
  child.pid = -1;
  closeFd(child.input);
  closeFd(child.output);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

StdinFeed::StdinFeed() {
  int ends[2];
  // On failure writeEnd_ stays -1 and ready() returns false.
  if (pipe2(ends, O_CLOEXEC) != 0) return;
  savedStdin_ = dup(0);
  dup2(ends[0], 0);
  close(ends[0]);
  writeEnd_ = ends[1];
}

StdinFeed::~StdinFeed() {
  closeWriteEnd();
  if (savedStdin_ >= 0) {
    dup2(savedStdin_, 0);
    close(savedStdin_);
  }
}

bool StdinFeed::write(const std::string& text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(writeEnd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= std::size_t(n);
  }
  return true;
}

void StdinFeed::closeWriteEnd() { closeFd(writeEnd_); }

}  // namespace platform
#endif  // _WIN32
