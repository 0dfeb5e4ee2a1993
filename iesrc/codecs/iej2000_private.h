#pragma once
// What the JPEG 2000 reader and writer share: OpenJPEG's streams over a TStream, with offsets
// counted from where the picture starts, and the message handlers.
#include <openjpeg.h>

#include <cstdint>
#include <string>

#include "platform/rtl/Streams.h"

struct TJ2KStreamState {
  TStream* Stream = nullptr;
  int64_t Start = 0;  // the picture's first byte in Stream
  bool Writing = false;
};

// OpenJPEG's text of the first error, kept for the abort message; nothing is printed.
struct TJ2KMessages {
  std::string Error;
};

// A stream object over `state` (which must outlive it); null when OpenJPEG has no memory.
opj_stream_t* J2KCreateStream(TJ2KStreamState& state, bool reading, int64_t length);
void J2KSetHandlers(opj_codec_t* codec, TJ2KMessages& messages);

// Owners of OpenJPEG's objects.
struct TJ2KObjects {
  opj_codec_t* Codec = nullptr;
  opj_stream_t* Stream = nullptr;
  opj_image_t* Image = nullptr;
  TJ2KObjects() = default;
  TJ2KObjects(const TJ2KObjects&) = delete;
  TJ2KObjects& operator=(const TJ2KObjects&) = delete;
  ~TJ2KObjects() {
    if (Image) opj_image_destroy(Image);
    if (Codec) opj_destroy_codec(Codec);
    if (Stream) opj_stream_destroy(Stream);
  }
};
