// The parent's side of a child run: the fork, the stream of a job's bytes, the wait with its
// time limit, the verdict on how the job ended and the reaping of the child.
#include "platform/rtl/ChildRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <thread>

#include "platform/rtl/ChildRun_private.h"

namespace {

using namespace childrun;
using TClock = std::chrono::steady_clock;

constexpr size_t kOutputKept = 4096;
constexpr size_t kLineKept = 300;
// Room in the socket for a side to work ahead of the other (the kernel may give less).
constexpr int kSocketBytes = 1 << 20;
// waitid's selector of a process by its pidfd (Linux 5.4).
constexpr idtype_t kByPidFd = static_cast<idtype_t>(3);

std::string ErrorText(const char* what, int error) { return std::string(what) + ": " + std::strerror(error); }

struct TProcess {
  pid_t Pid;
  int PidFd;
};

// True once the process is reaped (or is no child of ours any more). Each is held by its pidfd
// where the kernel has them: a reused pid can then never be mistaken for it.
bool ReapNow(const TProcess& child, bool wait, int* status) {
  for (;;) {
    if (child.PidFd >= 0) {
      siginfo_t info{};
      const int r = ::waitid(kByPidFd, static_cast<id_t>(child.PidFd), &info, WEXITED | (wait ? 0 : WNOHANG));
      if (r < 0 && errno == EINTR) continue;
      if (r == 0 && info.si_pid == 0) return false;
      if (r == 0 && status) *status = info.si_code == CLD_EXITED ? (info.si_status & 0xFF) << 8 : (info.si_status & 0x7F);
      return true;
    }
    const pid_t done = ::waitpid(child.Pid, status, wait ? 0 : WNOHANG);
    if (done < 0 && errno == EINTR) continue;
    return done != 0;
  }
}

}  // namespace

TChildRun::~TChildRun() {
  if (Running()) Reap(TChildEnd::Stopped);
}

bool TChildRun::Fork(std::string& error) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    error = ErrorText("no socket for the child", errno);
    return false;
  }
  for (int fd : pair) {
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSocketBytes, sizeof kSocketBytes);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kSocketBytes, sizeof kSocketBytes);
  }
  int output[2];
  if (::pipe2(output, O_CLOEXEC) != 0) {
    error = ErrorText("no pipe for the child", errno);
    ::close(pair[0]);
    ::close(pair[1]);
    return false;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    error = ErrorText("no child process", errno);
    for (int fd : {pair[0], pair[1], output[0], output[1]}) ::close(fd);
    return false;
  }
  if (pid == 0) {
    ::close(pair[0]);
    ::close(output[0]);
    ServeJob(pair[1], output[1]);
  }
  ::close(pair[1]);
  ::close(output[1]);
  ::fcntl(output[0], F_SETFL, ::fcntl(output[0], F_GETFL) | O_NONBLOCK);
  child_ = TChild{pid, static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)), pair[0], output[0]};
  return true;
}

bool TChildRun::Start(TChildJob job, const std::vector<TChildInput>& input, const TChildLimits& limits) {
  if (end_ != TChildEnd::NotStarted) {
    startError_ = "a child run starts once";
    return false;
  }
  if (!Fork(startError_)) return false;
  Hand(job, input, limits);
  return true;
}

// Sends the job and its input; true once the child took it. Otherwise the child is reaped and
// the verdict says why.
bool TChildRun::Hand(TChildJob job, const std::vector<TChildInput>& input, const TChildLimits& limits) {
  end_ = TChildEnd::Running;
  finished_ = false;
  frameLeft_ = 0;
  start_ = TClock::now();
  deadline_ = start_ + std::chrono::milliseconds(std::max(limits.TimeoutMs, 1));
  TJobHeader header{kJobMagic, 0, reinterpret_cast<uintptr_t>(job), 0, limits.MemoryBytes};
  for (const TChildInput& piece : input) header.InputBytes += piece.Size;
  bool sent = SendAll(child_.Socket, &header, sizeof header);
  for (const TChildInput& piece : input) sent = sent && SendAll(child_.Socket, piece.Data, piece.Size);
  uint32_t accepted = 0;
  if (sent && ReadSocket(&accepted, sizeof accepted) && accepted == kAccepted) return true;
  if (Running()) Reap(TChildEnd::Stopped);
  if (end_ == TChildEnd::Stopped) end_ = TChildEnd::Failed;
  return false;
}

bool TChildRun::NextPiece() {
  while (frameLeft_ == 0) {
    if (!Running() || finished_) return false;
    uint32_t piece = 0;
    if (!ReadSocket(&piece, sizeof piece)) return false;
    if (piece != kEndOfWork) {
      frameLeft_ = piece;
      continue;
    }
    // The job went well: the child leaves now and is reaped here.
    finished_ = true;
    Reap(TChildEnd::Done);
    return false;
  }
  return true;
}

bool TChildRun::Receive(void* data, size_t bytes) {
  auto* out = static_cast<uint8_t*>(data);
  while (bytes > 0) {
    if (!NextPiece()) return false;
    const size_t n = std::min<size_t>(bytes, frameLeft_);
    if (!ReadSocket(out, n)) return false;
    frameLeft_ -= static_cast<uint32_t>(n);
    out += n;
    bytes -= n;
  }
  return true;
}

TChildEnd TChildRun::Finish() {
  std::vector<uint8_t> dropped;
  while (NextPiece()) {
    dropped.resize(std::min<size_t>(frameLeft_, 1 << 16));
    if (!ReadSocket(dropped.data(), dropped.size())) break;
    frameLeft_ -= static_cast<uint32_t>(dropped.size());
  }
  return end_;
}

void TChildRun::Stop() {
  if (Running()) Reap(TChildEnd::Stopped);
}

void TChildRun::ExtendTime(int32_t ms) { deadline_ = TClock::now() + std::chrono::milliseconds(std::max(ms, 1)); }

bool TChildRun::ReadSocket(void* data, size_t bytes) {
  auto* out = static_cast<uint8_t*>(data);
  while (bytes > 0) {
    if (!Running()) return false;
    const auto now = TClock::now();
    if (now >= deadline_) {
      Reap(TChildEnd::TimedOut);
      return false;
    }
    const int64_t left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - now).count() + 1;
    pollfd fds[2] = {{child_.Socket, POLLIN, 0}, {child_.Output, POLLIN, 0}};
    const nfds_t count = child_.Output >= 0 ? 2 : 1;
    const int ready = ::poll(fds, count, static_cast<int>(std::min<int64_t>(left, INT_MAX)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      Reap(TChildEnd::Stopped);
      end_ = TChildEnd::Failed;
      return false;
    }
    if (count == 2 && fds[1].revents != 0) DrainOutput(false);
    if (fds[0].revents == 0) continue;
    const ssize_t n = ::recv(child_.Socket, out, bytes, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      // The child closed its end before the job was over: it has ended or is ending.
      Reap(TChildEnd::Failed);
      return false;
    }
    out += n;
    bytes -= static_cast<size_t>(n);
  }
  return true;
}

void TChildRun::DrainOutput(bool wait) {
  while (child_.Output >= 0) {
    char buffer[4096];
    const ssize_t n = ::read(child_.Output, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && wait) {
      pollfd fd{child_.Output, POLLIN, 0};
      if (::poll(&fd, 1, 50) <= 0) return;
      continue;
    }
    if (n <= 0) {
      if (n == 0) {
        ::close(child_.Output);
        child_.Output = -1;
      }
      return;
    }
    output_.append(buffer, static_cast<size_t>(n));
    if (output_.size() > kOutputKept) output_.erase(0, output_.size() - kOutputKept);
  }
}

// The verdict on a child that is not coming back, which is reaped here: no child of a run
// outlives it. A killed one (TimedOut, Stopped) is waited for at once; one that ended on its own
// or is leaving after its work (Done) is waited for until the time limit, as its status tells
// how it ended, and killed when it outlives it.
void TChildRun::Reap(TChildEnd verdict) {
  if (!Running()) return;
  const TProcess process{child_.Pid, child_.PidFd};
  const bool killed = verdict == TChildEnd::TimedOut || verdict == TChildEnd::Stopped;
  int status = 0;
  bool known = false, overdue = false;
  if (killed) {
    ::kill(process.Pid, SIGKILL);
    known = ReapNow(process, true, &status);
  } else {
    for (auto pause = std::chrono::microseconds(50);;) {
      if (process.PidFd >= 0) {
        // Readable once the process has ended.
        const int64_t left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - TClock::now()).count();
        pollfd fd{process.PidFd, POLLIN, 0};
        const int ready = left > 0 ? ::poll(&fd, 1, static_cast<int>(std::min<int64_t>(left, INT_MAX))) : 0;
        if (ready < 0 && errno == EINTR) continue;
        overdue = ready == 0;
      } else if (ReapNow(process, false, &status)) {
        known = true;
        break;
      } else if (TClock::now() < deadline_) {
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(2000));
        continue;
      } else {
        overdue = true;
      }
      if (overdue) ::kill(process.Pid, SIGKILL);
      known = ReapNow(process, true, &status);
      break;
    }
  }
  DrainOutput(!killed && !overdue);
  ::close(child_.Socket);
  if (child_.Output >= 0) ::close(child_.Output);
  if (process.PidFd >= 0) ::close(process.PidFd);
  child_ = TChild{};
  frameLeft_ = 0;
  status_ = status;
  if (killed || verdict == TChildEnd::Done) {
    end_ = verdict;
  } else if (overdue) {
    end_ = TChildEnd::TimedOut;
  } else if (known && WIFSIGNALED(status)) {
    end_ = TChildEnd::Signalled;
  } else {
    end_ = TChildEnd::Failed;
  }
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
  const size_t end = output_.find_last_not_of(" \r\n\t");
  if (end != std::string::npos) {
    const size_t newline = output_.rfind('\n', end);
    const size_t start = newline == std::string::npos ? 0 : newline + 1;
    std::string line = output_.substr(start, end + 1 - start);
    if (line.size() > kLineKept) line = line.substr(0, kLineKept) + "...";
    text += ": " + line;
  }
  return text;
}
