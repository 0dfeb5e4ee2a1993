#pragma once
// Reading a whole span from any stream: a stream may hand out fewer bytes than asked (a pipe, a
// socket, a caller's own stream) without being at its end, so a reader asks again until the
// span is there or the stream gives nothing more.
#include <algorithm>
#include <cstdint>

#include "platform/rtl/Streams.h"

// The bytes read: `count` unless the stream ended first.
inline int64_t IEReadFully(TStream* stream, void* buffer, int64_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const int64_t got = stream->Read(out + done, count - done);
    if (got <= 0) break;
    done += std::min(got, count - done);
  }
  return done;
}
