/*
 * Wraps zlib's deflate and inflate as forward-only TStreams. Each object owns a TIEZState holding
 * the z_stream and a 16 KB buffer. The compressor collects deflated output in that buffer before
 * writing it to dest, and the decompressor collects input from source there. Counts are fed to
 * zlib in chunks small enough for its uInt counters. Compressed output is a complete zlib stream
 * only after Finish, or after the destructor has run it.
 */
#include "iesrc/core/iezlib.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/rtl/Exceptions.h"

struct TIEZState {
  z_stream s{};
  uint8_t buffer[16384];
};

namespace {

// Example: with a 32-bit uInt, a 5,000,000,000-byte count goes in pieces of at most 2,147,483,647
// bytes.
uInt ChunkOf(int64_t count) {
  return static_cast<uInt>(std::min<int64_t>(count, std::numeric_limits<uInt>::max() / 2));
}

}  // namespace

TIEZCompressionStream::TIEZCompressionStream(TStream* dest, int level) : z_(std::make_unique<TIEZState>()), dest_(dest) {
  if (deflateInit(&z_->s, level) != Z_OK) throw EWriteError("zlib compression could not start");
}

// A destructor must not throw, so errors from the final flush are dropped; deflateEnd runs either
// way.
TIEZCompressionStream::~TIEZCompressionStream() {
  try {
    Finish();
  } catch (...) {
  }
  deflateEnd(&z_->s);
}

int64_t TIEZCompressionStream::Read(void*, int64_t) { throw EReadError("A compression stream is not read"); }

int64_t TIEZCompressionStream::Seek(int64_t offset, TSeekOrigin origin) {
  // Only position queries succeed: moving by zero, or to the current position, returns the bytes
  // accepted so far.
  if (origin == soFromCurrent && offset == 0) return written_;
  if (origin == soFromBeginning && offset == written_) return written_;
  throw EStreamError("A compression stream does not seek");
}

// Deflate runs again while a call fills the buffer, because more output may be waiting. Under
// Z_FINISH it also runs until zlib reports the stream's end.
void TIEZCompressionStream::Pump(int flush) {
  int result = Z_OK;
  do {
    z_->s.next_out = z_->buffer;
    z_->s.avail_out = sizeof z_->buffer;
    result = deflate(&z_->s, flush);
    if (result == Z_STREAM_ERROR) throw EWriteError("zlib compression failed");
    const int64_t have = static_cast<int64_t>(sizeof z_->buffer - z_->s.avail_out);
    if (have > 0) dest_->WriteBuffer(z_->buffer, have);
  } while (z_->s.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
}

int64_t TIEZCompressionStream::Write(const void* buffer, int64_t count) {
  // After Finish, writes are dropped and report 0 bytes.
  if (finished_ || count <= 0) return 0;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const uInt chunk = ChunkOf(count - done);
    z_->s.next_in = const_cast<Bytef*>(bytes + done);
    z_->s.avail_in = chunk;
    Pump(Z_NO_FLUSH);
    // The whole chunk counts as taken: Pump stops only when deflate leaves output space, which
    // means it used all of its input.
    done += chunk;
  }
  written_ += count;
  return count;
}

void TIEZCompressionStream::Finish() {
  if (finished_) return;
  finished_ = true;
  z_->s.next_in = nullptr;
  z_->s.avail_in = 0;
  Pump(Z_FINISH);
}

TIEZDecompressionStream::TIEZDecompressionStream(TStream* source, int64_t sourceLength)
    : z_(std::make_unique<TIEZState>()), source_(source), sourceLeft_(std::max<int64_t>(sourceLength, 0)) {
  if (inflateInit(&z_->s) != Z_OK) throw EReadError("zlib decompression could not start");
}

TIEZDecompressionStream::~TIEZDecompressionStream() { inflateEnd(&z_->s); }

int64_t TIEZDecompressionStream::Write(const void*, int64_t) { throw EWriteError("A decompression stream is not written"); }

int64_t TIEZDecompressionStream::Seek(int64_t offset, TSeekOrigin origin) {
  if (origin == soFromCurrent && offset == 0) return produced_;
  if (origin == soFromBeginning && offset == produced_) return produced_;
  throw EStreamError("A decompression stream does not seek");
}

int64_t TIEZDecompressionStream::Read(void* buffer, int64_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count && !ended_) {
    // Input is refilled only once zlib has used all of it, and never past the sourceLength budget.
    if (z_->s.avail_in == 0 && sourceLeft_ > 0) {
      const int64_t want = std::min<int64_t>(sourceLeft_, sizeof z_->buffer);
      const int64_t got = source_->Read(z_->buffer, want);
      if (got <= 0) throw EReadError("zlib data ends early");
      sourceLeft_ -= got;
      z_->s.next_in = z_->buffer;
      z_->s.avail_in = static_cast<uInt>(got);
    }
    const uInt chunk = ChunkOf(count - done);
    z_->s.next_out = out + done;
    z_->s.avail_out = chunk;
    const int result = inflate(&z_->s, Z_NO_FLUSH);
    // Progress is the output space inflate used. A Z_BUF_ERROR while input or budget remains just
    // loops for more.
    done += chunk - z_->s.avail_out;
    if (result == Z_STREAM_END) {
      ended_ = true;
    } else if (result == Z_BUF_ERROR) {
      // No progress possible: the input is used up before the zlib stream's end.
      if (z_->s.avail_in == 0 && sourceLeft_ == 0) throw EReadError("zlib data ends early");
    } else if (result != Z_OK) {
      throw EReadError("zlib data is damaged");
    }
  }
  produced_ += done;
  return done;
}
