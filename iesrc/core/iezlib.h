#pragma once
// zlib (RFC 1950) streams over TStream: a compressing writer and a decompressing reader. They
// move forward only; Seek answers the position and nothing else.
#include <cstdint>
#include <memory>

#include "platform/rtl/Streams.h"

struct TIEZState;

// Bytes written to it arrive deflated in `dest` (not owned). Finish ends the zlib stream; the
// destructor finishes one left open, swallowing errors.
class TIEZCompressionStream : public TStream {
 public:
  // `level` as zlib's: -1 its default, 0 to 9.
  explicit TIEZCompressionStream(TStream* dest, int level = -1);
  ~TIEZCompressionStream() override;
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return written_; }
  void Finish();

 private:
  void Pump(int flush);
  std::unique_ptr<TIEZState> z_;
  TStream* dest_;
  int64_t written_ = 0;
  bool finished_ = false;
};

// Reads the inflated bytes of the zlib stream that starts at `source`'s position and takes at
// most `sourceLength` of its bytes. Damaged data raises EReadError; a read past the zlib stream's
// end gives fewer bytes.
class TIEZDecompressionStream : public TStream {
 public:
  TIEZDecompressionStream(TStream* source, int64_t sourceLength);
  ~TIEZDecompressionStream() override;
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  // Unknown ahead: the bytes produced so far.
  int64_t Size() override { return produced_; }
  bool AtEnd() const { return ended_; }

 private:
  std::unique_ptr<TIEZState> z_;
  TStream* source_;
  int64_t sourceLeft_;
  int64_t produced_ = 0;
  bool ended_ = false;
};
