// A child process for work that may end it: the fork, the shared ring, the wait with its time
// limit and the verdict on how the child ended.
#include "platform/rtl/ChildRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/rtl/Numbers.h"

namespace {

using TClock = std::chrono::steady_clock;

// A message of the child: the byte count of the slot it hands over, or the end of its work.
constexpr uint32_t kEndOfWork = 0xFFFFFFFFu;
constexpr size_t kOutputKept = 4096;
constexpr size_t kLineKept = 300;

std::string ErrorText(const char* what, int error) { return std::string(what) + ": " + std::strerror(error); }

// The process's address space in bytes (the first number of statm, in pages); -1 unknown.
int64_t AddressSpaceBytes() {
  const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[128];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return -1;
  text[n] = '\0';
  const long long pages = std::strtoll(text, nullptr, 10);
  int64_t bytes = 0;
  if (pages <= 0 || !CheckedMul<int64_t>(pages, ::sysconf(_SC_PAGESIZE), &bytes)) return -1;
  return bytes;
}

// Caps the address space at what was inherited plus `extra` bytes (0: no cap of ours), never
// above the hard limit.
void CapAddressSpace(int64_t inherited, int64_t extra) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0) return;
  rlim_t wanted = RLIM_INFINITY;
  if (extra > 0 && inherited >= 0) wanted = static_cast<rlim_t>(SaturatingAdd<int64_t>(inherited, extra));
  if (limit.rlim_max != RLIM_INFINITY && (wanted == RLIM_INFINITY || wanted > limit.rlim_max)) wanted = limit.rlim_max;
  limit.rlim_cur = wanted;
  ::setrlimit(RLIMIT_AS, &limit);
}

bool SendAll(int fd, const void* data, size_t bytes) {
  const auto* p = static_cast<const char*>(data);
  while (bytes > 0) {
    // No SIGPIPE: a peer that is gone is an answer, not the end of this process.
    const ssize_t n = ::send(fd, p, bytes, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    bytes -= static_cast<size_t>(n);
  }
  return true;
}

void CloseFrom(int first) {
  if (::close_range(static_cast<unsigned>(first), ~0U, 0) == 0) return;
  rlimit files{};
  int last = 65536;
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
    last = static_cast<int>(std::min<rlim_t>(files.rlim_cur, 1 << 20));
  }
  for (int fd = first; fd < last; ++fd) ::close(fd);
}

}  // namespace

TChildRun::TChildRun(int32_t slots, size_t slotBytes)
    : slots_(std::clamp(slots, 1, 64)), slotBytes_(std::clamp<size_t>(slotBytes, 4096, size_t{256} << 20)) {
  ringBytes_ = static_cast<size_t>(slots_) * slotBytes_;
  void* ring = ::mmap(nullptr, ringBytes_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (ring == MAP_FAILED) {
    startError_ = ErrorText("no shared memory for the child", errno);
    return;
  }
  ring_ = static_cast<uint8_t*>(ring);
}

TChildRun::~TChildRun() {
  if (Running()) Reap(TChildEnd::Stopped);
  CloseParentEnds();
  if (ring_) ::munmap(ring_, ringBytes_);
}

bool TChildRun::Start(const std::function<bool(TChildRun&)>& work, const TChildLimits& limits) {
  if (end_ != TChildEnd::NotStarted || !ring_) {
    if (startError_.empty()) startError_ = "a child run starts once";
    return false;
  }
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    startError_ = ErrorText("no socket for the child", errno);
    return false;
  }
  int output[2];
  if (::pipe2(output, O_CLOEXEC) != 0) {
    startError_ = ErrorText("no pipe for the child", errno);
    ::close(pair[0]);
    ::close(pair[1]);
    return false;
  }
  inheritedBytes_ = AddressSpaceBytes();
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    startError_ = ErrorText("no child process", errno);
    for (int fd : {pair[0], pair[1], output[0], output[1]}) ::close(fd);
    return false;
  }
  if (pid == 0) {
    ::close(pair[0]);
    ::close(output[0]);
    socket_ = pair[1];
    output_fd_ = output[1];
    pid_ = 0;
    // The child's own limit; the parent keeps its copy of the object.
    const int64_t memory = limits.MemoryBytes;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(3);
    CapAddressSpace(inheritedBytes_, memory);
    RunChild(work);
  }
  ::close(pair[1]);
  ::close(output[1]);
  socket_ = pair[0];
  output_fd_ = output[0];
  ::fcntl(output_fd_, F_SETFL, ::fcntl(output_fd_, F_GETFL) | O_NONBLOCK);
  pid_ = pid;
  end_ = TChildEnd::Running;
  start_ = TClock::now();
  deadline_ = start_ + std::chrono::milliseconds(std::max(limits.TimeoutMs, 1));
  return true;
}

void TChildRun::RunChild(const std::function<bool(TChildRun&)>& work) {
  // Faults and aborts end the child by their signal, whatever handlers the parent installed.
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  sigset_t faults;
  sigemptyset(&faults);
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) {
    ::sigaction(signal, &plain, nullptr);
    sigaddset(&faults, signal);
  }
  ::pthread_sigmask(SIG_UNBLOCK, &faults, nullptr);
  // Standard output and error go to the parent, the socket becomes descriptor 3 and nothing
  // else stays open: a sibling child holding our ends would hide this child's end from the parent.
  const int socket = ::fcntl(socket_, F_DUPFD, 10);
  const int output = ::fcntl(output_fd_, F_DUPFD, 10);
  if (socket < 0 || output < 0 || ::dup2(output, 1) < 0 || ::dup2(output, 2) < 0 || ::dup2(socket, 3) < 0) ::_exit(3);
  socket_ = 3;
  output_fd_ = 2;
  CloseFrom(4);
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);

  int code = 1;
  try {
    code = work(*this) ? 0 : 1;
  } catch (...) {
    code = 2;
  }
  if (code == 0) {
    const uint32_t end = kEndOfWork;
    if (!Flush() || !SendAll(socket_, &end, sizeof end)) code = 1;
  }
  ::_exit(code);
}

// ---------------------------------------------------------------------------------------------
// The child's side

bool TChildRun::Send(const void* data, size_t bytes) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (bytes > 0) {
    if (!holding_) {
      while (inFlight_ >= slots_) {
        uint8_t returned[64];
        const ssize_t n = ::recv(socket_, returned, sizeof returned, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        inFlight_ -= static_cast<int32_t>(n);
      }
      holding_ = true;
      filled_ = 0;
    }
    const size_t n = std::min(bytes, slotBytes_ - filled_);
    std::memcpy(Slot(slot_) + filled_, p, n);
    filled_ += n;
    p += n;
    bytes -= n;
    if (filled_ == slotBytes_ && !PostSlot()) return false;
  }
  return true;
}

bool TChildRun::Flush() { return !holding_ || filled_ == 0 || PostSlot(); }

bool TChildRun::PostSlot() {
  const uint32_t message = static_cast<uint32_t>(filled_);
  holding_ = false;
  slot_ = (slot_ + 1) % slots_;
  ++inFlight_;
  return SendAll(socket_, &message, sizeof message);
}

void TChildRun::SetMemoryLimit(int64_t bytes) { CapAddressSpace(inheritedBytes_, bytes); }

// ---------------------------------------------------------------------------------------------
// The parent's side

bool TChildRun::Receive(void* data, size_t bytes) {
  auto* out = static_cast<uint8_t*>(data);
  while (bytes > 0) {
    if (holding_ && taken_ == filled_) {
      // The slot is used up: the child may fill it again.
      const uint8_t one = 1;
      holding_ = false;
      slot_ = (slot_ + 1) % slots_;
      SendAll(socket_, &one, 1);
    }
    if (!holding_) {
      if (!Running() || finished_) return false;
      uint32_t message = 0;
      if (!WaitMessage(message)) return false;
      if (message == kEndOfWork) {
        finished_ = true;
        return false;
      }
      if (message > slotBytes_) {
        Reap(TChildEnd::Stopped);
        end_ = TChildEnd::Failed;
        return false;
      }
      holding_ = true;
      filled_ = message;
      taken_ = 0;
      continue;
    }
    const size_t n = std::min(bytes, filled_ - taken_);
    std::memcpy(out, Slot(slot_) + taken_, n);
    taken_ += n;
    out += n;
    bytes -= n;
  }
  return true;
}

TChildEnd TChildRun::Finish() {
  if (!Running()) return end_;
  const uint8_t one = 1;
  if (holding_) {
    holding_ = false;
    SendAll(socket_, &one, 1);
  }
  uint32_t message = 0;
  while (WaitMessage(message)) {
    if (message == kEndOfWork) {
      finished_ = true;
    } else {
      SendAll(socket_, &one, 1);
    }
  }
  return end_;
}

void TChildRun::Stop() {
  if (Running()) Reap(TChildEnd::Stopped);
}

void TChildRun::ExtendTime(int32_t ms) { deadline_ = TClock::now() + std::chrono::milliseconds(std::max(ms, 1)); }

// The next message of the child; false once the child is gone (reaped) or out of time (killed).
bool TChildRun::WaitMessage(uint32_t& message) {
  for (;;) {
    if (messageBytes_ == static_cast<int32_t>(sizeof message)) {
      std::memcpy(&message, message_, sizeof message);
      messageBytes_ = 0;
      return true;
    }
    const auto now = TClock::now();
    if (now >= deadline_) {
      Reap(TChildEnd::TimedOut);
      return false;
    }
    const int64_t left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - now).count() + 1;
    pollfd fds[2] = {{socket_, POLLIN, 0}, {output_fd_, POLLIN, 0}};
    const nfds_t count = output_fd_ >= 0 ? 2 : 1;
    const int ready = ::poll(fds, count, static_cast<int>(std::min<int64_t>(left, INT_MAX)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      Reap(TChildEnd::Stopped);
      end_ = TChildEnd::Failed;
      return false;
    }
    if (count == 2 && fds[1].revents != 0) DrainOutput(false);
    if (fds[0].revents != 0) {
      const ssize_t n = ::recv(socket_, message_ + messageBytes_, sizeof message - messageBytes_, 0);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        // The child closed its end: it has ended or is ending.
        Reap(TChildEnd::Running);
        return false;
      }
      messageBytes_ += static_cast<int32_t>(n);
    }
  }
}

void TChildRun::DrainOutput(bool wait) {
  while (output_fd_ >= 0) {
    char buffer[4096];
    const ssize_t n = ::read(output_fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && wait) {
      pollfd fd{output_fd_, POLLIN, 0};
      if (::poll(&fd, 1, 50) <= 0) return;
      continue;
    }
    if (n <= 0) {
      if (n == 0) {
        ::close(output_fd_);
        output_fd_ = -1;
      }
      return;
    }
    output_.append(buffer, static_cast<size_t>(n));
    if (output_.size() > kOutputKept) output_.erase(0, output_.size() - kOutputKept);
  }
}

// Waits for the child; `kill` TimedOut or Stopped kills it first. The verdict goes to end_.
void TChildRun::Reap(TChildEnd kill) {
  if (!Running()) return;
  const bool killed = kill == TChildEnd::TimedOut || kill == TChildEnd::Stopped;
  if (killed) ::kill(pid_, SIGKILL);
  int status = 0;
  bool known = false;
  bool overdue = false;
  // A child that closed its socket is on its way out; one that keeps running past the time
  // limit is killed.
  auto pause = std::chrono::microseconds(20);
  for (;;) {
    const pid_t done = ::waitpid(pid_, &status, killed || overdue ? 0 : WNOHANG);
    if (done == pid_) {
      known = true;
      break;
    }
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) break;  // taken by someone else (SIGCHLD ignored): no status
    if (TClock::now() >= deadline_) {
      ::kill(pid_, SIGKILL);
      overdue = true;
      continue;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(2000));
  }
  pid_ = -1;
  status_ = status;
  DrainOutput(!killed && !overdue);
  CloseParentEnds();
  holding_ = false;
  const bool clean = known ? WIFEXITED(status) && WEXITSTATUS(status) == 0 : true;
  if (finished_ && clean) {
    end_ = TChildEnd::Done;
  } else if (killed) {
    end_ = kill;
  } else if (overdue) {
    end_ = TChildEnd::TimedOut;
  } else if (known && WIFSIGNALED(status)) {
    end_ = TChildEnd::Signalled;
  } else {
    end_ = TChildEnd::Failed;
  }
}

void TChildRun::CloseParentEnds() {
  if (pid_ == 0) return;
  if (socket_ >= 0) ::close(socket_);
  if (output_fd_ >= 0) ::close(output_fd_);
  socket_ = output_fd_ = -1;
}

std::string TChildRun::Reason() const {
  std::string text;
  switch (end_) {
    case TChildEnd::NotStarted: return startError_.empty() ? "not started" : startError_;
    case TChildEnd::Running: return "still running";
    case TChildEnd::Done: return "finished";
    case TChildEnd::Stopped: return "stopped";
    case TChildEnd::TimedOut: {
      const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - start_).count();
      const int64_t tenths = (limit + 50) / 100;
      text = "took longer than " + std::to_string(tenths / 10) + (tenths % 10 ? "." + std::to_string(tenths % 10) : "") + " s";
      break;
    }
    case TChildEnd::Signalled: {
      const int signal = WTERMSIG(status_);
      const char* name = ::strsignal(signal);
      text = "ended by signal " + std::to_string(signal) + (name ? std::string(" (") + name + ")" : "");
      break;
    }
    case TChildEnd::Failed:
      text = WIFEXITED(status_) && WEXITSTATUS(status_) != 0 ? "exited with code " + std::to_string(WEXITSTATUS(status_))
                                                              : "ended without finishing its work";
      break;
  }
  // The last line the child wrote: an assertion's text, the library's own complaint.
  size_t end = output_.find_last_not_of(" \r\n\t");
  if (end != std::string::npos) {
    const size_t start = output_.rfind('\n', end);
    std::string line = output_.substr(start == std::string::npos ? 0 : start + 1, end + 1 - (start == std::string::npos ? 0 : start + 1));
    if (line.size() > kLineKept) line = line.substr(0, kLineKept) + "...";
    text += ": " + line;
  }
  return text;
}
