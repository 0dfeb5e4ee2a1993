#pragma once
// What every codec of the image library stands on: a bounded reader over the stream, the one
// size check before a picture is allocated, checked writing, the abort and progress habits of the
// progress record, the guard that turns a failed allocation into an abort, and the bridge that
// lets a C library's error callback jump back into its adapter.
#include <csetjmp>
#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "iesrc/core/hyieutils.h"
#include "iesrc/proc/roradirproc.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"

// ---------------------------------------------------------------------------------------------
// Abort flag, failure text and progress

// Pictures with more pixels than this are refused before anything is allocated: a small file
// must not make the library allocate gigabytes. A caller that needs larger pictures raises it;
// 0 or less switches the limit off.
extern int64_t IEMaxPixelCount;
constexpr int64_t IEDefaultMaxPixelCount = int64_t{1} << 27;

// True when the byte behind AbortFlag is set.
inline bool IEAborted(const TIEProgressRec& progress) { return IEAbortFlagSet(progress.AbortFlag); }
inline void IESetAbort(TIEProgressRec& progress) { IESetAbortFlag(progress.AbortFlag); }
// Sets the abort flag and, when the caller gave a text, tells why.
void IEFail(TIEProgressRec& progress, const std::string& message);

// PercentStep := 100 / rows, RowCounter := 0.
void IEProgressStart(TIEProgressRec& progress, int32_t rows);
// RowCounter + 1, then ProgressProc(Sender, Trunc(RowCounter x PercentStep)) when set.
void IEProgressRow(TIEProgressRec& progress);

// The one size check of a reader, before any allocation: refuses a picture above
// IEMaxPixelCount pixels, or one whose smallest possible data (`minimumBytes`) is more than the
// `bytesLeft` the stream holds, with "<codec> header claims <w> x <h> pixels from <n> bytes".
// All arithmetic is checked; negative sizes are refused too. Readers whose format bounds what a
// byte can carry (uncompressed rows, deflate, Huffman-coded blocks) give that bound as the minimum.
bool IECheckImageSize(const char* codec, int64_t width, int64_t height, int64_t minimumBytes,
                      int64_t bytesLeft, TIEProgressRec& progress);

// While one lives on a thread, IECheckImageSize only notes the first claim it is asked about (its
// pixels and the fewest bytes that can hold them) and refuses every claim: a reader run under it
// stops at its size check, before allocating, and the notes tell what it would have needed. A
// reader that holds several pictures (a layers file) adds up its pictures' claims so.
class TIEClaimNotes {
 public:
  TIEClaimNotes();
  ~TIEClaimNotes();
  TIEClaimNotes(const TIEClaimNotes&) = delete;
  TIEClaimNotes& operator=(const TIEClaimNotes&) = delete;
  bool Noted = false;
  int64_t Pixels = 0, MinimumBytes = 0;

 private:
  TIEClaimNotes* outer_;
};

// Runs a reader or writer body; an allocation that fails (std::bad_alloc, EOutOfMemory) sets the
// abort flag instead of leaving the codec. Other exceptions pass.
template <class Body>
void IECodecGuard(TIEProgressRec& progress, Body&& body) {
  try {
    body();
  } catch (const std::bad_alloc&) {
    IEFail(progress, "out of memory");
  } catch (const EOutOfMemory&) {
    IEFail(progress, "out of memory");
  }
}

// Sets a bitmap's access mode for a row loop and restores the previous one.
class TIEAccessModeGuard {
 public:
  TIEAccessModeGuard(TIEBaseBitmap* bitmap, uint8_t mode)
      : bitmap_(bitmap), saved_(bitmap ? bitmap->AccessMode() : 0) {
    if (bitmap_) bitmap_->SetAccessMode(mode);
  }
  ~TIEAccessModeGuard() {
    if (bitmap_) bitmap_->SetAccessMode(saved_);
  }
  TIEAccessModeGuard(const TIEAccessModeGuard&) = delete;
  TIEAccessModeGuard& operator=(const TIEAccessModeGuard&) = delete;

 private:
  TIEBaseBitmap* bitmap_;
  uint8_t saved_;
};

// ---------------------------------------------------------------------------------------------
// Bounded reading

// Reads a stream through a buffer and never past its end: once the data ends, every further
// byte is 0 and the abort flag is set, so a truncated file can neither hand out stale bytes nor
// run a decoder past what it holds. The stream is left after the bytes consumed. A memory
// stream is read in place, its content unchanged while the reader lives.
class TIEBoundedReader {
 public:
  TIEBoundedReader(TStream* stream, TIEProgressRec& progress, int32_t bufferSize = 8192);
  ~TIEBoundedReader();
  TIEBoundedReader(const TIEBoundedReader&) = delete;
  TIEBoundedReader& operator=(const TIEBoundedReader&) = delete;

  // Fills `count` bytes; what the stream lacks is zeroed. False on a short read.
  bool Read(void* buffer, int64_t count);
  uint8_t U8() {
    if (index_ < filled_) return data_[index_++];
    uint8_t b = 0;
    Read(&b, 1);
    return b;
  }
  uint16_t U16LE();
  uint16_t U16BE();
  uint32_t U32LE();
  uint32_t U32BE();
  // Parsing in place: makes at least `count` bytes (at most the buffer's size) buffered when the
  // data holds them and tells how many are; Peek points at them, Consume(n) moves past n of them.
  int32_t Buffered(int32_t count) {
    if (filled_ - index_ < count) Refill();
    return filled_ - index_;
  }
  const uint8_t* Peek() const { return data_ + index_; }
  void Consume(int32_t n) { index_ += n; }
  // Moves on `count` bytes (short: to the end, and fails as a short read).
  bool Skip(int64_t count);
  // To an absolute stream position, kept within 0 .. size.
  void Seek(int64_t position);

  int64_t Position() const { return bufferStart_ + index_; }
  int64_t Size() const { return size_; }
  int64_t BytesLeft() const { return size_ - Position(); }
  // A read came up short.
  bool ShortRead() const { return short_; }

 private:
  void Refill();
  // Sizes (and grows) the buffer for the next fetch.
  void FitBuffer();
  // Reads up to `count` bytes from the stream into `out`, past the (empty) buffer; how many.
  int64_t ReadDirect(uint8_t* out, int64_t count);

  TStream* stream_;
  TIEProgressRec& progress_;
  std::unique_ptr<uint8_t[]> buffer_;
  // A memory stream's bytes are read where they lie: the "buffer" is then a window onto them.
  const uint8_t* memory_ = nullptr;
  const uint8_t* data_ = nullptr;  // buffer_, or the window
  int32_t bufferSize_;  // bytes the next fetch asks for
  int32_t initialSize_ = 0;
  int32_t capacity_ = 0;
  int64_t fetchedStart_ = -1;  // stream positions of the last fetch
  int64_t fetchedEnd_ = -1;
  int32_t index_ = 0;
  int32_t filled_ = 0;
  int64_t bufferStart_ = 0;  // stream position of data_[0]
  int64_t size_ = 0;
  bool short_ = false;
};

// ---------------------------------------------------------------------------------------------
// Checked writing

// Every write goes through WriteToStreamChecked: a stream that takes fewer bytes sets the abort
// flag. Writers that must carry on do; ShortWrite tells the others to stop.
class TIEStreamWriter {
 public:
  TIEStreamWriter(TStream* stream, TIEProgressRec& progress) : stream_(stream), progress_(progress) {}
  void Write(const void* buffer, int64_t count);
  void U8(uint8_t v) { Write(&v, 1); }
  void U16LE(uint16_t v);
  void U32LE(uint32_t v);
  void U16BE(uint16_t v) {
    const uint8_t b[2] = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    Write(b, 2);
  }
  void U32BE(uint32_t v) {
    const uint8_t b[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                          static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    Write(b, 4);
  }
  void Zeros(int64_t count);
  bool ShortWrite() const { return short_; }
  TStream* Stream() const { return stream_; }

 private:
  TStream* stream_;
  TIEProgressRec& progress_;
  bool short_ = false;
};

// ---------------------------------------------------------------------------------------------
// C libraries

// The landing place of a C library's error callback. The adapter runs each library step through
// IERunCStep; the callback copies the library's text and calls IECJumpBack, which returns to
// IERunCStep with false. Only then, back in C++, does the adapter set its abort flag or raise.
struct TIECJump {
  std::jmp_buf Target;
  char Message[256];
};

// One step of library calls. It holds no C++ object with a destructor: a jump back skips its
// frame (and the library's), and nothing may need unwinding there.
using TIECStep = void (*)(void* context);

// Runs step(context); false when the library jumped back, with jump->Message telling why.
bool IERunCStep(TIECJump* jump, TIECStep step, void* context);
// Called by the library's error callback (never from C++ frames with destructors).
[[noreturn]] void IECJumpBack(TIECJump* jump, const char* message);
