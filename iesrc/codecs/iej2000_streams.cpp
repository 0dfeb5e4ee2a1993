// JPEG 2000: OpenJPEG's streams over a TStream and its message handlers.
#include <algorithm>
#include <cstring>

#include "iesrc/codecs/iej2000_private.h"

namespace {

// Where reading stops: the end our parse of the headers allows, else the stream's.
int64_t ReadEnd(const TJ2KStreamState* s) {
  // A negative End means no limit from the header parse, and a set End still never lets reading
  // pass the stream's real size.
  const int64_t size = s->Stream->Size();
  return s->End >= 0 ? std::min(s->End, size) : size;
}

OPJ_SIZE_T StreamRead(void* buffer, OPJ_SIZE_T count, void* user) {
  auto* s = static_cast<TJ2KStreamState*>(user);
  const int64_t position = s->Stream->Position();
  // The request is cut to the bytes left before ReadEnd, so a position at or past it asks for
  // nothing; an OPJ_SIZE_T count above INT64_MAX is capped first.
  const int64_t wanted = std::min<int64_t>(static_cast<int64_t>(std::min<OPJ_SIZE_T>(count, INT64_MAX)),
                                           std::max<int64_t>(0, ReadEnd(s) - position));
  const int64_t got = wanted > 0 ? s->Stream->Read(buffer, wanted) : 0;
  // Getting nothing, whether at the limit or from a failing stream, is reported as (OPJ_SIZE_T)-1,
  // which OpenJPEG takes as the end of the stream.
  if (got <= 0) return static_cast<OPJ_SIZE_T>(-1);
  // Only the part of the four patched bytes that this read returned is zeroed, so reads that split
  // them patch each piece: with PatchAt 100, a 4-byte read at 98 zeros buffer bytes 2 and 3.
  if (s->PatchAt >= 0 && s->PatchAt < position + got && s->PatchAt + 4 > position) {
    const int64_t from = std::max(s->PatchAt, position), to = std::min(s->PatchAt + 4, position + got);
    std::memset(static_cast<uint8_t*>(buffer) + (from - position), 0, static_cast<size_t>(to - from));
  }
  return static_cast<OPJ_SIZE_T>(got);
}

OPJ_SIZE_T StreamWrite(void* buffer, OPJ_SIZE_T count, void* user) {
  auto* s = static_cast<TJ2KStreamState*>(user);
  const int64_t put = s->Stream->Write(buffer, static_cast<int64_t>(count));
  // A short write counts as a failure.
  return put == static_cast<int64_t>(count) ? count : static_cast<OPJ_SIZE_T>(-1);
}

OPJ_BOOL StreamSeek(OPJ_OFF_T offset, void* user) {
  auto* s = static_cast<TJ2KStreamState*>(user);
  if (offset < 0) return OPJ_FALSE;
  // OpenJPEG's offsets count from the picture's first byte, not from the start of the stream.
  const int64_t target = s->Start + offset;
  // Reading never goes past the data; writing may leave a gap that is filled later.
  if (!s->Writing && target > ReadEnd(s)) return OPJ_FALSE;
  s->Stream->SetPosition(target);
  return s->Stream->Position() == target ? OPJ_TRUE : OPJ_FALSE;
}

OPJ_OFF_T StreamSkip(OPJ_OFF_T count, void* user) {
  auto* s = static_cast<TJ2KStreamState*>(user);
  const int64_t position = s->Stream->Position();
  int64_t target = position + count;
  // Skipping backwards is allowed, but only down to the picture's first byte.
  if (target < s->Start) return -1;
  if (s->Writing) {
    // The writer skips over what it fills in later: make the room.
    const int64_t size = s->Stream->Size();
    if (target > size) {
      s->Stream->SetPosition(size);
      static const char zeros[4096] = {};
      // Zeros go out in 4096-byte chunks until the stream reaches the target, so the position set
      // below exists.
      for (int64_t left = target - size; left > 0;) {
        const int64_t n = std::min<int64_t>(left, sizeof zeros);
        if (s->Stream->Write(zeros, n) != n) return -1;
        left -= n;
      }
    }
  } else {
    // A read skip stops at ReadEnd and returns the distance it actually moved, which may be less
    // than asked; one that cannot move at all fails.
    target = std::min(target, ReadEnd(s));
    if (target == position && count != 0) return -1;
  }
  s->Stream->SetPosition(target);
  if (s->Stream->Position() != target) return -1;
  return static_cast<OPJ_OFF_T>(target - position);
}

void Quiet(const char*, void*) {}

void KeepError(const char* text, void* user) {
  auto* m = static_cast<TJ2KMessages*>(user);
  // Only the first error is kept, with its trailing line breaks removed; any later ones are
  // dropped.
  if (!m->Error.empty() || !text) return;
  m->Error = text;
  while (!m->Error.empty() && (m->Error.back() == '\n' || m->Error.back() == '\r')) m->Error.pop_back();
}

}  // namespace

opj_stream_t* J2KCreateStream(TJ2KStreamState& state, bool reading, int64_t length) {
  opj_stream_t* s = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, reading ? OPJ_TRUE : OPJ_FALSE);
  if (!s) return nullptr;
  state.Writing = !reading;
  // No free function is given, so the state stays the caller's and must outlive the stream.
  opj_stream_set_user_data(s, &state, nullptr);
  if (reading) {
    // The length is given only for reading, and a negative one is taken as 0.
    opj_stream_set_user_data_length(s, static_cast<OPJ_UINT64>(std::max<int64_t>(0, length)));
    opj_stream_set_read_function(s, StreamRead);
  } else {
    opj_stream_set_write_function(s, StreamWrite);
  }
  opj_stream_set_skip_function(s, StreamSkip);
  opj_stream_set_seek_function(s, StreamSeek);
  return s;
}

void J2KSetHandlers(opj_codec_t* codec, TJ2KMessages& messages) {
  // Info and warning texts are dropped; only errors reach messages.
  opj_set_info_handler(codec, Quiet, nullptr);
  opj_set_warning_handler(codec, Quiet, nullptr);
  opj_set_error_handler(codec, KeepError, &messages);
}

