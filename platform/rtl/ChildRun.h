#pragma once
// Work done in a child process, so that a library which aborts, faults or hangs on hostile input
// ends the child only: the caller learns how the child ended and goes on.
//
// A child is a fork of the caller, which may have other threads (Qt, the row pool). Between the
// fork and its end it therefore does only what is safe there: it calls the library (glibc's
// malloc is safe after fork), talks over its socket and leaves with _exit. The caller's input
// and the child's results travel through the socket as byte streams; the parent waits for them
// with a time limit and kills a child that hangs. The child's address space is capped, its core
// dumps are off, its standard output and error go to the parent (the last line names what
// stopped it), and it keeps no other descriptor of the parent's.
//
// Every job has a child of its own, which leaves when the job is over. The run reaps it as soon
// as it ends, after the last byte or right after killing it, so that no ended child outlives the
// run that made it. Where the program is built with the address sanitizer, the child checks
// itself for leaks before it leaves: a leak ends the job as a failure.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class TChildEnd : uint8_t {
  NotStarted,
  Running,
  Done,       // the job returned true and every byte was handed over
  Failed,     // the job returned false or threw, or the child exited on its own
  Signalled,  // ended by a signal (an abort, a fault)
  TimedOut,   // killed at the time limit
  Stopped,    // killed by Stop: the parent wanted no more
};

struct TChildLimits {
  // Address space the job may take beyond what the child holds when it begins; 0: no cap.
  int64_t MemoryBytes = int64_t{256} << 20;
  // From Start until the job has ended; ExtendTime gives more.
  int32_t TimeoutMs = 10000;
};

class TChildRun;
// A job, run in the child over the input the parent gave. It is a plain function: a child may
// have been forked before the job was set, so it can use nothing of the parent's made since.
using TChildJob = bool (*)(TChildRun& run, const uint8_t* input, size_t size);

// Pieces of input, handed to the job one after the other as one block.
struct TChildInput {
  const void* Data;
  size_t Size;
};

class TChildRun {
 public:
  TChildRun() = default;
  // Kills a child whose job still runs, and reaps it.
  ~TChildRun();
  TChildRun(const TChildRun&) = delete;
  TChildRun& operator=(const TChildRun&) = delete;

  // Hands the job and its input to a new child. False when no child could be made (Reason
  // tells why); a run starts once.
  bool Start(TChildJob job, const std::vector<TChildInput>& input, const TChildLimits& limits);

  // --- In the child, during the job
  // Appends bytes to the stream; waits while the parent is behind. False when it is gone.
  bool Send(const void* data, size_t bytes);
  // A new cap on the address space beyond what the child held when the job began (0: none).
  void SetMemoryLimit(int64_t bytes);

  // --- In the parent
  // Fills `bytes` from the stream. False when the stream ended first (the job is over, the
  // child ended or the time ran out); End and Reason then tell how.
  bool Receive(void* data, size_t bytes);
  // Waits for the end of the job, dropping bytes not received, and reaps the child; how it
  // ended.
  TChildEnd Finish();
  // Kills the child now and reaps it: nothing more is wanted from it.
  void Stop();
  // Moves the time limit to `ms` from now.
  void ExtendTime(int32_t ms);

  TChildEnd End() const { return end_; }
  // How the job ended in words ("ended by signal 6 (Aborted)", "took longer than 10 s"),
  // followed by the last line the child wrote when there is one.
  std::string Reason() const;
  // The end of what the child wrote to its standard output and error during the job (4 KB).
  const std::string& Output() const { return output_; }

 private:
  struct TChild {
    pid_t Pid = -1;
    int PidFd = -1;   // where the kernel has them
    int Socket = -1;  // the parent's end
    int Output = -1;  // the read end of the child's standard output and error
  };

  bool Running() const { return child_.Pid > 0; }
  bool Fork(std::string& error);
  bool Hand(TChildJob job, const std::vector<TChildInput>& input, const TChildLimits& limits);
  // Parent: `bytes` from the socket before the time limit; false at its end (then reaped).
  bool ReadSocket(void* data, size_t bytes);
  // Parent: true when a piece with bytes left is at hand; false at the end of the job.
  bool NextPiece();
  void DrainOutput(bool wait);
  void Reap(TChildEnd verdict);

  // The child's side, in ChildRun_child.cpp.
  [[noreturn]] void ServeJob(int socket, int output);

  TChild child_;
  std::chrono::steady_clock::time_point start_{};
  std::chrono::steady_clock::time_point deadline_{};
  TChildEnd end_ = TChildEnd::NotStarted;
  std::string startError_;
  std::string output_;
  int status_ = 0;
  bool finished_ = false;   // the child said the job is over
  uint32_t frameLeft_ = 0;  // parent: bytes of the current piece not yet received
  int socket_ = -1;         // child: its end
  int64_t heldBytes_ = 0;   // child: its address space when the job began
};
